#pragma once

// The application's one top-level window. Frameless: the app bar is its title bar and the
// window resizes itself from its edges. It lays out the app bar, a collapsible drawer holding
// the topic sidebar, and the stacked content area the controllers fill (home view or items
// panel). It shows the controllers' error messages as toasts and, in tray mode, only hides
// when closed. It holds no data.

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <optional>

class QPropertyAnimation;
class QStackedWidget;
class QVBoxLayout;

namespace tarnwick {

class AppBar;
class ShortcutsDialog;
class TopicListWidget;

class MainWindow final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)
public:
    static constexpr int DRAWER_FULL_WIDTH = 280;
    static constexpr int DRAWER_ANIM_MS = 250;
    static constexpr int RESIZE_MARGIN = 6;
    static constexpr int MINIMUM_WIDTH = 960;
    static constexpr int MINIMUM_HEIGHT = 640;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    TopicListWidget* topic_list() const { return m_topic_list; }
    QStackedWidget* content_area() const { return m_content; }
    AppBar* app_bar() const { return m_app_bar; }
    // The drawer holding the sidebar; its maximum width animates when it is toggled.
    QWidget* drawer() const { return m_drawer; }
    QPropertyAnimation* drawer_animation() const { return m_drawer_animation; }
    bool drawer_expanded() const { return m_drawer_expanded; }
    // The central column: app bar, the banners under it (inserted from index 1), the body.
    QVBoxLayout* central_layout() const { return m_central_layout; }

    // A toast with the (already translated) message over the central widget; it removes itself.
    void show_error(const QString& message);
    // Takes away what belonged to the session that ended: toasts, the shortcuts sheet and the
    // update indicator (the next session checks again).
    void clear_session_state();

    // While on, closing the window only hides it.
    void set_tray_mode(bool enabled);
    bool tray_mode() const { return m_tray_mode; }
    // Closes the window for good, even in tray mode; true when it closed.
    bool quit_for_real();

    // The edges whose resize band (RESIZE_MARGIN px inside the frame) holds `global_pos`.
    Qt::Edges edges_at(const QPoint& global_pos) const;
    // The resize cursor for a set of edges; none for no edge.
    static std::optional<Qt::CursorShape> cursor_for(Qt::Edges edges);
    // The override cursor this window has set for an edge, if any.
    std::optional<Qt::CursorShape> edge_cursor() const { return m_edge_cursor; }

    void toggle_drawer();

    // The sheet of keyboard shortcuts (Ctrl+/ or F1); one at a time, it deletes itself when
    // closed.
    void show_shortcuts();
    ShortcutsDialog* shortcuts_dialog() const;

Q_SIGNALS:
    void spotlight_requested();
    // The new-step shortcut: the open topic, if any, takes it.
    void new_step_requested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void set_edge_cursor(std::optional<Qt::CursorShape> shape);
    void add_shortcuts();
    bool resize_by_hand(const QPoint& global_pos);

    AppBar* m_app_bar;
    QWidget* m_body;
    QWidget* m_drawer;
    TopicListWidget* m_topic_list;
    QStackedWidget* m_content;
    QVBoxLayout* m_central_layout;
    QPropertyAnimation* m_drawer_animation;
    bool m_drawer_expanded = true;
    std::optional<Qt::CursorShape> m_edge_cursor;
    QPointer<ShortcutsDialog> m_shortcuts_dialog;
    bool m_tray_mode = false;
    bool m_quitting = false;
    // A resize the window system refused to run, carried out by hand while the button is down.
    Qt::Edges m_manual_edges;
    QPoint m_manual_origin;
    QRect m_manual_geometry;
};

} // namespace tarnwick
