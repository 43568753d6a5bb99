// Reminder planning: slot arithmetic, spacing labels and the jobs registered for a policy.

#include "models/error.h"
#include "services/reminder_scheduler.h"
#include "support/test_registry.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QStringList>
#include <algorithm>
#include <ctime>
#include <latch>
#include <memory>
#include <thread>

using namespace tarnwick;
namespace rs = tarnwick::reminder_scheduler;

namespace {

// Parses text in the HH:mm form; text that does not match gives an invalid QTime.
QTime hm(const char* text) {
    return QTime::fromString(QLatin1String(text), QStringLiteral("HH:mm"));
}

QStringList strings(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* item : items) {
        out << QString::fromUtf8(item);
    }
    return out;
}

// Milliseconds are printed so that fractional slot positions show in the comparisons.
QStringList format_times(const QList<QTime>& times) {
    QStringList out;
    for (const QTime& t : times) {
        out << t.toString(QStringLiteral("HH:mm:ss.zzz"));
    }
    return out;
}

QStringList format_datetimes(const QList<QDateTime>& values) {
    QStringList out;
    for (const QDateTime& v : values) {
        out << v.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    }
    return out;
}

// The days text a calendar trigger carries for the full week mask 127.
const QString EVERY_DAY = QStringLiteral("mon,tue,wed,thu,fri,sat,sun");

// Builds an enabled policy; the default mask 127 selects all seven days, and a null date stays
// unset. The rows expect daily calendar jobs when neither date or only one date is set, and a
// period of one-time jobs when both are set.
ReminderSettings policy(const char* start, const char* end, int count, int days = 127,
                        const char* start_date = nullptr, const char* end_date = nullptr) {
    ReminderSettings s;
    s.enabled = true;
    s.start_time = QString::fromUtf8(start);
    s.end_time = QString::fromUtf8(end);
    s.count = count;
    s.days_of_week = days;
    if (start_date != nullptr) {
        s.start_date = QString::fromUtf8(start_date);
    }
    if (end_date != nullptr) {
        s.end_date = QString::fromUtf8(end_date);
    }
    return s;
}

// One line per reminder job, in slot order: "reminder_3 09:01 mon,wed from 2026-04-01 until
// 2026-04-30T23:59:59" for calendar triggers, "reminder_0 once 2026-03-10 09:00:00" otherwise.
QStringList describe_reminder_jobs(const JobRunner& runner) {
    // Only reminder_ jobs are kept, so notif_ repeat jobs on the same runner never enter the
    // comparisons.
    std::vector<JobInfo> jobs;
    for (const JobInfo& job : runner.jobs()) {
        if (job.id.startsWith(QStringLiteral("reminder_"))) {
            jobs.push_back(job);
        }
    }
    // mid(9) drops the nine characters of reminder_ and parses the rest, so sorting is numeric:
    // reminder_10 follows reminder_9 rather than reminder_1.
    const auto index = [](const JobInfo& job) {
        return job.id.mid(9).toInt();
    };
    std::sort(jobs.begin(), jobs.end(),
              [&](const JobInfo& a, const JobInfo& b) { return index(a) < index(b); });
    QStringList lines;
    for (const JobInfo& job : jobs) {
        const Trigger& t = job.trigger;
        QString line = job.id + QLatin1Char(' ');
        // Calendar triggers print hour and minute only; the from and until parts appear only when
        // the trigger carries those bounds.
        if (t.kind == Trigger::Kind::Calendar) {
            line += QTime(t.hour, t.minute).toString(QStringLiteral("HH:mm")) + QLatin1Char(' ') +
                    t.days;
            if (t.start_date) {
                line += QStringLiteral(" from ") + t.start_date->toString(Qt::ISODate);
            }
            if (t.end) {
                line += QStringLiteral(" until ") + t.end->toString(Qt::ISODate);
            }
        } else if (t.kind == Trigger::Kind::OneTime) {
            line += QStringLiteral("once ") + t.at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        } else {
            // Any other kind is printed as an interval period.
            line += QStringLiteral("every %1 min").arg(t.interval_minutes);
        }
        lines << line;
    }
    return lines;
}

// Expected lines for calendar jobs, numbered from 0 in the given order and all sharing one days
// text; bounds is appended as given, so it must start with a space.
QStringList calendar_lines(const QStringList& times, const QString& days,
                           const QString& bounds = QString()) {
    QStringList lines;
    for (qsizetype i = 0; i < times.size(); ++i) {
        // The multi-argument arg fills %2, %3 and %4 in a single pass, so text placed by one
        // argument is not substituted again.
        lines << QStringLiteral("reminder_%1 %2 %3%4").arg(i).arg(times[i], days, bounds);
    }
    return lines;
}

} // namespace

class TestReminderScheduler : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void daily_slots_data();
    void daily_slots();
    void step_rounds_ties_to_even_data();
    void step_rounds_ties_to_even();
    void period_slots_data();
    void period_slots();
    void labels_data();
    void labels();
    void parse_time_data();
    void parse_time();

    void period_slot_in_a_skipped_hour();
    void registered_jobs_data();
    void registered_jobs();
    void new_policy_replaces_only_reminder_jobs_data();
    void new_policy_replaces_only_reminder_jobs();
    void unparsable_policy_fails_without_jobs_data();
    void unparsable_policy_fails_without_jobs();
    void concurrent_policies_leave_one_whole();

private:
    // The fresh reference runners built in the tests share this clock, so every runner sees the
    // same current moment.
    std::shared_ptr<ManualClock> m_clock;
    // Never started, so no job runs; the tests only read what is registered.
    std::unique_ptr<JobRunner> m_runner;
};

// Jobs are registered on a runner of their own that is never started, on a clock standing
// before every date used below (a runner does not keep triggers that can no longer fire).
void TestReminderScheduler::init() {
    m_clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 2), QTime(8, 0)));
    m_runner = std::make_unique<JobRunner>(m_clock);
}

void TestReminderScheduler::cleanup() {
    // Drops the runner and its jobs; the next init replaces the clock.
    m_runner.reset();
}

// Slot i sits at start + i * span / count, so the end itself is never reached, and a single slot
// sits at the midpoint. For 09:00-17:00 x3 the 480 min span gives a 160 min step: 09:00, 11:40 and
// 14:20.
void TestReminderScheduler::daily_slots_data() {
    QTest::addColumn<QTime>("start");
    QTest::addColumn<QTime>("end");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("09-17 x3") << hm("09:00") << hm("17:00") << 3
                              << strings({"09:00:00.000", "11:40:00.000", "14:20:00.000"});
    QTest::newRow("single is the midpoint")
        << hm("09:00") << hm("17:00") << 1 << strings({"13:00:00.000"});
    QTest::newRow("09-21 x1") << hm("09:00") << hm("21:00") << 1 << strings({"15:00:00.000"});
    // 3600 s / 7 ≈ 514.2857 s per step. The fraction is carried rather than cut to whole seconds,
    // so the second slot prints as 09:08:34.285.
    QTest::newRow("09-10 x7 keeps fractions")
        << hm("09:00") << hm("10:00") << 7
        << strings({"09:00:00.000", "09:08:34.285", "09:17:08.571", "09:25:42.857", "09:34:17.142",
                    "09:42:51.428", "09:51:25.714"});
    QTest::newRow("09-21 x6") << hm("09:00") << hm("21:00") << 6
                              << strings({"09:00:00.000", "11:00:00.000", "13:00:00.000",
                                          "15:00:00.000", "17:00:00.000", "19:00:00.000"});
    QTest::newRow("08:00-08:45 x2")
        << hm("08:00") << hm("08:45") << 2 << strings({"08:00:00.000", "08:22:30.000"});
    QTest::newRow("09:00-09:01 x24")
        << hm("09:00") << hm("09:01") << 24
        << strings({"09:00:00.000", "09:00:02.500", "09:00:05.000", "09:00:07.500", "09:00:10.000",
                    "09:00:12.500", "09:00:15.000", "09:00:17.500", "09:00:20.000", "09:00:22.500",
                    "09:00:25.000", "09:00:27.500", "09:00:30.000", "09:00:32.500", "09:00:35.000",
                    "09:00:37.500", "09:00:40.000", "09:00:42.500", "09:00:45.000", "09:00:47.500",
                    "09:00:50.000", "09:00:52.500", "09:00:55.000", "09:00:57.500"});
    // 600 s / 24 = 25 s per step, so the first three slots fall inside the first minute.
    QTest::newRow("09:00-09:10 x24")
        << hm("09:00") << hm("09:10") << 24
        << strings({"09:00:00.000", "09:00:25.000", "09:00:50.000", "09:01:15.000", "09:01:40.000",
                    "09:02:05.000", "09:02:30.000", "09:02:55.000", "09:03:20.000", "09:03:45.000",
                    "09:04:10.000", "09:04:35.000", "09:05:00.000", "09:05:25.000", "09:05:50.000",
                    "09:06:15.000", "09:06:40.000", "09:07:05.000", "09:07:30.000", "09:07:55.000",
                    "09:08:20.000", "09:08:45.000", "09:09:10.000", "09:09:35.000"});
    // A daily window never wraps past midnight: an end before the start gives no slots, and so do
    // an equal end, a zero count and a negative count.
    QTest::newRow("window over midnight") << hm("22:00") << hm("02:00") << 4 << QStringList();
    QTest::newRow("night window") << hm("22:00") << hm("06:00") << 6 << QStringList();
    QTest::newRow("empty window") << hm("09:00") << hm("09:00") << 3 << QStringList();
    QTest::newRow("count 0") << hm("09:00") << hm("17:00") << 0 << QStringList();
    QTest::newRow("negative count") << hm("09:00") << hm("17:00") << -2 << QStringList();
    // 60 s / 2 puts the one slot 30 s after the start.
    QTest::newRow("one minute, one slot")
        << hm("09:00") << hm("09:01") << 1 << strings({"09:00:30.000"});
}

void TestReminderScheduler::daily_slots() {
    QFETCH(QTime, start);
    QFETCH(QTime, end);
    QFETCH(int, count);
    QFETCH(QStringList, expected);
    QCOMPARE(format_times(rs::compute_slot_times(start, end, count)), expected);
}

// The step is the span divided by the count rounded to a microsecond with ties to even; a
// large count over a short span makes the rounding show in the last slot.
void TestReminderScheduler::step_rounds_ties_to_even_data() {
    QTest::addColumn<int>("span_ms");
    QTest::addColumn<QString>("last");

    // 1,001,000 us / 2000 = 500.5 -> 500 (even): last = 1999 * 500 us = 999.5 ms
    QTest::newRow("tie rounds down to even") << 1001 << QStringLiteral("09:00:00.999");
    // 1,003,000 us / 2000 = 501.5 -> 502 (even): last = 1999 * 502 us = 1003.498 ms
    QTest::newRow("tie rounds up to even") << 1003 << QStringLiteral("09:00:01.003");
}

void TestReminderScheduler::step_rounds_ties_to_even() {
    QFETCH(int, span_ms);
    QFETCH(QString, last);
    const QTime start = hm("09:00");
    const auto slots = rs::compute_slot_times(start, start.addMSecs(span_ms), 2000);
    QCOMPARE(slots.size(), 2000);
    // The first slot is exactly the start, however the step was rounded.
    QCOMPARE(slots.first(), start);
    QCOMPARE(slots.last().toString(QStringLiteral("HH:mm:ss.zzz")), last);
}

// Period slots step through one continuous span from the start date and time to the end date and
// time, nights included.
void TestReminderScheduler::period_slots_data() {
    QTest::addColumn<QDate>("start_date");
    QTest::addColumn<QTime>("start_time");
    QTest::addColumn<QDate>("end_date");
    QTest::addColumn<QTime>("end_time");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("expected");

    const QDate first(2025, 3, 1);
    const QDate last(2025, 3, 8);
    // 7 days 12 h = 180 h; divided by 5 that is a 36 h step, so the slots alternate between 09:00
    // and 21:00.
    QTest::newRow("a week x5") << first << hm("09:00") << last << hm("21:00") << 5
                               << strings({"2025-03-01 09:00:00.000", "2025-03-02 21:00:00.000",
                                           "2025-03-04 09:00:00.000", "2025-03-05 21:00:00.000",
                                           "2025-03-07 09:00:00.000"});
    // Half of 180 h is 90 h, which is 3 days 18 h after 09:00 and lands at 03:00.
    QTest::newRow("a week x1 is the midpoint")
        << first << hm("09:00") << last << hm("21:00") << 1 << strings({"2025-03-05 03:00:00.000"});
    QTest::newRow("over a year end")
        << QDate(2025, 12, 31) << hm("22:00") << QDate(2026, 1, 1) << hm("02:00") << 2
        << strings({"2025-12-31 22:00:00.000", "2026-01-01 00:00:00.000"});
    // Unlike in the daily window, 22:00 to 06:00 on the next day is a valid 8 h span, split into
    // four 2 h steps.
    QTest::newRow("one day, hours outside the daily window")
        << first << hm("22:00") << QDate(2025, 3, 2) << hm("06:00") << 4
        << strings({"2025-03-01 22:00:00.000", "2025-03-02 00:00:00.000", "2025-03-02 02:00:00.000",
                    "2025-03-02 04:00:00.000"});
    // A period whose end is not after its start, or a zero count, gives no slots.
    QTest::newRow("end before start")
        << last << hm("09:00") << first << hm("21:00") << 5 << QStringList();
    QTest::newRow("same day, end time earlier")
        << first << hm("21:00") << first << hm("09:00") << 3 << QStringList();
    QTest::newRow("empty period") << first << hm("09:00") << first << hm("09:00") << 3
                                  << QStringList();
    QTest::newRow("count 0") << first << hm("09:00") << last << hm("21:00") << 0 << QStringList();
}

void TestReminderScheduler::period_slots() {
    QFETCH(QDate, start_date);
    QFETCH(QTime, start_time);
    QFETCH(QDate, end_date);
    QFETCH(QTime, end_time);
    QFETCH(int, count);
    QFETCH(QStringList, expected);
    const auto slots =
        rs::compute_period_slot_datetimes(start_date, start_time, end_date, end_time, count);
    QCOMPARE(format_datetimes(slots), expected);
    // Every slot must be in local time, so that it follows the zone's own rules.
    for (const QDateTime& slot : slots) {
        QCOMPARE(slot.timeSpec(), Qt::LocalTime);
    }
}

// The label is the step rounded to the nearest minute, half up, and written without its zero
// units; every case that has no slots gives an empty string.
void TestReminderScheduler::labels_data() {
    QTest::addColumn<QDate>("start_date"); // invalid: the daily label
    QTest::addColumn<QTime>("start");
    QTest::addColumn<QDate>("end_date");
    QTest::addColumn<QTime>("end");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("expected");

    const QDate none;
    QTest::newRow("09-21 x6") << none << hm("09:00") << none << hm("21:00") << 6
                              << QStringLiteral("≈ every 2h");
    // With one slot the label shows the whole span, not the half that places the slot.
    QTest::newRow("09-21 x1 shows the whole span")
        << none << hm("09:00") << none << hm("21:00") << 1 << QStringLiteral("≈ every 12h");
    QTest::newRow("09-17 x3") << none << hm("09:00") << none << hm("17:00") << 3
                              << QStringLiteral("≈ every 2h 40m");
    // 45 min / 2 = 22 min 30 s, which rounds up to 23m.
    QTest::newRow("22m30s rounds half up")
        << none << hm("08:00") << none << hm("08:45") << 2 << QStringLiteral("≈ every 23m");
    // Steps of 2.5 s and 25 s both round to zero minutes and still produce a label.
    QTest::newRow("under half a minute")
        << none << hm("09:00") << none << hm("09:01") << 24 << QStringLiteral("≈ every 0m");
    QTest::newRow("25 s rounds to 0m")
        << none << hm("09:00") << none << hm("09:10") << 24 << QStringLiteral("≈ every 0m");
    // 3600 s / 7 ≈ 8 min 34 s, which rounds to 9m.
    QTest::newRow("09-10 x7") << none << hm("09:00") << none << hm("10:00") << 7
                              << QStringLiteral("≈ every 9m");
    QTest::newRow("hours without minutes")
        << none << hm("00:00") << none << hm("23:00") << 1 << QStringLiteral("≈ every 23h");
    QTest::newRow("over midnight") << none << hm("22:00") << none << hm("06:00") << 3 << QString();
    QTest::newRow("empty window") << none << hm("09:00") << none << hm("09:00") << 3 << QString();
    QTest::newRow("count 0") << none << hm("09:00") << none << hm("17:00") << 0 << QString();

    // 180 h / 5 = 36 h, written as days and hours.
    QTest::newRow("period week x5") << QDate(2025, 3, 1) << hm("09:00") << QDate(2025, 3, 8)
                                    << hm("21:00") << 5 << QStringLiteral("≈ every 1d 12h");
    // A span of 2 days 5 min with one slot: the zero hours are left out.
    QTest::newRow("period days and minutes")
        << QDate(2025, 3, 1) << hm("09:00") << QDate(2025, 3, 3) << hm("09:05") << 1
        << QStringLiteral("≈ every 2d 5m");
    QTest::newRow("period whole days") << QDate(2025, 3, 1) << hm("09:00") << QDate(2025, 3, 8)
                                       << hm("09:00") << 7 << QStringLiteral("≈ every 1d");
    QTest::newRow("period reversed")
        << QDate(2025, 3, 8) << hm("09:00") << QDate(2025, 3, 1) << hm("21:00") << 5 << QString();
    QTest::newRow("period count 0")
        << QDate(2025, 3, 1) << hm("09:00") << QDate(2025, 3, 8) << hm("21:00") << 0 << QString();
}

void TestReminderScheduler::labels() {
    QFETCH(QDate, start_date);
    QFETCH(QTime, start);
    QFETCH(QDate, end_date);
    QFETCH(QTime, end);
    QFETCH(int, count);
    QFETCH(QString, expected);
    // An invalid start date selects the daily label, and a valid one selects the period label.
    const QString label = start_date.isValid()
                              ? rs::period_interval_label(start_date, start, end_date, end, count)
                              : rs::interval_label(start, end, count);
    QCOMPARE(label, expected);
}

// A one-digit hour is accepted, but seconds, hour 24, minute 60, a missing colon, letters, a sign
// and an empty string must all throw.
void TestReminderScheduler::parse_time_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QTime>("expected"); // invalid: must throw

    QTest::newRow("two digits") << QStringLiteral("09:05") << QTime(9, 5);
    QTest::newRow("one digit hour") << QStringLiteral("9:05") << QTime(9, 5);
    QTest::newRow("last minute") << QStringLiteral("23:59") << QTime(23, 59);
    QTest::newRow("seconds") << QStringLiteral("09:00:00") << QTime();
    QTest::newRow("hour 24") << QStringLiteral("24:00") << QTime();
    QTest::newRow("minute 60") << QStringLiteral("10:60") << QTime();
    QTest::newRow("no colon") << QStringLiteral("0900") << QTime();
    QTest::newRow("letters") << QStringLiteral("ab:cd") << QTime();
    QTest::newRow("negative") << QStringLiteral("-1:00") << QTime();
    QTest::newRow("empty") << QString() << QTime();
}

void TestReminderScheduler::parse_time() {
    QFETCH(QString, text);
    QFETCH(QTime, expected);
    // An invalid expected time marks the rows in which parse_time must throw Error instead of
    // returning a time.
    if (expected.isValid()) {
        QCOMPARE(rs::parse_time(text), expected);
    } else {
        QVERIFY_THROWS_EXCEPTION(Error, rs::parse_time(text));
    }
}

// A period slot at a wall-clock time that the change to summer time skips is still a valid
// moment (just after the gap), so scheduling the period cannot fail on it.
void TestReminderScheduler::period_slot_in_a_skipped_hour() {
    const QByteArray old_tz = qgetenv("TZ");
    // tzset makes the C runtime reread TZ, so local-time conversions follow the Berlin rules
    // during this test.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    // Restores the previous TZ, or removes it if it was unset, and rereads it, so later tests run
    // in the original zone even when a check fails.
    const auto restore = qScopeGuard([&] {
        if (old_tz.isNull()) {
            qunsetenv("TZ");
        } else {
            qputenv("TZ", old_tz);
        }
        tzset();
    });
    const QDate change(2026, 3, 29); // 02:00 CET becomes 03:00 CEST

    // The 5 h wall-clock span halves to a 2 h 30 m step. Its 02:30 lies in the skipped hour and
    // comes out as 03:30, only 150 real minutes after midnight because the day lost an hour.
    const auto slots =
        rs::compute_period_slot_datetimes(change, hm("00:00"), change, hm("05:00"), 2);
    QCOMPARE(slots.size(), 2);
    QVERIFY(slots[1].isValid());
    QCOMPARE(slots[1].toString(Qt::ISODateWithMs), QStringLiteral("2026-03-29T03:30:00.000"));
    QCOMPARE(slots[1].toMSecsSinceEpoch() - slots[0].toMSecsSinceEpoch(), qint64{150} * 60000);

    // Both dates fall on the same day, which makes this a period policy, so the two slots become
    // one-time jobs; the runner clock stands earlier, so neither job is dropped.
    rs::schedule_reminders(policy("00:00", "05:00", 2, 127, "2026-03-29", "2026-03-29"), *m_runner);
    QCOMPARE(describe_reminder_jobs(*m_runner), strings({"reminder_0 once 2026-03-29 00:00:00",
                                                         "reminder_1 once 2026-03-29 03:30:00"}));
}

// Each row maps a policy to the reminder job lines it registers, one per slot, numbered in slot
// order.
void TestReminderScheduler::registered_jobs_data() {
    QTest::addColumn<ReminderSettings>("settings");
    QTest::addColumn<QStringList>("expected");

    const QStringList six{QStringLiteral("09:00"), QStringLiteral("11:00"),
                          QStringLiteral("13:00"), QStringLiteral("15:00"),
                          QStringLiteral("17:00"), QStringLiteral("19:00")};
    QTest::newRow("09-21 x6 every day")
        << policy("09:00", "21:00", 6) << calendar_lines(six, EVERY_DAY);
    QTest::newRow("single reminder at the midpoint")
        << policy("09:00", "21:00", 1) << calendar_lines({QStringLiteral("15:00")}, EVERY_DAY);
    // Calendar triggers keep only the hour and minute, cut rather than rounded: 09:42:51 becomes
    // 09:42 and 09:51:25 becomes 09:51.
    QTest::newRow("09-10 x7 cut to the minute")
        << policy("09:00", "10:00", 7)
        << calendar_lines(strings({"09:00", "09:08", "09:17", "09:25", "09:34", "09:42", "09:51"}),
                          EVERY_DAY);
    // The 25 s step puts up to three jobs in the same minute, each under its own id.
    QTest::newRow("09:00-09:10 x24 shares minutes")
        << policy("09:00", "09:10", 24)
        << calendar_lines(
               strings({"09:00", "09:00", "09:00", "09:01", "09:01", "09:02", "09:02", "09:02",
                        "09:03", "09:03", "09:04", "09:04", "09:05", "09:05", "09:05", "09:06",
                        "09:06", "09:07", "09:07", "09:07", "09:08", "09:08", "09:09", "09:09"}),
               EVERY_DAY);
    // Bit 0 of the mask is Monday: 21 = 1 + 4 + 16 selects Monday, Wednesday and Friday.
    QTest::newRow("mon,wed,fri") << policy("09:00", "17:00", 3, 21)
                                 << calendar_lines(strings({"09:00", "11:40", "14:20"}),
                                                   QStringLiteral("mon,wed,fri"));
    // 96 = 32 + 64 selects Saturday and Sunday; the bits for 128 and 256 have no day and are
    // dropped.
    QTest::newRow("weekend, bits above sunday ignored")
        << policy("10:00", "12:00", 1, 96 + 128 + 256)
        << calendar_lines({QStringLiteral("11:00")}, QStringLiteral("sat,sun"));
    // No selected day, a wrapping window or an empty window each register nothing.
    QTest::newRow("no day selected") << policy("09:00", "17:00", 3, 0) << QStringList();
    QTest::newRow("window over midnight") << policy("22:00", "06:00", 3) << QStringList();
    QTest::newRow("empty window") << policy("09:00", "09:00", 3) << QStringList();
    QTest::newRow("only a start date")
        << policy("09:00", "17:00", 1, 127, "2026-04-01")
        << calendar_lines({QStringLiteral("13:00")}, EVERY_DAY, QStringLiteral(" from 2026-04-01"));
    // The mask 31 selects Monday to Friday, and the end date becomes a bound at the last second of
    // that day.
    QTest::newRow("only an end date: daily up to its last second")
        << policy("09:00", "17:00", 1, 31, nullptr, "2026-04-30")
        << calendar_lines({QStringLiteral("13:00")}, QStringLiteral("mon,tue,wed,thu,fri"),
                          QStringLiteral(" until 2026-04-30T23:59:59"));
    // With both dates set the days mask is not consulted, even at 0; 180 h / 5 = 36 h lie between
    // the one-time jobs.
    QTest::newRow("period: one-time slots, days ignored")
        << policy("09:00", "21:00", 5, 0, "2026-03-10", "2026-03-17")
        << strings({"reminder_0 once 2026-03-10 09:00:00", "reminder_1 once 2026-03-11 21:00:00",
                    "reminder_2 once 2026-03-13 09:00:00", "reminder_3 once 2026-03-14 21:00:00",
                    "reminder_4 once 2026-03-16 09:00:00"});
    // The one job sits 90 h after the start, as in the slot arithmetic above.
    QTest::newRow("period x1 at its midpoint")
        << policy("09:00", "21:00", 1, 127, "2026-03-10", "2026-03-17")
        << strings({"reminder_0 once 2026-03-14 03:00:00"});
    // A reversed period registers nothing, and neither does a disabled policy below.
    QTest::newRow("period ending before it starts")
        << policy("09:00", "21:00", 5, 127, "2026-03-17", "2026-03-10") << QStringList();
    ReminderSettings disabled = policy("09:00", "21:00", 6);
    disabled.enabled = false;
    QTest::newRow("disabled") << disabled << QStringList();
}

void TestReminderScheduler::registered_jobs() {
    QFETCH(ReminderSettings, settings);
    QFETCH(QStringList, expected);
    // The runner is empty at the start of each row, so the lines are exactly this policy's jobs.
    rs::schedule_reminders(settings, *m_runner);
    QCOMPARE(describe_reminder_jobs(*m_runner), expected);
}

// Whatever the new policy, no job of the old one survives, and the notification repeats
// ("notif_" jobs) are left alone.
void TestReminderScheduler::new_policy_replaces_only_reminder_jobs_data() {
    QTest::addColumn<ReminderSettings>("next");
    QTest::addColumn<int>("expected_jobs");

    ReminderSettings disabled = policy("09:00", "21:00", 6);
    disabled.enabled = false;
    QTest::newRow("fewer reminders") << policy("09:00", "21:00", 2) << 2;
    QTest::newRow("disabled") << disabled << 0;
    QTest::newRow("no day left") << policy("09:00", "21:00", 6, 0) << 0;
    QTest::newRow("switch to a period")
        << policy("09:00", "21:00", 3, 127, "2026-03-10", "2026-03-17") << 3;
}

void TestReminderScheduler::new_policy_replaces_only_reminder_jobs() {
    QFETCH(ReminderSettings, next);
    QFETCH(int, expected_jobs);
    // Twelve daily jobs from the old policy, reminder_0 to reminder_11, plus one repeat job that
    // must survive.
    rs::schedule_reminders(policy("08:00", "20:00", 12), *m_runner);
    m_runner->add_job([] {}, Trigger::interval(5), QStringLiteral("notif_7"));

    rs::schedule_reminders(next, *m_runner);

    // Exactly what the new policy gives on a runner that never saw the old one.
    JobRunner fresh(m_clock);
    rs::schedule_reminders(next, fresh);
    const QStringList jobs = describe_reminder_jobs(*m_runner);
    // In the fewer-reminders row this proves that reminder_2 to reminder_11 are gone, not just
    // that the first two were replaced.
    QCOMPARE(jobs.size(), expected_jobs);
    QCOMPARE(jobs, describe_reminder_jobs(fresh));
    QVERIFY(m_runner->job(QStringLiteral("notif_7")).has_value());
}

void TestReminderScheduler::unparsable_policy_fails_without_jobs_data() {
    QTest::addColumn<ReminderSettings>("settings");

    // Out-of-range hours, seconds, an unreadable date in either mode and an hour with no minutes
    // must all throw Error.
    QTest::newRow("hour out of range") << policy("25:00", "21:00", 3);
    QTest::newRow("seconds in the end time") << policy("09:00", "21:00:00", 3);
    QTest::newRow("bad end date, daily mode") << policy("09:00", "21:00", 3, 127, nullptr, "soon");
    QTest::newRow("bad start date, period mode")
        << policy("09:00", "21:00", 3, 127, "2026-13-01", "2026-03-17");
    QTest::newRow("bad time, period mode")
        << policy("9", "21:00", 3, 127, "2026-03-10", "2026-03-17");
}

void TestReminderScheduler::unparsable_policy_fails_without_jobs() {
    QFETCH(ReminderSettings, settings);
    rs::schedule_reminders(policy("09:00", "21:00", 6), *m_runner);
    m_runner->add_job([] {}, Trigger::interval(5), QStringLiteral("notif_7"));

    QVERIFY_THROWS_EXCEPTION(Error, rs::schedule_reminders(settings, *m_runner));

    // After the throw no reminder job remains, neither the old six nor any new one, while the
    // notif_7 repeat stays.
    QCOMPARE(describe_reminder_jobs(*m_runner), QStringList());
    QVERIFY(m_runner->job(QStringLiteral("notif_7")).has_value());
}

// Two threads schedule different policies at the same moment, many times over: afterwards the
// jobs are exactly one policy's, never a mix (run this under ThreadSanitizer too).
void TestReminderScheduler::concurrent_policies_leave_one_whole() {
    // Six daily jobs against four period jobs, so any mix of the two shows in the count or the
    // content.
    const ReminderSettings daily = policy("09:00", "21:00", 6);
    const ReminderSettings period = policy("09:00", "21:00", 4, 127, "2026-03-10", "2026-03-17");
    // Reference results built on fresh runners: index 0 is the daily policy, index 1 the period.
    QStringList expected[2];
    for (int i = 0; i < 2; ++i) {
        JobRunner fresh(m_clock);
        rs::schedule_reminders(i == 0 ? daily : period, fresh);
        expected[i] = describe_reminder_jobs(fresh);
    }
    QCOMPARE(expected[0].size(), 6);
    QCOMPARE(expected[1].size(), 4);

    for (int round = 0; round < 300; ++round) {
        // Each round starts from the other policy's jobs, so a lost removal shows as well.
        rs::schedule_reminders(round % 2 == 0 ? daily : period, *m_runner);
        // The latch releases both threads only after both have arrived, so the two calls overlap
        // as closely as possible.
        std::latch start(2);
        const auto schedule = [&](const ReminderSettings& settings) {
            start.arrive_and_wait();
            rs::schedule_reminders(settings, *m_runner);
        };
        // std::cref passes the settings by reference; std::thread would otherwise copy its
        // arguments.
        std::thread first(schedule, std::cref(daily));
        std::thread second(schedule, std::cref(period));
        first.join();
        second.join();

        const QStringList jobs = describe_reminder_jobs(*m_runner);
        // Either policy may win a round, but the result must be exactly that policy's reference
        // list.
        QVERIFY2(jobs == expected[0] || jobs == expected[1],
                 qPrintable(QStringLiteral("round %1 left: %2")
                                .arg(round)
                                .arg(jobs.join(QStringLiteral("; ")))));
    }
}

TARNWICK_TEST(TestReminderScheduler)
#include "test_reminder_scheduler.moc"
