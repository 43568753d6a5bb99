#pragma once

// Reusable widgets that carry the application's design language: labels, chips, badges, a
// thin progress bar, the Md3 buttons with their loading state, the error toast and the title
// bar of frameless dialogs.

#include "views/theme.h"

#include <QColor>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <optional>

class QLineEdit;
class QToolButton;
class QVariantAnimation;

namespace tarnwick {

// Shows its text elided at the right to fit its width; text() is always the full text.
class ElidedLabel final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ElidedLabel)
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_full_text; }
    // What is on screen now.
    QString shown_text() const { return QLabel::text(); }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elide();

    QString m_full_text;
};

// A 4 px bar: track surface_container_highest, chunk primary.
class LinearProgressBar final : public QProgressBar {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LinearProgressBar)
public:
    explicit LinearProgressBar(QWidget* parent = nullptr);
};

// The one height of every chip: status, time and any chip a view adds.
inline constexpr int CHIP_HEIGHT = 26;

// "to-do", "in-progress" or "done", coloured by the application sheet after its `chip`
// property.
class StatusChip final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusChip)
public:
    explicit StatusChip(const QString& variant = QStringLiteral("to-do"),
                        QWidget* parent = nullptr);

    // Throws std::invalid_argument for any other variant, leaving the chip as it was.
    void set_variant(const QString& variant);
    QString variant() const { return m_variant; }

private:
    void apply(const QString& variant);

    QString m_variant;
};

// "⏱ 45 min": a number of minutes with the translated suffix.
class TimeChip final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TimeChip)
public:
    explicit TimeChip(int minutes = 0, QWidget* parent = nullptr);

    void set_minutes(int minutes);
    int minutes() const { return m_minutes; }

private:
    void retext();

    int m_minutes;
};

// A red count badge: 16 x 16 px up to 9, wider from 10 on.
class CountBadge final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CountBadge)
public:
    explicit CountBadge(int count = 0, QWidget* parent = nullptr);

    void set_count(int count);
    int count() const { return m_count; }

private:
    int m_count;
};

// A 6 x 6 px red dot.
class NotificationDot final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationDot)
public:
    explicit NotificationDot(QWidget* parent = nullptr);
};

// The turning 300-degree arc shown by a button while it is loading.
class ButtonSpinner final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ButtonSpinner)
public:
    explicit ButtonSpinner(int size = 18, QWidget* parent = nullptr);

    void set_color(const QColor& color);
    QColor color() const { return m_color; }
    void start();
    void stop();
    bool is_spinning() const;
    // Degrees turned clockwise from the resting position.
    double angle() const { return m_angle; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color{0xFF, 0xFF, 0xFF};
    double m_angle = 0.0;
    QVariantAnimation* m_rotation;
};

// The common part of the five Md3 buttons: the `variant` property the application sheet
// styles them by and, for the filled and text buttons, the loading state.
class Md3Button : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Md3Button)
public:
    enum class Kind { FILLED, FILLED_TONAL, OUTLINED, TEXT, ICON };

    Kind kind() const { return m_kind; }

protected:
    Md3Button(Kind kind, const QString& text, QWidget* parent);

    // Only the filled and text buttons expose these.
    void set_loading(bool loading);
    bool is_loading() const { return m_loading; }
    ButtonSpinner* spinner() const { return m_spinner; }

    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void center_spinner();
    void color_spinner();

    Kind m_kind;
    bool m_loading = false;
    QString m_restore_text;
    ButtonSpinner* m_spinner = nullptr;
};

class Md3FilledButton final : public Md3Button {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Md3FilledButton)
public:
    explicit Md3FilledButton(const QString& text = {}, QWidget* parent = nullptr);
    using Md3Button::is_loading;
    using Md3Button::set_loading;
    using Md3Button::spinner;
};

class Md3FilledTonalButton final : public Md3Button {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Md3FilledTonalButton)
public:
    explicit Md3FilledTonalButton(const QString& text = {}, QWidget* parent = nullptr);
};

class Md3OutlinedButton final : public Md3Button {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Md3OutlinedButton)
public:
    explicit Md3OutlinedButton(const QString& text = {}, QWidget* parent = nullptr);
};

class Md3TextButton final : public Md3Button {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Md3TextButton)
public:
    explicit Md3TextButton(const QString& text = {}, QWidget* parent = nullptr);
    using Md3Button::is_loading;
    using Md3Button::set_loading;
    using Md3Button::spinner;
};

class Md3IconButton final : public Md3Button {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Md3IconButton)
public:
    explicit Md3IconButton(const QString& glyph = {}, QWidget* parent = nullptr);
};

// A message that slides in over the bottom of its parent, stays four seconds, fades out and
// deletes itself.
class ErrorToast final : public QLabel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ErrorToast)
public:
    // `lifetime_ms`: from creation to the start of the fade-out.
    ErrorToast(const QString& message, QWidget* parent, int lifetime_ms = LIFETIME_MS);

    // Where the toast comes to rest (it starts 16 px lower).
    QPoint resting_position() const { return m_resting; }

    static constexpr int SLIDE_MS = 280;
    static constexpr int FADE_IN_MS = 200;
    static constexpr int LIFETIME_MS = 4000;
    static constexpr int FADE_OUT_MS = 300;

private:
    void fade_out();

    QPoint m_resting;
};

// The 52 px bar of a frameless dialog: a red close light, the title, and a drag area that
// moves the dialog's window.
class DialogTitleBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DialogTitleBar)
public:
    explicit DialogTitleBar(const QString& title, QWidget* parent = nullptr);

    QLabel* title_label() const { return m_title; }
    QToolButton* close_light() const { return m_close; }

Q_SIGNALS:
    void close_clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QToolButton* m_close;
    QLabel* m_title;
    // Set while the window is dragged by hand because the window system refused to move it.
    std::optional<QPoint> m_drag_offset;
};

// Tells assistive technology that `widget` has just appeared with news to hear (a toast, a
// banner): an alert event, which screen readers speak without moving the focus. Its
// accessible name is what they say; a label without one is named by its text.
void announce(QWidget* widget);

// Keeps a single-line field's text, placeholder and caret at the start of the layout
// direction (the right in a right-to-left language), also while the field is empty, and
// vertically centred; follows later changes of the direction.
void align_to_layout_direction(QLineEdit* field);

// Shows `glyph` in `color` (a topic's own colour: data, not theme) on `dot`; its size comes
// from the application sheet. An invalid colour leaves the glyph in the text colour.
void show_color_dot(QLabel* dot, const QString& color, char16_t glyph = u'\u25CF');

} // namespace tarnwick
