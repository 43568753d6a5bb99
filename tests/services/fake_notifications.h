#pragma once

// A fake org.freedesktop.Notifications service on the test's private session bus, and a fake
// notify-send command. The service lives on its own bus connection in its own thread: a
// blocking call from the test thread to a service in the same thread would never be answered.
// It can write what it was asked to show to a readable log (set_log_path), and send the
// signals a server sends when the user acts on a notification (invoke_action, dismiss).

#include <QDBusConnection>
#include <QDBusContext>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariantMap>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace tarnwick::test {

struct ReceivedNotification {
    QString app_name;
    uint replaces_id = 0;
    QString summary;
    QString body;
    QStringList actions; // [key, label, ...] as sent
    QVariantMap hints;
    int expire_timeout = 0;
    uint id = 0; // the id the fake answered with
};

// What the fake's D-Bus object shares with the test thread.
struct FakeNotificationsState {
    mutable std::mutex mutex;
    std::condition_variable changed;
    QList<ReceivedNotification> received;
    QString error_name;  // when set, Notify answers with this error
    QString refused_app; // Notify from this application answers with an error
    QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};
    uint next_id = 1;
    bool hold = false;              // Notify waits while this is true
    bool hold_capabilities = false; // so does GetCapabilities, when this is true as well
    bool holding = false;           // a call is waiting
    QList<uint> closed;             // ids passed to CloseNotification, in order
    std::function<void(const ReceivedNotification&)> on_received;
    QString log_path; // when set, what the service is asked to do is appended here
    // Signals the test asked for, sent from the service's thread in this order.
    struct Outgoing {
        uint id = 0;
        QString action_key;     // ActionInvoked with this key, unless empty
        uint closed_reason = 0; // NotificationClosed with this reason, unless 0
    };
    QList<Outgoing> outgoing;
    int signals_sent = 0;
};

// What a notification looks like to the user, as lines of text.
inline QString describe(const ReceivedNotification& n) {
    QString text =
        QStringLiteral("Notify -> id %1 (%2)\n")
            .arg(n.id)
            .arg(n.replaces_id != 0 ? QStringLiteral("replaces %1 in place").arg(n.replaces_id)
                                    : QStringLiteral("new"));
    text += QStringLiteral("  app:     %1\n").arg(n.app_name);
    text += QStringLiteral("  summary: %1\n").arg(n.summary);
    text += QStringLiteral("  body:    %1\n").arg(n.body);
    QStringList buttons;
    QString click;
    for (qsizetype i = 0; i + 1 < n.actions.size(); i += 2) {
        if (n.actions[i] == QLatin1String("default")) {
            click = QStringLiteral("%1 (default)").arg(n.actions[i + 1]);
        } else {
            buttons << QStringLiteral("[ %1 ] (%2)").arg(n.actions[i + 1], n.actions[i]);
        }
    }
    text += QStringLiteral("  buttons: %1\n")
                .arg(buttons.isEmpty() ? QStringLiteral("none") : buttons.join(QLatin1Char(' ')));
    text +=
        QStringLiteral("  click:   %1\n").arg(click.isEmpty() ? QStringLiteral("nothing") : click);
    return text;
}

// Appends to the log, when there is one; the caller holds the state's lock.
inline void append_log(const FakeNotificationsState& state, const QString& text) {
    if (state.log_path.isEmpty()) {
        return;
    }
    QFile file(state.log_path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        file.write(text.toUtf8());
    }
}

class FakeNotificationsObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit FakeNotificationsObject(FakeNotificationsState* state) : m_state(state) {}

public Q_SLOTS:
    uint Notify(const QString& app_name, uint replaces_id, const QString& /*app_icon*/,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expire_timeout) {
        std::unique_lock lock(m_state->mutex);
        m_state->holding = m_state->hold;
        m_state->changed.notify_all();
        m_state->changed.wait(lock, [this] { return !m_state->hold; });
        m_state->holding = false;
        if (!m_state->error_name.isEmpty()) {
            sendErrorReply(m_state->error_name, QStringLiteral("refused by the test"));
            return 0;
        }
        if (!m_state->refused_app.isEmpty() && app_name == m_state->refused_app) {
            sendErrorReply(QStringLiteral("org.example.Notifications.Error.Refused"),
                           QStringLiteral("application refused by the test"));
            return 0;
        }
        ReceivedNotification n;
        n.app_name = app_name;
        n.replaces_id = replaces_id;
        n.summary = summary;
        n.body = body;
        n.actions = actions;
        n.hints = hints;
        n.expire_timeout = expire_timeout;
        n.id = replaces_id != 0 ? replaces_id : m_state->next_id++;
        m_state->received.append(n);
        append_log(*m_state, describe(n));
        if (m_state->on_received) {
            m_state->on_received(n);
        }
        m_state->changed.notify_all();
        return n.id;
    }

    QStringList GetCapabilities() {
        std::unique_lock lock(m_state->mutex);
        if (m_state->hold_capabilities) {
            m_state->holding = m_state->hold;
            m_state->changed.notify_all();
            m_state->changed.wait(lock, [this] { return !m_state->hold; });
            m_state->holding = false;
        }
        return m_state->capabilities;
    }

    QString GetServerInformation(QString& vendor, QString& version, QString& spec_version) {
        vendor = QStringLiteral("Tarnwick tests");
        version = QStringLiteral("1.0");
        spec_version = QStringLiteral("1.2");
        return QStringLiteral("fake-notifications");
    }

    void CloseNotification(uint id) {
        {
            const std::lock_guard lock(m_state->mutex);
            m_state->closed.append(id);
            append_log(*m_state, QStringLiteral("CloseNotification(%1)\n").arg(id));
            m_state->changed.notify_all();
        }
        Q_EMIT NotificationClosed(id, 3);
    }

public:
    // Sends the signals the test has asked for (on the service's thread).
    void send_outgoing() {
        QList<FakeNotificationsState::Outgoing> batch;
        {
            const std::lock_guard lock(m_state->mutex);
            batch.swap(m_state->outgoing);
            for (const FakeNotificationsState::Outgoing& signal : batch) {
                if (!signal.action_key.isEmpty()) {
                    append_log(*m_state,
                               QStringLiteral("user clicks -> ActionInvoked(%1, \"%2\")\n")
                                   .arg(signal.id)
                                   .arg(signal.action_key));
                }
                if (signal.closed_reason != 0) {
                    append_log(*m_state, QStringLiteral("-> NotificationClosed(%1, reason %2)\n")
                                             .arg(signal.id)
                                             .arg(signal.closed_reason));
                }
            }
        }
        for (const FakeNotificationsState::Outgoing& signal : batch) {
            if (!signal.action_key.isEmpty()) {
                Q_EMIT ActionInvoked(signal.id, signal.action_key);
            }
            if (signal.closed_reason != 0) {
                Q_EMIT NotificationClosed(signal.id, signal.closed_reason);
            }
        }
        if (!batch.isEmpty()) {
            const std::lock_guard lock(m_state->mutex);
            m_state->signals_sent += int(batch.size());
            m_state->changed.notify_all();
        }
    }

Q_SIGNALS:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString& action_key);

private:
    FakeNotificationsState* m_state;
};

// Owns the fake service: registered on the bus between start() and stop() (or destruction).
// The service runs on a std::thread with its own event loop, so that every hand-over between
// it and the test is visible to ThreadSanitizer (Qt's own queues are not instrumented).
class FakeNotificationService {
public:
    FakeNotificationService() = default;
    ~FakeNotificationService() { stop(); }
    FakeNotificationService(const FakeNotificationService&) = delete;
    FakeNotificationService& operator=(const FakeNotificationService&) = delete;

    // Registers the service; false when the bus refused the name.
    bool start() {
        if (m_thread.joinable()) {
            return true;
        }
        m_stop = false;
        std::promise<bool> registered;
        std::future<bool> result = registered.get_future();
        m_thread = std::thread([this, &registered] { serve(registered); });
        const bool ok = result.get();
        if (!ok) {
            stop();
        }
        return ok;
    }

    void stop() {
        release();
        if (!m_thread.joinable()) {
            return;
        }
        m_stop = true;
        m_thread.join();
    }

    void fail_with(const QString& error_name) {
        const std::lock_guard lock(m_state.mutex);
        m_state.error_name = error_name;
    }
    void refuse_app(const QString& app_name) {
        const std::lock_guard lock(m_state.mutex);
        m_state.refused_app = app_name;
    }
    void set_capabilities(const QStringList& capabilities) {
        const std::lock_guard lock(m_state.mutex);
        m_state.capabilities = capabilities;
    }
    // Appends a readable account of every Notify and CloseNotification to this file.
    void set_log_path(const QString& path) {
        const std::lock_guard lock(m_state.mutex);
        m_state.log_path = path;
    }
    // The user clicks the action `key` of notification `id`: ActionInvoked, then (as servers
    // do for a notification that is not resident) NotificationClosed with reason 2, unless
    // `then_close` is false. Returns once the signals are on the bus (a bounded wait).
    bool invoke_action(uint id, const QString& key, bool then_close = true) {
        return send_signal({id, key, then_close ? 2u : 0u});
    }
    // The user dismisses notification `id`: NotificationClosed with reason 2.
    bool dismiss(uint id) { return send_signal({id, QString(), 2u}); }
    void on_received(std::function<void(const ReceivedNotification&)> callback) {
        const std::lock_guard lock(m_state.mutex);
        m_state.on_received = std::move(callback);
    }
    // While held, Notify calls (and with `capabilities` GetCapabilities calls as well, so a
    // sender is stalled before it hands anything over) wait inside the service until release().
    // A held call stalls the whole service: later calls queue behind it.
    void hold(bool capabilities = false) {
        const std::lock_guard lock(m_state.mutex);
        m_state.hold = true;
        m_state.hold_capabilities = capabilities;
    }
    bool holding() const {
        const std::lock_guard lock(m_state.mutex);
        return m_state.holding;
    }
    QList<uint> closed() const {
        const std::lock_guard lock(m_state.mutex);
        return m_state.closed;
    }
    void release() {
        const std::lock_guard lock(m_state.mutex);
        m_state.hold = false;
        m_state.hold_capabilities = false;
        m_state.changed.notify_all();
    }
    // Waits (a bounded time) until a Notify call is held in the service.
    bool wait_until_holding(int timeout_ms = 5000) {
        std::unique_lock lock(m_state.mutex);
        return m_state.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                        [this] { return m_state.holding; });
    }
    // Waits (a bounded time) until at least `count` notifications have arrived.
    bool wait_for_count(int count, int timeout_ms = 5000) {
        std::unique_lock lock(m_state.mutex);
        return m_state.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                        [&] { return m_state.received.size() >= count; });
    }

    QList<ReceivedNotification> received() const {
        const std::lock_guard lock(m_state.mutex);
        return m_state.received;
    }
    int count() const {
        const std::lock_guard lock(m_state.mutex);
        return static_cast<int>(m_state.received.size());
    }
    void clear() {
        const std::lock_guard lock(m_state.mutex);
        m_state.received.clear();
    }

private:
    static QString connection_name() { return QStringLiteral("tarnwick-fake-notifications"); }

    bool send_signal(const FakeNotificationsState::Outgoing& signal) {
        std::unique_lock lock(m_state.mutex);
        const int target = m_state.signals_sent + int(m_state.outgoing.size()) + 1;
        m_state.outgoing.append(signal);
        return m_state.changed.wait_for(lock, std::chrono::seconds(5),
                                        [&] { return m_state.signals_sent >= target; });
    }

    void serve(std::promise<bool>& registered) {
        {
            QDBusConnection bus =
                QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection_name());
            FakeNotificationsObject object(&m_state);
            const bool ok =
                bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &object,
                                   QDBusConnection::ExportAllSlots |
                                       QDBusConnection::ExportAllSignals) &&
                bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
            registered.set_value(ok); // start() returns: `registered` is gone after this
            if (ok) {
                QEventLoop loop;
                QTimer poll;
                poll.setInterval(10);
                QObject::connect(&poll, &QTimer::timeout, &loop, [this, &loop, &object] {
                    object.send_outgoing();
                    if (m_stop) {
                        loop.quit();
                    }
                });
                poll.start();
                loop.exec();
            }
            bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        }
        QDBusConnection::disconnectFromBus(connection_name());
    }

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    FakeNotificationsState m_state;
};

// A notify-send stand-in first on PATH for its lifetime: it records its arguments, one per
// line, and exits with the given status. Without a command (present = false) PATH holds only
// an empty directory, so notify-send cannot be started at all.
class FakeNotifySend {
public:
    explicit FakeNotifySend(bool present = true, int exit_status = 1)
        : m_old_path(qgetenv("PATH")) {
        if (present) {
            QFile script(m_dir.filePath(QStringLiteral("notify-send")));
            script.open(QIODevice::WriteOnly);
            QByteArray text = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '";
            text += QFile::encodeName(args_path());
            text += "'\nexit ";
            text += QByteArray::number(exit_status);
            text += '\n';
            script.write(text);
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(m_dir.path()));
    }
    ~FakeNotifySend() { qputenv("PATH", m_old_path); }
    FakeNotifySend(const FakeNotifySend&) = delete;
    FakeNotifySend& operator=(const FakeNotifySend&) = delete;

    bool ran() const { return QFile::exists(args_path()); }
    void forget_runs() { QFile::remove(args_path()); }
    // The arguments of the last run.
    QStringList arguments() const {
        QFile file(args_path());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty()) {
            lines.removeLast();
        }
        return lines;
    }

private:
    QString args_path() const { return m_dir.filePath(QStringLiteral("arguments")); }

    QTemporaryDir m_dir;
    QByteArray m_old_path;
};

} // namespace tarnwick::test
