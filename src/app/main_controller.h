#pragma once

// The composition root and lifecycle owner: authenticates, builds the main window and each
// session's controllers (topics, steps, home, reminders, notification actions, the commands
// that open settings, tips and search), wires them, and runs the event loop; it answers
// only what concerns the session as a whole (sign-out, account deletion, pause, quit).
// Everything here runs on the GUI thread; slow work goes to worker threads that report back
// through queued signals.

#include "models/records.h"
#include "services/update_service.h"
#include "services/worker.h"

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {

class AppCommands;
class DiscoverController;
class HomeController;
class ImportController;
class ItemController;
class ItemsPanel;
class MainWindow;
class NotificationActions;
class SchedulerController;
class SpotlightOverlay;
class StartupChecks;
class StartAtLoginNotice;
class TopicController;
class TrayIcon;
class WindowBanners;

class MainController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainController)
public:
    // How long quitting waits for worker threads before leaving them to end with the process.
    static constexpr int QUIT_WAIT_MS = worker::QUIT_WAIT_MS;
    // How long sign-out waits for changes still on their way to the server before it asks.
    static constexpr int SIGN_OUT_WAIT_MS = 5'000;
    // A start shown from the copy asks again this often while the server is out of reach.
    static constexpr int RESTORE_RETRY_MS = 5'000;

    // Where the start-up update check asks (the product site's version endpoint unless told).
    using UpdateCheck = std::function<std::optional<UpdateResult>()>;
    // Whether the desktop offers a system tray (TrayIcon::is_supported unless told).
    using TraySupport = std::function<bool()>;
    // What must happen before a sign-out (the session's unsaved changes): it calls
    // `proceed(true)` when the sign-out may go on, `proceed(false)` to stay signed in, at once
    // or later from the event loop.
    using BeforeSignOut = std::function<void(std::function<void(bool)> proceed)>;

    explicit MainController(QApplication* app, QObject* parent = nullptr);
    ~MainController() override;

    // For tests and tools, before run() or the first set-up.
    void set_update_check(UpdateCheck check) { m_update_check = std::move(check); }
    void set_tray_support(TraySupport supported) { m_tray_supported = std::move(supported); }
    // Started at login: run() leaves the window hidden in the tray (minimised without one).
    void set_background(bool background) { m_background = background; }
    // Sign-out waits for this hook first; none means it goes on at once.
    void set_before_sign_out(BeforeSignOut hook);

    // Runs the event loop: restores the saved session on a worker (or asks for a sign-in),
    // then sets up and shows the window; returns the exit code (0 when authentication is
    // refused or impossible, with no window ever created).
    int run();

    // The post-authentication set-up. Runs again after a sign-out or an account deletion,
    // dropping the previous session's controllers first.
    void setup_after_authentication();

    // The window, created by the first set-up and kept for the life of the process; null
    // before that.
    MainWindow* window() const { return m_window.get(); }
    // The signed-in session's controllers and items panel; null outside a session.
    HomeController* home_controller() const;
    TopicController* topic_controller() const;
    ItemController* item_controller() const;
    SchedulerController* scheduler_controller() const;
    ItemsPanel* items_panel() const;
    // The public roadmaps of others; null outside a session.
    DiscoverController* discover_controller() const;
    // The search overlay and the banner slots, created with the window.
    SpotlightOverlay* spotlight() const;
    WindowBanners* banners() const;
    // The tray icon, once the desktop offered a tray; null otherwise.
    TrayIcon* tray_icon() const;
    // The notice that starting at login was switched on, while it is shown; null otherwise.
    StartAtLoginNotice* start_at_login_notice() const;

    // Disconnects the session's controllers from every view signal and drops them, with the
    // session's items panel and home view (at sign-out, and before a set-up runs again).
    void drop_session();

    // Settings, tips and the search overlay, created with the window; null before it.
    AppCommands* commands() const;

    // The application commands (also reachable from the app bar, window, overlay and tray).
    void sign_out();
    void delete_account();
    void show_window();
    // A second start of the program asked for this one: the window, and over it the dialog
    // that is open (the sign-in dialog before there is a window).
    void bring_to_front();
    // Previews a Markdown file for import (the command line's --import, a second start's):
    // at once in a session, else once the session is set up.
    void import_file(const QString& path);
    ImportController* import_controller() const;
    void set_paused(bool paused);
    void quit();

Q_SIGNALS:
    // The start-up checks have reported (both, whatever they found).
    void startup_checks_finished();

private:
    // A restored session, else the sign-in dialog; then the set-up.
    void authenticate();
    // Sign-out's default wait: lets the store's queue finish (at most SIGN_OUT_WAIT_MS), then
    // asks before discarding what could not be sent; `proceed` gets the answer.
    void finish_writes_then(std::function<void(bool)> proceed);
    bool confirm_discard_unsaved();
    // Shows the window after a restored session, or leaves it in the tray when started at
    // login.
    void present_window();
    // The window, once per process (a sign-out keeps it for the next session), with the
    // search overlay, the banner slots, the commands and the import.
    void create_window();
    // After a sign-in through the dialog: the first on this machine switches starting at
    // login on, and the next set-up tells the user so.
    void after_sign_in();
    void show_start_at_login_notice();
    // Step 7 of the set-up: the start-up checks, wiring, tray, notification marks.
    void setup_application_commands();
    // The notification probe and the update check, off the GUI thread, once the window shown
    // has painted its first frame.
    void start_startup_checks();
    void run_startup_checks();
    void restore_shown_session(const QString& user_id);
    void show_sync_state(bool offline, int waiting);
    void wire_signals();
    void setup_tray();
    // Cancels the session's reminders and notifications, hides the window and drops the
    // controllers; `sign_out` also ends the session at the backend.
    void end_session(bool sign_out);
    // The sign-in dialog again, then a new session; ends the loop with 0 when refused.
    void reenter();
    void refresh_notification_marks();

    QApplication* m_app; // not owned
    UpdateCheck m_update_check;
    TraySupport m_tray_supported;
    std::unique_ptr<MainWindow> m_window; // kept across sign-outs
    // One signed-in session's objects. The controllers are children of this object, the
    // panel lives in the window's content area.
    QPointer<ItemsPanel> m_items_panel;
    QPointer<HomeController> m_home_controller;
    QPointer<TopicController> m_topic_controller;
    QPointer<ItemController> m_item_controller;
    QPointer<SchedulerController> m_scheduler_controller;
    QPointer<DiscoverController> m_discover_controller;
    // Created with the window, kept with it.
    QPointer<SpotlightOverlay> m_spotlight;
    QPointer<WindowBanners> m_banners;
    QPointer<ImportController> m_import_controller;
    QString m_pending_import;
    QPointer<TrayIcon> m_tray; // at most once per process
    QPointer<StartAtLoginNotice> m_start_at_login_notice;
    QPointer<AppCommands> m_commands;
    QPointer<StartupChecks> m_checks;
    // Reminder notifications' actions, from the first set-up on.
    QPointer<NotificationActions> m_notification_actions;
    // Reads and requests under way for a command, so that a second click waits for them.
    worker::Job m_deleting;
    BeforeSignOut m_before_sign_out;
    bool m_signing_out = false;
    quint64 m_session = 0; // counts set-ups: late answers of an old one are dropped
    bool m_wired = false;
    bool m_quitting = false;
    bool m_background = false;
    bool m_start_at_login_news = false; // switched on by this sign-in, not yet told
};

} // namespace tarnwick
