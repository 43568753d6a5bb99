// Repeats until acknowledged: the escalation timeline on a job runner driven by a manual
// clock, the pending set's atomicity, acknowledgement and clear_all. Notifications go to a
// fake notification service on the test's private session bus.

#include "fake_notifications.h"
#include "services/locale_service.h"
#include "services/notification.h"
#include "support/test_registry.h"

#include <latch>
#include <memory>
#include <thread>

using namespace tarnwick;
using tarnwick::test::FakeNotificationService;
using tarnwick::test::FakeNotifySend;
using tarnwick::test::ReceivedNotification;

namespace {

const QString TITLE = QStringLiteral("Graphs");
const QString MESSAGE = QStringLiteral("Breadth-first search");

// A weekday morning well away from any daylight-saving change.
QDateTime t0() {
    return QDateTime(QDate(2026, 3, 2), QTime(8, 0), Qt::LocalTime);
}

} // namespace

class TestEscalation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void timeline_with_default_base();
    void interval_per_repeat_data();
    void interval_per_repeat();
    void firing_a_pending_item_changes_nothing();
    void concurrent_firings_give_one_notification();
    void acknowledged_before_the_repeat_runs();
    void gui_calls_never_wait_for_a_stalled_daemon();
    void acknowledged_while_on_its_way_is_taken_back();
    void a_daemon_that_recovers_after_the_tick_shows_nothing_of_the_step();
    void a_daemon_that_recovers_shows_one_notification_per_step();
    void acknowledge_of_an_item_not_pending();
    void fired_again_after_acknowledgement();
    void failed_send_still_counts_as_miss();
    void repeat_falls_back_on_the_runner_thread();
    void clear_all_forgets_every_item();

private:
    // Moves the manual clock to `minute` minutes after t0 and lets the runner act on it.
    void advance_to_minute(int minute);
    int interval_of(RowId item_id) const;
    // The notifications the fake server shows now: those it showed, less those it was told
    // to close.
    QList<uint> on_screen() const;

    std::shared_ptr<ManualClock> m_clock;
    std::unique_ptr<JobRunner> m_runner;
    std::unique_ptr<FakeNotificationService> m_service;
    std::unique_ptr<FakeNotifySend> m_notify_send;
};

void TestEscalation::init() {
    m_notify_send = std::make_unique<FakeNotifySend>();
    m_service = std::make_unique<FakeNotificationService>();
    QVERIFY(m_service->start());
    m_clock = std::make_shared<ManualClock>(t0());
    m_runner = std::make_unique<JobRunner>(m_clock);
    m_runner->start();
}

void TestEscalation::cleanup() {
    m_service->on_received({});
    notification::clear_all(*m_runner);
    QVERIFY(notification::pending_ids().empty());
    m_runner.reset();
    m_service.reset();
    m_notify_send.reset();
}

void TestEscalation::advance_to_minute(int minute) {
    m_clock->set_now(t0().addSecs(60 * minute));
}

int TestEscalation::interval_of(RowId item_id) const {
    const auto job = m_runner->job(notification::repeat_job_id(item_id));
    return job ? job->trigger.interval_minutes : -1;
}

QList<uint> TestEscalation::on_screen() const {
    QList<uint> shown;
    const QList<uint> closed = m_service->closed();
    for (const ReceivedNotification& n : m_service->received()) {
        if (!closed.contains(n.id) && !shown.contains(n.id)) {
            shown << n.id;
        }
    }
    return shown;
}

void TestEscalation::timeline_with_default_base() {
    QList<int> minutes; // when each notification arrived, in minutes after t0
    m_service->on_received([this, &minutes](const ReceivedNotification&) {
        minutes << static_cast<int>(t0().secsTo(m_clock->now()) / 60);
    });

    notification::fire_until_ack(7, TITLE, MESSAGE, notification::DEFAULT_REPEAT_MINUTES,
                                 *m_runner);
    QCOMPARE(m_service->count(), 1);
    QVERIFY(m_runner->job(QStringLiteral("notif_7")).has_value());
    QCOMPARE(interval_of(7), 5);

    // minute -> the repeat interval in force after the notification of that minute
    const QMap<int, int> expected{{5, 5},  {10, 5}, {15, 5}, {20, 2}, {22, 2},
                                  {24, 2}, {26, 1}, {27, 1}, {28, 1}};
    for (int minute = 1; minute <= 28; ++minute) {
        advance_to_minute(minute);
        if (expected.contains(minute)) {
            const int notified =
                static_cast<int>(std::distance(expected.begin(), expected.find(minute))) + 2;
            QVERIFY2(m_service->wait_for_count(notified),
                     qPrintable(QStringLiteral("no repeat at minute %1").arg(minute)));
            // The repeat changes its interval before it sends: once the notification is
            // here, the interval is in force.
            QVERIFY(notification::is_pending(7));
            QCOMPARE(interval_of(7), expected.value(minute));
        }
    }

    QCOMPARE(minutes, (QList<int>{0, 5, 10, 15, 20, 22, 24, 26, 27, 28}));
    const auto received = m_service->received();
    const QString urgent = tarnwick::tr(NOTIFICATION_URGENT_PREFIX) + MESSAGE;
    for (int i = 0; i < received.size(); ++i) {
        QCOMPARE(received[i].summary, TITLE);
        // Plain for the first notification and repeats 1 to 3, urgent from repeat 4 on.
        QCOMPARE(received[i].body, i <= 3 ? MESSAGE : urgent);
        // Every repeat replaces the item's notification on screen instead of stacking.
        QCOMPARE(received[i].replaces_id, i == 0 ? 0u : received[0].id);
    }
    QCOMPARE(notification::miss_count(7), 9);
}

// The interval after each repeat, driven through the repeat job's body.
void TestEscalation::interval_per_repeat_data() {
    QTest::addColumn<int>("base");
    QTest::addColumn<QList<int>>("intervals"); // after repeats 1, 2, ... 9

    QTest::newRow("base 5") << 5 << QList<int>{5, 5, 5, 2, 2, 2, 1, 1, 1};
    QTest::newRow("base 3: tier 2 rounds down, tier 3 floors")
        << 3 << QList<int>{3, 3, 3, 1, 1, 1, 1, 1, 1};
    QTest::newRow("base 8") << 8 << QList<int>{8, 8, 8, 4, 4, 4, 2, 2, 2};
    QTest::newRow("base 1") << 1 << QList<int>{1, 1, 1, 1, 1, 1, 1, 1, 1};
}

void TestEscalation::interval_per_repeat() {
    QFETCH(int, base);
    QFETCH(QList<int>, intervals);

    notification::fire_until_ack(3, TITLE, MESSAGE, base, *m_runner);
    QCOMPARE(interval_of(3), base);
    QList<int> seen;
    for (qsizetype i = 0; i < intervals.size(); ++i) {
        notification::repeat_step(3, TITLE, MESSAGE, base, *m_runner);
        seen << interval_of(3);
    }
    QCOMPARE(seen, intervals);
    QCOMPARE(notification::miss_count(3), static_cast<int>(intervals.size()));
}

void TestEscalation::firing_a_pending_item_changes_nothing() {
    notification::fire_until_ack(7, TITLE, MESSAGE, 5, *m_runner);
    for (int i = 0; i < 4; ++i) {
        notification::repeat_step(7, TITLE, MESSAGE, 5, *m_runner);
    }
    QCOMPARE(m_service->count(), 5);
    const auto job_before = m_runner->job(QStringLiteral("notif_7"));
    QVERIFY(job_before.has_value());

    notification::fire_until_ack(7, QStringLiteral("Other"), QStringLiteral("Other"), 5, *m_runner);

    QCOMPARE(m_service->count(), 5);
    QCOMPARE(notification::miss_count(7), 4);
    const auto job_after = m_runner->job(QStringLiteral("notif_7"));
    QVERIFY(job_after.has_value());
    QCOMPARE(job_after->trigger, job_before->trigger);
    QCOMPARE(job_after->next_run, job_before->next_run);
    QCOMPARE(notification::pending_ids(), (std::vector<RowId>{7}));
}

// The first firing is held inside the notification service while the second one starts: the
// first registered the item before sending, so the second finds it pending.
void TestEscalation::concurrent_firings_give_one_notification() {
    m_service->hold();
    std::latch second_started(1);
    std::thread first([this] { notification::fire_until_ack(11, TITLE, MESSAGE, 5, *m_runner); });
    QVERIFY(m_service->wait_until_holding());
    std::thread second([this, &second_started] {
        second_started.count_down();
        notification::fire_until_ack(11, TITLE, MESSAGE, 5, *m_runner);
    });
    second_started.wait();
    QTest::qWait(100);
    m_service->release();
    first.join();
    second.join();

    QCOMPARE(m_service->count(), 1);
    int jobs = 0;
    for (const JobInfo& job : m_runner->jobs()) {
        jobs += job.id.startsWith(QStringLiteral("notif_")) ? 1 : 0;
    }
    QCOMPARE(jobs, 1);
    QCOMPARE(notification::pending_ids(), (std::vector<RowId>{11}));
}

// A repeat the runner had already started when the acknowledgement came sends nothing and
// registers nothing again.
void TestEscalation::acknowledged_before_the_repeat_runs() {
    notification::fire_until_ack(7, TITLE, MESSAGE, 5, *m_runner);
    for (int i = 0; i < 3; ++i) {
        notification::repeat_step(7, TITLE, MESSAGE, 5, *m_runner);
    }
    notification::acknowledge(7, *m_runner);
    QVERIFY(!m_runner->job(QStringLiteral("notif_7")).has_value());

    // The fourth repeat would change the interval: it must not bring the job back either.
    notification::repeat_step(7, TITLE, MESSAGE, 5, *m_runner);

    QCOMPARE(m_service->count(), 4);
    QVERIFY(!notification::is_pending(7));
    QCOMPARE(notification::miss_count(7), 0);
    QVERIFY(!m_runner->job(QStringLiteral("notif_7")).has_value());
}

// Two steps are pending and their repeats are stalled inside a notification daemon that has
// stopped answering, before anything is handed over. The GUI thread's calls return while the
// daemon is still stalled (the stalled sends have not even given up: no fallback ran), and
// once it answers again nothing of the acknowledged steps reaches it.
void TestEscalation::gui_calls_never_wait_for_a_stalled_daemon() {
    notification::fire_until_ack(7, QStringLiteral("Graphs"), MESSAGE, 5, *m_runner);
    notification::fire_until_ack(8, QStringLiteral("Trees"), MESSAGE, 5, *m_runner);
    QCOMPARE(m_service->count(), 2);
    m_service->hold(true);
    advance_to_minute(5);
    QVERIFY(m_service->wait_until_holding());

    notification::acknowledge(7, *m_runner);
    QCOMPARE(notification::pending_ids(), (std::vector<RowId>{8}));
    notification::clear_all(*m_runner);
    QVERIFY(notification::pending_ids().empty());
    QVERIFY(m_service->holding());
    QVERIFY(!m_notify_send->ran());

    m_service->release();
    QVERIFY(notification::wait_until_idle(10'000));
    QCOMPARE(m_service->count(), 2); // the two first notifications, no repeat
    QVERIFY(!m_notify_send->ran());
    QVERIFY(m_service->closed().isEmpty()); // nothing was shown, so nothing to take back
}

// A repeat already inside the daemon's Notify when the step is acknowledged: acknowledge()
// returns at once, and what the daemon then shows is closed again.
void TestEscalation::acknowledged_while_on_its_way_is_taken_back() {
    notification::fire_until_ack(7, TITLE, MESSAGE, 5, *m_runner);
    m_service->hold();
    advance_to_minute(5);
    QVERIFY(m_service->wait_until_holding());

    notification::acknowledge(7, *m_runner);
    QVERIFY(m_service->holding());
    QVERIFY(!notification::is_pending(7));
    QVERIFY(!m_runner->job(QStringLiteral("notif_7")).has_value());

    m_service->release();
    QVERIFY(notification::wait_until_idle(10'000));
    const auto received = m_service->received();
    QCOMPARE(received.size(), 2);
    QCOMPARE(m_service->closed(), QList<uint>{received[1].id});
    QVERIFY(!m_notify_send->ran());
}

// The daemon stalls for longer than a sender waits, with the step's first reminder inside and
// a repeat due; the step is ticked; then the daemon recovers and shows what it was handed.
// Nothing of the step stays on screen, and no fallback put up a copy that nothing could close.
void TestEscalation::a_daemon_that_recovers_after_the_tick_shows_nothing_of_the_step() {
    m_service->hold();
    notification::fire_until_ack(7, TITLE, MESSAGE, 5, *m_runner); // gives up waiting
    QVERIFY(m_service->holding());
    notification::repeat_step(7, TITLE, MESSAGE, 5, *m_runner);
    notification::acknowledge(7, *m_runner);

    m_service->release();
    QVERIFY(m_service->wait_for_count(1));
    // Sent after everything else, so the server has dealt with all of the step's by then.
    QVERIFY(notification::send_notification(QStringLiteral("Settings"), QStringLiteral("Test")));
    const uint marker = m_service->received().last().id;
    QTRY_COMPARE(on_screen(), QList<uint>{marker});
    QVERIFY(!m_notify_send->ran());
    QVERIFY(!notification::item_for_action(m_service->received().first().id,
                                           notification::Action::MARK_DONE)
                 .has_value());
}

// The same stall with the step still pending: once the daemon answers, the step has one
// notification on screen, it can be acted on, and the next repeat replaces it in place.
void TestEscalation::a_daemon_that_recovers_shows_one_notification_per_step() {
    m_service->hold();
    notification::fire_until_ack(7, TITLE, MESSAGE, 5, *m_runner);
    QVERIFY(m_service->holding());
    notification::repeat_step(7, TITLE, MESSAGE, 5, *m_runner); // while the daemon stalls

    m_service->release();
    QVERIFY(m_service->wait_for_count(1));
    const uint first = m_service->received().first().id;
    QTRY_COMPARE(notification::item_for_action(first, notification::Action::OPEN),
                 std::optional<RowId>(7));
    notification::repeat_step(7, TITLE, MESSAGE, 5, *m_runner);
    const QList<ReceivedNotification> received = m_service->received();
    QCOMPARE(received.last().replaces_id, first);
    QCOMPARE(on_screen(), QList<uint>{first});
    QCOMPARE(notification::miss_count(7), 2);
    QVERIFY(!m_notify_send->ran());
}

void TestEscalation::acknowledge_of_an_item_not_pending() {
    notification::fire_until_ack(1, TITLE, MESSAGE, 5, *m_runner);
    notification::repeat_step(1, TITLE, MESSAGE, 5, *m_runner);
    m_runner->add_job([] {}, Trigger::interval(5), QStringLiteral("notif_2"));

    notification::acknowledge(2, *m_runner);

    QCOMPARE(notification::pending_ids(), (std::vector<RowId>{1}));
    QCOMPARE(notification::miss_count(1), 1);
    QVERIFY(m_runner->job(QStringLiteral("notif_1")).has_value());
    // Not pending, so its job id is not ours to remove.
    QVERIFY(m_runner->job(QStringLiteral("notif_2")).has_value());
}

// After acknowledgement the item starts over: tier 1, base interval, a fresh notification.
void TestEscalation::fired_again_after_acknowledgement() {
    notification::fire_until_ack(7, TITLE, MESSAGE, 5, *m_runner);
    for (int i = 0; i < 7; ++i) {
        notification::repeat_step(7, TITLE, MESSAGE, 5, *m_runner);
    }
    QCOMPARE(interval_of(7), 1);
    notification::acknowledge(7, *m_runner);

    notification::fire_until_ack(7, TITLE, MESSAGE, 5, *m_runner);
    QCOMPARE(interval_of(7), 5);
    QCOMPARE(notification::miss_count(7), 0);
    notification::repeat_step(7, TITLE, MESSAGE, 5, *m_runner);

    const auto received = m_service->received();
    QCOMPARE(received.size(), 10);
    QCOMPARE(received[8].replaces_id, 0u);
    QCOMPARE(received[9].body, MESSAGE);
    QCOMPARE(received[9].replaces_id, received[8].id);
}

void TestEscalation::failed_send_still_counts_as_miss() {
    m_service->fail_with(QStringLiteral("org.example.Notifications.Error.Refused"));
    m_notify_send.reset(); // restores PATH before the next one changes it
    m_notify_send = std::make_unique<FakeNotifySend>(false);

    notification::fire_until_ack(5, TITLE, MESSAGE, 5, *m_runner);
    QVERIFY(notification::is_pending(5));
    QCOMPARE(interval_of(5), 5);
    for (int i = 0; i < 4; ++i) {
        notification::repeat_step(5, TITLE, MESSAGE, 5, *m_runner);
    }
    QCOMPARE(notification::miss_count(5), 4);
    QCOMPARE(interval_of(5), 2);
    QCOMPARE(m_service->count(), 0);
}

// Repeats run on the runner's own threads; the fallback command must work from there too.
void TestEscalation::repeat_falls_back_on_the_runner_thread() {
    m_service->fail_with(QStringLiteral("org.example.Notifications.Error.Refused"));
    notification::fire_until_ack(5, TITLE, MESSAGE, 5, *m_runner);
    QVERIFY(m_notify_send->ran());
    m_notify_send->forget_runs();

    advance_to_minute(5);

    QTRY_VERIFY_WITH_TIMEOUT(m_notify_send->ran(), 5000);
    QVERIFY(notification::wait_until_idle(5000));
    QCOMPARE(m_notify_send->arguments(), (QStringList{QStringLiteral("--"), TITLE, MESSAGE}));
    QCOMPARE(notification::miss_count(5), 1);
}

void TestEscalation::clear_all_forgets_every_item() {
    for (const RowId id : {RowId{3}, RowId{1}, RowId{2}}) {
        notification::fire_until_ack(id, TITLE, MESSAGE, 5, *m_runner);
    }
    notification::repeat_step(1, TITLE, MESSAGE, 5, *m_runner);
    m_runner->add_job([] {}, Trigger::interval(60), QStringLiteral("reminder_0"));
    QCOMPARE(notification::pending_ids(), (std::vector<RowId>{3, 1, 2}));

    notification::clear_all(*m_runner);

    QVERIFY(notification::pending_ids().empty());
    QCOMPARE(notification::miss_count(1), 0);
    QStringList ids;
    for (const JobInfo& job : m_runner->jobs()) {
        ids << job.id;
    }
    QCOMPARE(ids, QStringList{QStringLiteral("reminder_0")});
    advance_to_minute(30);
    QTest::qWait(50);
    QCOMPARE(m_service->count(), 4);
}

TARNWICK_TEST(TestEscalation)
#include "test_escalation.moc"
