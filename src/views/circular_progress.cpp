/*
 * Draws a ring-shaped progress indicator and animates its value. The constructor binds a
 * QPropertyAnimation to the "progress" property. set_progress either writes setProgress directly
 * or sweeps from the current value to the target, and setProgress clamps and repaints. The static
 * paint draws from its arguments alone, so paintEvent and other painters share it. label_for and
 * span_for turn a fraction into the centre text and into Qt's arc span.
 */
#include "views/circular_progress.h"

#include "services/locale_service.h"
#include "views/theme.h"

#include <QLocale>
#include <QPainter>
#include <QPropertyAnimation>
#include <algorithm>
#include <cmath>

namespace tarnwick {

CircularProgressRing::CircularProgressRing(int diameter, int stroke_width, bool show_label,
                                           std::optional<QString> color, QWidget* parent)
    : QWidget(parent), m_stroke_width(stroke_width), m_show_label(show_label),
      m_color(std::move(color)), m_animation(new QPropertyAnimation(this, "progress", this)) {
    setFixedSize(diameter, diameter);
    m_animation->setDuration(700);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
}

void CircularProgressRing::setProgress(double value) {
    m_progress = std::clamp(value, 0.0, 1.0);
    update();
}

void CircularProgressRing::set_progress(double fraction, bool animate) {
    const double target = std::clamp(fraction, 0.0, 1.0);
    // Stopping first keeps a sweep already under way from writing the property again. The new
    // sweep starts from m_progress, the value reached so far, so the arc never jumps back.
    m_animation->stop();
    if (!animate) {
        setProgress(target);
        return;
    }
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(target);
    m_animation->start();
}

void CircularProgressRing::set_color(std::optional<QString> color) {
    m_color = std::move(color);
    update();
}

QString CircularProgressRing::label_for(double fraction) {
    // nearbyint under the default rounding mode rounds halfway cases to even.
    const auto percent = static_cast<int>(std::nearbyint(std::clamp(fraction, 0.0, 1.0) * 100.0));
    // In the language's digits and percent sign, as the counts beside the ring.
    const QLocale locale(current_locale());
    return locale.toString(percent) + locale.percent();
}

int CircularProgressRing::span_for(double fraction) {
    // 5760 is a full circle in sixteenths of a degree (360 × 16), negated so Qt draws clockwise.
    // For example, 0.25 gives −1440, a quarter turn from twelve o'clock to three.
    return -static_cast<int>(std::lround(5760.0 * std::clamp(fraction, 0.0, 1.0)));
}

void CircularProgressRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), m_stroke_width, m_progress, m_color, m_show_label, font());
}

void CircularProgressRing::paint(QPainter& painter, const QRect& bounds, int stroke_width,
                                 double fraction, const std::optional<QString>& arc_color,
                                 bool show_label, const QFont& font) {
    const theme::ColorMap& colors = theme::colors();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // Insetting by half the stroke keeps the pen's outer edge inside bounds. For example, 56 px
    // bounds with a 5 px stroke give a ring from 2.5 to 53.5 px.
    const double inset = stroke_width / 2.0;
    const QRectF ring = QRectF(bounds).adjusted(inset, inset, -inset, -inset);

    QPen pen(theme::to_color(colors.at("surface_container_highest")), stroke_width);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);

    // A zero span would still leave a round-capped dot at twelve o'clock.
    if (const int span = span_for(fraction); fraction > 0.0 && span != 0) {
        pen.setColor(theme::to_color(arc_color.value_or(colors.at("primary"))));
        painter.setPen(pen);
        // 90 * 16 is twelve o'clock in Qt's counter-clockwise angle units, where the arc starts.
        painter.drawArc(ring, 90 * 16, span);
    }

    if (show_label) {
        QFont label_font = font;
        label_font.setPixelSize(theme::TS_LABEL_MEDIUM);
        label_font.setWeight(QFont::DemiBold);
        painter.setFont(label_font);
        painter.setPen(theme::to_color(colors.at("on_surface")));
        painter.drawText(bounds, Qt::AlignCenter, label_for(fraction));
    }
    painter.restore();
}

} // namespace tarnwick
