/*
 * Draws one focus ring, a transparent overlay widget, around the control that last got focus from
 * the keyboard. A RingManager, installed once as an application-wide event filter, reads focus
 * reasons to tell keyboard from mouse. It follows the target's moves, resizes, hides and enabled
 * changes. It also reparents the overlay into the nearest ancestor big enough to hold the whole
 * ring. A control takes part by being a button or by having a radius set through
 * set_focus_ring_radius, which also installs the manager.
 */
#include "views/focus_ring.h"

#include "views/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadioButton>
#include <algorithm>

namespace tarnwick {

namespace {

// A dynamic property; when set on a widget, it gives the control's corner radius and also makes a
// non-button control eligible for a ring.
constexpr const char* RING_RADIUS_PROPERTY = "focus_ring_radius";
// How far the overlay reaches past each edge of the control: the gap plus the stroke.
constexpr int RING_OUTSET = theme::FOCUS_RING_GAP + theme::FOCUS_RING_WIDTH;

// The drawn ring; transparent everywhere else and never in the way of the mouse.
class RingOverlay final : public QWidget {
public:
    // Mouse-transparent and unfocusable, so the overlay never takes clicks or focus from the
    // control under it.
    RingOverlay() {
        setObjectName(QStringLiteral("FocusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    void set_radius(int control_radius) {
        m_radius = control_radius;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(
            QPen(theme::to_color(theme::colors().at("primary")), theme::FOCUS_RING_WIDTH));
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on the path: half its width inside the widget's edge. The path's
        // radius is the control's grown by the distance between the two outlines.
        const double half = theme::FOCUS_RING_WIDTH / 2.0;
        // For example, with a control radius of 8, a gap of 2 and a width of 2, the outset is 4,
        // half is 1 and the drawn radius is 11.
        const double radius = m_radius + RING_OUTSET - half;
        painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), radius, radius);
    }

private:
    int m_radius = 0;
};

// Watches the application's focus and keeps the one ring around the focused control.
class RingManager final : public QObject {
public:
    explicit RingManager(QObject* parent) : QObject(parent) {}

    // The ring counts as shown only while the overlay exists and is not hidden and the target
    // still exists.
    QWidget* shown_ring() const {
        return !m_ring.isNull() && !m_ring->isHidden() && !m_target.isNull() ? m_ring.data()
                                                                             : nullptr;
    }
    QWidget* target() const { return shown_ring() != nullptr ? m_target.data() : nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (watched->isWidgetType()) {
                focus_in(static_cast<QWidget*>(watched), static_cast<QFocusEvent*>(event));
            }
            break;
        case QEvent::FocusOut:
            // Only the target losing focus hides the ring; focus leaving any other widget is
            // ignored.
            if (watched == m_target) {
                hide_ring();
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // A click on the target switches to mouse mode, so the ring stays off until focus next
            // arrives from the keyboard.
            if (watched == m_target) {
                m_keyboard = false;
                hide_ring();
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
            // The control or a container of it moved (a layout, a scrolled view).
            if (shown_ring() != nullptr && watched->isWidgetType() &&
                (watched == m_target ||
                 static_cast<QWidget*>(watched)->isAncestorOf(m_target.data()))) {
                place();
            }
            break;
        case QEvent::Show:
        case QEvent::ParentChange:
            if (watched == m_target && shown_ring() != nullptr) {
                place();
            }
            break;
        case QEvent::Hide:
        case QEvent::EnabledChange:
            if (watched == m_target) {
                hide_ring();
            }
            break;
        default:
            break;
        }
        // Always false: the filter only observes, so every event still reaches its receiver.
        return false;
    }

private:
    void focus_in(QWidget* widget, const QFocusEvent* event) {
        // For any reason not listed here, m_keyboard keeps its last value, so the ring's mode
        // survives a window switch or a closed pop-up.
        switch (event->reason()) {
        case Qt::MouseFocusReason:
            m_keyboard = false;
            break;
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
        case Qt::OtherFocusReason:
            m_keyboard = true;
            break;
        default: // the window came back, a pop-up closed: as it was before
            break;
        }
        // In the else branch m_target keeps the old control, but the hidden overlay makes
        // shown_ring and target report none.
        if (m_keyboard && focus_ring::wants_ring(widget)) {
            m_target = widget;
            place();
        } else {
            hide_ring();
        }
    }

    void place() {
        QWidget* control = m_target;
        QWidget* host = control != nullptr ? control->parentWidget() : nullptr;
        // A control with no parent widget, or one that is itself a window, has nowhere to host an
        // outline around it.
        if (host == nullptr || control->isWindow()) {
            hide_ring();
            return;
        }
        // The first ancestor that holds the whole ring, so that no edge of it is clipped.
        QRect ring =
            control->geometry().adjusted(-RING_OUTSET, -RING_OUTSET, RING_OUTSET, RING_OUTSET);
        // Climbs one ancestor at a time and shifts the ring into that parent's coordinates,
        // stopping at a host whose rectangle holds the whole ring, at a window, or at the top. For
        // example, a control at (2, 2) with an outset of 4 starts the ring at (-2, -2), which its
        // parent cannot contain.
        while (!host->isWindow() && !host->rect().contains(ring) &&
               host->parentWidget() != nullptr) {
            ring.translate(host->pos());
            host = host->parentWidget();
        }
        // Created lazily; the QPointer turns null if the host that owned the overlay is destroyed,
        // and a new overlay is made here.
        if (m_ring.isNull()) {
            m_ring = new RingOverlay;
        }
        if (m_ring->parentWidget() != host) {
            // Reparenting a widget hides it, which is why show() always follows.
            m_ring->setParent(host);
        }
        m_ring->set_radius(m_target.isNull() ? 0 : focus_ring::radius_for(m_target));
        m_ring->setGeometry(ring);
        m_ring->show();
        // Raised so that it paints above its siblings, the control among them.
        m_ring->raise();
    }

    void hide_ring() {
        if (!m_ring.isNull()) {
            m_ring->hide();
        }
    }

    QPointer<RingOverlay> m_ring; // owned by the widget it was last shown in
    QPointer<QWidget> m_target;
    bool m_keyboard = true;
};

// The application's manager; it goes with the application.
QPointer<RingManager>& ring_manager_slot() {
    // A function-local static; the QPointer turns null when the manager, a child of the
    // application, is destroyed.
    static QPointer<RingManager> manager;
    return manager;
}

RingManager* ring_manager() {
    return ring_manager_slot().data();
}

} // namespace

namespace focus_ring {

void install() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Only a widget application gets a manager, and at most one; later calls do nothing.
    if (app == nullptr || ring_manager() != nullptr) {
        return;
    }
    auto* manager = new RingManager(app);
    ring_manager_slot() = manager;
    app->installEventFilter(manager);
}

QWidget* shown_ring() {
    const RingManager* manager = ring_manager();
    return manager != nullptr ? manager->shown_ring() : nullptr;
}

QWidget* target() {
    const RingManager* manager = ring_manager();
    return manager != nullptr ? manager->target() : nullptr;
}

// A declared radius wins; check boxes and radio buttons get 4; anything else gets half its height,
// capped at 8. For example, a 28-high control gets 8 and a 12-high one gets 6.
int radius_for(const QWidget* control) {
    const QVariant declared = control->property(RING_RADIUS_PROPERTY);
    if (declared.isValid()) {
        return declared.toInt();
    }
    if (qobject_cast<const QCheckBox*>(control) != nullptr ||
        qobject_cast<const QRadioButton*>(control) != nullptr) {
        return 4;
    }
    return std::min(8, control->height() / 2);
}

bool wants_ring(const QWidget* control) {
    if (control->focusPolicy() == Qt::NoFocus) {
        return false;
    }
    // Every focusable button wants a ring; any other widget wants one only when a radius was
    // declared for it.
    return qobject_cast<const QAbstractButton*>(control) != nullptr ||
           control->property(RING_RADIUS_PROPERTY).isValid();
}

} // namespace focus_ring

// Declaring the radius makes the control eligible for a ring and also makes sure the manager is
// running.
void set_focus_ring_radius(QWidget* control, int radius) {
    control->setProperty(RING_RADIUS_PROPERTY, radius);
    focus_ring::install();
}

} // namespace tarnwick
