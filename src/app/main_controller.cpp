#include "app/main_controller.h"

#include <cstdio>

namespace tarnwick {

MainController::MainController(QApplication* app, QObject* parent) : QObject(parent), m_app(app) {}

MainController::~MainController() = default;

bool MainController::authenticate() {
    // Seam (account service): current_user() restores the session saved by an earlier run;
    // a user means authenticated.
    // Seam (sign-in dialog): otherwise a parentless LoginDialog runs modally; only an
    // accepted dialog counts.
    // Neither exists in this build, so nobody can be authenticated.
    std::fputs("tarnwick: signing in is not available in this build; nothing to show\n", stderr);
    return false;
}

void MainController::setup_after_authentication() {
    // In this order, all before the window is shown:
    // 1. Seam (account service, starter roadmap): when current_user() gives a user,
    //    seed_topic(get_client(), user.id, DSA_SEED), ignoring every failure.
    // 2. Seam (main window): create the MainWindow once per process; reuse it afterwards.
    // 3. Seam (items panel): a new ItemsPanel.
    // 4. Seam (topic controller): TopicController(window topic list, content area, panel,
    //    window, show_error); constructing it loads the topics and shows the home view.
    // 5. Seam (item controller): ItemController(panel, -1, window, show_error,
    //    refresh_topic_counts), handed over with set_item_controller().
    // 6. Seam (scheduler controller): SchedulerController(topic list, show_error) starts the
    //    job runner; then start_all() registers the reminder jobs.
    // 7. Seam (application commands): notification probe, wiring of the app bar, window and
    //    overlay signals, update check, tray icon.
    // Before re-running after a sign-out, the previous controllers are disconnected from
    // every view signal and dropped.
}

int MainController::run() {
    if (!authenticate()) {
        return 0; // no window is created and the event loop never runs
    }
    setup_after_authentication();
    // Seam (main window, tray icon): show the window, then the tray icon if there is one.
    return QApplication::exec();
}

} // namespace tarnwick
