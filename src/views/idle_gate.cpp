/*
 * Tells a widget's owner when the widget's visibility or its window's state may have changed,
 * through an event filter on the widget and on its current window. The watcher is a child of the
 * widget and goes with it; on_screen and worth_animating are the checks the owner runs when called
 * back.
 */
#include "views/idle_gate.h"

#include <QEvent>
#include <QPointer>

namespace tarnwick {
namespace {

// Watches the widget and whichever window it sits in at each of its show events.
class GateWatcher final : public QObject {
public:
    // The widget as parent keeps the watcher exactly as long as the widget lives.
    GateWatcher(QWidget* widget, std::function<void()> changed)
        : QObject(widget), m_widget(widget), m_changed(std::move(changed)) {
        widget->installEventFilter(this);
        watch_window();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
            if (watched == m_widget) {
                watch_window(); // the widget may have moved to another window
            }
            m_changed();
            break;
        case QEvent::Hide:
        case QEvent::WindowStateChange:
        case QEvent::ActivationChange:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            m_changed();
            break;
        default:
            break;
        }
        // Events are only observed, never consumed.
        return QObject::eventFilter(watched, event);
    }

private:
    void watch_window() {
        QWidget* window = m_widget->window();
        // A top-level widget is its own window and already filtered; the same window needs no
        // second filter.
        if (window == m_window || window == m_widget) {
            return;
        }
        if (m_window != nullptr) {
            m_window->removeEventFilter(this);
        }
        m_window = window;
        m_window->installEventFilter(this);
    }

    QWidget* m_widget;
    // A destroyed window reads as null here, so no filter is removed from it.
    QPointer<QWidget> m_window;
    std::function<void()> m_changed;
};

} // namespace

bool on_screen(const QWidget* widget) {
    return widget != nullptr && widget->isVisible() && !widget->window()->isMinimized();
}

bool worth_animating(const QWidget* widget) {
    return on_screen(widget) && widget->window()->isActiveWindow();
}

void follow_animation_gate(QWidget* widget, std::function<void()> changed) {
    new GateWatcher(widget, std::move(changed));
}

} // namespace tarnwick
