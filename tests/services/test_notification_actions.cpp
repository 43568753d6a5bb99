// The actions of reminder notifications on the test's private session bus: what the fake
// notification server is asked to show with and without the "actions" capability, and which
// of its ActionInvoked signals reach the application through notification::ActionListener.

#include "fake_notifications.h"
#include "services/locale_service.h"
#include "services/notification.h"
#include "strings/strings.h"
#include "support/test_env.h"
#include "support/test_registry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSignalSpy>
#include <memory>

using namespace tarnwick;
using tarnwick::test::FakeNotificationService;
using tarnwick::test::FakeNotifySend;
using tarnwick::test::ReceivedNotification;

Q_DECLARE_METATYPE(tarnwick::notification::Action)

namespace {

const QString TITLE = QStringLiteral("Graphs");
const QString MESSAGE = QStringLiteral("Breadth-first search");
constexpr RowId ITEM = 7;

QStringList capabilities(bool with_actions) {
    QStringList list{QStringLiteral("body")};
    if (with_actions) {
        list << QStringLiteral("actions");
    }
    return list;
}

} // namespace

class TestNotificationActions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void reminders_carry_actions_when_offered_data();
    void reminders_carry_actions_when_offered();
    void action_keys_reach_the_application_data();
    void action_keys_reach_the_application();
    void other_keys_and_notifications_are_ignored();
    void only_the_notification_server_is_believed();
    void a_click_after_the_session_ended_only_closes();
    void a_closed_notification_of_an_acknowledged_step_is_forgotten();

private:
    // Fires the reminder of ITEM; returns the id the server gave its notification.
    uint fire();

    std::unique_ptr<tarnwick::test::ScopedHome> m_home;
    std::shared_ptr<ManualClock> m_clock;
    std::unique_ptr<JobRunner> m_runner;
    std::unique_ptr<FakeNotificationService> m_service;
    std::unique_ptr<FakeNotifySend> m_notify_send;
    std::unique_ptr<notification::ActionListener> m_listener;
    std::unique_ptr<QSignalSpy> m_spy;
};

void TestNotificationActions::initTestCase() {
    qRegisterMetaType<notification::Action>();
    QVERIFY(QDBusConnection::sessionBus().isConnected());
}

void TestNotificationActions::init() {
    m_home = std::make_unique<tarnwick::test::ScopedHome>();
    m_notify_send = std::make_unique<FakeNotifySend>();
    m_service = std::make_unique<FakeNotificationService>();
    QVERIFY(m_service->start());
    m_clock = std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 2), QTime(8, 0)));
    m_runner = std::make_unique<JobRunner>(m_clock);
    m_runner->start();
    m_listener = std::make_unique<notification::ActionListener>();
    QVERIFY(m_listener->is_listening());
    m_spy = std::make_unique<QSignalSpy>(m_listener.get(),
                                         &notification::ActionListener::action_requested);
}

void TestNotificationActions::cleanup() {
    m_spy.reset();
    m_listener.reset();
    notification::clear_all(*m_runner);
    m_runner.reset();
    m_service.reset();
    m_notify_send.reset();
    locale_service::set_locale(QStringLiteral("en"));
    m_home.reset();
}

uint TestNotificationActions::fire() {
    const int before = m_service->count();
    notification::fire_until_ack(ITEM, TITLE, MESSAGE, 5, *m_runner);
    if (m_service->count() != before + 1) {
        return 0;
    }
    return m_service->received().last().id;
}

void TestNotificationActions::reminders_carry_actions_when_offered_data() {
    QTest::addColumn<bool>("offered");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("mark_done_label");
    QTest::addColumn<QString>("open_label");
    QTest::newRow("offered") << true << "en"
                             << "Mark done"
                             << "Open";
    QTest::newRow("offered, in German")
        << true << "de" << QStringLiteral("Als erledigt markieren") << QStringLiteral("Öffnen");
    QTest::newRow("offered, in Arabic")
        << true << "ar" << QStringLiteral("وضع علامة كمكتمل") << QStringLiteral("فتح");
    QTest::newRow("not offered") << false << "en" << QString() << QString();
}

// The first notification and its repeats carry the same actions and replace one another in
// place; the settings' test notification and the start-up probe carry none.
void TestNotificationActions::reminders_carry_actions_when_offered() {
    QFETCH(bool, offered);
    QFETCH(QString, locale);
    QFETCH(QString, mark_done_label);
    QFETCH(QString, open_label);
    locale_service::set_locale(locale);
    m_service->set_capabilities(capabilities(offered));
    // The daemon's log is the user's view of the notifications (kept when asked for).
    const QString kept = qEnvironmentVariable("TARNWICK_NOTIFICATION_LOG");
    QTemporaryDir dir;
    const QString log_path =
        kept.isEmpty() ? dir.filePath(QStringLiteral("notifications.log")) : kept;
    QFile::remove(log_path);
    m_service->set_log_path(log_path);

    const uint first = fire();
    QVERIFY(first != 0);
    for (int repeat = 0; repeat < 4; ++repeat) { // into tier 2: the body changes
        notification::repeat_step(ITEM, TITLE, MESSAGE, 5, *m_runner);
    }
    QVERIFY(notification::send_notification(QStringLiteral("Settings"), QStringLiteral("Test")));
    QCOMPARE(notification::check_availability(), NotificationAvailability::OK);

    const QStringList expected = offered ? QStringList{QStringLiteral("default"),   open_label,
                                                       QStringLiteral("mark-done"), mark_done_label,
                                                       QStringLiteral("open"),      open_label}
                                         : QStringList();
    const QList<ReceivedNotification> received = m_service->received();
    QCOMPARE(received.size(), 7);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(received[i].actions, expected);
        QCOMPARE(received[i].id, first);
        QCOMPARE(received[i].replaces_id, i == 0 ? 0u : first);
    }
    QVERIFY(received[4].body.endsWith(MESSAGE) && received[4].body != MESSAGE);
    QVERIFY(received[5].actions.isEmpty());
    QVERIFY(received[6].actions.isEmpty());
    QVERIFY(!m_notify_send->ran());

    QFile log(log_path);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    const QString buttons = QStringLiteral("  buttons: [ %1 ] (mark-done) [ %2 ] (open)\n")
                                .arg(mark_done_label, open_label);
    QCOMPARE(text.count(buttons), offered ? 5 : 0);
    QCOMPARE(text.count(QStringLiteral("  buttons: none\n")), offered ? 2 : 7);
    QCOMPARE(text.count(QStringLiteral("(replaces %1 in place)").arg(first)), 4);
}

void TestNotificationActions::action_keys_reach_the_application_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<notification::Action>("action");
    QTest::addColumn<int>("emitted_for_two_clicks");
    // Mark done is taken once per notification; Open as often as the user asks.
    QTest::newRow("mark done") << "mark-done" << notification::Action::MARK_DONE << 1;
    QTest::newRow("open") << "open" << notification::Action::OPEN << 2;
    QTest::newRow("click on the notification") << "default" << notification::Action::OPEN << 2;
}

void TestNotificationActions::action_keys_reach_the_application() {
    QFETCH(QString, key);
    QFETCH(notification::Action, action);
    QFETCH(int, emitted_for_two_clicks);
    const uint id = fire();
    QVERIFY(id != 0);

    QVERIFY(m_service->invoke_action(id, key, false));
    QTRY_COMPARE(m_spy->size(), 1);
    const QList<QVariant> arguments = m_spy->first();
    QCOMPARE(arguments.at(0).value<RowId>(), ITEM);
    QCOMPARE(arguments.at(1).value<notification::Action>(), action);
    QCOMPARE(arguments.at(2).toUInt(), id);

    // The same click reported twice (and then the notification closed by the server).
    QVERIFY(m_service->invoke_action(id, key));
    // A signal sent after the duplicate arrives after it: once it is in, the duplicate is too.
    notification::fire_until_ack(ITEM + 1, TITLE, MESSAGE, 5, *m_runner);
    const uint other = m_service->received().last().id;
    QVERIFY(m_service->invoke_action(other, QStringLiteral("open")));
    QTRY_COMPARE(m_spy->size(), emitted_for_two_clicks + 1);
    QCOMPARE(m_spy->last().at(0).value<RowId>(), ITEM + 1);
    QVERIFY(notification::is_pending(ITEM)); // acting is the application's business
}

// Keys reminder notifications do not carry, and notifications that were not a step's
// reminder (the test notification) or not this process's, reach nobody.
void TestNotificationActions::other_keys_and_notifications_are_ignored() {
    const uint id = fire();
    QVERIFY(notification::send_notification(QStringLiteral("Settings"), QStringLiteral("Test")));
    const uint test_notification = m_service->received().last().id;
    QVERIFY(test_notification != id);

    QVERIFY(m_service->invoke_action(id, QStringLiteral("snooze"), false));
    QVERIFY(m_service->invoke_action(test_notification, QStringLiteral("default")));
    QVERIFY(m_service->invoke_action(test_notification + 100, QStringLiteral("mark-done")));
    QVERIFY(m_service->invoke_action(id, QStringLiteral("open"), false)); // the marker
    QTRY_COMPARE(m_spy->size(), 1);
    QCOMPARE(m_spy->first().at(2).toUInt(), id);
    QCOMPARE(m_spy->first().at(1).value<notification::Action>(), notification::Action::OPEN);
}

// Another program on the session bus sends the same signal as the server would: it is not
// believed, so it cannot tick off the user's steps.
void TestNotificationActions::only_the_notification_server_is_believed() {
    const uint id = fire();
    {
        const QString name = QStringLiteral("tarnwick-test-impostor");
        QDBusConnection impostor = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        QVERIFY(impostor.isConnected());
        QDBusMessage spoof = QDBusMessage::createSignal(
            QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
        spoof << id << QStringLiteral("mark-done");
        QVERIFY(impostor.send(spoof));
        // A round trip to the bus: the signal has been routed before the answer comes.
        const QDBusMessage ping = impostor.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
        QCOMPARE(ping.type(), QDBusMessage::ReplyMessage);
        QDBusConnection::disconnectFromBus(name);
    }
    QVERIFY(m_service->invoke_action(id, QStringLiteral("open"), false)); // the marker
    QTRY_COMPARE(m_spy->size(), 1);
    QCOMPARE(m_spy->first().at(1).value<notification::Action>(), notification::Action::OPEN);
    // The impostor's Mark done consumed nothing: the server's own is still taken.
    QVERIFY(m_service->invoke_action(id, QStringLiteral("mark-done"), false));
    QTRY_COMPARE(m_spy->size(), 2);
    QCOMPARE(m_spy->last().at(1).value<notification::Action>(), notification::Action::MARK_DONE);
}

// After clear_all (the session that showed it has ended, e.g. at sign-out) a click on the
// notification is not handed on, and the notification is taken off the screen.
void TestNotificationActions::a_click_after_the_session_ended_only_closes() {
    const uint id = fire();
    notification::clear_all(*m_runner);
    QVERIFY(m_service->closed().isEmpty());

    QVERIFY(m_service->invoke_action(id, QStringLiteral("mark-done"), false));
    QTRY_COMPARE(m_service->closed(), QList<uint>{id}); // the listener runs on this thread
    QVERIFY(!notification::item_for_action(id, notification::Action::OPEN).has_value());
    QCOMPARE(m_spy->size(), 0);
}

// A step ticked off in the window leaves its notification on screen, still usable; once the
// server reports it closed it is forgotten. A pending step's notification is kept: its next
// repeat takes its place and can be acted on again.
void TestNotificationActions::a_closed_notification_of_an_acknowledged_step_is_forgotten() {
    const uint id = fire();
    notification::acknowledge(ITEM, *m_runner);
    QCOMPARE(notification::item_for_action(id, notification::Action::OPEN).value_or(0), ITEM);
    QVERIFY(m_service->dismiss(id));
    QTRY_VERIFY(!notification::item_for_action(id, notification::Action::OPEN).has_value());

    const uint again = fire();
    QVERIFY(m_service->dismiss(again));
    QVERIFY(m_service->invoke_action(again, QStringLiteral("open"), false)); // after the close
    QTRY_COMPARE(m_spy->size(), 1);
    QCOMPARE(m_spy->first().at(0).value<RowId>(), ITEM);
}

TARNWICK_TEST(TestNotificationActions)
#include "test_notification_actions.moc"
