#include "services/notification.h"

#include "db/repository.h"
#include "services/locale_service.h"
#include "strings/strings.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QSysInfo>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#define TARNWICK_FREEDESKTOP_NOTIFICATIONS 1
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <QVariantMap>
#endif

#if defined(Q_OS_WIN)
#include <QProcessEnvironment>
#endif

Q_LOGGING_CATEGORY(lcNotification, "tarnwick.notification")

namespace tarnwick {

QString to_string(NotificationAvailability availability) {
    switch (availability) {
    case NotificationAvailability::OK:
        return QStringLiteral("ok");
    case NotificationAvailability::MISSING_DEPENDENCY:
        return QStringLiteral("missing_dependency");
    case NotificationAvailability::SEND_FAILED:
        return QStringLiteral("send_failed");
    }
    return QStringLiteral("send_failed");
}

namespace notification {
namespace {

// The application name every notification carries, also when the interface is translated
// (the probe alone uses the translated name).
const QString APP_NAME_TEXT = QStringLiteral("Tarnwick");

// Sends happen on the job runner's threads, outside the pending lock; still, a wedged
// notification daemon should not hold a repeat for the D-Bus default of about 25 s.
constexpr int DBUS_CALL_TIMEOUT_MS = 3000;
// A fallback command that hangs is stopped after this long; it had been started, so the
// notification still counts as handed over.
constexpr int COMMAND_WAIT_MS = 5000;

// Asked right before a notification is handed over: false when it is no longer wanted (its
// item was acknowledged meanwhile), and then nothing is sent.
using StillWanted = std::function<bool()>;

bool wanted(const StillWanted& still_wanted) {
    return !still_wanted || still_wanted();
}

// Called on the application's thread with the id the server gave a notification whose Notify
// was not answered in time (0 when the late answer was an error): it is on screen now.
using LateAnswer = std::function<void(quint32 id)>;
// Hands a late answer, whenever it comes, to a LateAnswer; false when nobody can hear it (no
// application object runs an event loop).
using FollowAnswer = std::function<bool(const LateAnswer&)>;

struct Delivery {
    // Stalled: the server did not answer before anything was handed over. Late: Notify was
    // handed over but not answered in time; the server shows it when it recovers, and the
    // LateAnswer learns its id then. Neither tries the fallback: it would go to the same
    // stalled server and put a second, unclosable notification on screen.
    enum class Outcome { Sent, NoBackEnd, Failed, Cancelled, Stalled, Late };
    Outcome outcome = Outcome::Failed;
    quint32 id = 0; // the server's id of the shown notification, 0 when unknown
    QString error;
    FollowAnswer follow_answer; // when Late
};

QString platform_name() {
#if defined(Q_OS_LINUX)
    return QStringLiteral("Linux");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("macOS");
#elif defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#else
    return QSysInfo::kernelType();
#endif
}

struct CommandResult {
    bool started = false;
    int exit_code = -1;
    QString error;
};

// Runs a program directly (never through a shell) and waits for it, within limits.
CommandResult run_command(const QString& program, const QStringList& arguments,
                          const QProcessEnvironment* environment = nullptr) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (environment != nullptr) {
        process.setProcessEnvironment(*environment);
    }
    process.start();
    CommandResult result;
    if (!process.waitForStarted(COMMAND_WAIT_MS)) {
        result.error = process.errorString();
        return result;
    }
    result.started = true;
    if (!process.waitForFinished(COMMAND_WAIT_MS)) {
        process.kill();
        process.waitForFinished(1000);
        result.error = QStringLiteral("timed out");
        return result;
    }
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

#if defined(TARNWICK_FREEDESKTOP_NOTIFICATIONS)

const QString FDO_SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString FDO_PATH = QStringLiteral("/org/freedesktop/Notifications");
const QString FDO_INTERFACE = QStringLiteral("org.freedesktop.Notifications");

// Waits for a call's answer in bounded steps; the answer itself arrives on the bus's thread.
bool answered_within(const QDBusPendingCall& pending, int timeout_ms) {
    const QDeadlineTimer deadline(timeout_ms);
    while (!pending.isFinished()) {
        if (deadline.hasExpired()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Hands the answer of a Notify that was not answered in time to `on_late` whenever it comes, on
// the application's thread (the sender's thread may have no event loop).
bool follow_late_answer(const QDBusPendingCall& pending, const LateAnswer& on_late) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!on_late || app == nullptr) {
        return false;
    }
    QMetaObject::invokeMethod(
        app,
        [pending, on_late] {
            auto* watcher = new QDBusPendingCallWatcher(pending, QCoreApplication::instance());
            QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                             [on_late](QDBusPendingCallWatcher* finished) {
                                 const QDBusMessage reply = finished->reply();
                                 on_late(reply.type() == QDBusMessage::ReplyMessage
                                             ? reply.arguments().value(0).toUInt()
                                             : 0u);
                                 finished->deleteLater();
                             });
        },
        Qt::QueuedConnection);
    return true;
}

bool timed_out(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
           name == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
           name == QLatin1String("org.freedesktop.DBus.Error.TimedOut");
}

Delivery failed_call(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    Delivery delivery;
    // No daemon owns the name and none can be started: there is no back end at all.
    const bool no_back_end = name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
                             name.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."));
    delivery.outcome = no_back_end ? Delivery::Outcome::NoBackEnd : Delivery::Outcome::Failed;
    delivery.error = name + QStringLiteral(": ") + reply.errorMessage();
    return delivery;
}

Delivery deliver_to_facility(const QString& app_name, const QString& title, const QString& message,
                             quint32 replaces_id, const StillWanted& still_wanted,
                             const QStringList& actions) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        Delivery delivery;
        delivery.outcome = Delivery::Outcome::NoBackEnd;
        delivery.error = QStringLiteral("no D-Bus session bus: ") + bus.lastError().message();
        return delivery;
    }

    // Servers with body markup would read "<" and "&" in a step's title as markup.
    const QDBusMessage capabilities =
        bus.call(QDBusMessage::createMethodCall(FDO_SERVICE, FDO_PATH, FDO_INTERFACE,
                                                QStringLiteral("GetCapabilities")),
                 QDBus::Block, DBUS_CALL_TIMEOUT_MS);
    if (capabilities.type() != QDBusMessage::ReplyMessage) {
        Delivery delivery = failed_call(capabilities);
        if (timed_out(capabilities)) {
            delivery.outcome = Delivery::Outcome::Stalled;
        }
        return delivery;
    }
    const QStringList offered = capabilities.arguments().value(0).toStringList();
    const bool body_markup = offered.contains(QStringLiteral("body-markup"));
    // A server without actions would show the keys and labels nowhere, or as plain text.
    const QStringList sent_actions =
        offered.contains(QStringLiteral("actions")) ? actions : QStringList();
    if (!wanted(still_wanted)) {
        Delivery delivery;
        delivery.outcome = Delivery::Outcome::Cancelled;
        return delivery;
    }

    QDBusMessage call = QDBusMessage::createMethodCall(FDO_SERVICE, FDO_PATH, FDO_INTERFACE,
                                                       QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("app.tarnwick.Tarnwick"));
    call << app_name << uint{replaces_id} << QString() << title
         << (body_markup ? message.toHtmlEscaped() : message) << sent_actions << hints << int{-1};
    // No time-out on the call itself: a server that stalls shows the notification when it
    // recovers, and then its id is still wanted, to replace or close what it shows.
    const QDBusPendingCall pending = bus.asyncCall(call, std::numeric_limits<int>::max());
    if (!answered_within(pending, DBUS_CALL_TIMEOUT_MS)) {
        Delivery delivery;
        delivery.outcome = Delivery::Outcome::Late;
        delivery.error = QStringLiteral("no answer yet");
        delivery.follow_answer = [pending](const LateAnswer& on_late) {
            return follow_late_answer(pending, on_late);
        };
        return delivery;
    }
    const QDBusMessage reply = pending.reply();
    if (reply.type() != QDBusMessage::ReplyMessage) {
        return failed_call(reply);
    }
    Delivery delivery;
    delivery.outcome = Delivery::Outcome::Sent;
    delivery.id = reply.arguments().value(0).toUInt();
    return delivery;
}

// The server's CloseNotification call for one notification.
QDBusMessage close_call(quint32 id) {
    QDBusMessage call = QDBusMessage::createMethodCall(FDO_SERVICE, FDO_PATH, FDO_INTERFACE,
                                                       QStringLiteral("CloseNotification"));
    call << uint{id};
    return call;
}

// Takes a shown notification off the screen; failures only matter to the log.
void close_on_screen(quint32 id) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    const QDBusMessage reply = bus.call(close_call(id), QDBus::Block, DBUS_CALL_TIMEOUT_MS);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCWarning(lcNotification, "could not close notification %u: %s", id,
                  qUtf8Printable(reply.errorMessage()));
    }
}

#elif defined(Q_OS_MACOS)

// No actions: the script shows a plain notification.
Delivery deliver_to_facility(const QString&, const QString& title, const QString& message, quint32,
                             const StillWanted& still_wanted, const QStringList&) {
    if (!wanted(still_wanted)) {
        Delivery delivery;
        delivery.outcome = Delivery::Outcome::Cancelled;
        return delivery;
    }
    // The texts travel as script arguments, never as script source.
    const CommandResult result = run_command(
        QStringLiteral("/usr/bin/osascript"),
        {QStringLiteral("-e"), QStringLiteral("on run argv"), QStringLiteral("-e"),
         QStringLiteral("display notification (item 2 of argv) with title (item 1 of argv)"),
         QStringLiteral("-e"), QStringLiteral("end run"), title, message});
    Delivery delivery;
    if (!result.started) {
        delivery.outcome = Delivery::Outcome::NoBackEnd;
        delivery.error = result.error;
    } else if (result.exit_code != 0) {
        delivery.error = result.error.isEmpty()
                             ? QStringLiteral("osascript exited with %1").arg(result.exit_code)
                             : result.error;
    } else {
        delivery.outcome = Delivery::Outcome::Sent;
    }
    return delivery;
}

#elif defined(Q_OS_WIN)

// No actions: the toast has no buttons.
Delivery deliver_to_facility(const QString& app_name, const QString& title, const QString& message,
                             quint32, const StillWanted& still_wanted, const QStringList&) {
    if (!wanted(still_wanted)) {
        Delivery delivery;
        delivery.outcome = Delivery::Outcome::Cancelled;
        return delivery;
    }
    // The texts travel in the environment, never as script source.
    static const QString script = QStringLiteral(
        "[Windows.UI.Notifications.ToastNotificationManager, Windows.UI.Notifications, "
        "ContentType = WindowsRuntime] > $null; "
        "$t = [Windows.UI.Notifications.ToastNotificationManager]::GetTemplateContent("
        "[Windows.UI.Notifications.ToastTemplateType]::ToastText02); "
        "$n = $t.GetElementsByTagName('text'); "
        "$n.Item(0).AppendChild($t.CreateTextNode($env:TARNWICK_NOTIFY_TITLE)) > $null; "
        "$n.Item(1).AppendChild($t.CreateTextNode($env:TARNWICK_NOTIFY_BODY)) > $null; "
        "[Windows.UI.Notifications.ToastNotificationManager]::CreateToastNotifier("
        "$env:TARNWICK_NOTIFY_APP).Show([Windows.UI.Notifications.ToastNotification]::new($t))");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARNWICK_NOTIFY_APP"), app_name);
    environment.insert(QStringLiteral("TARNWICK_NOTIFY_TITLE"), title);
    environment.insert(QStringLiteral("TARNWICK_NOTIFY_BODY"), message);
    const CommandResult result =
        run_command(QStringLiteral("powershell.exe"),
                    {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
                     QStringLiteral("-Command"), script},
                    &environment);
    Delivery delivery;
    if (!result.started) {
        delivery.outcome = Delivery::Outcome::NoBackEnd;
        delivery.error = result.error;
    } else if (result.exit_code != 0) {
        delivery.error = QStringLiteral("toast script exited with %1").arg(result.exit_code);
    } else {
        delivery.outcome = Delivery::Outcome::Sent;
    }
    return delivery;
}

#else

Delivery deliver_to_facility(const QString&, const QString&, const QString&, quint32,
                             const StillWanted&, const QStringList&) {
    Delivery delivery;
    delivery.outcome = Delivery::Outcome::NoBackEnd;
    delivery.error = QStringLiteral("no notification back end for this platform");
    return delivery;
}

#endif

#if defined(TARNWICK_FREEDESKTOP_NOTIFICATIONS)
// Asks the server to take a notification off the screen and does not wait for its answer.
void close_on_screen_async(quint32 id) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    if (!bus.send(close_call(id))) {
        qCWarning(lcNotification, "could not ask to close notification %u", id);
    }
}
#else
// Elsewhere a notification cannot be taken back once handed over.
void close_on_screen(quint32) {}
void close_on_screen_async(quint32) {}
#endif

#if defined(Q_OS_LINUX)
// The notify-send fallback: true when the command could be started, whatever its exit status.
bool run_notify_send(const QString& title, const QString& message) {
    const CommandResult result =
        run_command(QStringLiteral("notify-send"), {QStringLiteral("--"), title, message});
    if (!result.started) {
        qCWarning(lcNotification, "notify-send fallback failed: %s", qUtf8Printable(result.error));
        return false;
    }
    return true;
}
#endif

struct SendOutcome {
    bool handed_over = false;
    quint32 id = 0;        // what the next repeat replaces
    bool shown_id = false; // `id` names a notification this send put on screen
    bool late = false;     // handed over, not answered yet: see follow_answer
    FollowAnswer follow_answer;
};

// `actions` go only to a notification service that offers them; the fallback shows none.
SendOutcome send(const QString& title, const QString& message, quint32 replaces_id,
                 const StillWanted& still_wanted = {}, const QStringList& actions = {}) {
    const Delivery delivery =
        deliver_to_facility(APP_NAME_TEXT, title, message, replaces_id, still_wanted, actions);
    if (delivery.outcome == Delivery::Outcome::Sent) {
        return {true, delivery.id, delivery.id != 0, false, {}};
    }
    if (delivery.outcome == Delivery::Outcome::Late) {
        qCWarning(lcNotification, "the notification server is slow to answer on %s",
                  qUtf8Printable(platform_name()));
        return {true, replaces_id, false, true, delivery.follow_answer};
    }
    if (delivery.outcome == Delivery::Outcome::Cancelled) {
        return {false, replaces_id, false, false, {}};
    }
    qCWarning(lcNotification, "desktop notification failed on %s: %s",
              qUtf8Printable(platform_name()), qUtf8Printable(delivery.error));
    if (delivery.outcome == Delivery::Outcome::Stalled) {
        return {false, replaces_id, false, false, {}};
    }
#if defined(Q_OS_LINUX)
    if (!wanted(still_wanted)) {
        return {false, replaces_id, false, false, {}};
    }
    return {run_notify_send(title, message), replaces_id, false, false, {}};
#else
    return {false, replaces_id, false, false, {}};
#endif
}

struct PendingItem {
    RowId item_id = 0;
    QString job_id;
    quint32 notification_id = 0; // what the item's next repeat replaces on screen
    std::uint64_t token = 0;     // this spell of being pending: a new firing gets a new one
    // A Notify of this spell is still waiting for the server's answer: repeats send nothing
    // until it comes, so that a server that recovers shows one notification, not a backlog.
    bool awaiting_answer = false;
};

// A notification on screen that this process showed for a step.
struct ShownNotification {
    RowId item_id = 0;
    std::uint64_t generation = 0; // the value of State::generation when it was shown
};

// At most this many shown notifications are remembered: one per pending step, plus those of
// acknowledged steps that are still on screen (the oldest of these are forgotten first).
constexpr std::size_t MAX_SHOWN = 256;

// The pending map (kept in the order items became pending), the miss counts, the shown
// notifications and the sends under way. The lock is only ever held for bookkeeping, never
// across a send: the GUI thread's calls must not wait for a notification daemon.
struct State {
    std::mutex mutex;
    std::condition_variable idle; // signalled when a send ends
    std::vector<PendingItem> pending;
    std::map<RowId, int> misses;
    std::uint64_t next_token = 1;
    int sends_under_way = 0;
    // Notification id -> step, for the actions the server reports. clear_all() starts a new
    // generation: what was shown before belongs to a session that has ended.
    std::map<quint32, ShownNotification> shown;
    std::uint64_t generation = 1;

    PendingItem* find(RowId item_id) {
        const auto it =
            std::find_if(pending.begin(), pending.end(),
                         [item_id](const PendingItem& p) { return p.item_id == item_id; });
        return it == pending.end() ? nullptr : &*it;
    }

    // The item, when it is still pending in the spell `token` names.
    PendingItem* find(RowId item_id, std::uint64_t token) {
        PendingItem* item = find(item_id);
        return item != nullptr && item->token == token ? item : nullptr;
    }

    // True when `id` is what a pending item's next repeat replaces.
    bool is_current(quint32 id) const {
        return std::any_of(pending.begin(), pending.end(),
                           [id](const PendingItem& p) { return p.notification_id == id; });
    }

    // Remembers that `id` shows the item now, in place of `replaced`.
    void remember_shown(quint32 id, quint32 replaced, RowId item_id) {
        if (replaced != 0 && replaced != id) {
            shown.erase(replaced); // the server showed a new one instead
        }
        shown[id] = {item_id, generation};
        for (auto it = shown.begin(); shown.size() > MAX_SHOWN && it != shown.end();) {
            it = is_current(it->first) ? std::next(it) : shown.erase(it);
        }
    }
};

State& state() {
    static State instance;
    return instance;
}

// Takes the item out of the pending map and drops its count; removes its job when it was
// pending. Called with the lock held, so that a new fire_until_ack for the same item cannot
// register a job that this removal would then take away.
void acknowledge_locked(State& s, RowId item_id, JobRunner& runner) {
    const auto it = std::find_if(s.pending.begin(), s.pending.end(),
                                 [item_id](const PendingItem& p) { return p.item_id == item_id; });
    s.misses.erase(item_id);
    if (it == s.pending.end()) {
        return;
    }
    const QString job_id = it->job_id;
    s.pending.erase(it);
    try {
        runner.remove_job(job_id);
    } catch (const std::exception&) {
        // Already gone (or never kept by a stopped runner): nothing left to stop.
    }
}

// The answer to a Notify of the item's spell `token` (in place of `replaced`) that came after
// its sender had stopped waiting. While the spell goes on, the notification becomes the one its
// repeats replace; once the step is acknowledged, it is closed at once: it would remind of a
// step already done, and nothing else knows its id.
void take_late_answer(State& s, RowId item_id, std::uint64_t token, quint32 replaced, quint32 id) {
    {
        const std::lock_guard lock(s.mutex);
        PendingItem* item = s.find(item_id, token);
        if (item != nullptr) {
            item->awaiting_answer = false;
        }
        if (id == 0) {
            return; // refused in the end: nothing is shown
        }
        if (item != nullptr && (item->notification_id == replaced || item->notification_id == id)) {
            item->notification_id = id;
            s.remember_shown(id, replaced, item_id);
            return;
        }
        s.shown.erase(id);
    }
    close_on_screen_async(id);
}

// Sends one notification of a pending item outside the lock (which the caller holds through
// `lock` and gets back), unless the item is acknowledged before it is handed over. When the
// acknowledgement comes while the daemon is already showing it, the notification is closed
// again: once acknowledge() has returned, nothing of the item stays on its way to the screen.
void send_for_item(State& s, std::unique_lock<std::mutex>& lock, RowId item_id, std::uint64_t token,
                   const QString& title, const QString& message, quint32 replaces_id) {
    const QStringList actions = reminder_actions();
    ++s.sends_under_way;
    lock.unlock();
    const StillWanted still_wanted = [&s, item_id, token] {
        const std::lock_guard check(s.mutex);
        return s.find(item_id, token) != nullptr;
    };
    SendOutcome sent;
    try {
        sent = send(title, message, replaces_id, still_wanted, actions);
    } catch (const std::exception& e) {
        qCWarning(lcNotification, "desktop notification failed on %s: %s",
                  qUtf8Printable(platform_name()), e.what());
        sent.id = replaces_id;
    } catch (...) {
        qCWarning(lcNotification, "desktop notification failed on %s",
                  qUtf8Printable(platform_name()));
        sent.id = replaces_id;
    }
    lock.lock();
    bool close = false;
    if (PendingItem* item = s.find(item_id, token)) {
        item->notification_id = sent.id;
        item->awaiting_answer = sent.late;
        if (sent.shown_id) {
            s.remember_shown(sent.id, replaces_id, item_id);
        }
    } else {
        close = sent.shown_id;
    }
    if (close) {
        lock.unlock();
        close_on_screen(sent.id);
        lock.lock();
    }
    if (sent.late) {
        // Only now, with the bookkeeping above done, may the answer be taken.
        lock.unlock();
        const bool followed =
            sent.follow_answer && sent.follow_answer([&s, item_id, token, replaces_id](quint32 id) {
                take_late_answer(s, item_id, token, replaces_id, id);
            });
        lock.lock();
        if (PendingItem* item = s.find(item_id, token); item != nullptr && !followed) {
            item->awaiting_answer = false; // nobody will hear the answer: repeats go on
        }
    }
    --s.sends_under_way;
    s.idle.notify_all();
}

} // namespace

int tier_for(int miss_count) {
    if (miss_count > FIRES_BEFORE_TIER_3) {
        return 3;
    }
    if (miss_count > FIRES_BEFORE_TIER_2) {
        return 2;
    }
    return 1;
}

int interval_for(int tier, int base_minutes) {
    int divisor = 1;
    if (tier == 2) {
        divisor = TIER_2_INTERVAL_DIVISOR;
    } else if (tier >= 3) {
        divisor = TIER_3_INTERVAL_DIVISOR;
    }
    return std::max(base_minutes / divisor, MIN_REPEAT_MINUTES);
}

std::optional<Action> action_for_key(const QString& key) {
    if (key == QLatin1String(ACTION_KEY_MARK_DONE)) {
        return Action::MARK_DONE;
    }
    if (key == QLatin1String(ACTION_KEY_OPEN) || key == QLatin1String(ACTION_KEY_DEFAULT)) {
        return Action::OPEN;
    }
    return std::nullopt;
}

QStringList reminder_actions() {
    const QString open = tr(NOTIF_ACTION_OPEN);
    return {QLatin1String(ACTION_KEY_DEFAULT),   open,
            QLatin1String(ACTION_KEY_MARK_DONE), tr(NOTIF_ACTION_MARK_DONE),
            QLatin1String(ACTION_KEY_OPEN),      open};
}

QString repeat_job_id(RowId item_id) {
    return QStringLiteral("notif_") + QString::number(item_id);
}

bool send_notification(const QString& title, const QString& message) {
    try {
        return send(title, message, 0).handed_over;
    } catch (const std::exception& e) {
        qCWarning(lcNotification, "desktop notification failed on %s: %s",
                  qUtf8Printable(platform_name()), e.what());
        return false;
    }
}

NotificationAvailability check_availability() {
    try {
#if defined(TARNWICK_FREEDESKTOP_NOTIFICATIONS)
        if (!QDBusConnection::sessionBus().isConnected()) {
            return NotificationAvailability::MISSING_DEPENDENCY;
        }
#endif
        const QString app_name = tr(APP_NAME);
        const QString body = tr(NOTIF_TEST_BODY);
        const Delivery delivery = deliver_to_facility(app_name, app_name, body, 0, {}, {});
        if (delivery.outcome == Delivery::Outcome::Sent ||
            delivery.outcome == Delivery::Outcome::Late) {
            return NotificationAvailability::OK;
        }
        if (delivery.outcome == Delivery::Outcome::NoBackEnd) {
            return NotificationAvailability::MISSING_DEPENDENCY;
        }
        qCWarning(lcNotification, "notification availability probe failed on %s: %s",
                  qUtf8Printable(platform_name()), qUtf8Printable(delivery.error));
        if (delivery.outcome == Delivery::Outcome::Stalled) {
            return NotificationAvailability::SEND_FAILED; // the fallback would stall as well
        }
#if defined(Q_OS_LINUX)
        if (run_notify_send(app_name, body)) {
            return NotificationAvailability::OK;
        }
#endif
    } catch (const std::exception& e) {
        qCWarning(lcNotification, "notification availability probe failed on %s: %s",
                  qUtf8Printable(platform_name()), e.what());
    }
    return NotificationAvailability::SEND_FAILED;
}

void fire_until_ack(RowId item_id, const QString& title, const QString& message, int repeat_minutes,
                    JobRunner& runner) {
    State& s = state();
    // The pending test and the registration form one step: two reminders firing for one item
    // at once give one notification and one job.
    std::unique_lock lock(s.mutex);
    if (s.find(item_id) != nullptr) {
        return;
    }
    s.misses[item_id] = 0;
    const QString job_id = repeat_job_id(item_id);
    try {
        runner.add_job([item_id, title, message, repeat_minutes,
                        &runner] { repeat_step(item_id, title, message, repeat_minutes, runner); },
                       Trigger::interval(interval_for(1, repeat_minutes)), job_id);
    } catch (...) {
        s.misses.erase(item_id);
        throw;
    }
    const std::uint64_t token = s.next_token++;
    s.pending.push_back({item_id, job_id, 0, token});
    send_for_item(s, lock, item_id, token, title, message, 0);
}

void repeat_step(RowId item_id, const QString& title, const QString& message, int repeat_minutes,
                 JobRunner& runner) {
    State& s = state();
    std::unique_lock lock(s.mutex);
    PendingItem* item = s.find(item_id);
    if (item == nullptr) {
        return;
    }
    int& misses = s.misses[item_id];
    const int old_tier = tier_for(misses);
    ++misses;
    const int new_tier = tier_for(misses);
    if (new_tier != old_tier) {
        try {
            runner.reschedule_job(item->job_id,
                                  Trigger::interval(interval_for(new_tier, repeat_minutes)));
        } catch (const std::exception& e) {
            qCWarning(lcNotification, "could not change the repeat interval of %s: %s",
                      qUtf8Printable(item->job_id), e.what());
        }
    }
    if (item->awaiting_answer) {
        return; // the server has not answered the last one: another would queue behind it
    }
    const QString text = new_tier == 1 ? message : tr(NOTIFICATION_URGENT_PREFIX) + message;
    send_for_item(s, lock, item_id, item->token, title, text, item->notification_id);
}

void acknowledge(RowId item_id, JobRunner& runner) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    acknowledge_locked(s, item_id, runner);
}

bool wait_until_idle(int timeout_ms) {
    State& s = state();
    std::unique_lock lock(s.mutex);
    return s.idle.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&s] { return s.sends_under_way == 0; });
}

bool is_pending(RowId item_id) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    return s.find(item_id) != nullptr;
}

std::vector<RowId> pending_ids() {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    std::vector<RowId> ids;
    ids.reserve(s.pending.size());
    for (const PendingItem& p : s.pending) {
        ids.push_back(p.item_id);
    }
    return ids;
}

std::set<RowId> topics_of(const std::set<RowId>& item_ids) {
    std::set<RowId> topics;
    // One request for every step of the user instead of one per topic.
    for (const RoadmapItem& item : repository::get_all_items()) {
        if (item.id && item_ids.contains(*item.id)) {
            topics.insert(item.topic_id);
        }
    }
    return topics;
}

int miss_count(RowId item_id) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    if (s.find(item_id) == nullptr) {
        return 0;
    }
    const auto it = s.misses.find(item_id);
    return it == s.misses.end() ? 0 : it->second;
}

void clear_all(JobRunner& runner) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    ++s.generation; // what is on screen now is no longer acted on
    const std::vector<PendingItem> copy = s.pending;
    for (const PendingItem& p : copy) {
        acknowledge_locked(s, p.item_id, runner);
    }
}

std::optional<RowId> item_for_action(quint32 notification_id, Action action) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    const auto it = s.shown.find(notification_id);
    if (it == s.shown.end() || it->second.generation != s.generation) {
        return std::nullopt;
    }
    const RowId item_id = it->second.item_id;
    if (action == Action::MARK_DONE) {
        s.shown.erase(it); // a second Mark done of the same notification does nothing
    }
    return item_id;
}

void close_notification(quint32 notification_id) {
    {
        State& s = state();
        const std::lock_guard lock(s.mutex);
        s.shown.erase(notification_id);
    }
    close_on_screen_async(notification_id);
}

ActionListener::ActionListener(QObject* parent) : QObject(parent) {
#if defined(TARNWICK_FREEDESKTOP_NOTIFICATIONS)
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    // With the service name, Qt delivers only what the name's current owner sends: another
    // peer on the bus cannot act on the user's steps by sending these signals.
    const bool actions =
        bus.connect(FDO_SERVICE, FDO_PATH, FDO_INTERFACE, QStringLiteral("ActionInvoked"), this,
                    SLOT(on_action_invoked(uint, QString)));
    const bool closed =
        bus.connect(FDO_SERVICE, FDO_PATH, FDO_INTERFACE, QStringLiteral("NotificationClosed"),
                    this, SLOT(on_notification_closed(uint, uint)));
    m_listening = actions && closed;
    if (!m_listening) {
        qCWarning(lcNotification, "cannot listen to notification actions: %s",
                  qUtf8Printable(bus.lastError().message()));
    }
#endif
}

ActionListener::~ActionListener() {
#if defined(TARNWICK_FREEDESKTOP_NOTIFICATIONS)
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bus.disconnect(FDO_SERVICE, FDO_PATH, FDO_INTERFACE, QStringLiteral("ActionInvoked"), this,
                       SLOT(on_action_invoked(uint, QString)));
        bus.disconnect(FDO_SERVICE, FDO_PATH, FDO_INTERFACE, QStringLiteral("NotificationClosed"),
                       this, SLOT(on_notification_closed(uint, uint)));
    }
#endif
}

void ActionListener::on_action_invoked(uint id, const QString& action_key) {
    const std::optional<Action> action = action_for_key(action_key);
    if (!action) {
        return;
    }
    bool stale = false;
    {
        State& s = state();
        const std::lock_guard lock(s.mutex);
        const auto it = s.shown.find(id);
        if (it == s.shown.end()) {
            return; // not ours, already acted on, or already gone
        }
        stale = it->second.generation != s.generation;
    }
    if (stale) {
        // Shown for a session that has ended: its reminder was acknowledged then.
        close_notification(id);
        return;
    }
    if (const std::optional<RowId> item_id = item_for_action(id, *action)) {
        Q_EMIT action_requested(*item_id, *action, id);
    }
}

void ActionListener::on_notification_closed(uint id, uint /*reason*/) {
    State& s = state();
    const std::lock_guard lock(s.mutex);
    // A pending step's next repeat still names it (and gets a new notification in its place).
    if (!s.is_current(id)) {
        s.shown.erase(id);
    }
}

} // namespace notification
} // namespace tarnwick
