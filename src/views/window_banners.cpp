/*
 * Builds the window's three banners and WindowBanners, which inserts them into the central layout
 * under the app bar and holds each through a QPointer, so a deleted banner reads as absent. The
 * update banner either opens the download page or, where update_service allows a silent apply,
 * runs an UpdateApplyWorker that restarts the application on success and falls back to the
 * download page on failure. The notification banner offers the platform's notification settings
 * only where a deep link exists and the cause is not a missing dependency. The offline banner
 * shows a locale-formatted count of waiting changes and is updated in place. Dismissing a banner
 * hides it, and its owner deletes it.
 */
#include "views/window_banners.h"

#include "services/locale_service.h"
#include "services/update_service.h"
#include "services/worker.h"
#include "strings/strings.h"
#include "views/components.h"
#include "views/dialogs/settings/update_apply_worker.h"
#include "views/retranslate.h"
#include "views/theme.h"

#include <QBoxLayout>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <exception>
#include <utility>

namespace tarnwick {

// ---- UpdateBanner ----

UpdateBanner::UpdateBanner(QString version, QString download_url, QWidget* parent)
    : QWidget(parent), m_version(std::move(version)), m_download_url(std::move(download_url)) {
    setObjectName(QStringLiteral("UpdateBanner"));
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedHeight(HEIGHT);
    // Only std::exception is caught; any such failure of the check falls back to the download path
    // instead of leaving the banner unbuilt.
    try {
        m_in_place = update_service::can_apply_silently();
    } catch (const std::exception&) {
        m_in_place = false;
    }

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("UpdateBannerMessage"));
    m_action = new QPushButton(this);
    m_action->setObjectName(QStringLiteral("UpdateBannerAction"));
    m_action->setFlat(true);
    m_action->setCursor(Qt::PointingHandCursor);
    m_dismiss = new QPushButton(this);
    m_dismiss->setObjectName(QStringLiteral("UpdateBannerDismiss"));
    m_dismiss->setFlat(true);
    m_dismiss->setCursor(Qt::PointingHandCursor);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 8, 0);
    row->setSpacing(8);
    row->addWidget(m_message);
    row->addStretch(1);
    row->addWidget(m_action);
    row->addWidget(m_dismiss);

    translated(m_message, UPDATE_BANNER_MSG, [this] { return TrArgs{{"version", m_version}}; });
    translated(this, UPDATE_BANNER_MSG, &QWidget::setAccessibleName, [this] {
        return TrArgs{{"version", m_version}};
    });
    translated(m_dismiss, UPDATE_BANNER_DISMISS);
    // The action label is set by hand rather than through translated(), because it depends on
    // m_in_place and turns into the "updating" text during an apply; the language handler below
    // reapplies it only while no worker runs, so a language change mid-download keeps that text.
    set_action_text();
    connect(locale_changed(), &LocaleNotifier::changed, this, [this] {
        if (!is_updating()) {
            set_action_text();
        }
    });

    connect(m_action, &QPushButton::clicked, this, &UpdateBanner::on_action);
    connect(m_dismiss, &QPushButton::clicked, this, [this] {
        // Hidden before the signal goes out; WindowBanners answers dismissed by deleting the
        // banner later.
        hide();
        Q_EMIT dismissed();
    });
}

UpdateBanner::~UpdateBanner() = default; // a download under way goes on unowned

void UpdateBanner::set_action_text() {
    m_action->setText(
        tarnwick::tr(m_in_place ? UPDATE_BANNER_UPDATE_RESTART : UPDATE_BANNER_DOWNLOAD));
}

void UpdateBanner::on_action() {
    // Without an in-place apply, each click just opens the download URL again; the button is never
    // disabled on this path.
    if (!m_in_place) {
        update_service::open_download(m_download_url);
        return;
    }
    // m_worker is a QPointer, so it reads null once the worker is gone; while it is set, further
    // clicks are ignored (the button is also disabled just below).
    if (m_worker) {
        return;
    }
    m_action->setEnabled(false);
    m_action->setText(tarnwick::tr(UPDATE_BANNER_UPDATING));
    m_worker = new UpdateApplyWorker(m_version, m_download_url, this);
    // Success restarts the application straight away; failure goes to on_apply_failed, which falls
    // back to the manual download.
    connect(m_worker, &UpdateApplyWorker::succeeded, this, [] { update_service::restart_app(); });
    connect(m_worker, &UpdateApplyWorker::failed, this, &UpdateBanner::on_apply_failed);
    m_worker->start();
    worker::adopt(m_worker); // never destroyed while it downloads
}

void UpdateBanner::on_apply_failed() {
    update_service::open_download(m_download_url);
    // Clearing the pointer makes is_updating() false again, so language changes update the label
    // once more.
    m_worker = nullptr; // it deletes itself once finished
    m_action->setEnabled(true);
    // Restores the label chosen by m_in_place, replacing the "updating" text.
    set_action_text();
}

// ---- NotificationPermissionBanner ----

QString NotificationPermissionBanner::settings_deep_link() {
#if defined(Q_OS_MACOS)
    return QStringLiteral("x-apple.systempreferences:com.apple.preference.notifications");
#elif defined(Q_OS_WIN)
    return QStringLiteral("ms-settings:notifications");
#else
    // An empty link keeps the banner from offering a settings button at all.
    return QString();
#endif
}

NotificationPermissionBanner::NotificationPermissionBanner(NotificationAvailability reason,
                                                           QWidget* parent)
    : QWidget(parent), m_reason(reason) {
    setObjectName(QStringLiteral("NotificationPermissionBanner"));
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedHeight(HEIGHT);

    auto* icon = new QLabel(QStringLiteral("⚠"), this);
    icon->setObjectName(QStringLiteral("NotificationBannerIcon"));
    auto* message = new QLabel(this);
    message->setObjectName(QStringLiteral("NotificationBannerMessage"));
    message->setWordWrap(true);
    // Any reason other than MISSING_DEPENDENCY gets the send-failed message.
    const StringKey text = reason == NotificationAvailability::MISSING_DEPENDENCY
                               ? NOTIF_BANNER_MSG_MISSING_DEPENDENCY
                               : NOTIF_BANNER_MSG_SEND_FAILED;
    translated(message, text);
    translated(this, text, &QWidget::setAccessibleName);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 8, 0);
    row->setSpacing(10);
    row->addWidget(icon);
    row->addWidget(message, 1);

    const QString link = settings_deep_link();
    // The settings button appears only when both hold: this platform has a settings address and
    // the cause is not a missing dependency. The link is captured by value, so the click handler
    // does not depend on this local.
    if (!link.isEmpty() && reason != NotificationAvailability::MISSING_DEPENDENCY) {
        auto* settings = new QPushButton(this);
        settings->setObjectName(QStringLiteral("NotificationBannerSettings"));
        settings->setFlat(true);
        settings->setCursor(Qt::PointingHandCursor);
        translated(settings, NOTIF_BANNER_OPEN_SETTINGS);
        connect(settings, &QPushButton::clicked, this,
                [link] { QDesktopServices::openUrl(QUrl(link)); });
        row->addWidget(settings);
    }

    auto* dismiss = new QPushButton(this);
    dismiss->setObjectName(QStringLiteral("NotificationBannerDismiss"));
    dismiss->setFlat(true);
    dismiss->setCursor(Qt::PointingHandCursor);
    // The dismiss label reuses the update banner's string key.
    translated(dismiss, UPDATE_BANNER_DISMISS);
    connect(dismiss, &QPushButton::clicked, this, [this] {
        hide();
        Q_EMIT dismissed();
    });
    row->addWidget(dismiss);
}

// ---- OfflineBanner ----

OfflineBanner::OfflineBanner(int waiting, QWidget* parent) : QWidget(parent), m_waiting(waiting) {
    setObjectName(QStringLiteral("OfflineBanner"));
    setFixedHeight(HEIGHT);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("OfflineBannerMessage"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->addWidget(m_message);
    row->addStretch(1);
    // The label and the accessible name both take their arguments from args(), so the count is
    // formatted in one place.
    translated(m_message, STORE_OFFLINE_WAITING, [this] { return args(); });
    translated(this, STORE_OFFLINE_WAITING, &QWidget::setAccessibleName, [this] { return args(); });
}

TrArgs OfflineBanner::args() const {
    // The count is formatted with the current locale's digits and grouping; for example 1234
    // becomes "1,234" in an English locale.
    return TrArgs{{"count", QLocale(current_locale()).toString(m_waiting)}};
}

QString OfflineBanner::text() const {
    return m_message->text();
}

void OfflineBanner::set_waiting(int waiting) {
    // An unchanged count leaves the text alone.
    if (waiting == m_waiting) {
        return;
    }
    m_waiting = waiting;
    // The text is rebuilt here because the count changed without any language change; label and
    // accessible name get the same string.
    const QString text = tarnwick::tr(STORE_OFFLINE_WAITING, args());
    m_message->setText(text);
    setAccessibleName(text);
}

// ---- WindowBanners ----

WindowBanners::WindowBanners(QWidget* central, QBoxLayout* central_layout)
    : QObject(central), m_central(central), m_layout(central_layout) {}

void WindowBanners::show_update_banner(const QString& version, const QString& download_url) {
    // Only one update banner at a time: a later call, even with another version, is ignored until
    // this one is dismissed or cleared.
    if (m_update) {
        return;
    }
    auto* banner = new UpdateBanner(version, download_url, m_central);
    m_update = banner;
    connect(banner, &UpdateBanner::dismissed, this, [this, banner] {
        // The captured banner is compared with m_update, so a late dismissal of an old banner
        // cannot clear the pointer to a newer one.
        if (m_update == banner) {
            m_update = nullptr;
        }
        banner->deleteLater(); // hidden already; a later showing builds a new one
    });
    // Index 0 of the layout is the app bar, so index 1 is the first slot beneath it.
    m_layout->insertWidget(1, banner); // directly under the app bar, above any other banner
    banner->show();
    announce(banner);
}

void WindowBanners::show_notification_permission_banner(NotificationAvailability reason) {
    if (m_notification) {
        return;
    }
    auto* banner = new NotificationPermissionBanner(reason, m_central);
    m_notification = banner;
    connect(banner, &NotificationPermissionBanner::dismissed, this, [this, banner] {
        if (m_notification == banner) {
            m_notification = nullptr;
        }
        banner->deleteLater(); // hidden already; a later showing builds a new one
    });
    // Under the update banner when one is there.
    const int at = m_update ? m_layout->indexOf(m_update) + 1 : 1;
    m_layout->insertWidget(at, banner);
    banner->show();
    announce(banner);
}

void WindowBanners::show_offline(int waiting) {
    if (m_offline) {
        // An offline banner already shown just takes the new count; no second one is built.
        m_offline->set_waiting(waiting);
        return;
    }
    auto* banner = new OfflineBanner(waiting, m_central);
    m_offline = banner;
    // Under the other banners: it speaks of this moment only.
    int at = 1;
    // Takes the position after whichever banner sits lowest; with the update banner at 1 and the
    // notification banner at 2, the offline banner goes to 3.
    for (QWidget* other : std::initializer_list<QWidget*>{m_update, m_notification}) {
        if (other != nullptr) {
            at = std::max(at, m_layout->indexOf(other) + 1);
        }
    }
    m_layout->insertWidget(at, banner);
    banner->show();
}

void WindowBanners::hide_offline() {
    // The QPointer yields null if the banner was already deleted, making this a no-op.
    if (OfflineBanner* banner = m_offline) {
        // Taken out of the layout and hidden now, because deleteLater only frees it when the event
        // loop next runs.
        m_layout->removeWidget(banner);
        banner->hide();
        banner->deleteLater();
    }
    m_offline = nullptr;
}

void WindowBanners::clear() {
    hide_offline();
    // Both banners speak of one user's session; the next user starts without them.
    for (QWidget* banner : std::initializer_list<QWidget*>{m_update, m_notification}) {
        if (banner != nullptr) {
            m_layout->removeWidget(banner);
            banner->hide();
            banner->deleteLater();
        }
    }
    // Reset explicitly, since the QPointers stay non-null until the deferred deletions run.
    m_update = nullptr;
    m_notification = nullptr;
}

} // namespace tarnwick
