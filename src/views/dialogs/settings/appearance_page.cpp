#include "views/dialogs/settings/appearance_page.h"

#include "strings/strings.h"
#include "views/dialogs/settings/settings_style.h"
#include "views/retranslate.h"

#include <QApplication>
#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tarnwick {

AppearancePage::AppearancePage(SettingsStyler* styler, QWidget* parent)
    : QWidget(parent), m_styler(styler), m_group(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("AppearancePage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 0);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignTop);
    column->addWidget(settings_style::heading(this, SETTINGS_THEME_HEADING, styler));

    auto make_radio = [this, column](const char* name, StringKey key, ThemeMode mode) {
        auto* radio = new QRadioButton(this);
        radio->setObjectName(QLatin1String(name));
        radio->setCursor(Qt::PointingHandCursor);
        translated(radio, key);
        m_styler->themed(radio, [](const theme::ColorMap& c) -> QString {
            const QString dot =
                QStringLiteral("qradialgradient(cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, "
                               "fy: 0.5, stop: 0 %1, stop: 0.45 %1, stop: 0.55 "
                               "transparent, stop: 1 transparent)")
                    .arg(c.at("primary"));
            return QStringLiteral("QRadioButton { color: ") + c.at("on_surface") +
                   QStringLiteral("; background-color: transparent; spacing: 8px; "
                                  "padding: 4px 0px; }\n"
                                  "QRadioButton::indicator { width: 16px; height: 16px; "
                                  "border-radius: 10px; border: 2px solid ") +
                   c.at("outline") +
                   QStringLiteral("; background-color: transparent; }\n"
                                  "QRadioButton::indicator:hover { border-color: ") +
                   c.at("on_surface") + QStringLiteral("; background-color: ") +
                   c.at("state_surface_hover") +
                   QStringLiteral("; }\n"
                                  "QRadioButton::indicator:checked { border-color: ") +
                   c.at("primary") + QStringLiteral("; background-color: ") + dot +
                   QStringLiteral("; }");
        });
        m_group->addButton(radio);
        column->addWidget(radio);
        connect(radio, &QRadioButton::toggled, this, [this, mode](bool checked) {
            if (checked) {
                choose(mode);
            }
        });
        return radio;
    };
    m_light = make_radio("ThemeLight", SETTINGS_THEME_LIGHT, ThemeMode::LIGHT);
    m_dark = make_radio("ThemeDark", SETTINGS_THEME_DARK, ThemeMode::DARK);
    m_system = make_radio("ThemeSystem", SETTINGS_THEME_SYSTEM, ThemeMode::SYSTEM);
    column->addStretch();

    // The saved choice, shown without saving or applying anything.
    QRadioButton* initial = radio(theme::load_theme_preference());
    const QSignalBlocker blocker(initial);
    initial->setChecked(true);
}

QRadioButton* AppearancePage::radio(ThemeMode mode) const {
    switch (mode) {
    case ThemeMode::DARK:
        return m_dark;
    case ThemeMode::SYSTEM:
        return m_system;
    case ThemeMode::LIGHT:
        break;
    }
    return m_light;
}

void AppearancePage::choose(ThemeMode mode) {
    theme::save_theme_preference(mode);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        theme::apply_theme(*app, mode);
    }
    // apply_theme's notification has restyled the dialog already; this covers the case
    // where no application object could be reached.
    m_styler->set_dark(theme::resolve_is_dark(mode));
}

} // namespace tarnwick
