#include "app/main_controller.h"

#include "controllers/item_controller.h"
#include "controllers/topic_controller.h"
#include "db/client.h"
#include "db/seed.h"
#include "db/seeds/dsa.h"
#include "services/auth.h"
#include "views/dialogs/login_dialog.h"
#include "views/items_panel.h"
#include "views/main_window.h"

#include <QDialog>
#include <QStackedWidget>
#include <exception>

namespace tarnwick {

MainController::MainController(QApplication* app, QObject* parent) : QObject(parent), m_app(app) {}

MainController::~MainController() {
    drop_session();
}

TopicController* MainController::topic_controller() const {
    return m_topic_controller;
}

ItemsPanel* MainController::items_panel() const {
    return m_items_panel;
}

ItemController* MainController::item_controller() const {
    return m_item_controller;
}

void MainController::drop_session() {
    if (m_topic_controller) {
        m_topic_controller->disconnect_signals();
        delete m_topic_controller.data(); // takes its home view along
    }
    if (m_item_controller) {
        m_item_controller->disconnect_signals();
        delete m_item_controller.data();
    }
    // Seam (scheduler controller): disconnected and dropped here too.
    delete m_items_panel.data();
}

bool MainController::authenticate() {
    // The first call of the process restores the session saved by an earlier run.
    if (auth::current_user().has_value()) {
        return true;
    }
    LoginDialog dialog; // no parent: there is no window yet, or it is hidden
    return dialog.exec() == QDialog::Accepted;
}

void MainController::setup_after_authentication() {
    // The previous session's controllers must not react to the new session's views.
    drop_session();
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
    // 3. A new items panel for this session.
    m_items_panel = new ItemsPanel(m_window->content_area());
    // 4. The topic controller; constructing it loads the topics and shows the home view.
    MainWindow* window = m_window.get();
    m_topic_controller = new TopicController(
        window->topic_list(), window->content_area(), m_items_panel, window,
        [window](const QString& message) { window->show_error(message); }, this);
    // 5. The item controller on the same panel, no topic shown yet; its changes refresh the
    //    sidebar's counts through the topic controller.
    QPointer<TopicController> topics = m_topic_controller;
    m_item_controller = new ItemController(
        m_items_panel, -1, window,
        [window](const QString& message) { window->show_error(message); },
        [topics] {
            if (topics) {
                topics->refresh_topic_counts();
            }
        },
        this);
    m_topic_controller->set_item_controller(m_item_controller);
    // 6. Seam (scheduler controller): SchedulerController(topic list, show_error) starts the
    //    job runner; then start_all() registers the reminder jobs.
    // 7. Seam (application commands): notification probe, wiring of the app bar, window and
    //    overlay signals, update check, tray icon.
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
