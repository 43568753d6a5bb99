/*
 * Implements three input controls: a stepper that holds an integer between a minimum and a
 * maximum, with minus and plus buttons around a value label, a sliding on/off switch, and a round
 * check mark. The stepper clamps its value and then refreshes the label and the buttons' enabled
 * state. It emits valueChanged only for single steps made by click, wheel or arrow key. The switch
 * and the circle share one path: setChecked flips the state, animates their progress between 0 and
 * 1, announces the change to assistive technology and emits toggled, and painting draws from that
 * progress. Both register, once per process, an accessibility factory that presents them as check
 * boxes.
 */
#include "views/custom_controls.h"

#include "strings/strings.h"
#include "views/components.h"
#include "views/focus_ring.h"
#include "views/retranslate.h"
#include "views/theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>

namespace tarnwick {
namespace {

// A one-pixel vertical rule between a stepper button and the value label; its object name is what
// a style sheet rule can match.
QFrame* make_divider(QWidget* parent) {
    auto* divider = new QFrame(parent);
    divider->setObjectName(QStringLiteral("stepperDiv"));
    divider->setFixedWidth(1);
    return divider;
}

// The buttons are 44 px wide and stretch to the stepper's height. NoFocus keeps keyboard focus on
// the stepper, whose keyPressEvent handles the arrow keys.
QPushButton* make_step_button(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFixedWidth(44);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The switch's knob colour, fixed and not taken from the theme.
const QColor WHITE(0xFF, 0xFF, 0xFF);

// What assistive technology sees of the toggle and the check circle: a check box that can be
// ticked and says whether it is.
template <typename Control> class CheckableAccessible final : public QAccessibleWidget {
public:
    explicit CheckableAccessible(Control* control)
        : QAccessibleWidget(control, QAccessible::CheckBox) {}

    // The checked flag is read from the control each time it is asked, so it never lags behind the
    // widget.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = static_cast<const Control*>(widget())->isChecked();
        return state;
    }

    QStringList actionNames() const override {
        return QStringList{toggleAction()} + QAccessibleWidget::actionNames();
    }

    // Both action names go through setChecked, so animation, announcement and toggled follow just
    // as for a click. On a disabled control they change nothing but still count as handled.
    void doAction(const QString& name) override {
        auto* control = static_cast<Control*>(widget());
        if (name == toggleAction() || name == pressAction()) {
            if (control->isEnabled()) {
                control->setChecked(!control->isChecked());
            }
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

// Matches by meta-object class name. Returning null for any other class leaves the object to other
// factories and Qt's defaults.
QAccessibleInterface* checkable_factory(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String(AppleToggle::staticMetaObject.className())) {
        return new CheckableAccessible<AppleToggle>(static_cast<AppleToggle*>(object));
    }
    if (class_name == QLatin1String(AppleCheckCircle::staticMetaObject.className())) {
        return new CheckableAccessible<AppleCheckCircle>(static_cast<AppleCheckCircle*>(object));
    }
    return nullptr;
}

void install_accessible_factory() {
    // The static initialiser runs only on the first call, so creating many toggles and circles
    // installs the factory once.
    static const bool installed = [] {
        QAccessible::installFactory(&checkable_factory);
        return true;
    }();
    Q_UNUSED(installed);
}

// Space (and Return, where the owner does not take it) ticks a check-like control.
bool is_toggle_key(const QKeyEvent* event) {
    // Only a bare Space matches; Shift+Space and other combinations go on to the base handler.
    return event->modifiers() == Qt::NoModifier && event->key() == Qt::Key_Space;
}

// The accessible state changed: tell assistive technology.
void announce_checked(QWidget* control) {
    // Only the checked flag is marked as changed; the new value is read back through the
    // accessible interface's state().
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent event(control, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// AppleStepper

AppleStepper::AppleStepper(QWidget* parent) : QWidget(parent) {
    // Lets the class rule of the application style sheet paint background and border.
    setAttribute(Qt::WA_StyledBackground);
    // WheelFocus lets the stepper take focus by Tab, click or wheel, after which it receives the
    // arrow keys.
    setFocusPolicy(Qt::WheelFocus);
    setMinimumHeight(44);
    // A dynamic property for style sheet selectors; set_focused changes it.
    setProperty("focused", false);

    m_minus = make_step_button(QStringLiteral("\u2212"), QStringLiteral("stepperMinus"), this);
    m_plus = make_step_button(QStringLiteral("+"), QStringLiteral("stepperPlus"), this);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("stepperValue"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setMinimumWidth(70);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_minus);
    row->addWidget(make_divider(this));
    row->addWidget(m_label, 1);
    row->addWidget(make_divider(this));
    row->addWidget(m_plus);

    translated(m_minus, A11Y_STEPPER_DECREASE, &QWidget::setAccessibleName);
    translated(m_plus, A11Y_STEPPER_INCREASE, &QWidget::setAccessibleName);
    translated(this, A11Y_STEPPER_DESC, &QWidget::setAccessibleDescription);
    // The description goes on the stepper and on both buttons, so it is heard whichever part
    // assistive technology reaches.
    translated(m_minus, A11Y_STEPPER_DESC, &QWidget::setAccessibleDescription);
    translated(m_plus, A11Y_STEPPER_DESC, &QWidget::setAccessibleDescription);

    connect(m_minus, &QPushButton::clicked, this, &AppleStepper::decrement);
    connect(m_plus, &QPushButton::clicked, this, &AppleStepper::increment);
    // Fills the label and sets the buttons' enabled state before any value is set from outside.
    refresh();
}

void AppleStepper::setValue(int value) {
    // The upper bound is raised to the minimum for an inverted range, so std::clamp never gets hi
    // below lo. For example, range 10..5 with value 7 gives clamp(7, 10, 10) = 10. No valueChanged
    // is emitted here.
    m_value = std::clamp(value, m_minimum, std::max(m_minimum, m_maximum));
    refresh();
}

void AppleStepper::setRange(int minimum, int maximum) {
    m_minimum = minimum;
    m_maximum = maximum;
    // Re-clamps the current value into the new range and refreshes.
    setValue(m_value);
}

void AppleStepper::setSuffix(const QString& suffix) {
    m_suffix = suffix;
    refresh();
}

// For example, value 45 with suffix " min" shows "45 min". With a maximum of 45 the plus button is
// disabled.
void AppleStepper::refresh() {
    m_label->setText(QString::number(m_value) + m_suffix);
    m_minus->setEnabled(m_value > m_minimum);
    m_plus->setEnabled(m_value < m_maximum);
}

// Steps by one and emits only when the value actually moved, so a click at a bound is silent.
void AppleStepper::increment() {
    if (m_value < m_maximum) {
        ++m_value;
        refresh();
        Q_EMIT valueChanged(m_value);
    }
}

void AppleStepper::decrement() {
    if (m_value > m_minimum) {
        --m_value;
        refresh();
        Q_EMIT valueChanged(m_value);
    }
}

void AppleStepper::wheelEvent(QWheelEvent* event) {
    // Any vertical delta that is not positive, including 0, steps down.
    if (event->angleDelta().y() > 0) {
        increment();
    } else {
        decrement();
    }
    // Consumed even at a bound, so a surrounding scroll area does not scroll instead.
    event->accept();
}

// Up and Right step up, Down and Left step down, whatever the layout direction. Other keys, Tab
// included, go to QWidget.
void AppleStepper::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
        increment();
        event->accept();
        return;
    case Qt::Key_Down:
    case Qt::Key_Left:
        decrement();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void AppleStepper::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    set_focused(true);
}

void AppleStepper::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    set_focused(false);
}

// Unpolish followed by polish makes the style re-evaluate rules that depend on the focused
// property. Without it the old look would stay.
void AppleStepper::set_focused(bool focused) {
    setProperty("focused", focused);
    style()->unpolish(this);
    style()->polish(this);
    update();
}

// ---------------------------------------------------------------------------------------------
// AppleToggle

AppleToggle::AppleToggle(bool checked, QWidget* parent)
    : QWidget(parent), m_checked(checked), m_progress(checked ? 1.0 : 0.0),
      m_animation(new QPropertyAnimation(this, "progress", this)) {
    // The knob's diameter and travel in paintEvent are derived from this size.
    setFixedSize(44, 26);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Half the height makes the focus ring follow the rounded ends.
    set_focus_ring_radius(this, height() / 2);
    install_accessible_factory();
    // Owners that label the switch register their own name after this one.
    translated(this, A11Y_TOGGLE, &QWidget::setAccessibleName);
    translated(this, A11Y_TOGGLE_DESC, &QWidget::setAccessibleDescription);
    m_animation->setDuration(160);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
}

void AppleToggle::keyPressEvent(QKeyEvent* event) {
    // Auto-repeat is ignored, so holding Space flips the switch once.
    if (is_toggle_key(event) && !event->isAutoRepeat()) {
        setChecked(!m_checked);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AppleToggle::setChecked(bool checked) {
    // Setting the current state again does nothing: no animation, announcement or signal.
    if (checked == m_checked) {
        return;
    }
    m_checked = checked;
    m_animation->stop();
    // Starting from the current progress, not from 0 or 1, lets a toggle made during an animation
    // reverse from where the knob is.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(checked ? 1.0 : 0.0);
    m_animation->start();
    announce_checked(this);
    Q_EMIT toggled(checked);
}

void AppleToggle::set_progress(double progress) {
    m_progress = progress;
    update();
}

void AppleToggle::mousePressEvent(QMouseEvent* event) {
    // A disabled switch ignores the press but still passes it on.
    if (event->button() == Qt::LeftButton && isEnabled()) {
        setChecked(!m_checked);
    }
    // Left unaccepted on purpose: the parent sees the press too.
    QWidget::mousePressEvent(event);
}

void AppleToggle::paintEvent(QPaintEvent*) {
    const theme::ColorMap colors = theme::colors();
    constexpr int margin = 3;
    // At 44 x 26 the diameter is 26 - 6 = 20 and the travel is 44 - 6 - 20 = 18, so the knob's
    // left edge moves from x 3 to x 21 as progress goes from 0 to 1.
    const int diameter = height() - 2 * margin;
    const int travel = width() - 2 * margin - diameter;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    // The track colour blends from outline_variant towards primary, with progress as the blend
    // weight.
    QColor track = theme::mix(theme::to_color(colors.at("outline_variant")),
                              theme::to_color(colors.at("primary")), m_progress);
    QColor knob = WHITE;
    // A disabled switch is drawn translucent, with the track more faded than the knob.
    if (!isEnabled()) {
        track.setAlpha(90);
        knob.setAlpha(180);
    }
    const double radius = height() / 2.0;
    painter.setBrush(track);
    painter.drawRoundedRect(QRectF(rect()), radius, radius);

    painter.setBrush(knob);
    painter.drawEllipse(QRectF(margin + travel * m_progress, margin, diameter, diameter));
}

// ---------------------------------------------------------------------------------------------
// AppleCheckCircle

AppleCheckCircle::AppleCheckCircle(bool checked, QWidget* parent)
    : QWidget(parent), m_checked(checked), m_progress(checked ? 1.0 : 0.0),
      m_animation(new QPropertyAnimation(this, "progress", this)) {
    setFixedSize(24, 24);
    setCursor(Qt::PointingHandCursor);
    // Mouse tracking and WA_Hover make the enter and leave events arrive that drive the hover
    // highlight.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    // Reached by Tab; a click does not move the focus away from the card it sits on.
    setFocusPolicy(Qt::TabFocus);
    set_focus_ring_radius(this, width() / 2);
    install_accessible_factory();
    translated(this, FILTER_DONE, &QWidget::setAccessibleName);
    translated(this, A11Y_CHECK_CIRCLE_DESC, &QWidget::setAccessibleDescription);
    // OutBack overshoots past 1 near its end; paint_check_circle clamps the value it draws.
    m_animation->setDuration(280);
    m_animation->setEasingCurve(QEasingCurve::OutBack);
}

// With animate false the progress jumps straight to its end value. The announcement and the signal
// follow either way.
void AppleCheckCircle::setChecked(bool checked, bool animate) {
    if (checked == m_checked) {
        return;
    }
    m_checked = checked;
    m_animation->stop();
    const double target = checked ? 1.0 : 0.0;
    if (animate) {
        m_animation->setStartValue(m_progress);
        m_animation->setEndValue(target);
        m_animation->start();
    } else {
        set_progress(target);
    }
    announce_checked(this);
    Q_EMIT toggled(checked);
}

void AppleCheckCircle::keyPressEvent(QKeyEvent* event) {
    if (is_toggle_key(event) && !event->isAutoRepeat()) {
        setChecked(!m_checked);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AppleCheckCircle::set_progress(double progress) {
    m_progress = progress;
    update();
}

void AppleCheckCircle::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled()) {
        setChecked(!m_checked);
    }
    // Left unaccepted on purpose: the item card under it also sees the press.
    QWidget::mousePressEvent(event);
}

void AppleCheckCircle::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void AppleCheckCircle::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

// Draws into any painter and box, not only this widget. The geometry is laid out on a 24 px box
// and scaled.
void paint_check_circle(QPainter& painter, const QRectF& box, double progress, bool hovered,
                        const theme::ColorMap& colors) {
    // The out-back curve overshoots past 1; the drawing does not.
    const double t = std::clamp(progress, 0.0, 1.0);
    // Maps the 24 px design onto the box: 1 for a 24 px box, 1.5 for a 36 px one.
    const double scale = box.width() / 24.0;
    const QColor primary = theme::to_color(colors.at("primary"));

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // After translating to the box's corner, all drawing uses coordinates from 0.
    painter.translate(box.topLeft());
    const QRectF rect(0, 0, box.width(), box.height());

    // The hover disc is drawn only while the circle is not fully checked.
    if (hovered && t < 1.0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme::to_color(colors.at("state_surface_hover")));
        painter.drawEllipse(rect);
    }

    QPen ring(theme::mix(theme::to_color(colors.at("outline")), primary, t), 2.0);
    painter.setPen(ring);
    // The fill's alpha follows t, so at t 0.5 the inside is half-transparent primary.
    if (t > 0.0) {
        QColor fill = primary;
        fill.setAlphaF(static_cast<float>(t));
        painter.setBrush(fill);
    } else {
        painter.setBrush(Qt::NoBrush);
    }
    // The inset of 1 px is half the 2 px pen, which keeps the ring inside the box.
    painter.drawEllipse(rect.adjusted(1, 1, -1, -1));

    // Below 0.01 the check mark is not drawn at all.
    if (t > 0.01) {
        // on_primary: white on the light palette's primary, a dark blue on the dark one's
        // light primary, where white would all but vanish.
        QPen check(theme::to_color(colors.at("on_primary")), 2.0, Qt::SolidLine, Qt::RoundCap,
                   Qt::RoundJoin);
        painter.setPen(check);
        painter.setBrush(Qt::NoBrush);
        // Multiplying the painter's opacity fades the mark in with t without changing the pen
        // colour.
        painter.setOpacity(painter.opacity() * t);
        // The points are fractions of the 24 px design; multiplying by 24 * scale gives box
        // pixels, so (0.28, 0.53) becomes (6.72, 12.72) in a 24 px box.
        const QPointF points[] = {QPointF(0.28, 0.53) * 24 * scale,
                                  QPointF(0.44, 0.68) * 24 * scale,
                                  QPointF(0.74, 0.32) * 24 * scale};
        painter.drawPolyline(points, 3);
    }
    // Restoring undoes the translation, opacity, pen and brush, leaving the caller's painter as it
    // was.
    painter.restore();
}

void AppleCheckCircle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint_check_circle(painter, QRectF(rect()), m_progress, m_hovered, theme::colors());
}

} // namespace tarnwick
