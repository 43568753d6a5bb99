/*
 * Opens the settings dialog, the tips dialog and the search overlay over the main window. For the
 * two dialogs, open_* sets a wait cursor and starts a worker read. The worker's answer restores
 * the cursor and then runs the modal dialog, but only if m_session still matches the value
 * captured at the click and stop() has not been called. set_session() increments m_session, which
 * is what drops the answers of a session that has ended. While the settings dialog runs,
 * m_settings_dialog points at it, and that blocks a second one. The overlay's activation signals
 * open the chosen topic through the sidebar and, for a step, through the session's item
 * controller.
 */
#include "controllers/app_commands.h"

#include "controllers/item_controller.h"
#include "controllers/scheduler_controller.h"
#include "services/auth.h"
#include "services/reminder_scheduler.h"
#include "services/study_day.h"
#include "services/tips.h"
#include "store/store.h"
#include "views/dialogs/settings_dialog.h"
#include "views/dialogs/tips_dialog.h"
#include "views/main_window.h"
#include "views/spotlight_search.h"
#include "views/topic_list_widget.h"

#include <QApplication>
#include <QSet>
#include <exception>
#include <optional>
#include <set>

namespace tarnwick {

// What the settings dialog shows, read off the GUI thread. A read that failed is told apart
// from one that found nothing, so that the dialog never shows defaults for unread data.
struct AppCommands::SettingsData {
    std::optional<ReminderSettings> reminders;
    bool reminders_read = false;
    std::optional<User> user;
    bool user_read = false;
};

// A branch that throws leaves its flag false. reminders_read becomes true as soon as read_policy
// returns, even when it returns nothing.
AppCommands::SettingsData AppCommands::read_settings_data() {
    SettingsData data;
    try {
        data.reminders = reminder_scheduler::read_policy();
        data.reminders_read = true;
    } catch (const std::exception&) {
    }
    try {
        data.user = auth::signed_in_user();
        // A read that finds nobody signed in also leaves user_read false, so the dialog then marks
        // the last sync as unavailable.
        data.user_read = data.user.has_value();
    } catch (const std::exception&) {
    }
    return data;
}

AppCommands::AppCommands(MainWindow* window, SpotlightOverlay* spotlight, QObject* parent)
    : QObject(parent), m_window(window), m_spotlight(spotlight) {
    connect(m_spotlight, &SpotlightOverlay::topic_activated, this,
            [this](int topic_id) { m_window->topic_list()->select_topic(topic_id); });
    connect(m_spotlight, &SpotlightOverlay::item_activated, this,
            [this](int item_id, int topic_id) {
                // The topic is selected before the step is opened. Between sessions m_items is
                // null, so only the topic opens.
                m_window->topic_list()->select_topic(topic_id);
                if (m_items) {
                    m_items->open_item(item_id);
                }
            });
}

SettingsDialog* AppCommands::settings_dialog() const {
    return m_settings_dialog;
}

void AppCommands::set_session(SchedulerController* scheduler, ItemController* items) {
    // Callbacks that captured the old count compare unequal from now on and open nothing.
    ++m_session;
    m_scheduler = scheduler;
    m_items = items;
}

void AppCommands::open_settings(int section) {
    if (m_stopped || m_settings_read.pending() || m_settings_dialog) {
        return; // one dialog per click: a second click while it is on its way does nothing
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const quint64 session = m_session;
    m_settings_read = worker::run<SettingsData>(
        this, &read_settings_data,
        [this, section, session](const worker::Outcome<SettingsData>& read) {
            // The cursor is restored before the session check, so a dropped answer never leaves
            // the wait cursor set.
            QApplication::restoreOverrideCursor();
            if (session != m_session || m_stopped) {
                return; // signed out meanwhile
            }
            // A failed worker run gives a default SettingsData with both flags false, so both
            // sections show as unavailable.
            run_settings_dialog(section, read.ok() ? read.value() : SettingsData{});
        });
}

void AppCommands::run_settings_dialog(int section, const SettingsData& data) {
    SettingsDialog dialog(section, data.user ? data.user->last_sync_at : std::nullopt,
                          data.user ? data.user->last_sync_device : std::nullopt, data.reminders,
                          m_window);
    if (!data.reminders_read) {
        dialog.set_reminders_unavailable();
    }
    if (!data.user_read) {
        dialog.set_last_sync_unavailable();
    }
    // This stays non-null for as long as exec() runs. That blocks open_settings() and is what
    // settings_dialog() returns; it is cleared once exec() returns.
    m_settings_dialog = &dialog;
    // The save callback may come back after the dialog is gone, so it reaches the dialog only
    // through this guard.
    QPointer<SettingsDialog> open = &dialog;
    connect(&dialog, &SettingsDialog::reminder_settings_saved, this,
            [this, open](bool enabled, const QString& start_time, const QString& end_time,
                         int count, int days_of_week, const std::optional<QString>& start_date,
                         const std::optional<QString>& end_date) {
                // With no scheduler (between sessions) the save is reported as failed at once.
                if (!m_scheduler) {
                    open->set_reminders_save_result(false);
                    return;
                }
                m_scheduler->save_reminder_settings(
                    {enabled, start_time, end_time, count, days_of_week, start_date, end_date},
                    [open](bool saved) {
                        if (open) {
                            open->set_reminders_save_result(saved);
                        }
                    });
            });
    Q_EMIT settings_dialog_opened(&dialog);
    // exec() runs a nested event loop, so set_session() or stop() may run before it returns; the
    // check below reads both afresh.
    dialog.exec();
    m_settings_dialog = nullptr;
    if (m_scheduler && !m_stopped) {
        // Register the jobs again in the background; a save still under way wins over it.
        worker::run(nullptr, m_scheduler->reminder_refresher());
    }
}

void AppCommands::open_tips() {
    if (m_stopped || m_tips_read.pending()) {
        return; // one dialog per click
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const quint64 session = m_session;
    // The m_tips_read job is what makes a second click a no-op until this answer arrives.
    m_tips_read = worker::run<QSet<QString>>(
        this, [] { return tips::dismissed_tip_ids(); },
        [this, session](const worker::Outcome<QSet<QString>>& read) {
            QApplication::restoreOverrideCursor();
            if (session != m_session || m_stopped) {
                return;
            }
            // Unreadable: every tip shows as new, which is harmless.
            TipsDialog dialog(read.ok() ? read.value() : QSet<QString>{}, m_window);
            dialog.exec();
        });
}

void AppCommands::open_spotlight() {
    if (!m_spotlight) {
        return;
    }
    // From the store's memory: opening the overlay sends no request.
    const store::Store& data = store::get_store();
    const std::vector<Topic>& topics = data.topics();
    // The due set holds the item ids of the reviews due as of the study day's today.
    const std::vector<RoadmapItem> items = data.all_steps();
    std::set<RowId> due;
    for (const ReviewState& state : data.due_reviews(study_day::today())) {
        due.insert(state.item_id);
    }
    m_spotlight->show_spotlight(topics, items, due);
}

} // namespace tarnwick
