#pragma once

// The label shapes every settings page uses. They carry object names and properties; the
// application sheet gives them their colours and sizes.

#include "strings/strings.h"

#include <QLabel>

namespace tarnwick::settings_style {

// A page heading: TS_TITLE_MEDIUM, medium weight, on_surface; keyed and re-translated.
QLabel* heading(QWidget* parent, StringKey key);
// A field label: TS_LABEL_MEDIUM, medium weight, on_surface_variant; keyed.
QLabel* field_label(QWidget* parent, StringKey key);
// A plain text label in the colour token `tone` ("on_surface", "on_surface_variant" or
// "error") at `pixel_size` (TS_BODY_SMALL or TS_BODY_MEDIUM).
QLabel* text_label(QWidget* parent, const char* tone, int pixel_size);

} // namespace tarnwick::settings_style
