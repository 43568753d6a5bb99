#include "services/sync_service.h"

#include "db/repository.h"
#include "services/device_info.h"
#include "services/auth.h"

namespace tarnwick::sync_service {

SyncResult sync_now(const QString& device, const std::function<void(int)>& on_progress) {
    const auto report = [&on_progress](int value) {
        if (on_progress) {
            on_progress(value);
        }
    };
    // Not current_user(): an unreachable backend must fail the sync, not read as signed out.
    const std::optional<User> user = auth::signed_in_user();
    if (!user) {
        report(100);
        return SyncResult{false, device};
    }
    // The walk's own 16..100 become 14..90, leaving the last tenth for the record itself.
    const bool changed = repository::has_pending_changes(
        user->last_sync_at, [&report](int value) { report(value * 9 / 10); });
    if (!changed) {
        report(100);
        return SyncResult{false, device};
    }
    repository::record_sync_event(user->id, device, device_info::collect(),
                                  QStringLiteral("manual"));
    report(100);
    return SyncResult{true, device};
}

} // namespace tarnwick::sync_service
