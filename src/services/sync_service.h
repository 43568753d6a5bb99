#pragma once

// Manual sync. The data already lives in the backend, so a sync moves nothing: it checks
// whether anything changed since the last recorded sync and, when something did, records a
// new sync moment for this device.

#include <QString>
#include <functional>

namespace tarnwick {

struct SyncResult {
    bool changed = false; // a sync moment was recorded
    QString device;       // the device kind passed in
};

namespace sync_service {

// Reports progress 0..100 through `on_progress` (when given): the change walk's values scaled
// to 90, then 100. Without a signed-in user: 100 and `changed` false, with no table request.
// Network and service failures propagate, so the caller can tell them from "nothing changed".
SyncResult sync_now(const QString& device = QStringLiteral("Desktop"),
                    const std::function<void(int)>& on_progress = {});

} // namespace sync_service

} // namespace tarnwick
