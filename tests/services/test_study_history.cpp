/*
 * Checks the study-history summaries against fixed rows, with the process time zone forced to
 * Berlin so that UTC instants and local calendar days disagree. Rows are written as
 * "step@timestamp" strings. rows_of turns them into Progress records, and they are summarized
 * against the three roadmap steps from steps(). days_text and minutes_text flatten the results
 * back into strings, so each table row states its expectation on one line. summary pins
 * study_day's clock to a local time before asking for today's date and releases it right after;
 * cleanupTestCase releases it again and restores TZ.
 */
#include "services/scheduler.h"
#include "services/study_day.h"
#include "services/study_history.h"
#include "support/test_registry.h"

#include <QDateTime>
#include <QTimeZone>
#include <memory>

using namespace tarnwick;
using namespace Qt::StringLiterals;

namespace {

// Topic 1: steps 11 (15 min) and 12 (30 min); topic 2: step 21 (45 min).
std::vector<RoadmapItem> steps() {
    // Only id, topic and estimate are filled, because the expectations below depend only on a
    // row's step id leading to a topic and a minute count. Any id other than 11, 12 and 21 is an
    // unknown step.
    const auto step = [](RowId id, RowId topic_id, int minutes) {
        RoadmapItem item;
        item.id = id;
        item.topic_id = topic_id;
        item.estimated_minutes = minutes;
        return item;
    };
    return {step(11, 1, 15), step(12, 1, 30), step(21, 2, 45)};
}

// "11@2026-03-10T08:00:00+01:00" -> a row of step 11 read then.
std::vector<Progress> rows_of(const QStringList& entries) {
    std::vector<Progress> rows;
    for (const QString& entry : entries) {
        Progress row;
        // The text before the first '@' becomes the step id; toLongLong gives 0 for non-numeric
        // text.
        row.item_id = entry.section(QLatin1Char('@'), 0, 0).toLongLong();
        // Everything after the first '@' is kept as raw text, so "11@yesterday" and "12@" reach
        // the service as an unreadable time and an empty one.
        row.date_read = entry.section(QLatin1Char('@'), 1);
        rows.push_back(row);
    }
    return rows;
}

// "2026-03-10:2 2026-03-11:1"
QString days_text(const std::map<QDate, int>& counts) {
    QStringList parts;
    // std::map walks its keys in ascending order, so days come out oldest first and the joined
    // text is stable.
    for (const auto& [day, count] : counts) {
        parts << day.toString(Qt::ISODate) + QLatin1Char(':') + QString::number(count);
    }
    return parts.join(QLatin1Char(' '));
}

// "1:45 2:30"
QString minutes_text(const std::map<RowId, int>& minutes) {
    QStringList parts;
    // Topics are listed in ascending id order for the same reason, so "1:15 2:45" never appears as
    // "2:45 1:15".
    for (const auto& [topic, value] : minutes) {
        parts << QString::number(topic) + QLatin1Char(':') + QString::number(value);
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestStudyHistory : public QObject {
    Q_OBJECT

private:
    QByteArray m_old_tz;
    // A separate flag is needed because qgetenv returns an empty array both when TZ is unset and
    // when it is set to empty. Only the flag tells cleanup whether to restore the variable or
    // remove it.
    bool m_had_tz = false;

private Q_SLOTS:
    void initTestCase() {
        // Local days differ from UTC days here, so the conversion is exercised for real.
        m_had_tz = qEnvironmentVariableIsSet("TZ");
        m_old_tz = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        // tzset makes the C library reread TZ, so every local-time conversion after this point
        // uses Berlin.
        tzset();
    }

    void cleanupTestCase() {
        // Releases the pinned clock again, so nothing that runs after this class sees a fixed
        // time.
        study_day::set_clock(nullptr);
        if (m_had_tz) {
            qputenv("TZ", m_old_tz);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }

    void summary_data() {
        QTest::addColumn<QString>("now"); // local
        QTest::addColumn<QStringList>("rows");
        // Each day lists every row read on it. In the first row below, 22:30Z is 23:30 on the 10th
        // in Berlin and 23:30Z is 00:30 on the 11th. That gives one row on each day, a streak of
        // 2, and only step 12's 30 minutes for topic 1 today.
        QTest::addColumn<QString>("days");
        // Taken together, the rows show the streak counting consecutive active days back from
        // today, or from yesterday when today is empty, and 0 when neither day is active.
        QTest::addColumn<int>("streak");
        QTest::addColumn<QString>("minutes");

        // Berlin is UTC+1 in March (before the change on the 29th).
        QTest::newRow("local midnight splits the days")
            << u"2026-03-11T10:00:00"_s
            << QStringList{u"11@2026-03-10T22:30:00Z"_s, u"12@2026-03-10T23:30:00Z"_s}
            << u"2026-03-10:1 2026-03-11:1"_s << 2 << u"1:30"_s;
        // 01:30 at +05:00 is 20:30Z on the 10th, which is 21:30 in Berlin. The row lands on the
        // 10th, keeps a streak of 1 through yesterday, and adds no minutes today.
        QTest::newRow("another offset lands on its local day")
            << u"2026-03-11T10:00:00"_s << QStringList{u"21@2026-03-11T01:30:00+05:00"_s}
            << u"2026-03-10:1"_s << 1 << u""_s;
        // All three rows on the 11th count in the map, but step 11 adds its 15 minutes only once:
        // topic 1 gets 15 and topic 2 gets 45. The fractional seconds (.250 and .123456) must also
        // parse.
        QTest::newRow("a step counts once a day, every row counts in the map")
            << u"2026-03-11T23:00:00"_s
            << QStringList{u"11@2026-03-11T08:00:00+01:00"_s, u"11@2026-03-11T09:00:00.250+01:00"_s,
                           u"21@2026-03-11T09:30:00.123456+01:00"_s, u"12@2026-03-10T12:00:00Z"_s}
            << u"2026-03-10:1 2026-03-11:3"_s << 2 << u"1:15 2:45"_s;
        // Counting back from the 11th gives the 11th, 10th, 9th and 8th, then stops at the empty
        // 7th, so the streak is 4. Only step 21 (topic 2, 45 min) is read today.
        QTest::newRow("a gap breaks the streak")
            << u"2026-03-11T18:00:00"_s
            << QStringList{u"11@2026-03-05T10:00:00+01:00"_s, u"11@2026-03-06T10:00:00+01:00"_s,
                           u"11@2026-03-08T10:00:00+01:00"_s, u"12@2026-03-09T10:00:00+01:00"_s,
                           u"12@2026-03-10T10:00:00+01:00"_s, u"21@2026-03-11T10:00:00+01:00"_s}
            << u"2026-03-05:1 2026-03-06:1 2026-03-08:1 2026-03-09:1 2026-03-10:1 2026-03-11:1"_s
            << 4 << u"2:45"_s;
        // At 07:00 nothing has been read yet today. The 23:59 row still falls on the 10th, so the
        // 10th, 9th and 8th give a streak of 3.
        QTest::newRow("today empty, yesterday active: the streak holds")
            << u"2026-03-11T07:00:00"_s
            << QStringList{u"11@2026-03-08T20:00:00+01:00"_s, u"11@2026-03-09T20:00:00+01:00"_s,
                           u"12@2026-03-10T23:59:00+01:00"_s}
            << u"2026-03-08:1 2026-03-09:1 2026-03-10:1"_s << 3 << u""_s;
        // The last activity was two days back, so the streak is 0 even though the map still lists
        // both days.
        QTest::newRow("nothing today or yesterday: no streak")
            << u"2026-03-11T12:00:00"_s
            << QStringList{u"11@2026-03-08T20:00:00+01:00"_s, u"11@2026-03-09T20:00:00+01:00"_s}
            << u"2026-03-08:1 2026-03-09:1"_s << 0 << u""_s;
        // Step 99 is unknown: it counts in the map and keeps a streak of 1 but adds no minutes.
        // The rows with an unreadable time and an empty time leave no trace at all.
        QTest::newRow("rows of unknown steps and unreadable times")
            << u"2026-03-11T12:00:00"_s
            << QStringList{u"99@2026-03-11T10:00:00+01:00"_s, u"11@yesterday"_s, u"12@"_s}
            << u"2026-03-11:1"_s << 1 << u""_s;
        // No rows give an empty map, an empty minutes text and a streak of 0.
        QTest::newRow("no rows") << u"2026-03-11T12:00:00"_s << QStringList{} << u""_s << 0
                                 << u""_s;
    }

    void summary() {
        QFETCH(QString, now);
        QFETCH(QStringList, rows);
        QFETCH(QString, days);
        QFETCH(int, streak);
        QFETCH(QString, minutes);

        // The string has no offset, so fromString yields a local time, which initTestCase makes a
        // Berlin time.
        const QDateTime local = QDateTime::fromString(now, Qt::ISODate);
        QVERIFY(local.isValid());
        study_day::set_clock(std::make_shared<ManualClock>(local));
        const study_history::Summary summary =
            study_history::summarize(rows_of(rows), steps(), study_day::today());
        // The clock is released before any QCOMPARE, since a failed comparison returns from the
        // slot and would otherwise leave it pinned.
        study_day::set_clock(nullptr);

        QCOMPARE(days_text(summary.counts), days);
        QCOMPARE(summary.streak, streak);
        QCOMPARE(minutes_text(summary.minutes_today), minutes);
    }

    // Berlin moves to summer time on 29 March 2026: the days either side stay calendar days.
    void minutes_per_day_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QString>("expected"); // "topic/day:minutes" in order
        // Berlin is UTC+1 until the change and UTC+2 after it. 23:30Z on the 28th is 00:30 on the
        // 29th, and 21:30Z on the 29th is 23:30 the same day, so topic 1 gets 15 + 30 = 45 on the
        // 29th. 22:30Z on the 29th is 00:30 on the 30th, so topic 2 gets 45 that day.
        QTest::newRow("the week of the clock change")
            << QStringList{u"11@2026-03-28T23:30:00Z"_s, u"12@2026-03-29T21:30:00Z"_s,
                           u"21@2026-03-29T22:30:00Z"_s}
            << QDate(2026, 3, 23) << u"1/2026-03-29:45 2/2026-03-30:45"_s;
        // Two reads of step 11 on the 10th give 15 minutes once; the read on the 11th adds 15
        // again for that day.
        QTest::newRow("a step counts once a day, again the next day")
            << QStringList{u"11@2026-03-10T08:00:00+01:00"_s, u"11@2026-03-10T20:00:00+01:00"_s,
                           u"11@2026-03-11T08:00:00+01:00"_s}
            << QDate(2026, 3, 1) << u"1/2026-03-10:15 1/2026-03-11:15"_s;
        // With from set to the 10th, the row on the 9th, step 99 and the unreadable time all drop
        // out. Only step 21's 45 minutes on the 10th remain.
        QTest::newRow("days before `from`, unknown steps and bad times are left out")
            << QStringList{u"11@2026-03-09T12:00:00+01:00"_s, u"99@2026-03-10T12:00:00+01:00"_s,
                           u"12@soon"_s, u"21@2026-03-10T12:00:00+01:00"_s}
            << QDate(2026, 3, 10) << u"2/2026-03-10:45"_s;
    }
    void minutes_per_day() {
        QFETCH(QStringList, rows);
        QFETCH(QDate, from);
        QFETCH(QString, expected);
        QStringList found;
        // The result is walked as topic, then day, then minutes, so the string follows the
        // result's own key order.
        for (const auto& [topic, days] :
             study_history::minutes_per_day(rows_of(rows), steps(), from)) {
            for (const auto& [day, minutes] : days) {
                found << QStringLiteral("%1/%2:%3")
                             .arg(topic)
                             .arg(day.toString(Qt::ISODate))
                             .arg(minutes);
            }
        }
        QCOMPARE(found.join(QLatin1Char(' ')), expected);
    }

    // The map's first column starts on the Monday HISTORY_WEEKS - 1 weeks before this week's.
    void map_start_data() {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("start");
        // Wednesday 11 March 2026 belongs to the week of Monday 9 March. Going 175 days (25 weeks)
        // back from that Monday gives Monday 15 September 2025.
        QTest::newRow("wednesday") << QDate(2026, 3, 11) << QDate(2025, 9, 15);
        QTest::newRow("monday") << QDate(2026, 3, 9) << QDate(2025, 9, 15);
        // Sunday the 15th still belongs to the week of Monday the 9th, so its start matches the
        // Wednesday row's.
        QTest::newRow("sunday") << QDate(2026, 3, 15) << QDate(2025, 9, 15);
        // 1 January 2026 is a Thursday whose week starts on Monday 29 December 2025. 175 days
        // before that is 7 July 2025.
        QTest::newRow("across a year") << QDate(2026, 1, 1) << QDate(2025, 7, 7);
    }
    void map_start() {
        QFETCH(QDate, today);
        QFETCH(QDate, start);
        QCOMPARE(study_history::map_start(today), start);
        // In Qt, dayOfWeek 1 is Monday, so every start must be a Monday whatever weekday today is.
        QCOMPARE(study_history::map_start(today).dayOfWeek(), 1);
    }
};

TARNWICK_TEST(TestStudyHistory)
#include "test_study_history.moc"
