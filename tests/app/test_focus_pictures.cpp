// The focus reached by keyboard alone on a sidebar row, a home card, a step card and a search
// result, in the light and dark themes and right to left in Arabic. With
// TARNWICK_FOCUS_PICTURES=DIR each state is also saved as DIR/<place>-<variant>.png, the
// pictures of the focus ring in the documentation.

#include "a11y_driver.h"
#include "app/main_controller.h"
#include "app_case.h"
#include "db/seeds/dsa.h"
#include "services/auth.h"
#include "services/locale_service.h"
#include "support/modal_watchdog.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "views/main_window.h"
#include "views/theme.h"

#include <QDir>
#include <memory>

using namespace tarnwick;
using namespace tarnwick::test::a11y;
using tarnwick::test::FakeNotificationService;

class TestFocusPictures : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::ScopedHome> m_home;
    std::unique_ptr<FakeNotificationService> m_daemon;
    std::unique_ptr<MainController> m_controller;

    void picture(const QString& place, const QString& variant) {
        const QString dir = qEnvironmentVariable("TARNWICK_FOCUS_PICTURES");
        if (dir.isEmpty()) {
            return;
        }
        QDir().mkpath(dir);
        const QImage shot = m_controller->window()->grab().toImage();
        QVERIFY(shot.scaledToWidth(shot.width() * 3 / 4, Qt::SmoothTransformation)
                    .save(dir + QLatin1Char('/') + place + QLatin1Char('-') + variant +
                          QStringLiteral(".png")));
    }

private Q_SLOTS:
    void initTestCase() {
        m_daemon = test::start_app_tests();
        QVERIFY(m_daemon != nullptr);
    }

    void init() { m_home = std::make_unique<test::ScopedHome>(); }

    void cleanup() {
        test::end_app_case(m_controller, m_home, [] {
            locale_service::set_locale(QStringLiteral("en"));
            QApplication::setLayoutDirection(Qt::LeftToRight);
            theme::apply_theme(*qApp, ThemeMode::LIGHT);
        });
    }

    void cleanupTestCase() { m_daemon.reset(); }

    void focus_reaches_every_list_by_keyboard_data() {
        QTest::addColumn<QString>("variant");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
        QTest::newRow("arabic") << QStringLiteral("ar");
    }

    void focus_reaches_every_list_by_keyboard() {
        QFETCH(QString, variant);
        const bool dark = variant == QLatin1String("dark");
        locale_service::set_locale(variant == QLatin1String("ar") ? QStringLiteral("ar")
                                                                  : QStringLiteral("en"));
        theme::save_theme_preference(dark ? ThemeMode::DARK : ThemeMode::LIGHT);
        theme::apply_theme(*qApp, dark ? ThemeMode::DARK : ThemeMode::LIGHT);
        // As the application sets it for a right-to-left language.
        QApplication::setLayoutDirection(variant == QLatin1String("ar") ? Qt::RightToLeft
                                                                        : Qt::LeftToRight);
        QVERIFY(auth::sign_up(test::unique_email(QStringLiteral("focus")),
                              QStringLiteral("secret12"), QStringLiteral("Sam"))
                    .has_value());
        m_controller = std::make_unique<MainController>(qApp);
        m_controller->set_update_check([] { return std::optional<UpdateResult>(); });
        m_controller->set_tray_support([] { return false; });
        m_controller->setup_after_authentication();
        MainWindow* window = m_controller->window();
        window->resize(1100, 720);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        const QString starter = DSA_SEED.name;

        // A sidebar row: Tab to the list, Home to its first row.
        QTRY_VERIFY_WITH_TIMEOUT(
            find(QAccessible::ListItem, starter, find(QAccessible::List, tr_of(TOPICS_HEADING))),
            10'000);
        QAccessibleInterface* sidebar = find(QAccessible::List, tr_of(TOPICS_HEADING));
        QVERIFY(tab_to(sidebar));
        QVERIFY(arrow_to(sidebar, starter));
        picture(QStringLiteral("sidebar-row"), variant);

        // A home card: Tab on from the sidebar to the cards, Home to the first.
        QTRY_VERIFY(find(QAccessible::ListItem, starter,
                         find(QAccessible::List, tr_of(HOME_CARDS_A11Y))) != nullptr);
        QAccessibleInterface* cards = find(QAccessible::List, tr_of(HOME_CARDS_A11Y));
        QVERIFY(tab_to(cards));
        QVERIFY(arrow_to(cards, starter));
        picture(QStringLiteral("home-card"), variant);

        // A step card: Enter opens the topic; Tab to its steps, Home to the first.
        QVERIFY(key(Qt::Key_Return));
        QTRY_VERIFY(find(QAccessible::List, tr_of(ITEMS_PANEL_STEPS_A11Y)) != nullptr);
        QAccessibleInterface* steps = find(QAccessible::List, tr_of(ITEMS_PANEL_STEPS_A11Y));
        QVERIFY(tab_to(steps));
        QVERIFY(arrow_to(steps, DSA_SEED.items.front().title));
        picture(QStringLiteral("step-card"), variant);

        // A search result: Ctrl+K, a word, Down to the first result.
        QVERIFY(key(QKeySequence(Qt::CTRL | Qt::Key_K)));
        QTest::keyClicks(focus(), DSA_SEED.items.front().title);
        // A result is read as its kind, its title and its topic.
        const QString result_name =
            QStringList{tr_of(SPOTLIGHT_KIND_ITEM), DSA_SEED.items.front().title, DSA_SEED.name}
                .join(QStringLiteral(", "));
        QTRY_VERIFY(find(QAccessible::ListItem, result_name,
                         find(QAccessible::List, tr_of(SEARCH_RESULTS_A11Y))) != nullptr);
        QVERIFY(key(Qt::Key_Down));
        QTRY_VERIFY(find(QAccessible::ListItem, QString(),
                         find(QAccessible::List, tr_of(SEARCH_RESULTS_A11Y)))
                        ->state()
                        .selected);
        picture(QStringLiteral("search-result"), variant);
        QVERIFY(key(Qt::Key_Escape));
        QTRY_VERIFY(find(QAccessible::List, tr_of(SEARCH_RESULTS_A11Y)) == nullptr);
    }
};

TARNWICK_TEST(TestFocusPictures)
#include "test_focus_pictures.moc"
