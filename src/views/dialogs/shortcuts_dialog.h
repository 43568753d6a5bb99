#pragma once

// The keyboard shortcuts of the main window and a sheet that lists them in the user's
// language. The window's shortcuts are made from the same table, so the sheet cannot drift
// from what the keys do.

#include "strings/strings.h"

#include <QDialog>
#include <QKeySequence>
#include <QList>
#include <vector>

class QLabel;

namespace tarnwick {

class DialogTitleBar;

namespace shortcuts {

enum class Command { NEW_TOPIC, NEW_STEP, SEARCH, SETTINGS, SHORTCUTS, CLOSE_LAYER };

struct Shortcut {
    Command command;
    QList<QKeySequence> keys; // the first is the one the sheet names first
    StringKey action;         // what the keys do, as the sheet says it
};

// Every shortcut, in the sheet's order.
const std::vector<Shortcut>& all();
// The keys of one command.
QList<QKeySequence> keys_for(Command command);

} // namespace shortcuts

class ShortcutsDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShortcutsDialog)
public:
    explicit ShortcutsDialog(QWidget* parent = nullptr);

    // The labels of the keys, one per shortcut, in the table's order.
    const QList<QLabel*>& key_labels() const { return m_keys; }
    const QList<QLabel*>& action_labels() const { return m_actions; }

private:
    DialogTitleBar* m_title_bar;
    QList<QLabel*> m_keys;
    QList<QLabel*> m_actions;
};

} // namespace tarnwick
