#pragma once

// Driving the application as a screen reader user does: objects found in the accessible tree
// by role and translated name, used through their accessible actions or with keys sent to
// whatever has the focus. No coordinates, no object names.

#include "services/locale_service.h"
#include "strings/strings.h"

#include <QAccessible>
#include <QApplication>
#include <QMainWindow>
#include <QtTest>

namespace tarnwick::test::a11y {

inline QString tr_of(StringKey key) {
    return tarnwick::tr(key);
}

// The first shown object with this role (and name, unless empty) under `root`, depth first:
// under the whole application by default, nothing under a root that is not there.
inline QAccessibleInterface*
find(QAccessible::Role role, const QString& name,
     QAccessibleInterface* root = QAccessible::queryAccessibleInterface(qApp), int depth = 0) {
    if (root == nullptr || !root->isValid() || root->state().invisible || depth > 60) {
        return nullptr;
    }
    if (root->role() == role &&
        (name.isEmpty() || root->text(QAccessible::Name).trimmed() == name)) {
        return root;
    }
    if (QAccessibleTableInterface* table = root->tableInterface()) {
        // Qt forwards a view's row changes to its accessible table only while a screen reader
        // is attached, which the offscreen platform never reports; the table's rows are read
        // afresh instead, as they would be then.
        QAccessibleTableModelChangeEvent reset(root->object(),
                                               QAccessibleTableModelChangeEvent::ModelReset);
        table->modelChange(&reset);
    }
    for (int i = 0; i < root->childCount(); ++i) {
        if (QAccessibleInterface* found = find(role, name, root->child(i), depth + 1)) {
            return found;
        }
    }
    return nullptr;
}

// A dialog or window by its title.
inline QAccessibleInterface* find_dialog(const QString& title) {
    QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
    for (int i = 0; i < app->childCount(); ++i) {
        QAccessibleInterface* top = app->child(i);
        if (top != nullptr && !top->state().invisible &&
            top->text(QAccessible::Name).trimmed() == title) {
            return top;
        }
    }
    return nullptr;
}

// Runs the named action, the one a screen reader offers for "activate".
inline bool act(QAccessibleInterface* face, const QString& action) {
    if (face == nullptr || face->actionInterface() == nullptr ||
        !face->actionInterface()->actionNames().contains(action)) {
        return false;
    }
    face->actionInterface()->doAction(action);
    return true;
}

inline QWidget* focus() {
    return QApplication::focusWidget();
}

// Keys go where the focus is, as they would from a keyboard; false when nothing has it.
inline QWidget* key_target() {
    // Offscreen no window manager hands the activation back to the window when a dialog
    // closes; this does what it would.
    if (QApplication::activeWindow() == nullptr) {
        QWidget* top = QApplication::activeModalWidget();
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (top == nullptr && qobject_cast<QMainWindow*>(widget) != nullptr &&
                widget->isVisible()) {
                top = widget;
            }
        }
        if (top != nullptr) {
            top->activateWindow();
            (void)QTest::qWaitForWindowActive(top);
        }
    }
    return focus() != nullptr ? focus() : QApplication::activeWindow();
}
inline bool key(QKeySequence keys) {
    if (key_target() == nullptr) {
        return false;
    }
    QTest::keySequence(key_target(), keys);
    return true;
}
inline bool key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
    if (key_target() == nullptr) {
        return false;
    }
    QTest::keyClick(key_target(), k, modifiers);
    return true;
}

// Moves the focus to the object with the set-focus action and types into it.
inline bool type_into(QAccessibleInterface* field, const QString& text) {
    if (!act(field, QAccessibleActionInterface::setFocusAction()) || focus() != field->object()) {
        return false;
    }
    QTest::keyClicks(focus(), text);
    return true;
}

// Tab until the focus is on `target` (at most a full round of the window's controls).
inline bool tab_to(QAccessibleInterface* target) {
    for (int i = 0; i < 60 && target != nullptr; ++i) {
        if (focus() == target->object()) {
            return true;
        }
        if (!key(Qt::Key_Tab)) {
            return false;
        }
    }
    return false;
}

// Arrow keys through a list until the item named `name` is the current one.
inline bool arrow_to(QAccessibleInterface* list, const QString& name) {
    if (!key(Qt::Key_Home)) {
        return false;
    }
    for (int i = 0; i < 40; ++i) {
        QAccessibleInterface* item = find(QAccessible::ListItem, name, list);
        if (item != nullptr && item->state().focused) {
            return true;
        }
        if (!key(Qt::Key_Down)) {
            return false;
        }
    }
    return false;
}

} // namespace tarnwick::test::a11y
