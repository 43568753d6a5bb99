/*
 * Builds the two step editors on one base: a frameless, translucent, modal card of fixed width
 * holding a title bar, title and notes fields, a minutes stepper (beside an order stepper when
 * `with_order` is set), a divider and Cancel and primary buttons. The primary button is enabled
 * only while the trimmed title is non-blank, and the title field's event filter sends Return
 * straight to `confirm`. `confirm` has the subclass emit its signal through `emit_values`, then
 * accepts unless a handler called `keep_open` during that emission. The add dialog seeds the order
 * stepper; the edit dialog fills every field from the step.
 */
#include "views/dialogs/item_dialogs.h"

#include "services/locale_service.h"
#include "strings/strings.h"
#include "views/components.h"
#include "views/custom_controls.h"
#include "views/retranslate.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <algorithm>

namespace tarnwick {
namespace {

// Every field caption shares one object name for styling, and `translated` keeps its text in step
// with the language.
QLabel* field_label(QWidget* parent, StringKey key) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("ItemFieldLabel"));
    translated(label, key);
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("ItemDialogDivider"));
    line->setFixedHeight(1);
    return line;
}

} // namespace

ItemDialogBase::ItemDialogBase(StringKey title_key, const char* card_name, StringKey primary_key,
                               bool with_order, QWidget* parent)
    : QDialog(parent) {
    // Frameless and translucent, so what shows is `m_card` alone; the outer layout's zero margins
    // make the card fill the dialog.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setFixedWidth(WIDTH);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_card = new QFrame(this);
    m_card->setObjectName(QLatin1String(card_name));
    outer->addWidget(m_card);

    auto* card_column = new QVBoxLayout(m_card);
    card_column->setContentsMargins(0, 0, 0, 24);
    card_column->setSpacing(0);

    // 1. Title bar and divider.
    m_title_bar = new DialogTitleBar(QString(), m_card);
    translated(m_title_bar->title_label(), title_key);
    // The window title follows the language too, although the frameless window draws no title of
    // its own.
    translated(this, title_key, [this](const QString& text) { setWindowTitle(text); });
    connect(m_title_bar, &DialogTitleBar::close_clicked, this, &QDialog::reject);
    card_column->addWidget(m_title_bar);
    card_column->addWidget(divider(m_card));

    // 2. The content column.
    auto* content = new QVBoxLayout();
    content->setContentsMargins(24, 20, 24, 0);
    content->setSpacing(8);

    content->addWidget(field_label(m_card, DIALOG_ITEM_TITLE_FIELD_LABEL));
    m_title_field = new QLineEdit(m_card);
    m_title_field->setObjectName(QStringLiteral("ItemTitleField"));
    m_title_field->setFixedHeight(44);
    translated(m_title_field, DIALOG_ITEM_TITLE_FIELD_LABEL, &QWidget::setAccessibleName);
    content->addWidget(m_title_field);

    content->addSpacing(4);
    content->addWidget(field_label(m_card, DIALOG_ITEM_NOTES_LABEL));
    m_notes_field = new QPlainTextEdit(m_card);
    m_notes_field->setObjectName(QStringLiteral("ItemNotesField"));
    translated(m_notes_field, DIALOG_ITEM_NOTES_LABEL, &QWidget::setAccessibleName);
    m_notes_field->setFixedHeight(120);
    m_notes_field->setTabChangesFocus(true);
    translated(m_notes_field, DIALOG_ADD_ITEM_BODY_PLACEHOLDER,
               &QPlainTextEdit::setPlaceholderText);
    content->addWidget(m_notes_field);

    content->addSpacing(4);
    m_minutes = new AppleStepper(m_card);
    m_minutes->setObjectName(QStringLiteral("ItemMinutesStepper"));
    m_minutes->setRange(MIN_MINUTES, MAX_MINUTES);
    // A fresh step starts at 30 minutes; the edit dialog overwrites this with the stored estimate.
    m_minutes->setValue(30);
    translated(m_minutes, DIALOG_ADD_ITEM_TIME_SUFFIX, &AppleStepper::setSuffix);
    // Only the add dialog creates `m_order`; in the edit dialog it stays null, so
    // `order_stepper()` returns null there.
    if (with_order) {
        m_order = new AppleStepper(m_card);
        m_order->setObjectName(QStringLiteral("ItemOrderStepper"));
        auto* row = new QHBoxLayout();
        row->setSpacing(24);
        auto* minutes_column = new QVBoxLayout();
        minutes_column->setSpacing(6);
        minutes_column->addWidget(field_label(m_card, DIALOG_ITEM_TIME_LABEL));
        minutes_column->addWidget(m_minutes);
        auto* order_column = new QVBoxLayout();
        order_column->setSpacing(6);
        order_column->addWidget(field_label(m_card, DIALOG_ADD_ITEM_ORDER_LABEL));
        order_column->addWidget(m_order);
        row->addLayout(minutes_column);
        row->addLayout(order_column);
        row->addStretch();
        content->addLayout(row);
    } else {
        content->addWidget(field_label(m_card, DIALOG_ITEM_TIME_LABEL));
        content->addWidget(m_minutes);
    }

    content->addSpacing(16);
    content->addWidget(divider(m_card));
    content->addSpacing(16);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch();
    m_cancel = new Md3TextButton(QString(), m_card);
    m_cancel->setObjectName(QStringLiteral("ItemDialogCancel"));
    m_cancel->setAutoDefault(false);
    translated(m_cancel, DIALOG_BTN_CANCEL);
    m_primary = new Md3FilledButton(QString(), m_card);
    m_primary->setObjectName(QStringLiteral("ItemDialogPrimary"));
    // As default button it answers Return pressed outside the title field, whose presses the
    // filter handles itself.
    m_primary->setDefault(true);
    translated(m_primary, primary_key);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_primary);
    content->addLayout(buttons);
    card_column->addLayout(content);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_primary, &QPushButton::clicked, this, &ItemDialogBase::confirm);
    connect(m_title_field, &QLineEdit::textChanged, this, &ItemDialogBase::update_primary);
    m_title_field->installEventFilter(this);

    // Run once now: with the field still empty, the primary button starts disabled until a
    // non-blank title is typed.
    update_primary();
    m_title_field->setFocus();
}

QString ItemDialogBase::trimmed_title() const {
    return m_title_field->text().trimmed();
}

QString ItemDialogBase::trimmed_notes() const {
    return m_notes_field->toPlainText().trimmed();
}

bool ItemDialogBase::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_title_field && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Focus moves on to the notes; the press then reaches the dialog, whose default
            // button confirms it when the title is not blank.
            m_notes_field->setFocus(Qt::TabFocusReason);
            if (m_primary->isEnabled()) {
                confirm();
            }
            // Returning true consumes the press, so the direct `confirm` above is its only effect;
            // with a blank title, Return only moves focus to the notes.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ItemDialogBase::confirm() {
    // Repeats the button's rule because the filter and the default button can both reach here.
    if (trimmed_title().isEmpty()) {
        return;
    }
    // Reset before each emission, so a `keep_open` from an earlier refused attempt cannot keep the
    // dialog open this time.
    m_keep_open = false;
    emit_values();
    // Set only by a handler that ran during `emit_values`; the dialog then stays open with what
    // was typed, and the user can try again.
    if (!m_keep_open) {
        accept();
    }
}

void ItemDialogBase::update_primary() {
    m_primary->setEnabled(!trimmed_title().isEmpty());
}

// ---------------------------------------------------------------------------------------------

AddItemDialog::AddItemDialog(int next_order, QWidget* parent)
    : ItemDialogBase(DIALOG_ADD_ITEM_TITLE, "AddItemCard", DIALOG_BTN_ADD, true, parent) {
    setObjectName(QStringLiteral("AddItemDialog"));
    translated(title_field(), DIALOG_ITEM_TITLE_FIELD_HINT, &QLineEdit::setPlaceholderText);
    // Positions run from 1 to `MAX_ORDER` (9999); the stepper starts at whatever place the caller
    // passes.
    order_stepper()->setRange(1, MAX_ORDER);
    order_stepper()->setValue(next_order);
    // The width is fixed, so only the height shrinks to fit the rows built above.
    adjustSize();
}

void AddItemDialog::emit_values() {
    // Emitted from within `confirm`, so handlers see the values before `accept` runs and can still
    // call `keep_open`.
    Q_EMIT item_created(trimmed_title(), trimmed_notes(), minutes_stepper()->value(),
                        order_stepper()->value());
}

EditItemDialog::EditItemDialog(const RoadmapItem& item, QWidget* parent)
    : ItemDialogBase(DIALOG_EDIT_ITEM_TITLE, "EditItemCard", DIALOG_BTN_SAVE, false, parent) {
    setObjectName(QStringLiteral("EditItemDialog"));
    title_field()->setText(item.title);
    notes_field()->setPlainText(item.body);
    // A stored estimate outside the range opens at the nearest bound, and is saved so.
    minutes_stepper()->setValue(std::clamp(item.estimated_minutes, MIN_MINUTES, MAX_MINUTES));
    // With the whole title selected, typing replaces it outright; for example, a stored estimate
    // of 600 minutes has already been shown as 480 by the clamp above.
    title_field()->selectAll();
    adjustSize();
}

void EditItemDialog::emit_values() {
    // Carries no order: the edit dialog has no order stepper, so the step's place cannot change
    // here.
    Q_EMIT item_updated(trimmed_title(), trimmed_notes(), minutes_stepper()->value());
}

} // namespace tarnwick
