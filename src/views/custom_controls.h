#pragma once

// Three controls in the macOS/iOS manner that stand in for stock ones and keep their accessor
// and signal names: a "− value +" stepper for a spin box, a switch and a round check control
// for a check box. All three work from the keyboard (arrows step, Space ticks), show a focus
// ring and carry accessible names and descriptions.

#include "views/theme.h"

#include <QString>
#include <QWidget>

class QLabel;
class QPainter;
class QRectF;
class QPropertyAnimation;
class QPushButton;

namespace tarnwick {

// Styled by the application style sheet (class rules and the `focused` property).
class AppleStepper final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppleStepper)
public:
    explicit AppleStepper(QWidget* parent = nullptr);

    int value() const { return m_value; }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    QString suffix() const { return m_suffix; }

    // Neither emits valueChanged, even when the value changes: only the user's steps do.
    void setValue(int value);
    void setRange(int minimum, int maximum);
    void setSuffix(const QString& suffix);

Q_SIGNALS:
    void valueChanged(int value);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void refresh();
    void increment();
    void decrement();
    void set_focused(bool focused);

    int m_value = 0;
    int m_minimum = 0;
    int m_maximum = 99;
    QString m_suffix;
    QPushButton* m_minus;
    QPushButton* m_plus;
    QLabel* m_label;
};

class AppleToggle final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppleToggle)
    Q_PROPERTY(double progress READ progress WRITE set_progress)
public:
    explicit AppleToggle(bool checked = false, QWidget* parent = nullptr);

    bool isChecked() const { return m_checked; }
    void setChecked(bool checked);

    // 0.0 drawn off, 1.0 drawn on; follows the motion.
    double progress() const { return m_progress; }

Q_SIGNALS:
    void toggled(bool checked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void set_progress(double progress);

    bool m_checked;
    double m_progress;
    QPropertyAnimation* m_animation;
};

// Draws the check circle into `box` (24 px wide at scale 1): the ring, its fill up to
// `progress` (0 open, 1 ticked) and the mark; the item delegates draw theirs with it too.
void paint_check_circle(QPainter& painter, const QRectF& box, double progress, bool hovered,
                        const theme::ColorMap& colors);

class AppleCheckCircle final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppleCheckCircle)
    Q_PROPERTY(double progress READ progress WRITE set_progress)
public:
    explicit AppleCheckCircle(bool checked = false, QWidget* parent = nullptr);

    bool isChecked() const { return m_checked; }
    void setChecked(bool checked, bool animate = true);

    double progress() const { return m_progress; }
    bool is_hovered() const { return m_hovered; }

Q_SIGNALS:
    void toggled(bool checked);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void set_progress(double progress);

    bool m_checked;
    bool m_hovered = false;
    double m_progress;
    QPropertyAnimation* m_animation;
};

} // namespace tarnwick
