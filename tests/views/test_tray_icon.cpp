// The tray icon's menu and signals, offscreen (no tray host is needed to drive them).

#include "support/locale_fixture.h"
#include "support/test_registry.h"
#include "views/tray_icon.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <memory>

using namespace tarnwick;

namespace {

// The tool tip comes from the app name, so each catalog gives a different name and the
// retranslated tool tip can be told apart.
const QByteArray EN_CATALOG = R"({"APP_NAME": "Tarnwick", "TRAY_OPEN": "Open",
    "TRAY_PAUSE_NOTIFICATIONS": "Pause notifications", "TRAY_QUIT": "Quit"})";
const QByteArray FR_CATALOG = R"({"APP_NAME": "Tarnwick FR", "TRAY_OPEN": "Ouvrir",
    "TRAY_PAUSE_NOTIFICATIONS": "Suspendre les notifications", "TRAY_QUIT": "Quitter"})";

} // namespace

class TestTrayIcon : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::LocaleFixture> m_locale;
    std::unique_ptr<QWidget> m_window;
    // Created with m_window as its parent in init, so resetting the window in cleanup deletes the
    // icon too.
    TrayIcon* m_tray = nullptr;

    // Separators are rendered as "--" so that the menu's layout can be compared as one list.
    QStringList menu_texts() const {
        QStringList texts;
        for (QAction* action : m_tray->contextMenu()->actions()) {
            texts << (action->isSeparator() ? QStringLiteral("--") : action->text());
        }
        return texts;
    }

private Q_SLOTS:
    void init() {
        m_locale = std::make_unique<test::LocaleFixture>(std::map<QString, QByteArray>{
            {QStringLiteral("en"), EN_CATALOG}, {QStringLiteral("fr"), FR_CATALOG}});
        // The locale is set to English explicitly before the icon is built, so the first texts are
        // the English ones.
        locale_service::set_locale(QStringLiteral("en"));
        m_window = std::make_unique<QWidget>();
        m_tray = new TrayIcon(m_window.get());
    }

    void cleanup() {
        // The window goes first, taking the icon and its menu with it, and then the catalogs.
        m_window.reset();
        m_locale.reset();
    }

    void menu_entries_in_order_and_retranslated() {
        // The menu is parented to the window, not to the icon.
        QCOMPARE(m_tray->contextMenu()->parentWidget(), m_window.get());
        QCOMPARE(menu_texts(),
                 (QStringList{QStringLiteral("Open"), QStringLiteral("Pause notifications"),
                              QStringLiteral("--"), QStringLiteral("Quit")}));
        QCOMPARE(m_tray->toolTip(), QStringLiteral("Tarnwick"));
        QVERIFY(m_tray->pause_action()->isCheckable());
        QVERIFY(!m_tray->pause_action()->isChecked());
        QVERIFY(!m_tray->icon().isNull());

        // Switching the locale retranslates the existing menu and tool tip in place, without
        // building a new icon.
        locale_service::set_locale(QStringLiteral("fr"));
        QCOMPARE(menu_texts(), (QStringList{QStringLiteral("Ouvrir"),
                                            QStringLiteral("Suspendre les notifications"),
                                            QStringLiteral("--"), QStringLiteral("Quitter")}));
        QCOMPARE(m_tray->toolTip(), QStringLiteral("Tarnwick FR"));
    }

    // The pause entry is checkable; each trigger flips it and emits the new state, first true and
    // then false.
    void pause_entry_emits_its_new_state() {
        QSignalSpy paused(m_tray, &TrayIcon::pause_toggled);
        m_tray->pause_action()->trigger();
        m_tray->pause_action()->trigger();
        QCOMPARE(paused.count(), 2);
        QCOMPARE(paused.at(0).at(0).toBool(), true);
        QCOMPARE(paused.at(1).at(0).toBool(), false);

        // A new session clears the mark without pausing or resuming anything.
        m_tray->pause_action()->trigger();
        // Unchecking silently leaves the count at 3 from the third trigger, while is_paused
        // reports false.
        m_tray->set_paused_silently(false);
        QCOMPARE(paused.count(), 3);
        QVERIFY(!m_tray->is_paused());
    }

    void activation_reasons_data() {
        QTest::addColumn<int>("reason");
        QTest::addColumn<int>("opens");
        // Only a single click (Trigger) opens the window; every other reason, including double
        // click, opens nothing.
        QTest::newRow("single click") << int(QSystemTrayIcon::Trigger) << 1;
        QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << 0;
        QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << 0;
        QTest::newRow("context menu") << int(QSystemTrayIcon::Context) << 0;
        QTest::newRow("unknown") << int(QSystemTrayIcon::Unknown) << 0;
    }

    void activation_reasons() {
        QFETCH(int, reason);
        QFETCH(int, opens);
        QSignalSpy open(m_tray, &TrayIcon::open_requested);
        // Emitting activated directly stands in for a tray host, so no system tray is needed for
        // this test.
        Q_EMIT m_tray->activated(QSystemTrayIcon::ActivationReason(reason));
        QCOMPARE(open.count(), opens);
    }

    void open_and_quit_entries_emit() {
        QSignalSpy open(m_tray, &TrayIcon::open_requested);
        QSignalSpy quit(m_tray, &TrayIcon::quit_requested);
        m_tray->open_action()->trigger();
        QCOMPARE(open.count(), 1);
        QCOMPARE(quit.count(), 0);
        m_tray->quit_action()->trigger();
        QCOMPARE(quit.count(), 1);
    }

    void window_deleted_before_the_icon() {
        // The window owns the menu; the icon must not delete it a second time.
        auto* other_window = new QWidget;
        auto tray = std::make_unique<TrayIcon>(other_window);
        // Detaching the icon means that deleting the window destroys the menu but not the icon.
        tray->setParent(nullptr);
        delete other_window;
        // Once the window is gone, contextMenu() reports null, and the reset that follows deletes
        // the icon alone.
        QVERIFY(tray->contextMenu() == nullptr);
        tray.reset();
    }
};

TARNWICK_TEST(TestTrayIcon)
#include "test_tray_icon.moc"
