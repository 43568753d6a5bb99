#pragma once

// The commands that open something over the window: the settings dialog, the tips dialog and
// the search overlay, with what each shows read off the GUI thread (the settings' reminder
// policy and last sync, the dismissed tips) or from the store's memory (the search). One click
// opens one dialog: a second click while the first one's data is on its way does nothing.
// Answers that arrive after the session ended, or after quitting began, open nothing.

#include "services/worker.h"

#include <QObject>
#include <QPointer>

namespace tarnwick {

class ItemController;
class MainWindow;
class SchedulerController;
class SettingsDialog;
class SpotlightOverlay;

class AppCommands final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppCommands)
public:
    // Opens search results through the window's sidebar and, for a step, `items`.
    AppCommands(MainWindow* window, SpotlightOverlay* spotlight, QObject* parent = nullptr);

    // A new session's controllers (nulls between sessions); what the last session asked for
    // and has not opened yet is dropped.
    void set_session(SchedulerController* scheduler, ItemController* items);
    // Quitting: nothing opens any more.
    void stop() { m_stopped = true; }

    void open_settings(int section);
    void open_tips();
    void open_spotlight();
    // The settings dialog while it is open; null otherwise.
    SettingsDialog* settings_dialog() const;

Q_SIGNALS:
    // A settings dialog has been built and is about to run (tests answer it from here).
    void settings_dialog_opened(SettingsDialog* dialog);

private:
    struct SettingsData;
    static SettingsData read_settings_data();
    void run_settings_dialog(int section, const SettingsData& data);

    MainWindow* m_window; // not owned, outlives this object
    QPointer<SpotlightOverlay> m_spotlight;
    QPointer<SchedulerController> m_scheduler;
    QPointer<ItemController> m_items;
    QPointer<SettingsDialog> m_settings_dialog;
    worker::Job m_settings_read;
    worker::Job m_tips_read;
    quint64 m_session = 0; // counts sessions: late answers of an old one are dropped
    bool m_stopped = false;
};

} // namespace tarnwick
