#pragma once

// The lifecycle owner: authenticates, prepares the user's data and the main window, builds
// the controllers and runs the event loop. Everything here runs on the GUI thread.

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <memory>

namespace tarnwick {

class ItemController;
class ItemsPanel;
class MainWindow;
class TopicController;

class MainController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainController)
public:
    explicit MainController(QApplication* app, QObject* parent = nullptr);
    ~MainController() override;

    // Authenticates, sets up, shows the window and runs the event loop; returns the exit
    // code (0 when authentication is refused or impossible).
    int run();

    // The post-authentication set-up. Runs again after a sign-out or an account deletion,
    // dropping the previous session's controllers first.
    void setup_after_authentication();

    // The window, created by the first set-up and kept for the life of the process; null
    // before that.
    MainWindow* window() const { return m_window.get(); }
    // The signed-in session's topic controller and items panel; null outside a session.
    TopicController* topic_controller() const;
    ItemsPanel* items_panel() const;
    ItemController* item_controller() const;

    // Disconnects the session's controllers from every view signal and drops them, with the
    // session's items panel and home view (at sign-out, and before a set-up runs again).
    void drop_session();

private:
    // A restored session or an accepted sign-in dialog.
    bool authenticate();

    QApplication* m_app;                  // not owned
    std::unique_ptr<MainWindow> m_window; // kept across sign-outs
    // One signed-in session's objects. The controllers are children of this object, the
    // panel lives in the window's content area.
    QPointer<ItemsPanel> m_items_panel;
    QPointer<TopicController> m_topic_controller;
    QPointer<ItemController> m_item_controller;
    // Seams, filled as their parts land: the SchedulerController (one
    // signed-in session each), and the TrayIcon (at most once per process).
};

} // namespace tarnwick
