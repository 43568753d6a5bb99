/*
 * Shows the three theme choices as an exclusive group of radio buttons and turns a click into an
 * immediate save and application of that theme. The constructor checks the saved preference with
 * that button's signals blocked, so opening the page changes nothing. After that, each button that
 * becomes checked calls choose, which saves the mode first and then applies it to the running
 * application.
 */
#include "views/dialogs/settings/appearance_page.h"

#include "strings/strings.h"
#include "views/dialogs/settings/settings_style.h"
#include "views/retranslate.h"

#include <QApplication>
#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tarnwick {

AppearancePage::AppearancePage(QWidget* parent) : QWidget(parent), m_group(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("AppearancePage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 0);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignTop);
    column->addWidget(settings_style::heading(this, SETTINGS_THEME_HEADING));

    // Each button joins the group, which makes the three exclusive; it is returned so the
    // constructor can keep a pointer to it.
    auto make_radio = [this, column](const char* name, StringKey key, ThemeMode mode) {
        auto* radio = new QRadioButton(this);
        radio->setObjectName(QLatin1String(name));
        radio->setCursor(Qt::PointingHandCursor);
        translated(radio, key);
        m_group->addButton(radio);
        column->addWidget(radio);
        // Switching from Light to Dark emits toggled(false) on Light and toggled(true) on Dark, so
        // only the checked one reaches choose, which runs once, with DARK.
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
    // Blocking only this button is enough: none of the three is checked yet, so the group unchecks
    // nothing and no other toggled signal fires.
    const QSignalBlocker blocker(initial);
    initial->setChecked(true);
}

// Any mode other than DARK or SYSTEM falls through to the Light button.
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
    // When the running instance is not a QApplication, the choice is still saved but not applied.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        theme::apply_theme(*app, mode);
    }
}

} // namespace tarnwick
