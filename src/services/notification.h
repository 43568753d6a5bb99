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
// its way there.

#include "models/records.h"
#include "services/scheduler.h"

#include <QLoggingCategory>
#include <QString>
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

// The number of repeats sent since the item's first notification; 0 when not pending.
int miss_count(RowId item_id);

// Acknowledges every pending item.
void clear_all(JobRunner& runner = scheduler::get_scheduler());

// Waits at most `timeout_ms` until no notification of a pending item is being sent (or taken
// back); true when none is. For an orderly exit, and for tests that need a send to be over.
bool wait_until_idle(int timeout_ms);

} // namespace notification
} // namespace tarnwick
