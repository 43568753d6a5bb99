/*
 * Runs the notification probe and the update check on workers. Each callback shows its banner only
 * if its captured session number still equals m_session, and then counts itself down through
 * reported, which emits finished when the count reaches zero.
 */
#include "controllers/startup_checks.h"

#include "services/notification.h"
#include "services/reminder_scheduler.h"
#include "services/worker.h"
#include "views/app_bar.h"
#include "views/main_window.h"
#include "views/window_banners.h"

namespace tarnwick {

StartupChecks::StartupChecks(MainWindow* window, WindowBanners* banners, QObject* parent)
    : QObject(parent), m_window(window), m_banners(banners) {}

void StartupChecks::start(UpdateCheck update_check) {
    // A later start or drop increments m_session, so both callbacks of this start then fail their
    // comparison and show nothing.
    const quint64 session = ++m_session;
    // If start runs again before both answers land, m_pending reaches 4 and finished is emitted
    // once, after all four callbacks.
    m_pending += 2;
    worker::run<NotificationAvailability>(
        this,
        [] {
            // No policy can be read, or reminders are off: no probe is sent.
            const auto policy = reminder_scheduler::read_policy();
            // When no probe is sent, the result is OK, so no banner follows.
            return policy && policy->enabled ? notification::check_availability()
                                             : NotificationAvailability::OK;
        },
        [this, session](const worker::Outcome<NotificationAvailability>& probe) {
            if (session == m_session && m_banners && probe.ok() &&
                probe.value() != NotificationAvailability::OK) {
                m_banners->show_notification_permission_banner(probe.value());
            }
            reported();
        });
    worker::run<std::optional<UpdateResult>>(
        this, std::move(update_check),
        [this, session](const worker::Outcome<std::optional<UpdateResult>>& check) {
            // Best effort: a failed check shows nothing.
            if (session == m_session && check.ok() && check.value() && check.value()->available) {
                if (m_banners) {
                    m_banners->show_update_banner(check.value()->version,
                                                  check.value()->download_url);
                }
                // The app bar is marked even when the banners object is gone.
                m_window->app_bar()->set_update_available(true);
            }
            reported();
        });
}

void StartupChecks::reported() {
    if (--m_pending == 0) {
        Q_EMIT finished();
    }
}

} // namespace tarnwick
