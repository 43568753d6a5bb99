#include "app/main_controller.h"

#include "db/client.h"
#include "db/seed.h"
#include "db/seeds/dsa.h"
#include "services/auth.h"
#include "views/dialogs/login_dialog.h"
#include "views/main_window.h"

#include <QDialog>
#include <exception>

namespace tarnwick {

MainController::MainController(QApplication* app, QObject* parent) : QObject(parent), m_app(app) {}

MainController::~MainController() = default;

bool MainController::authenticate() {
    // The first call of the process restores the session saved by an earlier run.
    if (auth::current_user().has_value()) {
        return true;
    }
    LoginDialog dialog; // no parent: there is no window yet, or it is hidden
    return dialog.exec() == QDialog::Accepted;
}

void MainController::setup_after_authentication() {
    // In this order, all before the window is shown:
    // 1. The starter roadmap, best effort: a failure here must not keep the user out.
    if (const auto user = auth::current_user()) {
        try {
            seed::seed_topic(get_client(), user->id, DSA_SEED);
        } catch (const std::exception&) {
        }
    }
    // 2. The window, once per process; after a sign-out the same window is reused.
    if (!m_window) {
        m_window = std::make_unique<MainWindow>();
    }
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
    m_window->show();
    // Seam (tray icon): shown here, after the window, when the commands' set-up made one.
    // Without a tray, closing the window (the last one) ends the loop.
    return QApplication::exec();
}

} // namespace tarnwick
