#pragma once

// What the sign-in and registration dialogs share: the header column (logo, title, subtitle),
// the 44 px fields, the error label and one style sheet, so that the two look alike.

#include "strings/strings.h"
#include "views/theme.h"

#include <QString>

class QDialog;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QWidget;

namespace tarnwick::auth_form {

// Logo at 40 px centred, 4 px, title, subtitle, 24 px.
void add_header(QVBoxLayout* column, QWidget* owner, StringKey title, StringKey subtitle);

// A 44 px field with a keyed placeholder, aligned to the layout direction; masked when
// `password`.
QLineEdit* make_field(QWidget* owner, const char* object_name, StringKey placeholder,
                      bool password = false);

// Keeps the dialog (of fixed width, with a column layout) exactly as tall as its texts need at
// that width, following every change of text, language or message.
void fit_height_to_text(QDialog* dialog);

// Return (or Enter) in `from` moves the focus to `to` while `to` is empty; otherwise the key
// reaches the dialog and confirms it.
void return_advances(QLineEdit* from, QLineEdit* to);

// Word-wrapped, hidden until a message is shown.
QLabel* make_error_label(QWidget* owner);

} // namespace tarnwick::auth_form
