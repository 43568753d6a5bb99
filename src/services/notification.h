#pragma once

// Desktop notifications, and the repeats that keep coming, more and more urgently, until the
// user acknowledges a step by marking it read.
//
// On Linux a notification goes to the org.freedesktop.Notifications service on the session
// bus, falling back to the notify-send command. The pending map and the miss counts are shared
// between the job runner's threads (first notification and repeats) and the GUI thread
// (acknowledge, pending_ids, clear_all); one lock guards them and makes check-and-register
// atomic. The lock is never held across a send, so a notification daemon that stops answering
// cannot freeze the GUI thread. Instead, a send for an item asks right before the hand-over
// whether the item is still pending, and closes what it showed when the item was acknowledged
// during the hand-over: once acknowledge() returns, nothing of the item stays on screen or on
// its way there. A server that stalls for longer than a send waits still shows what it was
// handed once it recovers: its late answer is taken on the application's thread (which must
// run an event loop), where a notification of a step acknowledged meanwhile is closed and a
// pending step's becomes the one its repeats replace. A stalled server gets no fallback (it
// would reach the same server) and no further repeat of the step until it has answered.
//
// Where the notification server offers actions, reminder notifications carry two of them,
// Mark done and Open, and a click on the notification itself counts as Open. An
// ActionListener on the GUI thread receives the server's answers and hands them to the
// application; only notifications this process showed for a step are acted on.

#include "models/records.h"
#include "services/scheduler.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <set>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcNotification)

namespace tarnwick {

// The start-up probe's result.
enum class NotificationAvailability {
    OK,                 // handed to the system without error (it may still drop it silently)
    MISSING_DEPENDENCY, // no notification back end exists here
    SEND_FAILED,        // a back end exists but sending failed, and no fallback worked
};

// "ok", "missing_dependency", "send_failed".
QString to_string(NotificationAvailability availability);

namespace notification {

inline constexpr int FIRES_BEFORE_TIER_2 = 3;
inline constexpr int FIRES_BEFORE_TIER_3 = 6;
inline constexpr int TIER_2_INTERVAL_DIVISOR = 2;
inline constexpr int TIER_3_INTERVAL_DIVISOR = 4;
inline constexpr int MIN_REPEAT_MINUTES = 1;
inline constexpr int DEFAULT_REPEAT_MINUTES = 5;

// Tier 3 after more than FIRES_BEFORE_TIER_3 unanswered repeats, tier 2 after more than
// FIRES_BEFORE_TIER_2, else tier 1.
int tier_for(int miss_count);
// The repeat interval of a tier in whole minutes, never below MIN_REPEAT_MINUTES.
int interval_for(int tier, int base_minutes);

// The keys of a reminder notification's actions: "default" is a click on the notification.
inline constexpr char ACTION_KEY_DEFAULT[] = "default";
inline constexpr char ACTION_KEY_MARK_DONE[] = "mark-done";
inline constexpr char ACTION_KEY_OPEN[] = "open";

// What the user asked for from a reminder notification.
enum class Action {
    MARK_DONE, // the step is done
    OPEN,      // show the step (its button, or a click on the notification)
};

// The action a key names; none for a key reminder notifications do not carry.
std::optional<Action> action_for_key(const QString& key);

// The actions list of a reminder notification, [key, label, ...] with translated labels.
QStringList reminder_actions();

// "notif_" followed by the item id: the id of the item's repeat job.
QString repeat_job_id(RowId item_id);

// Shows one notification from "Tarnwick". True when it was handed over, by the notification
// service or by the notify-send fallback. Never throws; failures are logged as warnings.
bool send_notification(const QString& title, const QString& message);

// The start-up probe: sends one real notification. Never throws.
NotificationAvailability check_availability();

// Notifies about the item now and repeats every `repeat_minutes` until acknowledged, unless
// the item is already pending. Throws tarnwick::Error when the runner refuses the job (it is
// stopped); the item is then not pending.
void fire_until_ack(RowId item_id, const QString& title, const QString& message,
                    int repeat_minutes = DEFAULT_REPEAT_MINUTES,
                    JobRunner& runner = scheduler::get_scheduler());

// One repeat of a pending item: the body of its repeat job. Does nothing once the item has
// been acknowledged.
void repeat_step(RowId item_id, const QString& title, const QString& message, int repeat_minutes,
                 JobRunner& runner);

// Stops the item's repeats and forgets its miss count; nothing for an item not pending.
// Returns at once, also while a send for the item is under way (see above).
void acknowledge(RowId item_id, JobRunner& runner = scheduler::get_scheduler());

bool is_pending(RowId item_id);

// The pending item ids in the order they became pending (a copy).
std::vector<RowId> pending_ids();

// Blocking (a request): the topics that have a step among `item_ids`. Throws tarnwick::Error.
std::set<RowId> topics_of(const std::set<RowId>& item_ids);

// The number of repeats sent since the item's first notification; 0 when not pending.
int miss_count(RowId item_id);

// Acknowledges every pending item, and ends the session of the notifications shown so far:
// their actions are no longer taken (see item_for_action).
void clear_all(JobRunner& runner = scheduler::get_scheduler());

// The step of a notification this process showed for it, while the action can still be
// taken: not after clear_all() (the session that showed it has ended), not after the server
// reported it closed, and not a second time after MARK_DONE (which consumes it).
std::optional<RowId> item_for_action(quint32 notification_id, Action action);

// Takes a notification off the screen without waiting for the server (the GUI thread may
// call it) and forgets its step. Nothing where notifications cannot be taken back.
void close_notification(quint32 notification_id);

// Receives the notification server's ActionInvoked and NotificationClosed signals on the
// session bus, only from the peer that owns the notification service name (never from any
// other bus peer), and emits action_requested() for the notifications this process showed
// for a step (see item_for_action). Its signals come on the thread this object lives in; create
// it on the GUI thread. A stale notification (of a session that has ended) is closed and
// nothing is emitted. Where there is no freedesktop notification service (macOS, Windows)
// it never emits.
class ActionListener final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActionListener)
public:
    explicit ActionListener(QObject* parent = nullptr);
    ~ActionListener() override;

    // True when both signals are connected.
    bool is_listening() const { return m_listening; }

Q_SIGNALS:
    // The user chose `action` on the notification `notification_id` shown for `item_id`.
    void action_requested(tarnwick::RowId item_id, tarnwick::notification::Action action,
                          uint notification_id);

private Q_SLOTS:
    void on_action_invoked(uint id, const QString& action_key);
    void on_notification_closed(uint id, uint reason);

private:
    bool m_listening = false;
};

// Waits at most `timeout_ms` until no notification of a pending item is being sent (or taken
// back); true when none is. For an orderly exit, and for tests that need a send to be over.
bool wait_until_idle(int timeout_ms);

} // namespace notification
} // namespace tarnwick
