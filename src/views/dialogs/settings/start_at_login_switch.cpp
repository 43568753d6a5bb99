/*
 * A checkbox bound to this machine's autostart entry, with a hidden error label below it. The box
 * starts from autostart::is_enabled, and each toggle calls autostart::set_enabled at once. When
 * that fails, the error is shown and the box is reset to the state actually in force.
 */
#include "views/dialogs/settings/start_at_login_switch.h"

#include "services/autostart.h"
#include "strings/strings.h"
#include "views/dialogs/settings/settings_style.h"
#include "views/retranslate.h"
#include "views/theme.h"

#include <QCheckBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tarnwick {

StartAtLoginSwitch::StartAtLoginSwitch(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StartAtLoginRow"));
    // The card shows through (the application sheet makes this row transparent).
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    m_check = new QCheckBox(this);
    m_check->setObjectName(QStringLiteral("RemindersStartAtLogin"));
    m_check->setCursor(Qt::PointingHandCursor);
    translated(m_check, SETTINGS_START_AT_LOGIN);
    m_check->setChecked(autostart::is_enabled()); // one small local file
    column->addWidget(m_check);

    m_failure = settings_style::text_label(this, "error", theme::TS_BODY_SMALL);
    m_failure->setObjectName(QStringLiteral("RemindersStartAtLoginFailed"));
    m_failure->setWordWrap(true);
    translated(m_failure, ERR_START_AT_LOGIN);
    // Hidden until a change fails; the next successful change hides it again.
    m_failure->hide();
    column->addWidget(m_failure);

    connect(m_check, &QCheckBox::toggled, this, &StartAtLoginSwitch::apply);
}

void StartAtLoginSwitch::apply(bool enabled) {
    const bool done = autostart::set_enabled(enabled);
    // Runs on every attempt, so a success after a failure clears the error.
    m_failure->setVisible(!done);
    if (!done) {
        // Blocks toggled, so resetting the box does not call apply again and repeat the failing
        // change.
        const QSignalBlocker blocker(m_check);
        m_check->setChecked(autostart::is_enabled()); // shows what is really in force
    }
}

} // namespace tarnwick
