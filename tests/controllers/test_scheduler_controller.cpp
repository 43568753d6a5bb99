// The scheduler controller against the test backend, with a runner of its own on a manual
// clock: saving the reminder policy, the sidebar's notification marks, and a session's end.

#include "controllers/scheduler_controller.h"
#include "db/repository.h"
#include "services/auth.h"
#include "services/locale_service.h"
#include "services/notification.h"
#include "services/reminder_scheduler.h"
#include "strings/strings.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "views/topic_list_widget.h"

#include <QLabel>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>

using namespace tarnwick;

namespace {

// Keeps only the jobs whose id starts with the reminder prefix, so notification jobs sharing the
// runner never count; the order is that of runner.jobs(), and the cases compare whole lists, so
// that order matters.
QStringList reminder_job_ids(const JobRunner& runner) {
    QStringList ids;
    for (const JobInfo& job : runner.jobs()) {
        if (job.id.startsWith(reminder_scheduler::REMINDER_JOB_PREFIX)) {
            ids << job.id;
        }
    }
    return ids;
}

} // namespace

// Each case gets a fresh home, a newly signed-up user, two topics, a sidebar listing them, a clock
// at Monday 08:00, a runner of its own and a controller built over them; cleanup undoes all of it
// in reverse.
class TestSchedulerController : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::ScopedHome> m_home;
    std::shared_ptr<ManualClock> m_clock;
    // Driven by m_clock, so time-triggered jobs fire only when a case moves that clock.
    std::unique_ptr<JobRunner> m_runner;
    std::unique_ptr<TopicListWidget> m_sidebar;
    std::unique_ptr<SchedulerController> m_controller;
    // Filled by the controller's error sink; cases expect it empty or holding exactly one
    // translated message.
    QStringList m_errors;

    // Which sidebar rows show their notification mark, by topic id.
    std::set<RowId> marked_rows() const {
        // A set, so that comparisons ignore the sidebar's row order.
        std::set<RowId> marked;
        for (const RowId id : m_sidebar->topic_ids()) {
            if (m_sidebar->is_pending(id)) {
                marked.insert(id);
            }
        }
        return marked;
    }

    // Graphs at index 0 and Sorting at index 1; the data rows of the mark cases index into this.
    std::vector<Topic> m_topics;

private Q_SLOTS:
    void initTestCase() {
        const auto& env = test::backend_env();
        // Set once, before any case signs up, so that auth and the repository reach the test
        // backend.
        qputenv("SUPABASE_URL", env.url.toUtf8());
        qputenv("SUPABASE_KEY", env.anon_key.toUtf8());
    }

    void init() {
        // A new home and a unique email per case keep each case's stored settings and topics
        // apart.
        m_home = std::make_unique<test::ScopedHome>();
        QVERIFY(auth::sign_up(test::unique_email(QStringLiteral("sched")),
                              QStringLiteral("secret12"), QStringLiteral("Sam"))
                    .has_value());
        m_topics = {repository::create_topic(QStringLiteral("Graphs")),
                    repository::create_topic(QStringLiteral("Sorting"))};
        m_sidebar = std::make_unique<TopicListWidget>();
        m_sidebar->set_topics(m_topics);
        m_clock = std::make_shared<ManualClock>(
            QDateTime(QDate(2026, 3, 2), QTime(8, 0), Qt::LocalTime)); // a Monday
        m_runner = std::make_unique<JobRunner>(m_clock);
        m_errors.clear();
        // Constructing the controller is what starts the runner; construction_starts_the_runner
        // checks that state before anything else.
        m_controller = std::make_unique<SchedulerController>(
            m_sidebar.get(), [this](const QString& message) { m_errors << message; }, *m_runner);
    }

    void cleanup() {
        // Shutdown comes first and the controller is reset before the runner it was given a
        // reference to.
        m_controller->shutdown();
        m_controller.reset();
        m_runner.reset();
        m_sidebar.reset();
        // Any exception from sign_out is swallowed so that the home is still reset.
        try {
            auth::sign_out();
        } catch (...) {
        }
        m_home.reset();
    }

    void construction_starts_the_runner() {
        QCOMPARE(m_runner->state(), JobRunner::State::Running);
        m_controller->pause();
        QVERIFY(m_controller->is_paused());
        m_controller->resume();
        QVERIFY(!m_controller->is_paused());
    }

    void saving_a_policy_registers_its_jobs_and_disabling_removes_them() {
        // Enabled with a count of 3 yields three reminder jobs, numbered 0 to 2.
        QVERIFY(m_controller->update_reminder_settings(true, QStringLiteral("09:00"),
                                                       QStringLiteral("17:00"), 3, 127,
                                                       std::nullopt, std::nullopt));
        QCOMPARE(reminder_job_ids(*m_runner),
                 (QStringList{QStringLiteral("reminder_0"), QStringLiteral("reminder_1"),
                              QStringLiteral("reminder_2")}));
        QVERIFY(m_errors.isEmpty());

        // Saving the same policy disabled drops every reminder job and stores enabled as false.
        QVERIFY(m_controller->update_reminder_settings(false, QStringLiteral("09:00"),
                                                       QStringLiteral("17:00"), 3, 127,
                                                       std::nullopt, std::nullopt));
        QCOMPARE(reminder_job_ids(*m_runner), QStringList());
        QVERIFY(m_errors.isEmpty());
        QCOMPARE(repository::get_reminder_settings()->enabled, false);
    }

    void a_store_failure_keeps_the_old_jobs() {
        QVERIFY(m_controller->update_reminder_settings(true, QStringLiteral("09:00"),
                                                       QStringLiteral("17:00"), 2, 127,
                                                       std::nullopt, std::nullopt));
        // Snapshot of the jobs from the first save; after the refused save, each job's id and
        // trigger must match this one for one.
        const auto before = m_runner->jobs();
        // The backend refuses a time of day that does not exist.
        QVERIFY(!m_controller->update_reminder_settings(true, QStringLiteral("25:00"),
                                                        QStringLiteral("17:00"), 5, 127,
                                                        std::nullopt, std::nullopt));
        // A refused save reports one message and returns false; the stored start time stays at
        // 09:00.
        QCOMPARE(m_errors, QStringList{tarnwick::tr(ERR_REMINDER)});
        const auto after = m_runner->jobs();
        QCOMPARE(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            QCOMPARE(after[i].id, before[i].id);
            QVERIFY(after[i].trigger == before[i].trigger);
        }
        QCOMPARE(repository::get_reminder_settings()->start_time, QStringLiteral("09:00"));
    }

    void refresh_reminders_follows_the_stored_policy() {
        repository::upsert_reminder_settings(true, QStringLiteral("10:00"), QStringLiteral("12:00"),
                                             1, 1, std::nullopt, std::nullopt);
        // The jobs appear only once the worker has read the policy, which is why the next line
        // polls.
        m_controller->start_all(); // returns at once; a worker reads and registers
        QTRY_COMPARE(reminder_job_ids(*m_runner), QStringList{QStringLiteral("reminder_0")});
        const auto job = m_runner->job(QStringLiteral("reminder_0"));
        // With a window of 10:00 to 12:00, a count of 1 and a days value of 1, the single job
        // triggers at hour 11 on Mondays.
        QCOMPARE(job->trigger.hour, 11);
        QCOMPARE(job->trigger.days, QStringLiteral("mon"));
    }

    void marks_follow_the_pending_notifications_data() {
        QTest::addColumn<QList<int>>("pending_topics"); // indexes into m_topics
        QTest::newRow("none pending clears every mark") << QList<int>{};
        QTest::newRow("one topic") << QList<int>{1};
        QTest::newRow("both topics") << QList<int>{0, 1};
    }

    void marks_follow_the_pending_notifications() {
        QFETCH(QList<int>, pending_topics);
        // Every row starts marked, so that clearing shows.
        m_sidebar->refresh_notification_dots_by_topic({*m_topics[0].id, *m_topics[1].id});
        std::set<RowId> expected;
        for (int index : pending_topics) {
            const RoadmapItem step = repository::create_roadmap_item(
                *m_topics[std::size_t(index)].id, QStringLiteral("Step"));
            // Leaves a pending notification for a step of the chosen topic; the topic's id is what
            // the sidebar should mark.
            notification::fire_until_ack(*step.id, QStringLiteral("t"), QStringLiteral("m"), 5,
                                         *m_runner);
            expected.insert(*m_topics[std::size_t(index)].id);
        }
        // Two refresh paths are tested in turn: this one reads topics on a worker, the later one
        // is queued to the GUI thread; both are polled with QTRY.
        m_controller->refresh_notification_dots(); // the topics are read on a worker
        QTRY_COMPARE(marked_rows(), expected);
        // Clearing every notification means the next refresh must unmark all rows.
        notification::clear_all(*m_runner);
        m_controller->request_notification_dots_refresh(); // queued to the GUI thread
        QTRY_COMPARE(marked_rows(), std::set<RowId>{});
    }

    void a_fired_reminder_refreshes_the_marks() {
        const RoadmapItem step =
            repository::create_roadmap_item(*m_topics[1].id, QStringLiteral("Heaps"));
        QVERIFY(m_controller->update_reminder_settings(true, QStringLiteral("09:00"),
                                                       QStringLiteral("09:10"), 1, 127,
                                                       std::nullopt, std::nullopt));
        // 09:06 lies inside the 09:00 to 09:10 window of the single reminder; the case then polls
        // until the step's notification is pending and only the Sorting row is marked.
        m_clock->set_now(QDateTime(QDate(2026, 3, 2), QTime(9, 6), Qt::LocalTime));
        QTRY_VERIFY(notification::is_pending(*step.id));
        QTRY_COMPARE(marked_rows(), std::set<RowId>{*m_topics[1].id});
    }

    // A refresh whose read was answered before a save but reached the controller after it
    // (a slow network) must not bring the older policy back.
    void a_slow_read_never_registers_an_older_policy_data() {
        QTest::addColumn<bool>("save_while_reading");
        QTest::newRow("save while the read is out") << true;
        QTest::newRow("no save meanwhile") << false;
    }

    void a_slow_read_never_registers_an_older_policy() {
        QFETCH(bool, save_while_reading);
        repository::upsert_reminder_settings(true, QStringLiteral("10:00"), QStringLiteral("12:00"),
                                             1, 127, std::nullopt, std::nullopt);
        auto read = std::make_shared<std::atomic<bool>>(false);
        auto release = std::make_shared<std::atomic<bool>>(false);
        // The reader performs the real read at once, raises read, then spins until release,
        // holding back its older result while the test saves.
        m_controller->set_policy_reader([read, release] {
            auto stored = repository::get_reminder_settings(); // the real read, answered now
            *read = true;
            while (!*release) { // ... and delivered late
                QThread::msleep(5);
            }
            return stored;
        });
        // The refresher runs on a thread of its own so that this thread can save while the read is
        // held.
        std::thread refresh(m_controller->reminder_refresher());
        // Once read is set, the stored value held by the reader is the 10:00 to 12:00 policy with
        // one reminder.
        QTRY_VERIFY(*read);
        if (save_while_reading) {
            QVERIFY(m_controller->update_reminder_settings(true, QStringLiteral("09:00"),
                                                           QStringLiteral("17:00"), 3, 127,
                                                           std::nullopt, std::nullopt));
        }
        *release = true;
        refresh.join();
        // With a save in between, the newer policy's three jobs must survive the late delivery of
        // the one-reminder read; without one, that read's single job is what gets registered.
        const QStringList expected = save_while_reading ? QStringList{QStringLiteral("reminder_0"),
                                                                      QStringLiteral("reminder_1"),
                                                                      QStringLiteral("reminder_2")}
                                                        : QStringList{QStringLiteral("reminder_0")};
        QCOMPARE(reminder_job_ids(*m_runner), expected);
        QVERIFY(m_errors.isEmpty());
    }

    void nothing_registers_after_shutdown() {
        repository::upsert_reminder_settings(true, QStringLiteral("09:00"), QStringLiteral("17:00"),
                                             2, 127, std::nullopt, std::nullopt);
        // A settings close worker took its refresher before the session ended ...
        const auto late_refresh = m_controller->reminder_refresher();
        const RoadmapItem step =
            repository::create_roadmap_item(*m_topics[0].id, QStringLiteral("Step"));
        notification::fire_until_ack(*step.id, QStringLiteral("t"), QStringLiteral("m"), 5,
                                     *m_runner);
        // Shutdown clears the pending notification and leaves the runner stopped.
        m_controller->shutdown();
        QVERIFY(!notification::is_pending(*step.id));
        QCOMPARE(m_runner->state(), JobRunner::State::Stopped);

        // ... and runs it after the next session has started the runner again.
        m_runner->start();
        late_refresh();
        QCOMPARE(reminder_job_ids(*m_runner), QStringList());
        QVERIFY(!m_controller->update_reminder_settings(true, QStringLiteral("09:00"),
                                                        QStringLiteral("17:00"), 2, 127,
                                                        std::nullopt, std::nullopt));
        QCOMPARE(reminder_job_ids(*m_runner), QStringList());
    }
};

TARNWICK_TEST(TestSchedulerController)
#include "test_scheduler_controller.moc"
