/*
 * Holds the single table of shortcuts and builds a sheet from it. all() returns a function-local
 * static table created on first use, keys_for looks a command up in it, and ShortcutsDialog lays
 * out one grid row per entry: the translated action on the left, the key names on the right. Key
 * names use Qt's native text for the platform and are wrapped in directional isolate marks. The
 * accessible name strips those marks off again.
 */
#include "views/dialogs/shortcuts_dialog.h"

#include "views/components.h"
#include "views/retranslate.h"
#include "views/theme.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarnwick {

namespace shortcuts {

const std::vector<Shortcut>& all() {
    // Built once, on the first call. Its order is the sheet's row order. An entry may carry
    // several sequences, as SHORTCUTS does.
    static const std::vector<Shortcut> table{
        {Command::NEW_TOPIC, {QKeySequence(Qt::CTRL | Qt::Key_N)}, SIDEBAR_NEW_TOPIC_BUTTON},
        {Command::NEW_STEP,
         {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)},
         ITEMS_PANEL_ADD_ITEM_CTA},
        {Command::SEARCH, {QKeySequence(Qt::CTRL | Qt::Key_K)}, SEARCH_PLACEHOLDER},
        {Command::SETTINGS, {QKeySequence(Qt::CTRL | Qt::Key_Comma)}, SETTINGS_DIALOG_TITLE},
        {Command::SHORTCUTS,
         {QKeySequence(Qt::CTRL | Qt::Key_Slash), QKeySequence(Qt::Key_F1)},
         SHORTCUTS_TITLE},
        {Command::CLOSE_LAYER, {QKeySequence(Qt::Key_Escape)}, DIALOG_BTN_CLOSE},
    };
    return table;
}

// Linear search, where the first matching entry wins. A command missing from the table gives an
// empty list.
QList<QKeySequence> keys_for(Command command) {
    for (const Shortcut& shortcut : all()) {
        if (shortcut.command == command) {
            return shortcut.keys;
        }
    }
    return {};
}

} // namespace shortcuts

namespace {

// Joins the native text of each sequence with " / ", so two sequences A and B read "A / B". The
// whole string is wrapped between U+2066 and U+2069 (left-to-right isolate and pop directional
// isolate).
QString keys_text(const QList<QKeySequence>& keys) {
    QStringList parts;
    for (const QKeySequence& key : keys) {
        parts << key.toString(QKeySequence::NativeText);
    }
    // Key names read left to right in every language.
    return QStringLiteral("\u2066") + parts.join(QStringLiteral(" / ")) + QStringLiteral("\u2069");
}

} // namespace

ShortcutsDialog::ShortcutsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ShortcutsDialog"));
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setMinimumWidth(420);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("ShortcutsCard"));
    outer->addWidget(card);

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 20);
    column->setSpacing(0);

    m_title_bar = new DialogTitleBar(QString(), card);
    translated(m_title_bar->title_label(), SHORTCUTS_TITLE);
    translated(this, SHORTCUTS_TITLE, [this](const QString& text) { setWindowTitle(text); });
    connect(m_title_bar, &DialogTitleBar::close_clicked, this, &QDialog::reject);
    column->addWidget(m_title_bar);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(24, 12, 24, 0);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(10);
    int row = 0;
    // Rows follow the table's order, so index i of m_actions and m_keys both belong to table entry
    // i.
    for (const shortcuts::Shortcut& shortcut : shortcuts::all()) {
        auto* action = new QLabel(card);
        action->setObjectName(QStringLiteral("ShortcutAction"));
        translated(action, shortcut.action);
        auto* keys = new QLabel(keys_text(shortcut.keys), card);
        keys->setObjectName(QStringLiteral("ShortcutKeys"));
        // A screen reader hears the keys with what they do.
        translated(keys, shortcut.action, &QWidget::setAccessibleDescription);
        // Takes off the first and last characters, which are the two isolate marks added by
        // keys_text. The accessible name is then the bare key text.
        keys->setAccessibleName(keys->text().mid(1, keys->text().size() - 2));
        grid->addWidget(action, row, 0);
        // Keys sit at the trailing edge. Column 0 takes the spare width because of the stretch set
        // after the loop.
        grid->addWidget(keys, row, 1, Qt::AlignTrailing);
        m_actions.append(action);
        m_keys.append(keys);
        ++row;
    }
    grid->setColumnStretch(0, 1);
    column->addLayout(grid);
}

} // namespace tarnwick
