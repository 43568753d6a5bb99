/*
 * Builds the frameless main window: an app bar on top, then a body row holding a navigation drawer
 * (topic list plus a one-pixel border) and a stacked content area. The drawer collapses and
 * expands by animating its maximum width while pinning its minimum width to the same value on
 * every frame. Having no system frame, the window installs an application-wide event filter: a
 * left press within RESIZE_MARGIN of the frame starts a resize, handed to the window system if it
 * accepts and otherwise followed by hand from the press position, and hovering there sets an
 * override cursor that the destructor and closeEvent release. A close only hides the window in
 * tray mode unless quit_for_real asked for it.
 */
#include "views/main_window.h"

#include "strings/strings.h"
#include "views/app_bar.h"
#include "views/components.h"
#include "views/dialogs/shortcuts_dialog.h"
#include "views/retranslate.h"
#include "views/theme.h"
#include "views/topic_list_widget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEasingCurve>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace tarnwick {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    translated(this, APP_WINDOW_TITLE, [this](const QString& title) { setWindowTitle(title); });
    setMinimumSize(MINIMUM_WIDTH, MINIMUM_HEIGHT);
    resize(1280, 820);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("CentralWidget"));
    m_central_layout = new QVBoxLayout(central);
    m_central_layout->setContentsMargins(0, 0, 0, 0);
    m_central_layout->setSpacing(0);

    m_app_bar = new AppBar(central);
    m_central_layout->addWidget(m_app_bar);

    m_body = new QWidget(central);
    m_body->setObjectName(QStringLiteral("BodyWidget"));
    auto* body_row = new QHBoxLayout(m_body);
    body_row->setContentsMargins(0, 0, 0, 0);
    body_row->setSpacing(0);

    m_drawer = new QWidget(m_body);
    m_drawer->setObjectName(QStringLiteral("NavigationDrawer"));
    m_drawer->setAttribute(Qt::WA_StyledBackground);
    m_drawer->setFixedWidth(DRAWER_FULL_WIDTH);
    auto* drawer_row = new QHBoxLayout(m_drawer);
    drawer_row->setContentsMargins(0, 0, 0, 0);
    drawer_row->setSpacing(0);
    m_topic_list = new TopicListWidget(m_drawer);
    drawer_row->addWidget(m_topic_list, 1);
    // The border faces the content: last in the row, so on the left in a right-to-left layout.
    auto* border = new QFrame(m_drawer);
    border->setObjectName(QStringLiteral("DrawerBorder"));
    border->setFixedWidth(1);
    drawer_row->addWidget(border);
    body_row->addWidget(m_drawer);

    m_content = new QStackedWidget(m_body);
    m_content->setObjectName(QStringLiteral("ContentArea"));
    body_row->addWidget(m_content, 1);

    m_central_layout->addWidget(m_body, 1);
    setCentralWidget(central);

    connect(m_app_bar, &AppBar::drawer_toggled, this, &MainWindow::toggle_drawer);
    connect(m_app_bar, &AppBar::spotlight_requested, this, &MainWindow::spotlight_requested);

    if (QFile::exists(theme::APP_ICON)) {
        setWindowIcon(QIcon(theme::APP_ICON));
    }

    m_drawer_animation = new QPropertyAnimation(m_drawer, "maximumWidth", this);
    m_drawer_animation->setDuration(DRAWER_ANIM_MS);
    m_drawer_animation->setEasingCurve(QEasingCurve::OutCubic);
    // The drawer takes exactly the animated width: its contents would otherwise make it jump
    // to their preferred width at the start of a collapse and stop there on an expand.
    connect(m_drawer_animation, &QVariantAnimation::valueChanged, m_drawer,
            [this](const QVariant& value) { m_drawer->setMinimumWidth(value.toInt()); });

    add_shortcuts();

    // Installed on the application rather than on the window because presses near the border land
    // on child widgets; eventFilter then keeps only widgets whose window is this one.
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow() {
    // The filter must leave before the window goes, since the application outlives it; dropping
    // the edge cursor pops an override that would otherwise stay for the whole application.
    qApp->removeEventFilter(this);
    set_edge_cursor(std::nullopt);
}

void MainWindow::add_shortcuts() {
    using shortcuts::Command;
    for (const shortcuts::Shortcut& entry : shortcuts::all()) {
        if (entry.command == Command::CLOSE_LAYER) {
            continue; // every layer closes itself on Escape
        }
        for (const QKeySequence& keys : entry.keys) {
            // One shortcut per key sequence, parented to the window; the window context lets it
            // fire while focus is anywhere in this window.
            auto* shortcut = new QShortcut(keys, this);
            shortcut->setContext(Qt::WindowShortcut);
            switch (entry.command) {
            case Command::NEW_TOPIC:
                connect(shortcut, &QShortcut::activated, m_topic_list,
                        &TopicListWidget::add_topic_requested);
                break;
            case Command::NEW_STEP:
                connect(shortcut, &QShortcut::activated, this, &MainWindow::new_step_requested);
                break;
            case Command::SEARCH:
                connect(shortcut, &QShortcut::activated, this, &MainWindow::spotlight_requested);
                break;
            case Command::SETTINGS:
                connect(shortcut, &QShortcut::activated, m_app_bar, &AppBar::settings_requested);
                break;
            case Command::SHORTCUTS:
                connect(shortcut, &QShortcut::activated, this, &MainWindow::show_shortcuts);
                break;
            // Never reached because of the continue above; listed so the switch names every
            // command.
            case Command::CLOSE_LAYER:
                break;
            }
        }
    }
}

ShortcutsDialog* MainWindow::shortcuts_dialog() const {
    return m_shortcuts_dialog;
}

void MainWindow::show_shortcuts() {
    // A second request brings the open dialog forward instead of opening another one.
    if (m_shortcuts_dialog) {
        m_shortcuts_dialog->raise();
        m_shortcuts_dialog->activateWindow();
        return;
    }
    m_shortcuts_dialog = new ShortcutsDialog(this);
    m_shortcuts_dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_shortcuts_dialog->open();
}

void MainWindow::show_error(const QString& message) {
    // Toasts must stay children of the central widget, because clear_session_state finds them
    // there.
    new ErrorToast(message, centralWidget());
}

void MainWindow::clear_session_state() {
    for (ErrorToast* toast : centralWidget()->findChildren<ErrorToast*>()) {
        toast->hide();
        // Hidden at once, deleted when control returns to the event loop.
        toast->deleteLater();
    }
    if (m_shortcuts_dialog) {
        m_shortcuts_dialog->close(); // deletes itself
    }
    m_app_bar->set_update_available(false);
}

void MainWindow::set_tray_mode(bool enabled) {
    m_tray_mode = enabled;
}

bool MainWindow::quit_for_real() {
    // Marks the close as real so closeEvent does not merely hide; the result is whether the close
    // was accepted.
    m_quitting = true;
    return close();
}

void MainWindow::toggle_drawer() {
    // Stopping first lets a toggle during a running animation start over; the minimum width drops
    // to 0 so the maximum width can shrink below it.
    m_drawer_animation->stop();
    m_drawer->setMinimumWidth(0);
    if (m_drawer_expanded) {
        m_drawer_animation->setStartValue(DRAWER_FULL_WIDTH);
        m_drawer_animation->setEndValue(0);
    } else {
        // Expanding starts from the current width, so an expand after a half-finished collapse
        // continues from where the drawer is.
        m_drawer_animation->setStartValue(m_drawer->maximumWidth());
        m_drawer_animation->setEndValue(DRAWER_FULL_WIDTH);
    }
    m_drawer_expanded = !m_drawer_expanded;
    m_drawer_animation->start();
}

// Gives the frame edges a global point lies near. Example: left 100 and width 800 give right =
// 900; x = 903 lies outside and gets no edge, while x = 895 is 5 from the border and gets
// RightEdge if RESIZE_MARGIN is at least 5. A window narrower than twice the margin can report
// both left and right.
Qt::Edges MainWindow::edges_at(const QPoint& global_pos) const {
    const QRect frame = frameGeometry();
    // QRect's right() and bottom() are one pixel inside; the band is measured from the border.
    const int left = frame.left();
    const int right = frame.left() + frame.width();
    const int top = frame.top();
    const int bottom = frame.top() + frame.height();
    const int x = global_pos.x();
    const int y = global_pos.y();
    const auto within = [](int distance) {
        return distance >= 0 && distance <= RESIZE_MARGIN;
    };
    Qt::Edges edges;
    // Only points on the window (or on its border line) count.
    if (x < left || x > right || y < top || y > bottom) {
        return edges;
    }
    if (within(x - left)) {
        edges |= Qt::LeftEdge;
    }
    if (within(right - x)) {
        edges |= Qt::RightEdge;
    }
    if (within(y - top)) {
        edges |= Qt::TopEdge;
    }
    if (within(bottom - y)) {
        edges |= Qt::BottomEdge;
    }
    return edges;
}

// Corners are tested before single sides, so Left|Top gives the diagonal cursor, not the
// horizontal one; no edge gives nothing, which clears the override.
std::optional<Qt::CursorShape> MainWindow::cursor_for(Qt::Edges edges) {
    const bool left = edges.testFlag(Qt::LeftEdge);
    const bool right = edges.testFlag(Qt::RightEdge);
    const bool top = edges.testFlag(Qt::TopEdge);
    const bool bottom = edges.testFlag(Qt::BottomEdge);
    if ((left && top) || (right && bottom)) {
        return Qt::SizeFDiagCursor;
    }
    if ((right && top) || (left && bottom)) {
        return Qt::SizeBDiagCursor;
    }
    if (left || right) {
        return Qt::SizeHorCursor;
    }
    if (top || bottom) {
        return Qt::SizeVerCursor;
    }
    return std::nullopt;
}

void MainWindow::set_edge_cursor(std::optional<Qt::CursorShape> shape) {
    // Override cursors stack in QApplication; m_edge_cursor records whether one of ours is pushed,
    // so each push is matched by one restore, and an unchanged shape returns early so moving along
    // an edge does not grow the stack.
    if (shape == m_edge_cursor) {
        return;
    }
    if (m_edge_cursor.has_value()) {
        QApplication::restoreOverrideCursor();
    }
    if (shape.has_value()) {
        QApplication::setOverrideCursor(QCursor(*shape));
    }
    m_edge_cursor = shape;
}

// Works from the geometry and pointer at the press plus the total movement, not step by step. Each
// moved edge is clamped so the size stays at least the minimum: with left 100, right 999 (width
// 900) and a minimum width of 640, dragging the left edge by +400 gives min(500, 999 − 640 + 1 =
// 360) = 360, a width of exactly 640.
bool MainWindow::resize_by_hand(const QPoint& global_pos) {
    if (!m_manual_edges) {
        return false;
    }
    const QPoint delta = global_pos - m_manual_origin;
    QRect geometry = m_manual_geometry;
    // At least 1, so a window with no minimum size still cannot reach zero or negative size.
    const int min_w = std::max(minimumWidth(), 1);
    const int min_h = std::max(minimumHeight(), 1);
    if (m_manual_edges.testFlag(Qt::LeftEdge)) {
        geometry.setLeft(std::min(geometry.left() + delta.x(), geometry.right() - min_w + 1));
    }
    if (m_manual_edges.testFlag(Qt::RightEdge)) {
        geometry.setRight(std::max(geometry.right() + delta.x(), geometry.left() + min_w - 1));
    }
    if (m_manual_edges.testFlag(Qt::TopEdge)) {
        geometry.setTop(std::min(geometry.top() + delta.y(), geometry.bottom() - min_h + 1));
    }
    if (m_manual_edges.testFlag(Qt::BottomEdge)) {
        geometry.setBottom(std::max(geometry.bottom() + delta.y(), geometry.top() + min_h - 1));
    }
    setGeometry(geometry);
    return true;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease) {
        return QMainWindow::eventFilter(watched, event);
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    // A maximized or full-screen window has no edges to drag, so its events pass through
    // untouched.
    if (widget == nullptr || widget->window() != this || isMaximized() || isFullScreen()) {
        return QMainWindow::eventFilter(watched, event);
    }
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint global = mouse->globalPosition().toPoint();

    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        const Qt::Edges edges = edges_at(global);
        if (!edges) {
            return QMainWindow::eventFilter(watched, event);
        }
        QWindow* handle = windowHandle();
        // The window system is asked first; only if it refuses, or no native window exists, is the
        // press remembered for resize_by_hand.
        if (handle == nullptr || !handle->startSystemResize(edges)) {
            // The window system does not resize for us: follow the pointer ourselves.
            m_manual_edges = edges;
            m_manual_origin = global;
            m_manual_geometry = geometry();
        }
        // The press is consumed either way, so the widget under the pointer does not also react to
        // it.
        return true;
    }
    if (type == QEvent::MouseMove) {
        // While the button is held the cursor is left as it is; it only follows the pointer
        // between drags.
        if (mouse->buttons().testFlag(Qt::LeftButton)) {
            if (resize_by_hand(global)) {
                return true;
            }
        } else {
            set_edge_cursor(cursor_for(edges_at(global)));
        }
        return QMainWindow::eventFilter(watched, event);
    }
    // Ends a resize done by hand; a system resize ends in the window system and needs no state
    // here.
    if (type == QEvent::MouseButtonRelease && m_manual_edges && mouse->button() == Qt::LeftButton) {
        m_manual_edges = {};
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // In tray mode a plain close just hides the window, so the application keeps running behind
    // the tray.
    if (m_tray_mode && !m_quitting) {
        event->ignore();
        hide();
        return;
    }
    set_edge_cursor(std::nullopt);
    QMainWindow::closeEvent(event);
}

} // namespace tarnwick
