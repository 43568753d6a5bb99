#pragma once

// What the settings dialog and its pages share: the dialog's colour set, the registry of
// style functions that restyles the open dialog at once when the theme changes, and the
// heading and label shapes every page uses.

#include "strings/strings.h"
#include "views/theme.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

namespace tarnwick {

// The settings dialog's colours: the theme tokens plus bg_card, surface_container_lowest
// and tab_hover (and chevron_down, the resource path of the matching chevron).
theme::ColorMap settings_colors(bool is_dark);

class SettingsStyler final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsStyler)
public:
    // A style sheet built from the dialog's colours.
    using StyleFunction = std::function<QString(const theme::ColorMap&)>;

    // Starts from the darkness of the saved preference and follows every theme change.
    explicit SettingsStyler(QObject* parent = nullptr);

    const theme::ColorMap& colors() const { return m_colors; }
    bool is_dark() const { return m_is_dark; }

    // Applies `style` to `widget` now and again after every change of darkness while the
    // widget lives.
    void themed(QWidget* widget, StyleFunction style);

    // Recomputes the colours and re-applies every registered style.
    void set_dark(bool is_dark);

private:
    struct Entry {
        QPointer<QWidget> widget;
        StyleFunction style;
    };

    bool m_is_dark;
    theme::ColorMap m_colors;
    std::vector<Entry> m_entries;
};

namespace settings_style {

// A page heading: TS_TITLE_MEDIUM, medium weight, on_surface; keyed and re-translated.
QLabel* heading(QWidget* parent, StringKey key, SettingsStyler* styler);
// A field label: TS_LABEL_MEDIUM, medium weight, on_surface_variant; keyed.
QLabel* field_label(QWidget* parent, StringKey key, SettingsStyler* styler);
// A plain text label in `color_token` at `pixel_size`.
QLabel* text_label(QWidget* parent, const char* color_token, int pixel_size,
                   SettingsStyler* styler);

// "QLabel { color: ...; font-size: ...; background-color: transparent; }" and the like.
QString label_style(const QString& color, int pixel_size, int weight = 400);

} // namespace settings_style

} // namespace tarnwick
