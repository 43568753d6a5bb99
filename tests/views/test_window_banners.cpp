// The banners under the app bar: one of each at a time, their order, their texts and colours,
// and a worker that outlives its banner.

#include "services/worker.h"
#include "support/locale_fixture.h"
#include "support/test_registry.h"
#include "views/theme.h"
#include "views/window_banners.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <atomic>
#include <memory>

using namespace tarnwick;

namespace {

// English catalog for the tests. The {version} and {count} placeholders are filled in by the
// banners, so show_offline(3) is expected to read "Offline, waiting: 3".
const QByteArray EN_CATALOG = R"({"UPDATE_BANNER_MSG": "Version {version} is available",
    "UPDATE_BANNER_DOWNLOAD": "Download", "UPDATE_BANNER_UPDATE_RESTART": "Update and restart",
    "UPDATE_BANNER_UPDATING": "Updating", "UPDATE_BANNER_DISMISS": "x",
    "NOTIF_BANNER_MSG_MISSING_DEPENDENCY": "No notification service",
    "NOTIF_BANNER_MSG_SEND_FAILED": "Notifications could not be sent",
    "NOTIF_BANNER_OPEN_SETTINGS": "Open settings",
    "STORE_OFFLINE_WAITING": "Offline, waiting: {count}"})";
// Dutch catalog with only some of the keys. The tests that switch to "nl" compare only texts whose
// keys appear here: the update message, the download action, the dismiss button and the offline
// line.
const QByteArray NL_CATALOG = R"({"UPDATE_BANNER_MSG": "Versie {version} is beschikbaar",
    "UPDATE_BANNER_DOWNLOAD": "Downloaden", "UPDATE_BANNER_DISMISS": "sluiten",
    "NOTIF_BANNER_MSG_SEND_FAILED": "Meldingen konden niet worden verzonden",
    "STORE_OFFLINE_WAITING": "Offline, wachtend: {count}"})";

} // namespace

// Qt Test runs init before each test function and cleanup after it, so every test starts with a
// fresh window: an app bar, then a stretching body, with WindowBanners inserting its banners
// between the two.
class TestWindowBanners : public QObject {
    Q_OBJECT

private:
    // Installs both catalogs for the test's lifetime. cleanup resets it after the widgets, so
    // banners never outlive the catalogs they translate from.
    std::unique_ptr<test::LocaleFixture> m_locale;
    // Owns the whole widget tree. The raw pointers below are its children and are valid only
    // between init and cleanup.
    std::unique_ptr<QWidget> m_central;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_app_bar = nullptr;
    QWidget* m_body = nullptr;
    WindowBanners* m_banners = nullptr;

    // The layout's widgets from the top, by object name.
    QStringList stack() const {
        QStringList names;
        for (int i = 0; i < m_layout->count(); ++i) {
            // Layout items without a widget, such as spacers or nested layouts, are skipped, so
            // the list holds only named widgets in top-to-bottom order.
            if (QWidget* widget = m_layout->itemAt(i)->widget()) {
                names << widget->objectName();
            }
        }
        return names;
    }

    // Finds a banner's button by object name and clicks it. A failed QVERIFY returns from this
    // helper, not from the calling test.
    static void click(QWidget* banner, const char* name) {
        auto* button = banner->findChild<QPushButton*>(QLatin1String(name));
        QVERIFY(button != nullptr);
        button->click();
    }

private Q_SLOTS:
    void init() {
        m_locale = std::make_unique<test::LocaleFixture>(std::map<QString, QByteArray>{
            {QStringLiteral("en"), EN_CATALOG}, {QStringLiteral("nl"), NL_CATALOG}});
        locale_service::set_locale(QStringLiteral("en"));
        m_central = std::make_unique<QWidget>();
        m_central->resize(900, 400);
        // The layout must exist before WindowBanners is given it, since the banners are inserted
        // into this same layout.
        m_layout = new QVBoxLayout(m_central.get());
        m_app_bar = new QWidget;
        m_app_bar->setObjectName(QStringLiteral("AppBar"));
        m_body = new QWidget;
        m_body->setObjectName(QStringLiteral("BodyWidget"));
        m_layout->addWidget(m_app_bar);
        // Stretch 1 on the body gives it all extra height, so banners keep their own heights.
        m_layout->addWidget(m_body, 1);
        m_banners = new WindowBanners(m_central.get(), m_layout);
        // Shown so that isVisible checks and grab() work; an unshown parent would leave every
        // banner invisible.
        m_central->show();
    }

    void cleanup() {
        // Widgets first, then the locale fixture; the reverse order would leave live banners
        // without their catalogs.
        m_central.reset();
        m_locale.reset();
    }

    void update_banner_stays_above_whichever_came_first_data() {
        QTest::addColumn<bool>("update_first");
        QTest::newRow("update, then notification") << true;
        QTest::newRow("notification, then update") << false;
    }

    // Whichever banner is shown first, the update banner must end up directly under the app bar.
    void update_banner_stays_above_whichever_came_first() {
        QFETCH(bool, update_first);
        if (update_first) {
            m_banners->show_update_banner(QStringLiteral("2.0.0"),
                                          QStringLiteral("https://example.org/x"));
            m_banners->show_notification_permission_banner(NotificationAvailability::SEND_FAILED);
        } else {
            m_banners->show_notification_permission_banner(NotificationAvailability::SEND_FAILED);
            // Checks the notification banner alone first. The later update banner must then be
            // inserted above it, not appended below it.
            QCOMPARE(stack(), (QStringList{QStringLiteral("AppBar"),
                                           QStringLiteral("NotificationPermissionBanner"),
                                           QStringLiteral("BodyWidget")}));
            m_banners->show_update_banner(QStringLiteral("2.0.0"),
                                          QStringLiteral("https://example.org/x"));
        }
        QCOMPARE(stack(), (QStringList{QStringLiteral("AppBar"), QStringLiteral("UpdateBanner"),
                                       QStringLiteral("NotificationPermissionBanner"),
                                       QStringLiteral("BodyWidget")}));
    }

    void one_banner_of_each_until_dismissed() {
        m_banners->show_update_banner(QStringLiteral("2.0.0"),
                                      QStringLiteral("https://example.org/a"));
        UpdateBanner* first = m_banners->update_banner();
        // A second call with another version and link must keep the first banner: same pointer,
        // and only one UpdateBanner child.
        m_banners->show_update_banner(QStringLiteral("3.0.0"),
                                      QStringLiteral("https://example.org/b"));
        QCOMPARE(m_banners->update_banner(), first);
        QCOMPARE(m_central->findChildren<UpdateBanner*>().size(), 1);

        // Dismissing hides the banner and drops the pointer, which is what lets the next
        // show_update_banner create a new one.
        click(first, "UpdateBannerDismiss");
        QVERIFY(first->isHidden());
        QVERIFY(m_banners->update_banner() == nullptr);
        m_banners->show_update_banner(QStringLiteral("3.0.0"),
                                      QStringLiteral("https://example.org/b"));
        QVERIFY(m_banners->update_banner() != nullptr);
        QVERIFY(m_banners->update_banner()->isVisible());
        // Polled rather than compared once, so pending events are processed before the count is
        // taken.
        QTRY_COMPARE(m_central->findChildren<UpdateBanner*>().size(), 1); // the old one is gone

        m_banners->show_notification_permission_banner(NotificationAvailability::SEND_FAILED);
        // The second reason is ignored while a banner is up: the first reason, SEND_FAILED, is
        // kept.
        m_banners->show_notification_permission_banner(
            NotificationAvailability::MISSING_DEPENDENCY);
        QCOMPARE(m_banners->notification_banner()->reason(), NotificationAvailability::SEND_FAILED);
        click(m_banners->notification_banner(), "NotificationBannerDismiss");
        QVERIFY(m_banners->notification_banner() == nullptr);
        m_banners->show_notification_permission_banner(
            NotificationAvailability::MISSING_DEPENDENCY);
        QCOMPARE(m_banners->notification_banner()->reason(),
                 NotificationAvailability::MISSING_DEPENDENCY);
        // Index 2: AppBar is 0 and the update banner from earlier in this test is 1.
        QCOMPARE(stack().indexOf(QStringLiteral("NotificationPermissionBanner")), 2);
    }

    void offline_banner_sits_below_the_others_and_follows_its_count() {
        // Shown before the update banner, yet the offline banner must still end below both of the
        // others.
        m_banners->show_notification_permission_banner(NotificationAvailability::SEND_FAILED);
        m_banners->show_offline(3);
        m_banners->show_update_banner(QStringLiteral("2.0.0"),
                                      QStringLiteral("https://example.org/x"));
        QCOMPARE(stack(),
                 (QStringList{QStringLiteral("AppBar"), QStringLiteral("UpdateBanner"),
                              QStringLiteral("NotificationPermissionBanner"),
                              QStringLiteral("OfflineBanner"), QStringLiteral("BodyWidget")}));
        OfflineBanner* banner = m_banners->offline_banner();
        QCOMPARE(banner->text(), QStringLiteral("Offline, waiting: 3"));

        m_banners->show_offline(2); // the same line, one fewer
        QCOMPARE(m_banners->offline_banner(), banner);
        QCOMPARE(banner->text(), QStringLiteral("Offline, waiting: 2"));
        // Switching the locale retranslates the existing banner with its stored count, without
        // another show_offline call.
        locale_service::set_locale(QStringLiteral("nl"));
        QCOMPARE(banner->text(), QStringLiteral("Offline, wachtend: 2"));
        QCOMPARE(banner->accessibleName(), banner->text());

        m_banners->hide_offline();
        QVERIFY(m_banners->offline_banner() == nullptr);
        QVERIFY(!stack().contains(QStringLiteral("OfflineBanner")));
        m_banners->show_offline(1);
        m_banners->clear(); // a session ended: nothing of it stays
        QVERIFY(m_banners->offline_banner() == nullptr);
        QCOMPARE(stack(), (QStringList{QStringLiteral("AppBar"), QStringLiteral("BodyWidget")}));
    }

    // Checks the update banner's fixed height, its message with the version filled in, and that
    // its texts follow a language switch.
    void update_banner_texts_and_language() {
        m_banners->show_update_banner(QStringLiteral("2.1.0"),
                                      QStringLiteral("https://example.org/a"));
        UpdateBanner* banner = m_banners->update_banner();
        auto* message = banner->findChild<QLabel*>(QStringLiteral("UpdateBannerMessage"));
        auto* action = banner->findChild<QPushButton*>(QStringLiteral("UpdateBannerAction"));
        QCOMPARE(banner->height(), UpdateBanner::HEIGHT);
        QCOMPARE(message->text(), QStringLiteral("Version 2.1.0 is available"));
        // Tests build without an update signing key: the banner offers the download.
        QVERIFY(!banner->can_apply_in_place());
        QCOMPARE(action->text(), QStringLiteral("Download"));
        // Message, action and dismiss texts are all retranslated in place from the same widgets
        // found above.
        locale_service::set_locale(QStringLiteral("nl"));
        QCOMPARE(message->text(), QStringLiteral("Versie 2.1.0 is beschikbaar"));
        QCOMPARE(action->text(), QStringLiteral("Downloaden"));
        QCOMPARE(banner->findChild<QPushButton*>(QStringLiteral("UpdateBannerDismiss"))->text(),
                 QStringLiteral("sluiten"));
    }

    void notification_banner_by_reason_data() {
        // The reason travels as an int in the data table and is cast back to
        // NotificationAvailability in the test.
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing dependency")
            << int(NotificationAvailability::MISSING_DEPENDENCY) << "No notification service";
        QTest::newRow("send failed")
            << int(NotificationAvailability::SEND_FAILED) << "Notifications could not be sent";
    }

    // Each reason picks its own message key; the label text must match the English catalog entry
    // for that reason.
    void notification_banner_by_reason() {
        QFETCH(int, reason);
        QFETCH(QString, text);
        m_banners->show_notification_permission_banner(NotificationAvailability(reason));
        QWidget* banner = m_banners->notification_banner();
        QCOMPARE(banner->height(), NotificationPermissionBanner::HEIGHT);
        QCOMPARE(banner->findChild<QLabel*>(QStringLiteral("NotificationBannerMessage"))->text(),
                 text);
        // This desktop has no notification settings address: no settings button, whatever
        // the reason.
        QCOMPARE(NotificationPermissionBanner::settings_deep_link(), QString());
        QVERIFY(banner->findChild<QPushButton*>(QStringLiteral("NotificationBannerSettings")) ==
                nullptr);
    }

    void colours_follow_the_theme_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // The theme is applied after both banners exist, so they must restyle on the change. Pixels
    // are sampled at mid-width, two pixels down, on the background rather than on text.
    void colours_follow_the_theme() {
        QFETCH(bool, dark);
        m_banners->show_update_banner(QStringLiteral("2.0.0"),
                                      QStringLiteral("https://example.org/a"));
        m_banners->show_notification_permission_banner(NotificationAvailability::SEND_FAILED);
        theme::apply_theme(*qApp, dark ? ThemeMode::DARK : ThemeMode::LIGHT);
        const auto colors = theme::colors_for(dark);
        const QImage update = m_banners->update_banner()->grab().toImage();
        // The update banner takes primary_container from the active palette, so the light and dark
        // rows expect different colours.
        QCOMPARE(update.pixelColor(update.width() / 2, 2),
                 theme::to_color(colors.at("primary_container")));
        const QImage notification = m_banners->notification_banner()->grab().toImage();
        // Both data rows expect the same colour here, so the notification banner does not change
        // with the theme.
        QCOMPARE(notification.pixelColor(notification.width() / 2, 2), QColor(0xB3, 0x26, 0x1E));
    }

    // worker::adopt must take a running thread away from its parent and let it delete itself when
    // finished; a thread that never started is deleted at once.
    void running_worker_outlives_its_owner() {
        std::atomic<bool> release{false};
        std::atomic<bool> ended{false};
        auto* owner = new QObject;
        // The thread spins until release is set, so it is still running when its owner is deleted.
        QThread* worker = QThread::create([&] {
            while (!release) {
                QThread::msleep(5);
            }
            ended = true;
        });
        worker->setParent(owner);
        // QPointer becomes null when the QThread is deleted, which is how the test observes the
        // self-deletion.
        QPointer<QThread> watch(worker);
        worker->start();
        worker::adopt(worker);
        QVERIFY(worker->parent() == nullptr);
        delete owner; // would abort the process if the running thread were still its child
        QVERIFY(watch);
        // Only now may the thread finish. ended shows the body ran to its end, and the null
        // QPointer shows the thread was then deleted.
        release = true;
        QTRY_VERIFY(ended);
        QTRY_VERIFY(!watch); // deleted itself once finished

        QThread* idle = QThread::create([] {});
        QPointer<QThread> idle_watch(idle);
        worker::adopt(idle); // never started: deleted at once
        QVERIFY(!idle_watch);
    }
};

TARNWICK_TEST(TestWindowBanners)
#include "test_window_banners.moc"
