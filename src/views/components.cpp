/*
 * Builds the small shared widgets the views are made of, plus helpers for fields and
 * accessibility. Most widgets set a dynamic property (variant, chip, badge) that the application
 * sheet styles them by. The code here keeps only what the sheet cannot do: texts that follow the
 * locale notifier, eliding to the width, a spinner that replaces a button's text while it loads, a
 * toast that slides and fades in and then deletes itself, and window dragging from a dialog's
 * title bar. Theme colours read from theme::colors() are read again on StyleChange.
 */
#include "views/components.h"

#include "services/locale_service.h"
#include "strings/strings.h"
#include "views/focus_ring.h"
#include "views/retranslate.h"
#include "views/style_sheet.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRadioButton>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWindow>
#include <array>
#include <stdexcept>

namespace tarnwick {
namespace {

// The status chips' variants; the application sheet colours each by its `chip` property.
struct VariantStyle {
    const char* name;
    StringKey key;
};

// Each entry pairs a variant name StatusChip accepts, which it also sets as the chip property,
// with the key of its shown text.
const std::array<VariantStyle, 3> VARIANTS{{
    {"to-do", FILTER_TODO},
    {"in-progress", FILTER_IN_PROGRESS},
    {"done", FILTER_DONE},
}};

// The `variant` property the application sheet styles a button by.
const char* variant_name(Md3Button::Kind kind) {
    // ICON breaks out of the switch and takes the return after it.
    switch (kind) {
    case Md3Button::Kind::FILLED:
        return "filled";
    case Md3Button::Kind::FILLED_TONAL:
        return "tonal";
    case Md3Button::Kind::OUTLINED:
        return "outlined";
    case Md3Button::Kind::TEXT:
        return "text";
    case Md3Button::Kind::ICON:
        break;
    }
    return "icon";
}

// A linear, exact-match search; it returns nullptr for an unknown name, which apply turns into an
// exception.
const VariantStyle* find_variant(const QString& name) {
    for (const VariantStyle& style : VARIANTS) {
        if (name == QLatin1String(style.name)) {
            return &style;
        }
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// ElidedLabel

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    // Eliding needs a single line; with wrapping on, the label would wrap instead of shortening.
    setWordWrap(false);
    setText(text);
}

void ElidedLabel::setText(const QString& text) {
    if (text == m_full_text) {
        return; // eliding shapes the whole text: not again for the same one
    }
    m_full_text = text;
    elide();
}

// A zero minimum width lets layouts squeeze the label freely while the text shortens to fit; the
// height stays one line.
QSize ElidedLabel::minimumSizeHint() const {
    return QSize(0, fontMetrics().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() {
    const int available = width();
    // Before the first layout the width can be zero or less, so the full text is shown; the resize
    // that follows elides it.
    if (available <= 0) {
        QLabel::setText(m_full_text);
        return;
    }
    // This goes through QLabel::setText so that m_full_text keeps the unshortened text to elide
    // again at the next width.
    QLabel::setText(fontMetrics().elidedText(m_full_text, Qt::ElideRight, available));
}

// ---------------------------------------------------------------------------------------------
// LinearProgressBar

LinearProgressBar::LinearProgressBar(QWidget* parent) : QProgressBar(parent) {
    setFixedHeight(4);
    setTextVisible(false);
    // The bar starts empty.
    setRange(0, 1);
    setValue(0);
}

// ---------------------------------------------------------------------------------------------
// StatusChip

StatusChip::StatusChip(const QString& variant, QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setFixedHeight(CHIP_HEIGHT);
    apply(variant);
    // Re-applies the kept variant so the text follows a language change.
    connect(locale_changed(), &LocaleNotifier::changed, this, [this] { apply(m_variant); });
}

void StatusChip::set_variant(const QString& variant) {
    apply(variant);
}

void StatusChip::apply(const QString& variant) {
    const VariantStyle* style = find_variant(variant);
    if (style == nullptr) {
        // The exception comes before any member changes, so an existing chip keeps its previous
        // variant and text.
        throw std::invalid_argument("unknown status chip variant: " + variant.toStdString());
    }
    m_variant = variant;
    setText(tarnwick::tr(style->key));
    style_sheet::set_state(this, "chip", variant);
}

// ---------------------------------------------------------------------------------------------
// TimeChip

TimeChip::TimeChip(int minutes, QWidget* parent) : QLabel(parent), m_minutes(minutes) {
    setAlignment(Qt::AlignCenter);
    setFixedHeight(CHIP_HEIGHT);
    retext();
    // The chip property is fixed, so every time chip is styled alike.
    setProperty("chip", QStringLiteral("time"));
    connect(locale_changed(), &LocaleNotifier::changed, this, &TimeChip::retext);
}

void TimeChip::set_minutes(int minutes) {
    m_minutes = minutes;
    retext();
}

void TimeChip::retext() {
    // The stopwatch glyph, the minutes as plain digits, then the translated suffix; for example,
    // 25 gives "⏱ 25" followed by the suffix.
    setText(QStringLiteral("\u23F1 ") + QString::number(m_minutes) +
            tarnwick::tr(DIALOG_ADD_ITEM_TIME_SUFFIX));
}

// ---------------------------------------------------------------------------------------------
// CountBadge

CountBadge::CountBadge(int count, QWidget* parent) : QLabel(parent), m_count(count) {
    setAlignment(Qt::AlignCenter);
    setProperty("badge", QStringLiteral("count"));
    set_count(count);
}

void CountBadge::set_count(int count) {
    m_count = count;
    setText(QString::number(count));
    // Up to 9 (zero and negatives included) the badge is a fixed 16 px square. From 10 it grows
    // with its text; for example, 128 takes its text's width but never less than 22 px.
    if (count <= 9) {
        setMinimumWidth(0);
        setFixedSize(16, 16);
    } else {
        setFixedHeight(16);
        setMinimumWidth(22);
        // Lifts the 16 px maximum that setFixedSize left when the count was small, so the badge
        // can widen.
        setMaximumWidth(QWIDGETSIZE_MAX);
        // The width then comes from the text; keep it at least 22 px even before a layout.
        resize(std::max(22, sizeHint().width()), 16);
    }
}

// ---------------------------------------------------------------------------------------------
// NotificationDot

NotificationDot::NotificationDot(QWidget* parent) : QLabel(parent) {
    setFixedSize(6, 6);
    setProperty("badge", QStringLiteral("dot"));
}

// ---------------------------------------------------------------------------------------------
// ButtonSpinner

ButtonSpinner::ButtonSpinner(int size, QWidget* parent)
    : QWidget(parent), m_rotation(new QVariantAnimation(this)) {
    setFixedSize(size, size);
    // Clicks pass through the spinner to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_rotation->setStartValue(0.0);
    m_rotation->setEndValue(360.0);
    m_rotation->setDuration(800);
    // A loop count of -1 repeats without end: one even-speed turn every 800 ms until stop().
    m_rotation->setLoopCount(-1);
    m_rotation->setEasingCurve(QEasingCurve::Linear);
    connect(m_rotation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toDouble();
        update();
    });
}

void ButtonSpinner::set_color(const QColor& color) {
    m_color = color;
    update();
}

void ButtonSpinner::start() {
    m_rotation->start();
}

void ButtonSpinner::stop() {
    m_rotation->stop();
}

bool ButtonSpinner::is_spinning() const {
    return m_rotation->state() == QAbstractAnimation::Running;
}

void ButtonSpinner::paintEvent(QPaintEvent*) {
    constexpr double pen_width = 2.0;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, pen_width);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const double inset = pen_width / 2.0;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // Qt's angles run counter-clockwise, so turning clockwise subtracts.
    const int start = static_cast<int>((90.0 - m_angle) * 16.0);
    // A 300° arc leaves a 60° gap that makes the turning visible. For example, at angle 90 the
    // start is 0 (three o'clock) and the arc runs 300° clockwise.
    painter.drawArc(box, start, -300 * 16);
}

// ---------------------------------------------------------------------------------------------
// Md3 buttons

Md3Button::Md3Button(Kind kind, const QString& text, QWidget* parent)
    : QPushButton(text, parent), m_kind(kind), m_restore_text(text) {
    setCursor(Qt::PointingHandCursor);
    set_focus_ring_radius(this, 20);
    if (kind == Kind::ICON) {
        setFixedSize(40, 40);
    } else {
        setFixedHeight(40);
    }
    // Only filled and text buttons get a spinner, at 18 and 16 px.
    if (kind == Kind::FILLED || kind == Kind::TEXT) {
        m_spinner = new ButtonSpinner(kind == Kind::TEXT ? 16 : 18, this);
        m_spinner->hide();
    }
    setProperty("variant", QLatin1String(variant_name(kind)));
    color_spinner();
}

void Md3Button::color_spinner() {
    if (m_spinner != nullptr) {
        // Filled buttons draw the spinner in on_primary against their fill, and text buttons in
        // primary. While loading, the button is disabled, so disabled_fg is used.
        const char* idle = m_kind == Kind::FILLED ? "on_primary" : "primary";
        m_spinner->set_color(theme::to_color(theme::colors().at(m_loading ? "disabled_fg" : idle)));
    }
}

void Md3Button::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    // A new application sheet (a theme change) restyles the button; the spinner follows.
    if (event->type() == QEvent::StyleChange) {
        color_spinner();
    }
}

void Md3Button::set_loading(bool loading) {
    // Returns on no change, so a repeated call neither disables the button again nor overwrites
    // m_restore_text with the empty text shown while loading.
    if (m_spinner == nullptr || loading == m_loading) {
        return;
    }
    m_loading = loading;
    setEnabled(!loading);
    if (loading) {
        // Saves the text in force now, not the one given at construction, so text set later comes
        // back when loading ends.
        m_restore_text = text();
        setText(QString());
        center_spinner();
        m_spinner->show();
        m_spinner->start();
    } else {
        m_spinner->stop();
        m_spinner->hide();
        setText(m_restore_text);
    }
    // Last, so the colour matches the new m_loading.
    color_spinner();
}

void Md3Button::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    center_spinner();
}

void Md3Button::center_spinner() {
    if (m_spinner != nullptr) {
        // Integer halves: a 120 × 40 button with an 18 px spinner puts it at (51, 11).
        m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
    }
}

Md3FilledButton::Md3FilledButton(const QString& text, QWidget* parent)
    : Md3Button(Kind::FILLED, text, parent) {}

Md3FilledTonalButton::Md3FilledTonalButton(const QString& text, QWidget* parent)
    : Md3Button(Kind::FILLED_TONAL, text, parent) {}

Md3OutlinedButton::Md3OutlinedButton(const QString& text, QWidget* parent)
    : Md3Button(Kind::OUTLINED, text, parent) {}

Md3TextButton::Md3TextButton(const QString& text, QWidget* parent)
    : Md3Button(Kind::TEXT, text, parent) {}

Md3IconButton::Md3IconButton(const QString& glyph, QWidget* parent)
    : Md3Button(Kind::ICON, glyph, parent) {}

// ---------------------------------------------------------------------------------------------
// ErrorToast

ErrorToast::ErrorToast(const QString& message, QWidget* parent, int lifetime_ms)
    : QLabel(message, parent) {
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    // Clicks pass through to whatever lies under the toast.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("ErrorToast"));

    auto* opacity = new QGraphicsOpacityEffect(this);
    opacity->setOpacity(0.0);
    setGraphicsEffect(opacity);

    adjustSize();
    QRect target(0, 0, 200, 40);
    if (parent != nullptr) {
        const QSize hint = sizeHint();
        // The text's width plus 48 px, but always 24 px clear of each parent edge. For example, a
        // 300 px hint gives 348 in a 1000 px parent and 272 in a 320 px one.
        const int w = std::min(hint.width() + 48, parent->width() - 48);
        // A width cut by the parent makes the text wrap onto more lines; make room for them.
        const int h = std::max(hint.height(), heightForWidth(w)) + 24;
        // Centred horizontally, with its bottom 24 px above the parent's; without a parent it
        // keeps a 200 × 40 rect at the origin.
        target = QRect((parent->width() - w) / 2, parent->height() - h - 24, w, h);
    }
    m_resting = target.topLeft();
    // Starts 16 px below its resting place; the slide lifts it while the opacity rises, and both
    // animations delete themselves when they stop.
    setGeometry(target.translated(0, 16));
    show();
    raise();
    // Announced after it is shown, so assistive technology reads the message as an alert.
    announce(this);

    auto* slide = new QPropertyAnimation(this, "pos", this);
    slide->setDuration(SLIDE_MS);
    slide->setStartValue(pos());
    slide->setEndValue(m_resting);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    auto* fade_in = new QPropertyAnimation(opacity, "opacity", this);
    fade_in->setDuration(FADE_IN_MS);
    fade_in->setStartValue(0.0);
    fade_in->setEndValue(1.0);
    fade_in->setEasingCurve(QEasingCurve::OutCubic);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
    fade_in->start(QAbstractAnimation::DeleteWhenStopped);

    // The timer is tied to the toast, so it does not fire if the toast is deleted first.
    QTimer::singleShot(lifetime_ms, this, &ErrorToast::fade_out);
}

void ErrorToast::fade_out() {
    // Fades from the opacity reached so far, which matters if the fade-in has not finished. The
    // toast deletes itself when the fade ends.
    auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    auto* fade = new QPropertyAnimation(opacity, "opacity", this);
    fade->setDuration(FADE_OUT_MS);
    fade->setStartValue(opacity != nullptr ? opacity->opacity() : 1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(fade, &QPropertyAnimation::finished, this, &QObject::deleteLater);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// ---------------------------------------------------------------------------------------------
// DialogTitleBar

DialogTitleBar::DialogTitleBar(const QString& title, QWidget* parent) : QWidget(parent) {
    setFixedHeight(52);

    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("DialogCloseLight"));
    m_close->setFixedSize(13, 13);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setFocusPolicy(Qt::NoFocus);
    // Shows only a glyph (and only under the pointer): named for assistive technology. Escape
    // closes the dialog from the keyboard, so the light itself takes no focus.
    translated(m_close, DIALOG_BTN_CLOSE, &QWidget::setAccessibleName);
    translated(m_close, A11Y_DIALOG_CLOSE_DESC, &QWidget::setAccessibleDescription);
    connect(m_close, &QToolButton::clicked, this, &DialogTitleBar::close_clicked);

    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("DialogTitle"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 24, 0);
    row->setSpacing(0);
    row->addWidget(m_close);
    row->addSpacing(12);
    row->addWidget(m_title);
    row->addStretch();
}

void DialogTitleBar::enterEvent(QEnterEvent* event) {
    m_close->setText(QStringLiteral("\u00D7"));
    QWidget::enterEvent(event);
}

void DialogTitleBar::leaveEvent(QEvent* event) {
    m_close->setText(QString());
    QWidget::leaveEvent(event);
}

// m_drag_offset is set only when the system move is refused, and move and release act only while
// it is set.
void DialogTitleBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (QWindow* handle = window()->windowHandle()) {
            if (!handle->startSystemMove()) {
                // Some window systems offer no system move; drag the window ourselves then.
                m_drag_offset = event->globalPosition().toPoint() - window()->pos();
            }
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void DialogTitleBar::mouseMoveEvent(QMouseEvent* event) {
    if (m_drag_offset && (event->buttons() & Qt::LeftButton)) {
        // For example, a press 40 px right and 10 px down from the window's corner, followed by
        // the pointer at global (500, 300), puts the window at (460, 290).
        window()->move(event->globalPosition().toPoint() - *m_drag_offset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void DialogTitleBar::mouseReleaseEvent(QMouseEvent* event) {
    if (m_drag_offset && event->button() == Qt::LeftButton) {
        // The release ends the fallback drag; later moves get the default handling.
        m_drag_offset.reset();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

namespace {

// Marks a field that is already followed, so repeated calls install only one filter.
constexpr const char* FOLLOWS_DIRECTION_PROPERTY = "follows_layout_direction";

void apply_direction(QLineEdit* field) {
    const Qt::Alignment start =
        field->layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    // Absolute: an empty field has no text to take a direction from, and would otherwise put
    // its caret on the left whatever the layout.
    field->setAlignment(start | Qt::AlignAbsolute | Qt::AlignVCenter);
}

class DirectionFollower final : public QObject {
public:
    // Parented to the field, so it is deleted along with it.
    explicit DirectionFollower(QLineEdit* field) : QObject(field), m_field(field) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_field && event->type() == QEvent::LayoutDirectionChange) {
            apply_direction(m_field);
        }
        // Never consumes the event, so the field still handles its own direction change.
        return false;
    }

private:
    QLineEdit* m_field;
};

} // namespace

void align_to_layout_direction(QLineEdit* field) {
    apply_direction(field);
    if (!field->property(FOLLOWS_DIRECTION_PROPERTY).toBool()) {
        field->setProperty(FOLLOWS_DIRECTION_PROPERTY, true);
        field->installEventFilter(new DirectionFollower(field));
    }
}

void announce(QWidget* widget) {
    if (widget == nullptr) {
        return;
    }
    // A label without a name is named after its text, so the alert carries the message; a name
    // already set is kept.
    if (widget->accessibleName().isEmpty()) {
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            widget->setAccessibleName(label->text());
        }
    }
    QAccessibleEvent event(widget, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

void show_color_dot(QLabel* dot, const QString& color, char16_t glyph) {
    const QString text(QChar{glyph});
    // Only a colour name that QColor accepts goes into the markup. Any other string shows the
    // glyph uncoloured, as plain text.
    if (QColor::isValidColorName(color)) {
        dot->setTextFormat(Qt::RichText);
        dot->setText(QStringLiteral("<span style=\"color: ") + color + QStringLiteral("\">") +
                     text + QStringLiteral("</span>"));
    } else {
        dot->setTextFormat(Qt::PlainText);
        dot->setText(text);
    }
}

} // namespace tarnwick
