#pragma once

// The application's one style sheet: a template per component, naming the theme's tokens as
// @token, filled once per theme and set on the application by apply_theme. Components are
// picked by class, object name or a dynamic property; views set properties, never sheets.

#include "views/theme.h"

#include <QString>
#include <QVariant>

class QWidget;

namespace tarnwick::style_sheet {

// The whole sheet for the given palette. Every @token is replaced; a name that is no token
// stays as it is (a test looks for any that are left).
QString build(bool is_dark);

// Replaces each @token of `text` with its value in `colors` or the shared lengths and icons.
QString fill(const QString& text, const theme::ColorMap& colors, bool is_dark);

// Sets a dynamic property the sheet selects on and, when it changed, polishes the widget
// again so the matching rules apply (the sheet does not watch properties by itself).
void set_state(QWidget* widget, const char* name, const QVariant& value);

} // namespace tarnwick::style_sheet
