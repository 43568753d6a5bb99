#pragma once

// The one way a view follows the theme. A view that styles itself writes a
// `void restyle(std::optional<bool> is_dark)` that rebuilds its whole style sheet from
// `restyle_colors(is_dark)` and registers it with `follow_theme`; a view that paints itself
// registers with `repaint_on_theme_change` and resolves its colours in every paint.

#include "views/theme.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <type_traits>

namespace tarnwick {

// The tokens for a restyle: the delivered flag's, or the saved preference's when there is none.
theme::ColorMap restyle_colors(std::optional<bool> is_dark);

// Calls `restyle(std::nullopt)` at once, then `restyle(is_dark)` on every theme change for as
// long as `context` lives.
void follow_theme(QObject* context, std::function<void(std::optional<bool>)> restyle);

template <typename Widget, typename Owner>
requires std::is_base_of_v<Owner, Widget> && std::is_base_of_v<QObject, Widget>
void follow_theme(Widget* widget, void (Owner::*restyle)(std::optional<bool>)) {
    follow_theme(widget,
                 [widget, restyle](std::optional<bool> is_dark) { (widget->*restyle)(is_dark); });
}

// For self-painting widgets: schedules a repaint on every theme change.
void repaint_on_theme_change(QWidget* widget);

// The colours for a paint: the theme in force now, from the saved preference.
theme::ColorMap paint_colors();

// A length for a style sheet: px(12) is "12px".
inline QString px(int value) {
    return QString::number(value) + QStringLiteral("px");
}

} // namespace tarnwick
