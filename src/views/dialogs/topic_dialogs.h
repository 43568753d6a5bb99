#pragma once

// The two topic dialogs. AddTopicDialog collects a new topic (name, description, colour,
// category) and whether the AI service is to propose its steps; EditTopicDialog changes an
// existing topic. Both offer the categories with one-click name suggestions and hand their
// values back through one signal, emitted just before the dialog accepts. They do no I/O.

#include "models/records.h"
#include "strings/strings.h"

#include <QDialog>
#include <QPushButton>
#include <QString>
#include <array>
#include <map>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QTextEdit;
class QVBoxLayout;

namespace tarnwick {

class AppleToggle;
class DialogTitleBar;
class Md3FilledButton;
class Md3TextButton;

struct PaletteColor {
    const char* hex;
    StringKey name;
};

// The topic colours in swatch order; the first is a new topic's default.
inline constexpr std::array<PaletteColor, 6> TOPIC_PALETTE{{
    {"#1A73E8", COLOR_NAME_BLUE},
    {"#EA4335", COLOR_NAME_RED},
    {"#34A853", COLOR_NAME_GREEN},
    {"#FBBC04", COLOR_NAME_YELLOW},
    {"#FF6D00", COLOR_NAME_ORANGE},
    {"#9C27B0", COLOR_NAME_PURPLE},
}};

// A round colour button; the selected one carries a white ring inside a ring of its colour.
class ColorSwatch final : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ColorSwatch)
public:
    ColorSwatch(const QString& color, QWidget* parent = nullptr);
    QString color() const { return m_color; }
    bool is_selected() const { return m_selected; }
    void set_selected(bool selected);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_color;
    bool m_selected = false;
};

// The fields both dialogs share: name, description, colour swatches, category and the
// suggestion chips of the chosen category.
class TopicFields final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopicFields)
public:
    // Builds the widgets as children of `owner`; the dialogs place them in their layouts.
    TopicFields(QWidget* owner, bool pointing_swatches);

    QLineEdit* name_field() const { return m_name; }
    QTextEdit* description_field() const { return m_description; }
    QComboBox* category_box() const { return m_category; }
    // The daily goal: "Off" (no goal) or minutes per day.
    QComboBox* goal_box() const { return m_goal; }
    QScrollArea* suggestion_strip() const { return m_strip; }
    QWidget* swatch_row() const { return m_swatch_row; }
    QLabel* name_error() const { return m_name_error; }
    const std::array<ColorSwatch*, TOPIC_PALETTE.size()>& swatches() const { return m_swatches; }

    // A field label with the given key.
    QLabel* make_label(StringKey key) const;

    QString name() const;        // trimmed
    QString description() const; // trimmed; inner line breaks stay
    QString color() const { return m_color; }
    QString category() const; // the slug, or "" for no category
    // Minutes per day, or absent for "Off".
    std::optional<int> daily_goal() const;
    // Selects the goal; a value not among the offered steps is added in order.
    void set_daily_goal(std::optional<int> minutes);

    void set_values(const Topic& topic);
    void select_color(const QString& color);
    void select_category(const std::optional<QString>& slug);
    // The suggestion chips now shown, in order.
    QList<QPushButton*> suggestion_chips() const;

    // Blank-name error: framed field, message line, focus on the field.
    void show_name_error();
    void hide_name_error();
    bool name_error_shown() const { return m_error_shown; }
    void set_inputs_enabled(bool enabled);

Q_SIGNALS:
    void name_changed();

private:
    void rebuild_suggestions();
    void retranslate_goals();

    QWidget* m_owner;
    QLineEdit* m_name;
    QLabel* m_name_error;
    QTextEdit* m_description;
    QWidget* m_swatch_row;
    std::array<ColorSwatch*, TOPIC_PALETTE.size()> m_swatches{};
    QComboBox* m_category;
    QComboBox* m_goal;
    QScrollArea* m_strip;
    QWidget* m_strip_content;
    QHBoxLayout* m_strip_row;
    QString m_color;
    bool m_error_shown = false;
};

class AddTopicDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddTopicDialog)
public:
    explicit AddTopicDialog(QWidget* parent = nullptr);

    TopicFields* fields() const { return m_fields; }
    AppleToggle* ai_switch() const { return m_ai; }
    Md3FilledButton* create_button() const { return m_create; }
    DialogTitleBar* title_bar() const { return m_title_bar; }

    // While busy (the steps of the new topic are being proposed) the create button shows its
    // loading state and the inputs are disabled. A handler of topic_created sets it to keep
    // the dialog open past the signal; finish() then closes it as accepted. Escape, the close
    // light and the cancel button stay usable: they close it as rejected after emitting
    // wait_abandoned(), and the handler drops what it was waiting for.
    void set_busy(bool busy);
    bool is_busy() const { return m_busy; }
    void finish();

    void done(int result) override;

Q_SIGNALS:
    void topic_created(const QString& name, const QString& description, const QString& color,
                       const QString& category, bool generate_steps);
    // The user stopped waiting while busy (see set_busy).
    void wait_abandoned();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void confirm();
    void update_create_enabled();

    TopicFields* m_fields;
    DialogTitleBar* m_title_bar;
    QFrame* m_card;
    AppleToggle* m_ai;
    Md3TextButton* m_cancel;
    Md3FilledButton* m_create;
    bool m_busy = false;
};

class EditTopicDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditTopicDialog)
public:
    EditTopicDialog(const Topic& topic, QWidget* parent = nullptr);

    TopicFields* fields() const { return m_fields; }
    Md3FilledButton* save_button() const { return m_save; }
    // Whether the topic is to be public (listed in Discover), as the check box says.
    QCheckBox* public_check() const { return m_public; }
    bool is_public() const;
    // "Copied from …" under the heading of a copy; hidden for the user's own topics.
    QLabel* origin_label() const { return m_origin; }

Q_SIGNALS:
    void topic_updated(const QString& name, const QString& description, const QString& color,
                       const QString& category);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void confirm();

    TopicFields* m_fields;
    QCheckBox* m_public;
    QLabel* m_origin;
    Md3TextButton* m_cancel;
    Md3FilledButton* m_save;
};

} // namespace tarnwick
