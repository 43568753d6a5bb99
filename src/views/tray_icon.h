#pragma once

// The system-tray icon that keeps the application reachable while its window is hidden, so
// that reminders keep firing in the background. It only emits: the lifecycle owner connects
// its signals to the window and the job runner.

#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

class QAction;

namespace tarnwick {

class TrayIcon final : public QSystemTrayIcon {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TrayIcon)
public:
    // The context menu's parent is `parent` (the main window).
    explicit TrayIcon(QWidget* parent);
    ~TrayIcon() override;

    // Whether the desktop offers a system tray (a StatusNotifierItem host on Linux).
    static bool is_supported();

    QAction* open_action() const { return m_open; }
    QAction* pause_action() const { return m_pause; }
    QAction* quit_action() const { return m_quit; }

    bool is_paused() const;
    // Sets the pause mark without emitting pause_toggled (a new session starts unpaused).
    void set_paused_silently(bool paused);

Q_SIGNALS:
    void open_requested();
    void pause_toggled(bool paused);
    void quit_requested();

private:
    QPointer<QMenu> m_menu; // parented to the window, which may delete it first
    QAction* m_open;
    QAction* m_pause;
    QAction* m_quit;
};

} // namespace tarnwick
