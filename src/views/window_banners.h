#pragma once

// The two banners the main window can show directly under its app bar: a newer version is
// available (with an in-place install where this installation allows it), and desktop
// notifications could not be delivered. `WindowBanners` keeps their order: the update banner
// always sits above the notification banner, whichever was shown first.

#include "services/notification.h"
#include "views/dialogs/settings/update_apply_worker.h"
#include "views/retranslate.h"

#include <QPointer>
#include <QString>
#include <QThread>
#include <QWidget>
#include <optional>

class QBoxLayout;
class QLabel;
class QPushButton;

namespace tarnwick {

class UpdateBanner final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateBanner)
public:
    static constexpr int HEIGHT = 36;

    UpdateBanner(QString version, QString download_url, QWidget* parent = nullptr);
    ~UpdateBanner() override;

    bool can_apply_in_place() const { return m_in_place; }
    bool is_updating() const { return m_worker != nullptr; }

Q_SIGNALS:
    void dismissed();

private:
    void on_action();
    void on_apply_failed();
    void set_action_text();

    const QString m_version;
    const QString m_download_url;
    bool m_in_place = false;
    QLabel* m_message;
    QPushButton* m_action;
    QPushButton* m_dismiss;
    QPointer<UpdateApplyWorker> m_worker;
};

class NotificationPermissionBanner final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationPermissionBanner)
public:
    static constexpr int HEIGHT = 40;

    explicit NotificationPermissionBanner(NotificationAvailability reason,
                                          QWidget* parent = nullptr);

    NotificationAvailability reason() const { return m_reason; }
    // The address of this platform's notification settings, or "" where there is none.
    static QString settings_deep_link();

Q_SIGNALS:
    void dismissed();

private:
    const NotificationAvailability m_reason;
};

// A quiet line while the server does not answer: how many changes wait to be sent. No button:
// they go by themselves when it answers again.
class OfflineBanner final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OfflineBanner)
public:
    static constexpr int HEIGHT = 28;

    explicit OfflineBanner(int waiting, QWidget* parent = nullptr);

    int waiting() const { return m_waiting; }
    void set_waiting(int waiting);
    QString text() const;

private:
    TrArgs args() const;

    int m_waiting;
    QLabel* m_message;
};

// The window's banner slots: created with the central widget and its vertical layout, whose
// first entry is the app bar.
class WindowBanners final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowBanners)
public:
    WindowBanners(QWidget* central, QBoxLayout* central_layout);

    // Shows the update banner unless one is shown already.
    void show_update_banner(const QString& version, const QString& download_url);
    // Shows the notification banner unless one is shown already.
    void show_notification_permission_banner(NotificationAvailability reason);
    // Shows the offline banner with its count, or updates the one shown.
    void show_offline(int waiting);
    void hide_offline();
    // Takes every banner away (a session ended).
    void clear();

    UpdateBanner* update_banner() const { return m_update; }
    NotificationPermissionBanner* notification_banner() const { return m_notification; }
    OfflineBanner* offline_banner() const { return m_offline; }

private:
    QWidget* m_central;
    QBoxLayout* m_layout;
    QPointer<UpdateBanner> m_update;
    QPointer<NotificationPermissionBanner> m_notification;
    QPointer<OfflineBanner> m_offline;
};

} // namespace tarnwick
