// Firing a reminder against tarnwick-backend: the first unfinished step across all of the
// user's topics is notified (to a fake notification service on the private session bus), and
// the reminder jobs registered for a policy run exactly that routine.

#include "db/client.h"
#include "db/repository.h"
#include "fake_notifications.h"
#include "services/notification.h"
#include "services/reminder_scheduler.h"
#include "support/test_env.h"
#include "support/test_registry.h"

#include <atomic>
#include <memory>

using namespace tarnwick;
using tarnwick::test::FakeNotificationService;
using tarnwick::test::FakeNotifySend;

class TestReminderFiring : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void notifies_the_next_unfinished_step_in_step_order();
    void nothing_when_every_step_is_done();
    void failed_read_sends_nothing();
    void reminder_jobs_fire_the_routine_once_per_pending_step();
    void start_schedules_the_stored_policy();

private:
    std::unique_ptr<tarnwick::test::ScopedHome> m_home;
    std::shared_ptr<ManualClock> m_clock;
    std::unique_ptr<JobRunner> m_runner;
    std::unique_ptr<FakeNotificationService> m_service;
    std::unique_ptr<FakeNotifySend> m_notify_send;
};

void TestReminderFiring::initTestCase() {
    // get_client() reads these once, on first use.
    const auto& backend = tarnwick::test::backend_env();
    qputenv("SUPABASE_URL", backend.url.toUtf8());
    qputenv("SUPABASE_KEY", backend.anon_key.toUtf8());
}

void TestReminderFiring::init() {
    m_home = std::make_unique<tarnwick::test::ScopedHome>();
    m_notify_send = std::make_unique<FakeNotifySend>();
    m_service = std::make_unique<FakeNotificationService>();
    QVERIFY(m_service->start());
    m_clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 2), QTime(8, 0)));
    m_runner = std::make_unique<JobRunner>(m_clock);
    m_runner->start();

    const auto answer =
        get_client().auth().sign_up(tarnwick::test::unique_email(QStringLiteral("firing")),
                                    QStringLiteral("correct horse battery"));
    QVERIFY2(answer.session.has_value(), "the test backend confirms new accounts at once");
}

void TestReminderFiring::cleanup() {
    notification::clear_all(*m_runner);
    m_runner.reset();
    m_service.reset();
    m_notify_send.reset();
    try {
        get_client().auth().sign_out();
    } catch (const std::exception&) {
        // Already signed out by the test.
    }
    m_home.reset();
}

void TestReminderFiring::notifies_the_next_unfinished_step_in_step_order() {
    const Topic algebra = repository::create_topic(QStringLiteral("Algebra"));
    const Topic biology = repository::create_topic(QStringLiteral("Biology"));
    // Step order decides across topics, then the id: "Polynomials" is older than "Genes".
    const RoadmapItem matrices =
        repository::create_roadmap_item(*algebra.id, QStringLiteral("Matrices"), {}, 2);
    const RoadmapItem cells =
        repository::create_roadmap_item(*biology.id, QStringLiteral("Cells"), {}, 0);
    const RoadmapItem polynomials =
        repository::create_roadmap_item(*algebra.id, QStringLiteral("Polynomials"), {}, 1);
    const RoadmapItem genes =
        repository::create_roadmap_item(*biology.id, QStringLiteral("Genes"), {}, 1);
    repository::update_item_done(*cells.id, true);

    reminder_scheduler::fire_reminder(*m_runner);
    QCOMPARE(m_service->count(), 1);
    QCOMPARE(m_service->received()[0].summary, QStringLiteral("Algebra"));
    QCOMPARE(m_service->received()[0].body, QStringLiteral("Polynomials"));
    QCOMPARE(notification::pending_ids(), std::vector<RowId>{*polynomials.id});
    QVERIFY(m_runner->job(notification::repeat_job_id(*polynomials.id)).has_value());

    // Still unacknowledged: a later reminder adds nothing, the escalation simply goes on.
    reminder_scheduler::fire_reminder(*m_runner);
    QCOMPARE(m_service->count(), 1);

    // Read and acknowledged, as the item controller does: the next reminder names the next step.
    repository::update_item_done(*polynomials.id, true);
    notification::acknowledge(*polynomials.id, *m_runner);
    reminder_scheduler::fire_reminder(*m_runner);
    QCOMPARE(m_service->count(), 2);
    QCOMPARE(m_service->received()[1].summary, QStringLiteral("Biology"));
    QCOMPARE(m_service->received()[1].body, QStringLiteral("Genes"));
    QCOMPARE(notification::pending_ids(), std::vector<RowId>{*genes.id});

    repository::update_item_done(*genes.id, true);
    notification::acknowledge(*genes.id, *m_runner);
    reminder_scheduler::fire_reminder(*m_runner);
    QCOMPARE(m_service->count(), 3);
    QCOMPARE(m_service->received()[2].body, QStringLiteral("Matrices"));
    QCOMPARE(notification::pending_ids(), std::vector<RowId>{*matrices.id});
}

void TestReminderFiring::nothing_when_every_step_is_done() {
    const Topic topic = repository::create_topic(QStringLiteral("Chemistry"));
    for (const QString& title : {QStringLiteral("Atoms"), QStringLiteral("Bonds")}) {
        const RoadmapItem item = repository::create_roadmap_item(*topic.id, title);
        repository::update_item_done(*item.id, true);
    }

    reminder_scheduler::fire_reminder(*m_runner);

    QCOMPARE(m_service->count(), 0);
    QVERIFY(notification::pending_ids().empty());
}

// A firing that cannot read the steps ends quietly; the job that ran it stays.
void TestReminderFiring::failed_read_sends_nothing() {
    const Topic topic = repository::create_topic(QStringLiteral("Physics"));
    repository::create_roadmap_item(*topic.id, QStringLiteral("Forces"));
    get_client().auth().sign_out();

    reminder_scheduler::fire_reminder(*m_runner);

    QCOMPARE(m_service->count(), 0);
    QVERIFY(notification::pending_ids().empty());
}

// 09:00 to 09:10 with 24 reminders puts three jobs in the first minute. All three fire at
// once on their own threads: one notification and one repeat job, the other two find the
// step pending.
void TestReminderFiring::reminder_jobs_fire_the_routine_once_per_pending_step() {
    const Topic topic = repository::create_topic(QStringLiteral("Geometry"));
    const RoadmapItem item = repository::create_roadmap_item(*topic.id, QStringLiteral("Angles"));

    // What one firing asks of the backend, so that the test can tell when all have ended.
    std::atomic<int> requests{0};
    get_client().set_request_observer([&requests](const RequestInfo&) { ++requests; });
    reminder_scheduler::fire_reminder(*m_runner);
    const int per_firing = requests.exchange(0);
    QVERIFY(per_firing > 0);
    notification::acknowledge(*item.id, *m_runner);
    m_service->clear();

    ReminderSettings settings;
    settings.enabled = true;
    settings.start_time = QStringLiteral("09:00");
    settings.end_time = QStringLiteral("09:10");
    settings.count = 24;
    settings.days_of_week = 127;
    reminder_scheduler::schedule_reminders(settings, *m_runner);
    m_clock->set_now(QDateTime(QDate(2026, 3, 2), QTime(9, 0)));

    QTRY_COMPARE_WITH_TIMEOUT(requests.load(), 3 * per_firing, 20000);
    QTest::qWait(100); // past the last answer, each firing only checks the pending set
    get_client().set_request_observer({});

    QCOMPARE(m_service->count(), 1);
    QCOMPARE(m_service->received()[0].summary, QStringLiteral("Geometry"));
    QCOMPARE(m_service->received()[0].body, QStringLiteral("Angles"));
    QCOMPARE(notification::pending_ids(), std::vector<RowId>{*item.id});
    int repeat_jobs = 0;
    for (const JobInfo& job : m_runner->jobs()) {
        repeat_jobs += job.id.startsWith(QStringLiteral("notif_")) ? 1 : 0;
    }
    QCOMPARE(repeat_jobs, 1);
    // The reminder jobs stay for the next day.
    QVERIFY(m_runner->job(QStringLiteral("reminder_0")).has_value());
}

// Without a stored policy the jobs already registered stay; with one they follow it.
void TestReminderFiring::start_schedules_the_stored_policy() {
    m_runner->add_job([] {}, Trigger::interval(60), QStringLiteral("reminder_0"));
    reminder_scheduler::start_reminder_schedule(*m_runner);
    QCOMPARE(m_runner->job(QStringLiteral("reminder_0"))->trigger, Trigger::interval(60));

    repository::upsert_reminder_settings(true, QStringLiteral("09:00"), QStringLiteral("17:00"), 3,
                                         21);
    reminder_scheduler::start_reminder_schedule(*m_runner);
    QStringList jobs;
    for (const JobInfo& job : m_runner->jobs()) {
        jobs << job.id;
    }
    QCOMPARE(jobs, (QStringList{QStringLiteral("reminder_0"), QStringLiteral("reminder_1"),
                                QStringLiteral("reminder_2")}));
    QCOMPARE(m_runner->job(QStringLiteral("reminder_1"))->trigger,
             Trigger::calendar(11, 40, QStringLiteral("mon,wed,fri")));
}

TARNWICK_TEST(TestReminderFiring)
#include "test_reminder_firing.moc"
