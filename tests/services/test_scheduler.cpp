// The job runner driven by a manual clock: trigger moments (also across daylight-saving
// changes), coalescing, pause, replacement, rescheduling from a running job and shutdown.

#include "services/scheduler.h"
#include "support/test_registry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QProcess>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace tarnwick;

Q_DECLARE_METATYPE(tarnwick::Trigger)

namespace {

// Local time when `iso` has no offset.
QDateTime at(const char* iso) {
    const QDateTime moment = QDateTime::fromString(QLatin1String(iso), Qt::ISODate);
    Q_ASSERT(moment.isValid());
    return moment;
}

// The moments at which jobs ran (the clock's time inside the body), safe to share.
class RunLog {
public:
    void record(const QDateTime& moment) {
        std::lock_guard lock(m_mutex);
        m_runs.append(moment);
        m_changed.notify_all();
    }
    int count() const {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_runs.size());
    }
    QList<QDateTime> runs() const {
        std::lock_guard lock(m_mutex);
        return m_runs;
    }
    // Waits (a bounded time) for `runs` runs. `missed`, when given, tells that the awaited
    // run will not come (the runner passed its moment without starting it): the wait then
    // ends at once instead of running out its time.
    bool wait_for(int runs, const std::function<bool()>& missed = {}) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::unique_lock lock(m_mutex);
        while (m_runs.size() < runs) {
            if (missed) {
                lock.unlock();
                const bool gone = missed();
                lock.lock();
                if (gone) {
                    // A run records before the runner lets go of the job: counted by now.
                    return m_runs.size() >= runs;
                }
            }
            const auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
            if (m_changed.wait_until(lock, missed ? std::min(slice, deadline) : deadline) ==
                    std::cv_status::timeout &&
                std::chrono::steady_clock::now() >= deadline) {
                return m_runs.size() >= runs;
            }
        }
        return true;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    QList<QDateTime> m_runs;
};

// Holds job bodies until opened.
class Gate {
public:
    void open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void pass() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

} // namespace

class TestScheduler : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void runs_at_trigger_moments_data();
    void runs_at_trigger_moments();
    void past_only_triggers_never_fire_data();
    void past_only_triggers_never_fire();
    void invalid_triggers_are_refused_data();
    void invalid_triggers_are_refused();
    void missed_runs_coalesce_after_a_sleep();
    void late_runs_within_the_grace_data();
    void late_runs_within_the_grace();
    void a_day_asleep_gives_no_burst();
    void replace_jobs_swaps_a_prefix_whole();
    void pause_holds_runs_until_resume();
    void a_run_due_while_running_happens_once_afterwards();
    void same_id_replaces_the_job();
    void a_failing_job_is_logged_and_kept();
    void removing_stops_runs_and_unknown_ids_fail();
    void reschedule_from_inside_the_job();
    void shutdown_returns_while_a_job_runs();
    void calls_from_many_threads_at_once();
    void process_runner_lifecycle();
    void process_exits_while_jobs_run();

private:
    JobRunner::Job recorder() const {
        return [log = m_log, clock = m_clock] {
            log->record(clock->now());
        };
    }
    // Moves the clock to each next run of `id` in turn and collects when the job ran.
    QList<QDateTime> walk(const QString& id, int max_steps);
    // True once the runner has handled the clock's present moment for `id` without starting a
    // run beyond the first `started` ones: the run awaited will not come.
    std::function<bool()> missed(const QString& id, std::uint64_t started) const;

    QByteArray m_old_tz;
    bool m_had_tz = false;
    std::shared_ptr<ManualClock> m_clock;
    std::unique_ptr<JobRunner> m_runner;
    std::shared_ptr<RunLog> m_log;
};

void TestScheduler::initTestCase() {
    // A zone with daylight-saving changes, so that local time is exercised for real.
    m_had_tz = qEnvironmentVariableIsSet("TZ");
    m_old_tz = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
}

void TestScheduler::cleanupTestCase() {
    if (m_had_tz) {
        qputenv("TZ", m_old_tz);
    } else {
        qunsetenv("TZ");
    }
    tzset();
}

void TestScheduler::init() {
    m_clock = std::make_shared<ManualClock>(at("2026-06-01T10:00:00")); // a Monday
    m_runner = std::make_unique<JobRunner>(m_clock);
    m_runner->start();
    m_log = std::make_shared<RunLog>();
}

void TestScheduler::cleanup() {
    m_runner.reset();
}

std::function<bool()> TestScheduler::missed(const QString& id, std::uint64_t started) const {
    return [runner = m_runner.get(), clock = m_clock, id, started] {
        const auto info = runner->job(id);
        if (!info) {
            return true; // dropped, or ran and finished (then its run is recorded)
        }
        if (info->runs_started > started || info->running) {
            return false; // on its way, or owed once the run under way ends
        }
        // Planned past the present without a run: the moment was passed over.
        return !info->next_run || *info->next_run > clock->now();
    };
}

QList<QDateTime> TestScheduler::walk(const QString& id, int max_steps) {
    for (int step = 0; step < max_steps; ++step) {
        const auto info = m_runner->job(id);
        if (!info) {
            break;
        }
        // Every run started so far notes the clock before it moves on.
        if (!m_log->wait_for(int(info->runs_started))) {
            break;
        }
        if (info->runs_started > std::uint64_t(step)) {
            continue; // this step's run was due at once and has been made
        }
        if (!info->next_run) {
            break;
        }
        if (*info->next_run > m_clock->now()) { // else already due: the runner is on it
            m_clock->set_now(*info->next_run);
        }
        if (!m_log->wait_for(step + 1, missed(id, info->runs_started))) {
            break;
        }
    }
    return m_log->runs();
}

void TestScheduler::runs_at_trigger_moments_data() {
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<Trigger>("trigger");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QList<QDateTime>>("expected");
    QTest::addColumn<bool>("kept"); // still registered after the walk

    const QDateTime monday = at("2026-06-01T10:00:00");
    QTest::newRow("interval counts from adding")
        << monday << Trigger::interval(5) << 3
        << QList<QDateTime>{at("2026-06-01T10:05:00"), at("2026-06-01T10:10:00"),
                            at("2026-06-01T10:15:00")}
        << true;
    QTest::newRow("one time runs once")
        << monday << Trigger::one_time(at("2026-06-03T08:30:00")) << 3
        << QList<QDateTime>{at("2026-06-03T08:30:00")} << false;
    QTest::newRow("weekday list") << at("2026-06-02T10:00:00")
                                  << Trigger::calendar(9, 0, QStringLiteral("mon,wed,fri")) << 4
                                  << QList<QDateTime>{at("2026-06-03T09:00:00"),
                                                      at("2026-06-05T09:00:00"),
                                                      at("2026-06-08T09:00:00"),
                                                      at("2026-06-10T09:00:00")}
                                  << true;
    QTest::newRow("weekend, spaced and capitalised")
        << monday << Trigger::calendar(18, 45, QStringLiteral("Sat, SUN")) << 3
        << QList<QDateTime>{at("2026-06-06T18:45:00"), at("2026-06-07T18:45:00"),
                            at("2026-06-13T18:45:00")}
        << true;
    QTest::newRow("the current minute counts")
        << at("2026-06-01T09:00:00") << Trigger::calendar(9, 0, QStringLiteral("mon")) << 2
        << QList<QDateTime>{at("2026-06-01T09:00:00"), at("2026-06-08T09:00:00")} << true;
    QTest::newRow("start date and end bounds")
        << at("2026-06-01T00:00:00")
        << Trigger::calendar(9, 0, QStringLiteral("mon,wed,fri"), QDate(2026, 6, 3),
                             at("2026-06-08T23:59:59"))
        << 5
        << QList<QDateTime>{at("2026-06-03T09:00:00"), at("2026-06-05T09:00:00"),
                            at("2026-06-08T09:00:00")}
        << false;
    QTest::newRow("end at the very moment is included")
        << monday
        << Trigger::calendar(9, 0, QStringLiteral("wed,fri"), std::nullopt,
                             at("2026-06-05T09:00:00"))
        << 5 << QList<QDateTime>{at("2026-06-03T09:00:00"), at("2026-06-05T09:00:00")} << false;
    QTest::newRow("start date in a later month")
        << monday << Trigger::calendar(7, 15, QStringLiteral("tue"), QDate(2026, 7, 1)) << 1
        << QList<QDateTime>{at("2026-07-07T07:15:00")} << true;
    // Europe/Berlin: 2026-03-29 02:00 becomes 03:00; 2026-10-25 03:00 becomes 02:00.
    QTest::newRow("skipped time runs as the clocks jump")
        << at("2026-03-28T00:00:00")
        << Trigger::calendar(2, 30, QStringLiteral("mon,tue,wed,thu,fri,sat,sun")) << 3
        << QList<QDateTime>{at("2026-03-28T02:30:00+01:00"), at("2026-03-29T03:00:00+02:00"),
                            at("2026-03-30T02:30:00+02:00")}
        << true;
    QTest::newRow("wall-clock time kept over spring forward")
        << at("2026-03-28T12:00:00")
        << Trigger::calendar(9, 0, QStringLiteral("mon,tue,wed,thu,fri,sat,sun")) << 2
        << QList<QDateTime>{at("2026-03-29T09:00:00+02:00"), at("2026-03-30T09:00:00+02:00")}
        << true;
    QTest::newRow("repeated time runs once")
        << at("2026-10-24T12:00:00")
        << Trigger::calendar(2, 30, QStringLiteral("mon,tue,wed,thu,fri,sat,sun")) << 2
        << QList<QDateTime>{at("2026-10-25T02:30:00+02:00"), at("2026-10-26T02:30:00+01:00")}
        << true;
    QTest::newRow("interval counts real minutes over fall back")
        << at("2026-10-25T02:00:00+02:00") << Trigger::interval(30) << 3
        << QList<QDateTime>{at("2026-10-25T02:30:00+02:00"), at("2026-10-25T02:00:00+01:00"),
                            at("2026-10-25T02:30:00+01:00")}
        << true;
}

void TestScheduler::runs_at_trigger_moments() {
    QFETCH(QDateTime, now);
    QFETCH(Trigger, trigger);
    QFETCH(int, steps);
    QFETCH(QList<QDateTime>, expected);
    QFETCH(bool, kept);

    m_clock->set_now(now);
    m_runner->add_job(recorder(), trigger, QStringLiteral("job"));
    QCOMPARE(m_runner->jobs().size(), size_t(1));
    QCOMPARE(m_runner->jobs().front().trigger, trigger);

    QCOMPARE(walk(QStringLiteral("job"), steps), expected);
    if (kept) {
        QVERIFY(m_runner->job(QStringLiteral("job")).has_value());
    } else {
        QTRY_VERIFY(!m_runner->job(QStringLiteral("job")).has_value());
    }
}

void TestScheduler::past_only_triggers_never_fire_data() {
    QTest::addColumn<Trigger>("trigger");
    // The fixture's clock stands at Monday 2026-06-01 10:00.
    QTest::newRow("one time a minute ago") << Trigger::one_time(at("2026-06-01T09:59:00"));
    QTest::newRow("calendar past its end") << Trigger::calendar(
        9, 0, QStringLiteral("mon,tue"), std::nullopt, at("2026-05-31T23:59:59"));
    QTest::newRow("calendar whose last day is today, time already gone") << Trigger::calendar(
        9, 0, QStringLiteral("mon"), QDate(2026, 5, 1), at("2026-06-01T23:59:59"));
    QTest::newRow("calendar with no listed day inside its bounds") << Trigger::calendar(
        9, 0, QStringLiteral("sun"), QDate(2026, 6, 1), at("2026-06-05T23:59:59"));
}

void TestScheduler::past_only_triggers_never_fire() {
    QFETCH(Trigger, trigger);
    // A job already under the id: the past-only job replaces it and neither runs.
    auto old_log = std::make_shared<RunLog>();
    m_runner->add_job([old_log] { old_log->record({}); }, Trigger::interval(5),
                      QStringLiteral("reminder_0"));

    // Reported, not dropped silently.
    QTest::ignoreMessage(QtWarningMsg, "job reminder_0 has no moment left to run at: not kept");
    QVERIFY(!m_runner->add_job(recorder(), trigger, QStringLiteral("reminder_0")));
    QVERIFY(!m_runner->job(QStringLiteral("reminder_0")).has_value());

    auto control = std::make_shared<RunLog>();
    QVERIFY(m_runner->add_job([control] { control->record({}); },
                              Trigger::one_time(at("2026-06-09T00:00:00")),
                              QStringLiteral("control")));
    m_clock->set_now(at("2026-06-09T00:00:00"));
    QVERIFY(control->wait_for(1, missed(QStringLiteral("control"), 0)));
    QTest::qWait(100);
    QCOMPARE(m_log->count(), 0);
    QCOMPARE(old_log->count(), 0);
}

void TestScheduler::invalid_triggers_are_refused_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("number"); // minutes, or the hour
    QTest::addColumn<int>("minute");
    QTest::addColumn<QString>("days");

    const int interval = int(Trigger::Kind::Interval);
    const int one_time = int(Trigger::Kind::OneTime);
    const int calendar = int(Trigger::Kind::Calendar);
    QTest::newRow("interval of zero") << interval << 0 << 0 << QString();
    QTest::newRow("negative interval") << interval << -5 << 0 << QString();
    QTest::newRow("one time without a moment") << one_time << 0 << 0 << QString();
    QTest::newRow("hour 24") << calendar << 24 << 0 << QStringLiteral("mon");
    QTest::newRow("minute 60") << calendar << 9 << 60 << QStringLiteral("mon");
    QTest::newRow("no days") << calendar << 9 << 0 << QString();
    QTest::newRow("unknown day") << calendar << 9 << 0 << QStringLiteral("mon,funday");
    QTest::newRow("trailing comma") << calendar << 9 << 0 << QStringLiteral("mon,");
}

void TestScheduler::invalid_triggers_are_refused() {
    QFETCH(int, kind);
    QFETCH(int, number);
    QFETCH(int, minute);
    QFETCH(QString, days);

    // The same values set directly on the struct must be refused by the runner too.
    Trigger raw;
    raw.kind = Trigger::Kind(kind);
    raw.interval_minutes = number;
    raw.hour = number;
    raw.minute = minute;
    raw.days = days;
    switch (raw.kind) {
    case Trigger::Kind::Interval:
        QVERIFY_THROWS_EXCEPTION(Error, Trigger::interval(number));
        break;
    case Trigger::Kind::OneTime:
        QVERIFY_THROWS_EXCEPTION(Error, Trigger::one_time(QDateTime()));
        break;
    case Trigger::Kind::Calendar:
        QVERIFY_THROWS_EXCEPTION(Error, Trigger::calendar(number, minute, days));
        break;
    }
    QVERIFY_THROWS_EXCEPTION(Error, m_runner->add_job(recorder(), raw, QStringLiteral("bad")));

    m_runner->add_job(recorder(), Trigger::interval(5), QStringLiteral("good"));
    QVERIFY_THROWS_EXCEPTION(Error, m_runner->reschedule_job(QStringLiteral("good"), raw));
    QCOMPARE(m_runner->job(QStringLiteral("good"))->trigger, Trigger::interval(5));
    QVERIFY(!m_runner->job(QStringLiteral("bad")).has_value());
}

void TestScheduler::missed_runs_coalesce_after_a_sleep() {
    auto interval_log = std::make_shared<RunLog>();
    m_runner->add_job([interval_log] { interval_log->record({}); }, Trigger::interval(5),
                      QStringLiteral("notif_7"));
    m_runner->add_job(recorder(),
                      Trigger::calendar(9, 0, QStringLiteral("mon,tue,wed,thu,fri,sat,sun")),
                      QStringLiteral("reminder_0"));

    // The machine sleeps from Monday 10:00 to Thursday 08:00 + 2 min: hundreds of interval
    // moments and three calendar moments went by.
    m_clock->set_now(at("2026-06-04T09:02:00"));
    QVERIFY(m_log->wait_for(1, missed(QStringLiteral("reminder_0"), 0)));
    QVERIFY(interval_log->wait_for(1, missed(QStringLiteral("notif_7"), 0)));
    QTest::qWait(150);
    QCOMPARE(m_log->count(), 1);
    QCOMPARE(interval_log->count(), 1);

    // Next moments lie ahead of the wake-up; the interval keeps its phase.
    QCOMPARE(m_runner->job(QStringLiteral("reminder_0"))->next_run, at("2026-06-05T09:00:00"));
    QCOMPARE(m_runner->job(QStringLiteral("notif_7"))->next_run, at("2026-06-04T09:05:00"));
}

void TestScheduler::late_runs_within_the_grace_data() {
    QTest::addColumn<Trigger>("trigger");
    QTest::addColumn<QDateTime>("due");
    QTest::addColumn<int>("late_minutes");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<QDateTime>("next"); // the job's next run afterwards; invalid: gone

    const Trigger daily = Trigger::calendar(11, 0, QStringLiteral("mon,tue,wed,thu,fri,sat,sun"));
    const QDateTime eleven = at("2026-06-01T11:00:00");
    const QDateTime tomorrow = at("2026-06-02T11:00:00");
    QTest::newRow("calendar on time") << daily << eleven << 0 << true << tomorrow;
    QTest::newRow("calendar late by the whole grace still runs")
        << daily << eleven << LATE_RUN_GRACE_MINUTES << true << tomorrow;
    QTest::newRow("calendar a minute past the grace is skipped")
        << daily << eleven << LATE_RUN_GRACE_MINUTES + 1 << false << tomorrow;
    QTest::newRow("calendar nearly a day late is skipped, the next slot stays")
        << daily << eleven << 23 * 60 + 59 << false << tomorrow;
    const Trigger once = Trigger::one_time(eleven);
    QTest::newRow("one time within the grace runs") << once << eleven << 5 << true << QDateTime();
    QTest::newRow("one time an hour late is skipped and gone")
        << once << eleven << 60 << false << QDateTime();
    QTest::newRow("an interval a day late makes its one run")
        << Trigger::interval(5) << at("2026-06-01T10:05:00") << 24 * 60 << true
        << at("2026-06-02T10:10:00");
}

// The runner is paused over the due moment and resumed late.
void TestScheduler::late_runs_within_the_grace() {
    QFETCH(Trigger, trigger);
    QFETCH(QDateTime, due);
    QFETCH(int, late_minutes);
    QFETCH(bool, runs);
    QFETCH(QDateTime, next);

    const QString id = QStringLiteral("reminder_0");
    QVERIFY(m_runner->add_job(recorder(), trigger, id));
    m_runner->pause();
    const QDateTime resumed = due.addSecs(60LL * late_minutes);
    m_clock->set_now(resumed);
    if (!runs) {
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("job reminder_0 skipped: its run at "
                                                            "\\S+ is more than 30 minutes late")));
    }
    m_runner->resume();

    QCOMPARE(m_log->wait_for(1, missed(id, 0)), runs);
    QCOMPARE(m_log->runs(), runs ? QList<QDateTime>{resumed} : QList<QDateTime>{});
    if (next.isValid()) {
        QTRY_COMPARE(m_runner->job(id)->next_run, next);
    } else {
        QTRY_VERIFY(!m_runner->job(id).has_value());
    }
}

// Three reminders a day, and the machine sleeps from Monday 10:00 to Tuesday 09:05: the
// Tuesday 09:00 one comes (five minutes late), Monday's 12:00 and 15:00 do not come at all,
// and the next slot fires on time.
void TestScheduler::a_day_asleep_gives_no_burst() {
    const QStringList ids{QStringLiteral("reminder_0"), QStringLiteral("reminder_1"),
                          QStringLiteral("reminder_2")};
    const int hours[] = {9, 12, 15};
    std::vector<std::shared_ptr<RunLog>> logs;
    for (int i = 0; i < 3; ++i) {
        auto log = std::make_shared<RunLog>();
        logs.push_back(log);
        QVERIFY(m_runner->add_job([log, clock = m_clock] { log->record(clock->now()); },
                                  Trigger::calendar(hours[i], 0, QStringLiteral("mon,tue")),
                                  ids[i]));
    }
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("job reminder_1 skipped")));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("job reminder_2 skipped")));
    m_clock->set_now(at("2026-06-02T09:05:00"));

    QVERIFY(logs[0]->wait_for(1, missed(ids[0], 0)));
    QVERIFY(!logs[1]->wait_for(1, missed(ids[1], 0)));
    QVERIFY(!logs[2]->wait_for(1, missed(ids[2], 0)));
    QCOMPARE(m_runner->job(ids[1])->next_run, at("2026-06-02T12:00:00"));

    m_clock->set_now(at("2026-06-02T12:00:00"));
    QVERIFY(logs[1]->wait_for(1, missed(ids[1], 0)));
    QCOMPARE(logs[0]->runs(), QList<QDateTime>{at("2026-06-02T09:05:00")});
    QCOMPARE(logs[1]->runs(), QList<QDateTime>{at("2026-06-02T12:00:00")});
    QCOMPARE(logs[2]->count(), 0);
}

// Every job of the prefix goes and the new ones come; other jobs stay. A refused list
// changes nothing.
void TestScheduler::replace_jobs_swaps_a_prefix_whole() {
    for (const char* id : {"reminder_0", "reminder_1", "reminder_2", "notif_4"}) {
        QVERIFY(m_runner->add_job([] {}, Trigger::interval(5), QLatin1String(id)));
    }
    const auto ids = [this] {
        QStringList list;
        for (const JobInfo& job : m_runner->jobs()) {
            list << job.id + QLatin1Char(' ') + QString::number(job.trigger.interval_minutes);
        }
        return list;
    };

    Trigger invalid;
    invalid.kind = Trigger::Kind::Interval; // zero minutes
    std::vector<JobDefinition> refused;
    refused.push_back(JobDefinition{[] {}, Trigger::interval(7), QStringLiteral("reminder_0")});
    refused.push_back(JobDefinition{[] {}, invalid, QStringLiteral("reminder_1")});
    QVERIFY_THROWS_EXCEPTION(
        Error, m_runner->replace_jobs(QStringLiteral("reminder_"), std::move(refused)));
    QCOMPARE(ids(), QStringList({QStringLiteral("notif_4 5"), QStringLiteral("reminder_0 5"),
                                 QStringLiteral("reminder_1 5"), QStringLiteral("reminder_2 5")}));

    std::vector<JobDefinition> next;
    next.push_back(JobDefinition{[] {}, Trigger::interval(7), QStringLiteral("reminder_0")});
    QTest::ignoreMessage(QtWarningMsg, "job reminder_1 has no moment left to run at: not kept");
    next.push_back(JobDefinition{[] {}, Trigger::one_time(at("2026-06-01T09:00:00")),
                                 QStringLiteral("reminder_1")});
    QCOMPARE(m_runner->replace_jobs(QStringLiteral("reminder_"), std::move(next)), size_t(1));
    QCOMPARE(ids(), QStringList({QStringLiteral("notif_4 5"), QStringLiteral("reminder_0 7")}));
}

void TestScheduler::pause_holds_runs_until_resume() {
    m_runner->add_job(recorder(), Trigger::interval(5), QStringLiteral("notif_1"));
    m_runner->pause();
    QCOMPARE(m_runner->state(), JobRunner::State::Paused);

    m_clock->advance_secs(17 * 60);
    QTest::qWait(150);
    QCOMPARE(m_log->count(), 0);

    // Jobs can still be changed while paused.
    auto once = std::make_shared<RunLog>();
    m_runner->add_job([once, clock = m_clock] { once->record(clock->now()); },
                      Trigger::one_time(at("2026-06-01T10:20:00")), QStringLiteral("reminder_0"));
    m_clock->advance_secs(4 * 60); // 10:21
    QTest::qWait(100);
    QCOMPARE(m_log->count() + once->count(), 0);

    m_runner->resume();
    QCOMPARE(m_runner->state(), JobRunner::State::Running);
    QVERIFY(m_log->wait_for(1, missed(QStringLiteral("notif_1"), 0)));
    QVERIFY(once->wait_for(1, missed(QStringLiteral("reminder_0"), 0)));
    QTest::qWait(150);
    QCOMPARE(m_log->count(), 1); // one each, not one per missed moment
    QCOMPARE(once->count(), 1);
    QCOMPARE(m_runner->job(QStringLiteral("notif_1"))->next_run, at("2026-06-01T10:25:00"));
    QTRY_VERIFY(!m_runner->job(QStringLiteral("reminder_0")).has_value());
}

void TestScheduler::a_run_due_while_running_happens_once_afterwards() {
    auto gate = std::make_shared<Gate>();
    auto active = std::make_shared<std::atomic<int>>(0);
    auto overlapped = std::make_shared<std::atomic<bool>>(false);
    m_runner->add_job(
        [gate, active, overlapped, log = m_log, clock = m_clock] {
            if (active->fetch_add(1) > 0) {
                overlapped->store(true);
            }
            log->record(clock->now());
            gate->pass();
            active->fetch_sub(1);
        },
        Trigger::interval(1), QStringLiteral("slow"));

    m_clock->advance_secs(60);
    QVERIFY(m_log->wait_for(1, missed(QStringLiteral("slow"), 0)));
    for (int i = 0; i < 3; ++i) { // three more moments pass while the first run is held
        m_clock->advance_secs(60);
        QTRY_COMPARE(m_runner->job(QStringLiteral("slow"))->next_run, m_clock->now().addSecs(60));
    }
    QCOMPARE(m_log->count(), 1);

    gate->open();
    QVERIFY(m_log->wait_for(2));
    QTest::qWait(150);
    QCOMPARE(m_log->count(), 2);
    QVERIFY(!overlapped->load());
}

void TestScheduler::same_id_replaces_the_job() {
    auto old_log = std::make_shared<RunLog>();
    m_runner->add_job([old_log] { old_log->record({}); }, Trigger::interval(5),
                      QStringLiteral("notif_3"));
    const Trigger replacement = Trigger::one_time(at("2026-06-01T10:02:00"));
    m_runner->add_job(recorder(), replacement, QStringLiteral("notif_3"));

    const auto jobs = m_runner->jobs();
    QCOMPARE(jobs.size(), size_t(1));
    QCOMPARE(jobs.front().id, QStringLiteral("notif_3"));
    QCOMPARE(jobs.front().trigger, replacement);

    m_clock->advance_secs(10 * 60);
    QVERIFY(m_log->wait_for(1, missed(QStringLiteral("notif_3"), 0)));
    QTest::qWait(100);
    QCOMPARE(old_log->count(), 0);
    QCOMPARE(m_log->runs(), QList<QDateTime>{at("2026-06-01T10:10:00")});
}

void TestScheduler::a_failing_job_is_logged_and_kept() {
    // Two failing runs, then one that succeeds: runs of one job never overlap, so by the
    // time the third has run, both warnings are out.
    QTest::ignoreMessage(QtWarningMsg, "job reminder_0 failed: no connection");
    QTest::ignoreMessage(QtWarningMsg, "job reminder_0 failed: no connection");
    m_runner->add_job(
        [log = m_log, clock = m_clock] {
            log->record(clock->now());
            if (log->count() <= 2) {
                throw Error(QStringLiteral("no connection"));
            }
        },
        Trigger::calendar(9, 0, QStringLiteral("mon,tue,wed,thu,fri,sat,sun")),
        QStringLiteral("reminder_0"));

    QCOMPARE(walk(QStringLiteral("reminder_0"), 3),
             (QList<QDateTime>{at("2026-06-02T09:00:00"), at("2026-06-03T09:00:00"),
                               at("2026-06-04T09:00:00")}));
    QVERIFY(m_runner->job(QStringLiteral("reminder_0")).has_value());
}

void TestScheduler::removing_stops_runs_and_unknown_ids_fail() {
    m_runner->add_job(recorder(), Trigger::interval(5), QStringLiteral("reminder_0"));
    m_runner->add_job(recorder(), Trigger::interval(5), QStringLiteral("reminder_1"));
    m_runner->remove_job(QStringLiteral("reminder_0"));
    QCOMPARE(m_runner->jobs().size(), size_t(1));
    QCOMPARE(m_runner->jobs().front().id, QStringLiteral("reminder_1"));

    QVERIFY_THROWS_EXCEPTION(Error, m_runner->remove_job(QStringLiteral("reminder_0")));
    QVERIFY_THROWS_EXCEPTION(Error, m_runner->remove_job(QStringLiteral("never_added")));
    QVERIFY_THROWS_EXCEPTION(
        Error, m_runner->reschedule_job(QStringLiteral("never_added"), Trigger::interval(1)));

    m_clock->advance_secs(5 * 60);
    QVERIFY(m_log->wait_for(1, missed(QStringLiteral("reminder_1"), 0)));
    QTest::qWait(100);
    QCOMPARE(m_log->count(), 1); // reminder_1 only
}

void TestScheduler::reschedule_from_inside_the_job() {
    // Escalation as the notification repeats do it: on its second run the job shortens its
    // own interval from 5 to 2 minutes.
    auto runs = std::make_shared<std::atomic<int>>(0);
    JobRunner* runner = m_runner.get();
    m_runner->add_job(
        [runs, runner, log = m_log, clock = m_clock] {
            log->record(clock->now());
            if (runs->fetch_add(1) + 1 == 2) {
                runner->reschedule_job(QStringLiteral("notif_9"), Trigger::interval(2));
            }
        },
        Trigger::interval(5), QStringLiteral("notif_9"));

    const QList<QDateTime> expected{at("2026-06-01T10:05:00"), at("2026-06-01T10:10:00"),
                                    at("2026-06-01T10:12:00"), at("2026-06-01T10:14:00")};
    for (int i = 0; i < expected.size(); ++i) {
        // The next run is set only once the rescheduling run is over.
        QTRY_COMPARE(m_runner->job(QStringLiteral("notif_9"))->next_run, expected[i]);
        m_clock->set_now(expected[i]);
        QVERIFY(m_log->wait_for(i + 1, missed(QStringLiteral("notif_9"), std::uint64_t(i))));
    }
    QCOMPARE(m_log->runs(), expected);
    QCOMPARE(m_runner->job(QStringLiteral("notif_9"))->trigger, Trigger::interval(2));
}

void TestScheduler::shutdown_returns_while_a_job_runs() {
    auto gate = std::make_shared<Gate>();
    auto refused = std::make_shared<std::atomic<int>>(0); // calls the stale job had refused
    auto finished = std::make_shared<RunLog>();
    JobRunner* runner = m_runner.get();
    m_runner->add_job(
        [gate, refused, finished, runner, log = m_log, clock = m_clock] {
            log->record(clock->now());
            gate->pass();
            try {
                runner->add_job([] {}, Trigger::interval(5), QStringLiteral("notif_stale"));
            } catch (const Error&) {
                refused->fetch_add(1);
            }
            try { // the id now names the new session's job
                runner->remove_job(QStringLiteral("reminder_0"));
            } catch (const Error&) {
                refused->fetch_add(1);
            }
            finished->record({});
        },
        Trigger::one_time(at("2026-06-01T10:01:00")), QStringLiteral("reminder_0"));
    m_runner->add_job(recorder(), Trigger::interval(60), QStringLiteral("notif_1"));

    m_clock->set_now(at("2026-06-01T10:01:00"));
    QVERIFY(m_log->wait_for(1, missed(QStringLiteral("reminder_0"), 0)));

    // The job is held at the gate; shutdown must not wait for it (it would hang here).
    m_runner->shutdown();
    QCOMPARE(m_runner->state(), JobRunner::State::Stopped);
    QVERIFY(m_runner->jobs().empty());
    QVERIFY_THROWS_EXCEPTION(
        Error, m_runner->add_job(recorder(), Trigger::interval(1), QStringLiteral("x")));

    // A new start runs the new jobs only; the old job may not add or remove any in it.
    m_runner->start();
    QCOMPARE(m_runner->state(), JobRunner::State::Running);
    auto fresh = std::make_shared<RunLog>();
    m_runner->add_job([fresh] { fresh->record({}); }, Trigger::interval(1),
                      QStringLiteral("reminder_0"));
    gate->open();
    QVERIFY(finished->wait_for(1));
    QCOMPARE(refused->load(), 2);
    m_clock->advance_secs(60 * 60);
    QVERIFY(fresh->wait_for(1, missed(QStringLiteral("reminder_0"), 0)));
    QTest::qWait(100);
    QCOMPARE(m_log->count(), 1); // notif_1 did not survive the shutdown
    QCOMPARE(m_runner->jobs().size(), size_t(1));

    // Destroying the runner while a job is still running is safe as well.
    auto second_gate = std::make_shared<Gate>();
    auto done = std::make_shared<RunLog>();
    m_runner->add_job(
        [second_gate, done] {
            second_gate->pass();
            done->record({});
        },
        Trigger::interval(1), QStringLiteral("held"));
    m_clock->advance_secs(60);
    QTRY_COMPARE(m_runner->job(QStringLiteral("held"))->next_run, m_clock->now().addSecs(60));
    m_runner.reset();
    second_gate->open();
    QVERIFY(done->wait_for(1));
}

void TestScheduler::calls_from_many_threads_at_once() {
    // Jobs that reschedule and remove themselves and each other while four threads change
    // the job list and the clock moves: run under ThreadSanitizer this finds any race.
    // The jobs reach the runner through a weak pointer, so that a body still running when
    // the test ends never touches a destroyed runner.
    auto runner = std::make_shared<JobRunner>(m_clock);
    runner->start();
    const std::weak_ptr<JobRunner> weak_runner = runner;
    auto runs = std::make_shared<std::atomic<int>>(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([runner, weak_runner, runs, t] {
            for (int i = 0; i < 150; ++i) {
                const QString id = QStringLiteral("notif_%1").arg(i % 5);
                runner->add_job(
                    [weak_runner, runs, id] {
                        runs->fetch_add(1);
                        try {
                            if (auto alive = weak_runner.lock()) {
                                alive->reschedule_job(id, Trigger::interval(2));
                            }
                        } catch (const Error&) { // removed meanwhile by another thread
                        }
                    },
                    Trigger::interval(1 + i % 3), id);
                try {
                    runner->reschedule_job(QStringLiteral("notif_%1").arg((i + 1) % 5),
                                           Trigger::interval(1));
                    if (i % 7 == 0) {
                        runner->remove_job(QStringLiteral("notif_%1").arg((i + 2) % 5));
                    }
                } catch (const Error&) {
                }
                (void)runner->jobs();
                if (i % 50 == 0) {
                    runner->pause();
                    runner->resume();
                }
            }
            runner->add_job([] {}, Trigger::interval(10), QStringLiteral("kept_%1").arg(t));
        });
    }
    for (int i = 0; i < 200; ++i) {
        m_clock->advance_secs(60);
    }
    for (auto& thread : threads) {
        thread.join();
    }
    m_clock->advance_secs(60);
    // A run starts at the latest once the runner has planned every job past the present;
    // when none is under way by then and none ran, none will.
    const auto none_will_run = [&] {
        for (const JobInfo& info : runner->jobs()) {
            if (info.running || !info.next_run || *info.next_run <= m_clock->now()) {
                return false;
            }
        }
        return true;
    };
    QTRY_VERIFY(runs->load() > 0 || none_will_run());
    QVERIFY(runs->load() > 0);
    for (int t = 0; t < 4; ++t) {
        const auto kept = runner->job(QStringLiteral("kept_%1").arg(t));
        QVERIFY(kept.has_value());
        QCOMPARE(kept->trigger, Trigger::interval(10));
    }
    // Once every due run has been handed out, each job's next run lies ahead of the clock.
    const auto all_planned_ahead = [&] {
        for (const JobInfo& info : runner->jobs()) {
            if (!info.next_run || *info.next_run <= m_clock->now()) {
                return false;
            }
        }
        return true;
    };
    QTRY_VERIFY(all_planned_ahead());
}

void TestScheduler::process_runner_lifecycle() {
    JobRunner& runner = scheduler::get_scheduler();
    QCOMPARE(&scheduler::get_scheduler(), &runner);
    QCOMPARE(runner.state(), JobRunner::State::Created);

    scheduler::start();
    QCOMPARE(runner.state(), JobRunner::State::Running);
    scheduler::start(); // a second start changes nothing
    QCOMPARE(runner.state(), JobRunner::State::Running);

    // On the system clock: a one-time job a moment ahead really runs, on another thread.
    auto ran_on = std::make_shared<std::atomic<bool>>(false);
    const Qt::HANDLE gui_thread = QThread::currentThreadId();
    auto other_thread = std::make_shared<std::atomic<bool>>(false);
    runner.add_job(
        [ran_on, other_thread, gui_thread] {
            other_thread->store(QThread::currentThreadId() != gui_thread);
            ran_on->store(true);
        },
        Trigger::one_time(QDateTime::currentDateTime().addMSecs(200)), QStringLiteral("soon"));
    // The job stays listed until its run is over; gone without a run, it was passed over.
    QTRY_VERIFY(ran_on->load() || !runner.job(QStringLiteral("soon")).has_value());
    QVERIFY(ran_on->load());
    QVERIFY(other_thread->load());

    scheduler::shutdown();
    QCOMPARE(runner.state(), JobRunner::State::Stopped);
}

void TestScheduler::process_exits_while_jobs_run() {
    if (qEnvironmentVariableIsSet("TARNWICK_SCHEDULER_EXIT_CHILD")) {
        // The child: leaves main with the process runner still running, one job asleep and
        // one job busy with the runner, as when the window closes while reminders fire.
        JobRunner& runner = scheduler::get_scheduler();
        runner.start();
        auto started = std::make_shared<std::atomic<int>>(0);
        runner.add_job(
            [started] {
                started->fetch_add(1);
                std::this_thread::sleep_for(std::chrono::hours(1));
            },
            Trigger::one_time(QDateTime::currentDateTime()), QStringLiteral("asleep"));
        runner.add_job(
            [started] {
                started->fetch_add(1);
                for (int i = 0;; ++i) {
                    JobRunner& process_runner = scheduler::get_scheduler();
                    process_runner.add_job([] {}, Trigger::interval(1 + i % 5),
                                           QStringLiteral("notif_%1").arg(i % 3));
                    (void)process_runner.jobs();
                }
            },
            Trigger::one_time(QDateTime::currentDateTime()), QStringLiteral("busy"));
        // Both stay listed while they run; one gone without a start was passed over.
        QTRY_VERIFY(started->load() == 2 || !runner.job(QStringLiteral("asleep")) ||
                    !runner.job(QStringLiteral("busy")));
        QCOMPARE(started->load(), 2);
        return;
    }

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARNWICK_SCHEDULER_EXIT_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("scheduler"), QStringLiteral("process_exits_while_jobs_run")});
    QVERIFY(child.waitForStarted());
    // Generous: a runner thread that kept the process alive would hold it for an hour.
    QVERIFY2(child.waitForFinished(60'000), "the process did not exit");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY(child.readAllStandardOutput().contains("PASS   : TestScheduler::process_exits"));
}

TARNWICK_TEST(TestScheduler)
#include "test_scheduler.moc"
