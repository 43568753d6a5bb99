/*
 * A one-row strip with a wrapping message and two flat buttons. Either button deletes the strip,
 * and the settings button first emits settings_requested.
 */
#include "views/start_at_login_notice.h"

#include "strings/strings.h"
#include "views/retranslate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace tarnwick {

StartAtLoginNotice::StartAtLoginNotice(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("StartAtLoginNotice"));
    setAttribute(Qt::WA_StyledBackground, true);
    // At least HEIGHT tall, so a one-line message still makes a full strip; a wrapped message can
    // make it taller.
    setMinimumHeight(HEIGHT);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("StartAtLoginNoticeMessage"));
    m_message->setWordWrap(true);
    translated(m_message, START_AT_LOGIN_NOTICE);
    m_settings = new QPushButton(this);
    m_settings->setObjectName(QStringLiteral("StartAtLoginNoticeSettings"));
    m_settings->setFlat(true);
    m_settings->setCursor(Qt::PointingHandCursor);
    translated(m_settings, SETTINGS_SECTION_REMINDERS);
    m_dismiss = new QPushButton(this);
    m_dismiss->setObjectName(QStringLiteral("StartAtLoginNoticeDismiss"));
    m_dismiss->setFlat(true);
    m_dismiss->setCursor(Qt::PointingHandCursor);
    translated(m_dismiss, UPDATE_BANNER_DISMISS);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 4, 8, 4);
    row->setSpacing(8);
    row->addWidget(m_message, 1);
    row->addWidget(m_settings);
    row->addWidget(m_dismiss);

    // Either way the user has seen it: the strip goes for good.
    connect(m_settings, &QPushButton::clicked, this, [this] {
        Q_EMIT settings_requested();
        // Deleted after the emit, at a later turn of the event loop, so receivers handle
        // settings_requested while the strip still exists.
        deleteLater();
    });
    connect(m_dismiss, &QPushButton::clicked, this, &QObject::deleteLater);
}

} // namespace tarnwick
