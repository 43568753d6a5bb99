#include "views/dialogs/settings/settings_style.h"

#include "views/restyle.h"
#include "views/retranslate.h"

#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace tarnwick {

theme::ColorMap settings_colors(bool is_dark) {
    theme::ColorMap c = theme::colors_for(is_dark);
    c["bg_card"] = c.at("surface_container_high");
    c["surface_container_lowest"] =
        is_dark ? c.at("surface_container_highest") : QString(theme::SURFACE_CONTAINER_LOWEST);
    c["tab_hover"] = is_dark ? QStringLiteral("rgba(226, 226, 233, 20)")
                             : QStringLiteral("rgba(25, 28, 32, 10)");
    // Not a colour: the chevron drawn in this darkness, for combo boxes and date fields.
    c["chevron_down"] =
        is_dark ? QString(theme::CHEVRON_DOWN_ICON_DARK) : QString(theme::CHEVRON_DOWN_ICON);
    return c;
}

SettingsStyler::SettingsStyler(QObject* parent)
    : QObject(parent), m_is_dark(theme::resolve_is_dark()), m_colors(settings_colors(m_is_dark)) {
    connect(&theme::theme_changed(), &ThemeNotifier::changed, this, &SettingsStyler::set_dark);
}

void SettingsStyler::themed(QWidget* widget, StyleFunction style) {
    if (widget == nullptr) {
        return;
    }
    widget->setStyleSheet(style(m_colors));
    m_entries.push_back({widget, std::move(style)});
}

void SettingsStyler::set_dark(bool is_dark) {
    m_is_dark = is_dark;
    m_colors = settings_colors(is_dark);
    std::erase_if(m_entries, [](const Entry& entry) { return entry.widget.isNull(); });
    for (const Entry& entry : m_entries) {
        entry.widget->setStyleSheet(entry.style(m_colors));
    }
}

namespace settings_style {

QString label_style(const QString& color, int pixel_size, int weight) {
    return QStringLiteral("QLabel { color: ") + color + QStringLiteral("; font-size: ") +
           px(pixel_size) + QStringLiteral("; font-weight: ") + QString::number(weight) +
           QStringLiteral("; background-color: transparent; }");
}

QLabel* heading(QWidget* parent, StringKey key, SettingsStyler* styler) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("SettingsHeading"));
    label->setWordWrap(true);
    translated(label, key);
    styler->themed(label, [](const theme::ColorMap& c) -> QString {
        return label_style(c.at("on_surface"), theme::TS_TITLE_MEDIUM, 500);
    });
    return label;
}

QLabel* field_label(QWidget* parent, StringKey key, SettingsStyler* styler) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    translated(label, key);
    styler->themed(label, [](const theme::ColorMap& c) -> QString {
        return label_style(c.at("on_surface_variant"), theme::TS_LABEL_MEDIUM, 500);
    });
    return label;
}

QLabel* text_label(QWidget* parent, const char* color_token, int pixel_size,
                   SettingsStyler* styler) {
    auto* label = new QLabel(parent);
    styler->themed(label, [color_token, pixel_size](const theme::ColorMap& c) -> QString {
        return label_style(c.at(color_token), pixel_size);
    });
    return label;
}

} // namespace settings_style

} // namespace tarnwick
