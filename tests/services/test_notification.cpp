// Notification delivery over the session bus (a private one: the test runs under
// dbus-run-session) against a fake notification service, and the notify-send fallback.

#include "fake_notifications.h"
#include "services/locale_service.h"
#include "services/notification.h"
#include "support/test_registry.h"

#include <QStandardPaths>
#include <memory>

using namespace tarnwick;
using tarnwick::test::FakeNotificationService;
using tarnwick::test::FakeNotifySend;

namespace {

// Sentinel modes for set_up_service; any other string in a row's service column is used as the
// error name the fake replies with.
const QString NO_SERVICE = QStringLiteral("none");
const QString ANSWERS = QStringLiteral("answers");

} // namespace

// Each test function runs once per row of its _data function, with a fresh fake notification
// service from init. The tests check what reaches the service or the fake notify-send command.
class TestNotification : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Fails at once when there is no session bus to use, then builds a new fake that is not yet
    // registered on the bus.
    void init();
    // Dropping the fake between rows means the next row starts from an empty received list and an
    // unregistered service.
    void cleanup();

    void notification_carries_texts_and_hints_data();
    void notification_carries_texts_and_hints();
    void delivery_outcomes_data();
    void delivery_outcomes();
    void fallback_through_the_installed_notify_send();

private:
    // Registers the service as the row says: absent, answering, or replying with an error.
    void set_up_service(const QString& mode);

    // Created in init but started only where a row needs a service; a fake that is never started
    // stands for an absent service.
    std::unique_ptr<FakeNotificationService> m_service;
};

void TestNotification::init() {
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    m_service = std::make_unique<FakeNotificationService>();
}

void TestNotification::cleanup() {
    m_service.reset();
}

// NO_SERVICE leaves the fake off the bus; ANSWERS starts it normally; any other mode starts it and
// makes it reply with that error, e.g. the spawn_failed name.
void TestNotification::set_up_service(const QString& mode) {
    if (mode == NO_SERVICE) {
        return;
    }
    QVERIFY(m_service->start());
    if (mode != ANSWERS) {
        m_service->fail_with(mode);
    }
}

void TestNotification::notification_carries_texts_and_hints_data() {
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected_body");

    // Only the markup list offers body-markup, so only that row expects &, < and > escaped in the
    // body, while the summary stays literal.
    const QStringList plain{QStringLiteral("body"), QStringLiteral("actions")};
    const QStringList markup{QStringLiteral("body"), QStringLiteral("body-markup")};
    QTest::newRow("plain server") << plain << QStringLiteral("Graphs")
                                  << QStringLiteral("Read: BFS & DFS <intro>")
                                  << QStringLiteral("Read: BFS & DFS <intro>");
    QTest::newRow("markup server sees the text literally")
        << markup << QStringLiteral("Graphs <1>") << QStringLiteral("Read: BFS & DFS <intro>")
        << QStringLiteral("Read: BFS &amp; DFS &lt;intro&gt;");
    QTest::newRow("non-ASCII") << plain << QStringLiteral("Ελληνικά") << QStringLiteral("日本語 ✓")
                               << QStringLiteral("日本語 ✓");
}

void TestNotification::notification_carries_texts_and_hints() {
    QFETCH(QStringList, capabilities);
    QFETCH(QString, title);
    QFETCH(QString, message);
    QFETCH(QString, expected_body);
    // Created so that any fallback run would be recorded; the service answers here, so the last
    // check expects none.
    FakeNotifySend notify_send;
    QVERIFY(m_service->start());
    m_service->set_capabilities(capabilities);

    QVERIFY(notification::send_notification(title, message));

    const auto received = m_service->received();
    QCOMPARE(received.size(), 1);
    const auto& n = received.first();
    QCOMPARE(n.app_name, QStringLiteral("Tarnwick"));
    QCOMPARE(n.summary, title); // the summary is never markup
    QCOMPARE(n.body, expected_body);
    // A replaces_id of 0 asks for a new notification, and an expire_timeout of -1 leaves the
    // timeout to the server.
    QCOMPARE(n.replaces_id, 0u);
    QCOMPARE(n.expire_timeout, -1);
    QCOMPARE(n.hints.value(QStringLiteral("desktop-entry")).toString(),
             QStringLiteral("app.tarnwick.Tarnwick"));
    // The urgency hint must travel as a byte ('y'); servers ignore an int.
    QCOMPARE(n.hints.value(QStringLiteral("urgency")).metaType(), QMetaType::fromType<uchar>());
    QVERIFY(!notify_send.ran());
}

// Sending and the start-up probe for each state of the notification service, with and without
// a notify-send command (the fake exits with status 1: started is what counts).
void TestNotification::delivery_outcomes_data() {
    QTest::addColumn<QString>("service");
    QTest::addColumn<bool>("notify_send_present");
    QTest::addColumn<bool>("expected_sent");
    QTest::addColumn<bool>("send_uses_fallback");
    QTest::addColumn<NotificationAvailability>("expected_probe");
    QTest::addColumn<bool>("probe_uses_fallback");

    using A = NotificationAvailability;
    // The bus's error when it cannot start a service; the probe counts it like an absent service,
    // while sending still tries notify-send.
    const QString spawn_failed = QStringLiteral("org.freedesktop.DBus.Error.Spawn.ChildExited");
    const QString refused = QStringLiteral("org.example.Notifications.Error.Refused");

    // Traced through one row: "service error, no notify-send" makes send return false without a
    // fallback run, and the probe report SEND_FAILED, again without running notify-send.
    QTest::newRow("service answers") << ANSWERS << true << true << false << A::OK << false;
    QTest::newRow("no service, notify-send")
        << NO_SERVICE << true << true << true << A::MISSING_DEPENDENCY << false;
    QTest::newRow("no service, no notify-send")
        << NO_SERVICE << false << false << false << A::MISSING_DEPENDENCY << false;
    QTest::newRow("service cannot be started")
        << spawn_failed << true << true << true << A::MISSING_DEPENDENCY << false;
    QTest::newRow("service error, notify-send exits 1")
        << refused << true << true << true << A::OK << true;
    QTest::newRow("service error, no notify-send")
        << refused << false << false << false << A::SEND_FAILED << false;
}

void TestNotification::delivery_outcomes() {
    QFETCH(QString, service);
    QFETCH(bool, notify_send_present);
    QFETCH(bool, expected_sent);
    QFETCH(bool, send_uses_fallback);
    QFETCH(NotificationAvailability, expected_probe);
    QFETCH(bool, probe_uses_fallback);
    // The service must be set up before either FakeNotifySend exists, so both calls see the same
    // service state.
    set_up_service(service);

    {
        // Each call gets its own scoped fake, so ran() and arguments() in the second block cannot
        // include the send's run.
        FakeNotifySend notify_send(notify_send_present);
        // A message that looks like a notify-send option checks that the fallback passes it as
        // plain text.
        QCOMPARE(notification::send_notification(QStringLiteral("Graphs"),
                                                 QStringLiteral("-u critical")),
                 expected_sent);
        QCOMPARE(notify_send.ran(), send_uses_fallback);
        if (send_uses_fallback) {
            // Title and message as two plain arguments, after an end of options, so that a
            // step title starting with "-" is never read as an option.
            QCOMPARE(notify_send.arguments(),
                     (QStringList{QStringLiteral("--"), QStringLiteral("Graphs"),
                                  QStringLiteral("-u critical")}));
        }
    }
    {
        FakeNotifySend notify_send(notify_send_present);
        QCOMPARE(notification::check_availability(), expected_probe);
        QCOMPARE(notify_send.ran(), probe_uses_fallback);
        if (probe_uses_fallback) {
            QCOMPARE(notify_send.arguments(),
                     (QStringList{QStringLiteral("--"), tarnwick::tr(APP_NAME),
                                  tarnwick::tr(NOTIF_TEST_BODY)}));
        }
    }
    // Only an answering service receives both the send and the probe, so index 1 is the probe's
    // notification.
    if (service == ANSWERS) {
        const auto received = m_service->received();
        QCOMPARE(received.size(), 2);
        // The probe's notification is translated throughout, its app name included.
        QCOMPARE(received[1].app_name, tarnwick::tr(APP_NAME));
        QCOMPARE(received[1].summary, tarnwick::tr(APP_NAME));
        QCOMPARE(received[1].body, tarnwick::tr(NOTIF_TEST_BODY));
    }
}

// The real command, talking to the fake service: title and message arrive as such even when
// they look like options.
void TestNotification::fallback_through_the_installed_notify_send() {
    // Uses the real command from PATH, so the test is skipped where it is absent instead of
    // failing.
    if (QStandardPaths::findExecutable(QStringLiteral("notify-send")).isEmpty()) {
        QSKIP("notify-send is not installed (package libnotify-bin)");
    }
    QVERIFY(m_service->start());
    // The service rejects notifications whose app name is Tarnwick, which forces the fallback, but
    // it accepts notify-send's own.
    m_service->refuse_app(QStringLiteral("Tarnwick"));

    // Both texts look like options: the title looks like an urgency flag and the body like a help
    // request. They must arrive unchanged as summary and body.
    QVERIFY(
        notification::send_notification(QStringLiteral("-u critical"), QStringLiteral("--help")));

    const auto received = m_service->received();
    QCOMPARE(received.size(), 1);
    // The single notification comes from the command, not the application, which shows that the
    // direct attempt was refused and only the fallback got through.
    QCOMPARE(received[0].app_name, QStringLiteral("notify-send"));
    QCOMPARE(received[0].summary, QStringLiteral("-u critical"));
    QCOMPARE(received[0].body, QStringLiteral("--help"));
}

TARNWICK_TEST(TestNotification)
#include "test_notification.moc"
