#pragma once

// A round progress indicator: a neutral track with a coloured arc from twelve o'clock,
// clockwise, and the percentage in the middle. Changes sweep instead of jumping.

#include <QString>
#include <QWidget>
#include <optional>

class QFont;
class QPainter;
class QPropertyAnimation;
class QRect;

namespace tarnwick {

class CircularProgressRing final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CircularProgressRing)
    Q_PROPERTY(double progress READ progress WRITE setProgress)
public:
    // `color` none: the theme's primary.
    explicit CircularProgressRing(int diameter = 56, int stroke_width = 5, bool show_label = true,
                                  std::optional<QString> color = std::nullopt,
                                  QWidget* parent = nullptr);

    double progress() const { return m_progress; }
    // The animatable property: clamps into [0, 1] and repaints.
    void setProgress(double value);

    // Clamps and stops any sweep; then jumps or sweeps from the value reached so far.
    void set_progress(double fraction, bool animate = true);
    void set_color(std::optional<QString> color);
    std::optional<QString> color() const { return m_color; }

    // The label text for a fraction: the percentage rounded half to even, then "%".
    static QString label_for(double fraction);
    // Qt's arc span (sixteenths of a degree, negative = clockwise) for a fraction.
    static int span_for(double fraction);
    // Paints a ring filling `bounds` (a square): the track, the arc in `arc_color` (none: the
    // theme's primary) and, with `show_label`, the percentage in a font based on `font`. Painted
    // lists draw their rings with it too.
    static void paint(QPainter& painter, const QRect& bounds, int stroke_width, double fraction,
                      const std::optional<QString>& arc_color, bool show_label, const QFont& font);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_stroke_width;
    bool m_show_label;
    std::optional<QString> m_color;
    double m_progress = 0.0;
    QPropertyAnimation* m_animation;
};

} // namespace tarnwick
