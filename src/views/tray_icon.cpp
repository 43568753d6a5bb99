/*
 * Builds the tray icon and its context menu (open, a checkable pause, then quit after a separator)
 * and turns each action into one of the class's own signals, so owners connect to TrayIcon rather
 * than to the menu. A left click on the icon emits open_requested, just as the open action does.
 * The menu hangs off the given widget and is held through a QPointer, so the icon's destructor
 * deletes it only if that widget has not.
 */
#include "views/tray_icon.h"

#include "services/locale_service.h"
#include "strings/strings.h"
#include "views/retranslate.h"
#include "views/theme.h"

#include <QAction>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QSignalBlocker>
#include <QWidget>

namespace tarnwick {

TrayIcon::TrayIcon(QWidget* parent) : QSystemTrayIcon(parent) {
    setObjectName(QStringLiteral("TrayIcon"));
    // Without the icon file the tray simply shows no icon; construction goes on.
    if (QFile::exists(theme::APP_ICON)) {
        setIcon(QIcon(theme::APP_ICON));
    }

    // QMenu needs a QWidget parent and QSystemTrayIcon is not one, so the window is used.
    m_menu = new QMenu(parent);
    m_menu->setObjectName(QStringLiteral("TrayMenu"));
    m_open = m_menu->addAction(QString());
    m_open->setObjectName(QStringLiteral("TrayOpenAction"));
    m_pause = m_menu->addAction(QString());
    m_pause->setObjectName(QStringLiteral("TrayPauseAction"));
    m_pause->setCheckable(true);
    m_pause->setChecked(false);
    m_menu->addSeparator();
    m_quit = m_menu->addAction(QString());
    m_quit->setObjectName(QStringLiteral("TrayQuitAction"));
    setContextMenu(m_menu);

    translated(m_open, TRAY_OPEN);
    translated(m_pause, TRAY_PAUSE_NOTIFICATIONS);
    translated(m_quit, TRAY_QUIT);
    translated(this, APP_NAME, &QSystemTrayIcon::setToolTip);

    connect(m_open, &QAction::triggered, this, &TrayIcon::open_requested);
    connect(m_pause, &QAction::toggled, this, &TrayIcon::pause_toggled);
    connect(m_quit, &QAction::triggered, this, &TrayIcon::quit_requested);
    connect(this, &QSystemTrayIcon::activated, this, [this](ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            Q_EMIT open_requested();
        }
    });
}

TrayIcon::~TrayIcon() {
    delete m_menu.data(); // nothing when the window has already deleted it
}

bool TrayIcon::is_supported() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayIcon::is_paused() const {
    return m_pause->isChecked();
}

void TrayIcon::set_paused_silently(bool paused) {
    // The blocker silences every signal of the action until this function returns, so toggled
    // never reaches pause_toggled.
    const QSignalBlocker blocker(m_pause);
    m_pause->setChecked(paused);
}

} // namespace tarnwick
