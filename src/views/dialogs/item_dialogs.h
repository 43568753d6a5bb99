#pragma once

// The two modal editors of a topic's steps. AddItemDialog collects a new step (title, notes,
// estimated minutes and its place in the order); EditItemDialog changes the title, notes and
// minutes of an existing one. Each hands its values back through one signal, emitted just
// before the dialog is accepted; neither touches the backend.

#include "models/records.h"
#include "strings/strings.h"

#include <QDialog>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace tarnwick {

class AppleStepper;
class DialogTitleBar;
class Md3FilledButton;
class Md3TextButton;

// The frame, fields, steppers and buttons the two dialogs share.
class ItemDialogBase : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ItemDialogBase)
public:
    static constexpr int WIDTH = 520;
    static constexpr int MIN_MINUTES = 1;
    static constexpr int MAX_MINUTES = 480;

    QLineEdit* title_field() const { return m_title_field; }
    QPlainTextEdit* notes_field() const { return m_notes_field; }
    AppleStepper* minutes_stepper() const { return m_minutes; }
    Md3FilledButton* primary_button() const { return m_primary; }
    // Called by a handler of the dialog's signal whose change was not accepted: the dialog
    // stays open with what was typed.
    void keep_open() { m_keep_open = true; }

protected:
    // `with_order`: the add dialog's layout, the two steppers side by side.
    ItemDialogBase(StringKey title_key, const char* card_name, StringKey primary_key,
                   bool with_order, QWidget* parent);

    AppleStepper* order_stepper() const { return m_order; }
    QString trimmed_title() const;
    QString trimmed_notes() const;

    // Emits the dialog's signal; the base accepts afterwards.
    virtual void emit_values() = 0;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void confirm();
    void update_primary();

    std::optional<bool> m_is_dark;
    QFrame* m_card;
    DialogTitleBar* m_title_bar;
    QLineEdit* m_title_field;
    QPlainTextEdit* m_notes_field;
    AppleStepper* m_minutes;
    AppleStepper* m_order = nullptr;
    Md3TextButton* m_cancel;
    Md3FilledButton* m_primary;
    bool m_keep_open = false;
};

class AddItemDialog final : public ItemDialogBase {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AddItemDialog)
public:
    static constexpr int MAX_ORDER = 9999;

    explicit AddItemDialog(int next_order = 1, QWidget* parent = nullptr);

    using ItemDialogBase::order_stepper;

Q_SIGNALS:
    void item_created(const QString& title, const QString& body, int estimated_minutes,
                      int item_order);

protected:
    void emit_values() override;
};

class EditItemDialog final : public ItemDialogBase {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EditItemDialog)
public:
    explicit EditItemDialog(const RoadmapItem& item, QWidget* parent = nullptr);

Q_SIGNALS:
    void item_updated(const QString& title, const QString& body, int estimated_minutes);

protected:
    void emit_values() override;
};

} // namespace tarnwick
