/*
 * Drives an AppBar placed at the top of a 1280×300 window and checks the signals, window-state
 * changes, texts and painted pixels that each interaction produces. Bar parts are found by object
 * name through child(), and data-driven tests pair a name with a SIGNAL() signature so that one
 * test body covers several buttons. Each test gets a fresh window, a locale fixture with two small
 * catalogs and the light theme from init(). cleanup() destroys the window before it restores the
 * theme and drops the locale. The account menu is driven by a zero-delay timer queued before the
 * avatar click, so its callback runs while the popup is up.
 */
#include "support/locale_fixture.h"
#include "support/test_registry.h"
#include "views/app_bar.h"
#include "views/theme.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

using namespace tarnwick;

namespace {

// English catalog holding only the keys the bar and its account menu read. Its values are the
// exact strings the tests compare against.
const QByteArray EN_CATALOG = R"({"APP_WINDOW_TITLE": "Tarnwick", "SEARCH_PLACEHOLDER": "Search",
    "APP_BAR_UPDATE_TOOLTIP": "Update ready", "MENU_TIPS": "Tips", "MENU_SIGN_OUT": "Sign out",
    "MENU_DELETE_ACCOUNT": "Delete account"})";
// German catalog whose every value differs from the English one, title included, so a language
// switch shows in each retexted string.
const QByteArray DE_CATALOG = R"({"APP_WINDOW_TITLE": "Tarnwick DE", "SEARCH_PLACEHOLDER": "Suchen",
    "APP_BAR_UPDATE_TOOLTIP": "Aktualisierung bereit", "MENU_TIPS": "Tipps",
    "MENU_SIGN_OUT": "Abmelden", "MENU_DELETE_ACCOUNT": "Konto löschen"})";

// Renders the widget to an image and reads one pixel, so the checks see what the style sheet
// actually paints rather than palette values.
QColor pixel_at(QWidget* widget, QPoint point) {
    return widget->grab().toImage().pixelColor(point);
}

} // namespace

class TestAppBar : public QObject {
    Q_OBJECT

private:
    // Created in init() and dropped in cleanup() after the window is gone.
    std::unique_ptr<test::LocaleFixture> m_locale;
    // Owns the bar through Qt parenting, so resetting this pointer deletes the bar as well.
    std::unique_ptr<QWidget> m_window;
    // Non-owning pointer, valid only between init() and cleanup().
    AppBar* m_bar = nullptr;

    // A missing object name aborts the whole run with qFatal instead of failing one test, because
    // every later step would use the returned pointer.
    template <typename T> T* child(const char* name) const {
        auto* found = m_bar->findChild<T*>(QLatin1String(name));
        if (found == nullptr) {
            qFatal("no child %s", name);
        }
        return found;
    }

    // Opens the account menu from the avatar and chooses the entry with `text` once it is up.
    void choose_menu_entry(const QString& text) {
        // The timer is queued before the click, so it fires from the event loop while the menu is
        // open. It triggers every action whose text matches and then closes the menu.
        QTimer::singleShot(0, this, [text] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu != nullptr);
            for (QAction* action : menu->actions()) {
                if (action->text() == text) {
                    action->trigger();
                }
            }
            menu->close();
        });
        QTest::mouseClick(child<QToolButton>("AvatarLabel"), Qt::LeftButton);
    }

private Q_SLOTS:
    void init() {
        m_locale = std::make_unique<test::LocaleFixture>(std::map<QString, QByteArray>{
            {QStringLiteral("en"), EN_CATALOG}, {QStringLiteral("de"), DE_CATALOG}});
        // Forces a known theme so the pixel checks do not depend on what an earlier test left
        // applied.
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        m_window = std::make_unique<QWidget>();
        // Zero margins put the bar flush with the window's top-left corner. The stretch added
        // below keeps the bar at its own height instead of spreading it over the 300 px.
        auto* column = new QVBoxLayout(m_window.get());
        column->setContentsMargins(0, 0, 0, 0);
        m_bar = new AppBar(m_window.get());
        column->addWidget(m_bar);
        column->addStretch();
        m_window->resize(1280, 300);
        m_window->show();
        // Grabs, hover moves and geometry checks need the window actually exposed, not just shown.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup() {
        // The window goes first so the bar is destroyed while its locale and theme still exist.
        // The light theme is then reapplied for the next test.
        m_window.reset();
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        m_locale.reset();
    }

    void buttons_emit_their_intents_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("signal");
        // Each row gives an object name and the signal that one click on that button must emit
        // exactly once.
        QTest::newRow("drawer") << "DrawerToggle" << QByteArray(SIGNAL(drawer_toggled()));
        QTest::newRow("settings") << "SettingsButton" << QByteArray(SIGNAL(settings_requested()));
        QTest::newRow("update") << "UpdateIndicatorButton"
                                << QByteArray(SIGNAL(update_button_clicked()));
    }

    void buttons_emit_their_intents() {
        QFETCH(QString, button);
        QFETCH(QByteArray, signal);
        // The update button only takes clicks once an update is flagged, so every row turns it on.
        // The home spy checks that no click leaks through to the bar's home action.
        m_bar->set_update_available(true);
        QSignalSpy spy(m_bar, signal.constData());
        QSignalSpy home(m_bar, &AppBar::home_requested);
        // child() takes a C string, so the QString column is converted to Latin-1 first.
        QTest::mouseClick(child<QToolButton>(button.toLatin1().constData()), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(home.count(), 0);
    }

    void account_menu_emits_the_three_intents_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QByteArray>("signal");
        // Rows are matched by the English menu text that the catalog supplies.
        QTest::newRow("tips") << "Tips" << QByteArray(SIGNAL(tips_requested()));
        QTest::newRow("sign out") << "Sign out" << QByteArray(SIGNAL(sign_out_requested()));
        QTest::newRow("delete") << "Delete account"
                                << QByteArray(SIGNAL(delete_account_requested()));
    }

    void account_menu_emits_the_three_intents() {
        QFETCH(QString, entry);
        QFETCH(QByteArray, signal);
        QSignalSpy chosen(m_bar, signal.constData());
        QSignalSpy tips(m_bar, &AppBar::tips_requested);
        QSignalSpy sign_out(m_bar, &AppBar::sign_out_requested);
        QSignalSpy remove(m_bar, &AppBar::delete_account_requested);
        choose_menu_entry(entry);
        QCOMPARE(chosen.count(), 1);
        // Summing the three spies proves that the chosen entry fires its own intent and none of
        // the others.
        QCOMPARE(tips.count() + sign_out.count() + remove.count(), 1);
        // The menu is thrown away after each opening.
        QCOMPARE(m_bar->findChildren<QMenu*>().size(), 0);
    }

    void account_menu_is_rebuilt_in_the_new_language() {
        // With a null parent, the test owns the returned menu, and the unique_ptr deletes it.
        const std::unique_ptr<QMenu> before(m_bar->build_account_menu(nullptr));
        QStringList texts;
        for (QAction* action : before->actions()) {
            texts << action->text();
        }
        // The empty third text is the separator between the two ordinary entries and the delete
        // entry, as the next check confirms.
        QCOMPARE(texts, (QStringList{QStringLiteral("Tips"), QStringLiteral("Sign out"), QString(),
                                     QStringLiteral("Delete account")}));
        QVERIFY(before->actions().at(2)->isSeparator());

        locale_service::set_locale(QStringLiteral("de"));
        QSignalSpy sign_out(m_bar, &AppBar::sign_out_requested);
        // The menu opened from the avatar after the switch is built afresh, so the German label is
        // the one that must find the sign-out action.
        choose_menu_entry(QStringLiteral("Abmelden"));
        QCOMPARE(sign_out.count(), 1);
    }

    void brand_and_search_take_left_presses_only_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("signal");
        // Title and brand both lead home, and the search field asks for the spotlight.
        QTest::newRow("title") << "AppBarTitle" << QByteArray(SIGNAL(home_requested()));
        QTest::newRow("brand") << "AppBarBrand" << QByteArray(SIGNAL(home_requested()));
        QTest::newRow("search") << "AppBarSearch" << QByteArray(SIGNAL(spotlight_requested()));
    }

    void brand_and_search_take_left_presses_only() {
        QFETCH(QString, target);
        QFETCH(QByteArray, signal);
        auto* widget = child<QWidget>(target.toLatin1().constData());
        QSignalSpy spy(m_bar, signal.constData());
        // A right press and release must emit nothing at all.
        QTest::mousePress(widget, Qt::RightButton);
        QTest::mouseRelease(widget, Qt::RightButton);
        QCOMPARE(spy.count(), 0);
        QTest::mousePress(widget, Qt::LeftButton);
        // The release that follows must not add a second emission.
        QCOMPARE(spy.count(), 1); // on the press, not the release
        QTest::mouseRelease(widget, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        // A double click there neither zooms the window nor leaks to the bar.
        QTest::mouseDClick(widget, Qt::LeftButton);
        QVERIFY(!m_window->isMaximized());
    }

    void search_field_stays_empty_and_read_only() {
        auto* search = child<QLineEdit>("AppBarSearch");
        QSignalSpy spy(m_bar, &AppBar::spotlight_requested);
        // The click asks for the spotlight once. The typed keys neither add text nor emit again,
        // because the field is read-only.
        QTest::mouseClick(search, Qt::LeftButton);
        QTest::keyClicks(search, QStringLiteral("graphs"));
        QCOMPARE(spy.count(), 1);
        QVERIFY(search->isReadOnly());
        QCOMPARE(search->text(), QString());
    }

    void update_indicator_shows_between_search_and_settings() {
        auto* update = child<QToolButton>("UpdateIndicatorButton");
        // The indicator starts hidden until an update is flagged.
        QVERIFY(!update->isVisible());
        m_bar->set_update_available(true);
        QVERIFY(update->isVisible());
        // QTRY waits because the layout settles after the visibility change, not at once.
        QTRY_VERIFY(update->geometry().left() >
                    child<QLineEdit>("AppBarSearch")->geometry().right());
        QVERIFY(update->geometry().right() <
                child<QToolButton>("SettingsButton")->geometry().left());
        QCOMPARE(update->toolTip(), QStringLiteral("Update ready"));
    }

    void lights_show_glyphs_while_hovered() {
        // Exactly three tool buttons sit in the window-control container, and the glyph order
        // below follows their child order.
        const auto lights = child<QWidget>("WindowControls")->findChildren<QToolButton*>();
        QCOMPARE(lights.size(), 3);
        const auto glyphs = [&lights] {
            QStringList texts;
            for (QToolButton* light : lights) {
                texts << light->text();
            }
            return texts;
        };
        QCOMPARE(glyphs(), (QStringList{QString(), QString(), QString()}));
        // Hovering the middle light shows the glyphs on all three lights.
        QTest::mouseMove(lights.at(1));
        QTRY_COMPARE(glyphs(), (QStringList{QStringLiteral("\u00D7"), QStringLiteral("\u2013"),
                                            QStringLiteral("+")}));
        // A point near the bottom of the bar's middle lies away from the controls, so the glyphs
        // must clear.
        QTest::mouseMove(m_bar, QPoint(m_bar->width() / 2, m_bar->height() - 2));
        QTRY_COMPARE(glyphs(), (QStringList{QString(), QString(), QString()}));
    }

    void double_click_and_green_light_toggle_zoom() {
        // An empty spot: in the right margin, left of nothing but the bar's own padding.
        const QPoint empty(m_bar->width() - 3, m_bar->height() / 2);
        // The spot must be empty so that the double click reaches the bar itself and not a child.
        QVERIFY(m_bar->childAt(empty) == nullptr);
        QTest::mouseDClick(m_bar, Qt::LeftButton, {}, empty);
        // One double click maximises and the next one restores, so the gesture toggles.
        QVERIFY(m_window->isMaximized());
        QTest::mouseDClick(m_bar, Qt::LeftButton, {}, empty);
        QVERIFY(!m_window->isMaximized());

        auto* zoom = child<QToolButton>("ZoomLight");
        // The zoom light toggles the same window state as the double click.
        QTest::mouseClick(zoom, Qt::LeftButton);
        QVERIFY(m_window->isMaximized());
        QTest::mouseClick(zoom, Qt::LeftButton);
        QVERIFY(!m_window->isMaximized());
    }

    void close_and_minimise_lights_act_on_the_window() {
        QTest::mouseClick(child<QToolButton>("MinimizeLight"), Qt::LeftButton);
        QVERIFY(m_window->isMinimized());
        // The window is restored first so that the close is checked on a visible window.
        m_window->showNormal();
        QTest::mouseClick(child<QToolButton>("CloseLight"), Qt::LeftButton);
        QVERIFY(!m_window->isVisible());
    }

    void language_switch_retexts_in_place() {
        locale_service::set_locale(QStringLiteral("de"));
        QCOMPARE(child<QLabel>("AppBarTitle")->text(), QStringLiteral("Tarnwick DE"));
        QCOMPARE(child<QLineEdit>("AppBarSearch")->placeholderText(), QStringLiteral("Suchen"));
        QCOMPARE(child<QToolButton>("UpdateIndicatorButton")->toolTip(),
                 QStringLiteral("Aktualisierung bereit"));
        // The avatar keeps "A" after the switch, because this text does not come from the catalog.
        QCOMPARE(child<QToolButton>("AvatarLabel")->text(), QStringLiteral("A"));
    }

    void dark_theme_restyles_the_bar_but_not_the_lights() {
        // A point 3 px from the right edge near the top lies in the bar's own background.
        const QPoint margin(m_bar->width() - 3, 10);
        auto* close = child<QToolButton>("CloseLight");
        // The light's centre is mapped into bar coordinates, because the grab is of the whole bar.
        const QPoint light_centre = close->mapTo(m_bar, close->rect().center());
        QCOMPARE(pixel_at(m_bar, margin), QColor(QString(theme::SURFACE_CONTAINER_LOW)));
        // The lights keep this same fixed colour in both themes, as the check after the switch
        // repeats.
        QCOMPARE(pixel_at(m_bar, light_centre), QColor(0xFF, 0x5F, 0x57));

        theme::apply_theme(*qApp, ThemeMode::DARK);
        QCOMPARE(pixel_at(m_bar, margin), QColor(QString(theme::DARK_SURFACE_CONTAINER_LOW)));
        QCOMPARE(pixel_at(m_bar, light_centre), QColor(0xFF, 0x5F, 0x57));
        // The bottom border follows too.
        QCOMPARE(pixel_at(m_bar, QPoint(m_bar->width() - 3, m_bar->height() - 1)),
                 QColor(QString(theme::DARK_OUTLINE_VARIANT)));
    }

    void logo_is_a_blue_square_with_a_white_line() {
        // At size 56 the logo is square, 56×56.
        LogoWidget logo(56);
        QCOMPARE(logo.size(), QSize(56, 56));
        const QImage image = logo.grab().toImage();
        // The point (28, 4), near the top middle, lies inside the filled square.
        QCOMPARE(image.pixelColor(28, 4), QColor(0x4F, 0x72, 0xFF));
        // (15.5, 10) of the 28 px drawing is a vertex of the line.
        QCOMPARE(image.pixelColor(31, 20), QColor(0xFF, 0xFF, 0xFF));
        // The rounded corner leaves the very corner unpainted.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    }
};

TARNWICK_TEST(TestAppBar)
#include "test_app_bar.moc"
