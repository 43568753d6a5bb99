/*
 * Ties views to theme changes: styling callbacks run once with no flag and then with each new
 * flag, self-painting widgets get a repaint, and colours come from that flag or the saved
 * preference.
 */
#include "views/restyle.h"

namespace tarnwick {

theme::ColorMap restyle_colors(std::optional<bool> is_dark) {
    return theme::colors_for(is_dark.has_value() ? *is_dark : theme::resolve_is_dark());
}

void follow_theme(QObject* context, std::function<void(std::optional<bool>)> restyle) {
    // Runs before connecting, so the view is styled from the saved preference even if no change
    // ever comes.
    restyle(std::nullopt);
    // The context object ends the connection when it is destroyed.
    QObject::connect(&theme::theme_changed(), &ThemeNotifier::changed, context,
                     [restyle = std::move(restyle)](bool is_dark) { restyle(is_dark); });
}

void repaint_on_theme_change(QWidget* widget) {
    QObject::connect(&theme::theme_changed(), &ThemeNotifier::changed, widget,
                     [widget](bool) { widget->update(); });
}

theme::ColorMap paint_colors() {
    return theme::colors_for(theme::resolve_is_dark());
}

} // namespace tarnwick
