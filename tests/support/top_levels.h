#pragma once

// Finding the dialogs and message boxes a flow has opened, as a user would see them.

#include <QApplication>
#include <QList>
#include <QWidget>

namespace tarnwick::test {

// Every visible top-level widget of type T, in the application's order.
template <typename T> QList<T*> visible_top_levels() {
    QList<T*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* typed = qobject_cast<T*>(widget); typed != nullptr && typed->isVisible()) {
            found << typed;
        }
    }
    return found;
}

// The first of them, or nullptr when none is open.
template <typename T> T* open_top_level() {
    const QList<T*> found = visible_top_levels<T>();
    return found.isEmpty() ? nullptr : found.first();
}

} // namespace tarnwick::test
