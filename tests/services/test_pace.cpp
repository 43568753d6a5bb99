/*
 * Checks pace forecasting with two data-driven pairs of slots. forecast_data rows pass a daily
 * goal in minutes, the minutes still to study and a per-day study history into pace::forecast
 * against a fixed day, then compare the standing, the finishing day and the day difference.
 * texts_data rows pass ready-made Forecast values into describe and describe_briefly and compare
 * the English texts. The rows pin down the rule: the finishing day assumes the goal is met every
 * day, starting today unless today already reached it, and the day difference compares that count
 * with the days needed at the recent average pace.
 */
#include "services/pace.h"
#include "support/test_registry.h"

#include <QtTest>

using namespace tarnwick;

// Registers both types with Qt's meta-type system, so QTest::addColumn and QFETCH can carry them.
Q_DECLARE_METATYPE(tarnwick::pace::Standing)
Q_DECLARE_METATYPE(tarnwick::pace::Forecast)

namespace {

using Minutes = std::map<QDate, int>;

// Every pace::forecast call below takes this fixed day as the current one, so the expected days do
// not depend on when the suite runs.
const QDate TODAY(2026, 3, 31); // a Tuesday, two days after the clock change in Europe

// Minutes on the days `first` .. `first + count - 1`, `per_day` each.
Minutes studied(const QDate& first, int count, int per_day) {
    // A count of zero or less leaves the map empty, the same as no history at all.
    Minutes minutes;
    for (int day = 0; day < count; ++day) {
        minutes[first.addDays(day)] = per_day;
    }
    return minutes;
}

} // namespace

class TestPace : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void forecast_data() {
        QTest::addColumn<int>("goal");
        QTest::addColumn<int>("remaining");
        QTest::addColumn<Minutes>("minutes");
        QTest::addColumn<pace::Standing>("standing");
        QTest::addColumn<QDate>("done_by");
        QTest::addColumn<int>("days");
        using S = pace::Standing;
        const Minutes none;

        // Any goal of zero or below yields NoGoal with an invalid day, whatever is left to study.
        QTest::newRow("no goal") << 0 << 120 << none << S::NoGoal << QDate() << 0;
        QTest::newRow("a negative goal is no goal")
            << -30 << 120 << none << S::NoGoal << QDate() << 0;
        QTest::newRow("nothing left")
            << 30 << 0 << studied(TODAY, 1, 30) << S::NothingLeft << QDate() << 0;
        // 90 min at the 30 min goal take three days counting today, so the last is TODAY + 2; with
        // no study in the window there is no pace to compare, and days stays 0.
        QTest::newRow("no study yet: only the goal's day")
            << 30 << 90 << none << S::NoRecentStudy << TODAY.addDays(2) << 0;
        // The five days run from TODAY - 20 to TODAY - 16, all before the fourteen-day window
        // TODAY - 13 .. TODAY.
        QTest::newRow("study older than the window does not count")
            << 30 << 90 << studied(TODAY.addDays(-20), 5, 60) << S::NoRecentStudy
            << TODAY.addDays(2) << 0;
        // 31 min at 30 a day round up to two days: today and tomorrow.
        QTest::newRow("a part day still takes a day")
            << 30 << 31 << none << S::NoRecentStudy << TODAY.addDays(1) << 0;
        // Today's 30 minutes reach the goal: the work starts tomorrow.
        QTest::newRow("exactly on the goal every day")
            << 30 << 300 << studied(TODAY.addDays(-13), 14, 30) << S::OnTrack << TODAY.addDays(10)
            << 0;
        // 14 days at 15 min: pace 15, 300 min takes 20 days against 10.
        QTest::newRow("half the goal: twice as long")
            << 30 << 300 << studied(TODAY.addDays(-13), 14, 15) << S::Behind << TODAY.addDays(9)
            << 10;
        // 14 days at 60 min: pace 60, 300 min takes 5 days against 10; today's 60 reach the
        // goal, so the work starts tomorrow.
        QTest::newRow("over-achieving: ahead, and today is done")
            << 30 << 300 << studied(TODAY.addDays(-13), 14, 60) << S::Ahead << TODAY.addDays(10)
            << 5;
        // 28 min on one day average 2 min a day over the fourteen-day window, so 60 min take 30
        // days against 2 at the goal, which is 28 behind; today has no study, so the two goal days
        // are today and tomorrow.
        QTest::newRow("one study day in two weeks")
            << 30 << 60 << studied(TODAY.addDays(-3), 1, 28) << S::Behind << TODAY.addDays(1) << 28;
        // The window across the change to summer time (29 March) holds fourteen calendar
        // days like any other.
        QTest::newRow("the week of the clock change")
            << 20 << 100 << studied(QDate(2026, 3, 18), 14, 20) << S::OnTrack << TODAY.addDays(5)
            << 0;
    }

    void forecast() {
        QFETCH(int, goal);
        QFETCH(int, remaining);
        QFETCH(Minutes, minutes);
        QFETCH(pace::Standing, standing);
        QFETCH(QDate, done_by);
        QFETCH(int, days);
        const pace::Forecast result = pace::forecast(goal, remaining, minutes, TODAY);
        QCOMPARE(result.standing, standing);
        QCOMPARE(result.done_by, done_by);
        QCOMPARE(result.days, days);
    }

    // The texts, in English: the header's whole line and the card's short one.
    void texts_data() {
        QTest::addColumn<pace::Forecast>("forecast");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("brief");
        using S = pace::Standing;
        const QDate day(2026, 4, 3);
        const QString done_by = QLocale(QStringLiteral("en")).toString(day, QLocale::LongFormat);
        const QString short_day = QLocale(QStringLiteral("en")).toString(day, QLocale::ShortFormat);
        QTest::newRow("no goal") << pace::Forecast{S::NoGoal, {}, 0} << QString() << QString();
        QTest::newRow("nothing left")
            << pace::Forecast{S::NothingLeft, {}, 0}
            << QStringLiteral("Nothing left to study in this topic") << QString();
        // Without recent study the line stops after the day, since there is no standing to report;
        // the brief form shows the short date.
        QTest::newRow("no study yet: the day alone")
            << pace::Forecast{S::NoRecentStudy, day, 0}
            << QStringLiteral("At 30 min a day: done by ") + done_by
            << QStringLiteral("Done by ") + short_day;
        QTest::newRow("on track: the day")
            << pace::Forecast{S::OnTrack, day, 0}
            << QStringLiteral("At 30 min a day: done by %1 \u00B7 On track with your goal")
                   .arg(done_by)
            << QStringLiteral("Done by ") + short_day;
        // For Behind and Ahead the brief form gives the day count instead of the date, while the
        // full line keeps both, joined by a middle dot.
        QTest::newRow("behind: the days, not the day")
            << pace::Forecast{S::Behind, day, 2}
            << QStringLiteral("At 30 min a day: done by %1 \u00B7 Days behind your goal: 2")
                   .arg(done_by)
            << QStringLiteral("Days behind your goal: 2");
        QTest::newRow("ahead")
            << pace::Forecast{S::Ahead, day, 3}
            << QStringLiteral("At 30 min a day: done by %1 \u00B7 Days ahead of your goal: 3")
                   .arg(done_by)
            << QStringLiteral("Days ahead of your goal: 3");
    }

    void texts() {
        QFETCH(pace::Forecast, forecast);
        QFETCH(QString, line);
        QFETCH(QString, brief);
        // 30 is the daily goal in minutes that the full line quotes; the brief form does not take
        // it.
        QCOMPARE(pace::describe(forecast, 30), line);
        QCOMPARE(pace::describe_briefly(forecast), brief);
    }
};

TARNWICK_TEST(TestPace)
#include "test_pace.moc"
