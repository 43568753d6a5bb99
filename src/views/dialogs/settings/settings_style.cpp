/*
 * Creates the bare labels the settings pages share. Each one gets only an object name or dynamic
 * properties and word wrap, leaving colour and size to whatever style sheet matches them; keyed
 * labels are handed to translated.
 */
#include "views/dialogs/settings/settings_style.h"

#include "views/retranslate.h"

#include <QLabel>
#include <QWidget>

namespace tarnwick::settings_style {

QLabel* heading(QWidget* parent, StringKey key) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("SettingsHeading"));
    label->setWordWrap(true);
    translated(label, key);
    return label;
}

QLabel* field_label(QWidget* parent, StringKey key) {
    auto* label = new QLabel(parent);
    label->setProperty("settings_label", QStringLiteral("field"));
    label->setWordWrap(true);
    translated(label, key);
    return label;
}

QLabel* text_label(QWidget* parent, const char* tone, int pixel_size) {
    auto* label = new QLabel(parent);
    label->setProperty("tone", QLatin1String(tone));
    // Stored as text, so 12 becomes "12".
    label->setProperty("text_size", QString::number(pixel_size));
    return label;
}

} // namespace tarnwick::settings_style
