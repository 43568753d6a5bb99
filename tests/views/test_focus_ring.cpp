// Keyboard focus is visible and every glyph-only control is named: the focus ring around
// buttons, check boxes, toggles and check circles in both themes, hidden for the mouse; the
// custom controls work from the keyboard and tell assistive technology what they are.

#include "support/locale_fixture.h"
#include "support/test_registry.h"
#include "views/app_bar.h"
#include "views/components.h"
#include "views/custom_controls.h"
#include "views/focus_ring.h"
#include "views/retranslate.h"
#include "views/theme.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

using namespace tarnwick;

namespace {

// The English catalog supplies every name and description the tests read back, such as "Switch"
// for the toggle and "Done" for the check circle.
const QByteArray EN_CATALOG = R"({"FILTER_DONE": "Done", "A11Y_TOGGLE": "Switch",
    "A11Y_TOGGLE_DESC": "Space turns it on or off", "A11Y_CHECK_CIRCLE_DESC": "Marks the step",
    "A11Y_STEPPER_DECREASE": "Decrease", "A11Y_STEPPER_INCREASE": "Increase",
    "A11Y_STEPPER_DESC": "Arrow keys", "A11Y_WINDOW_CLOSE": "Close window",
    "A11Y_WINDOW_MINIMIZE": "Minimize window", "A11Y_WINDOW_ZOOM": "Zoom window",
    "A11Y_WINDOW_LIGHT_DESC": "Window control", "TOPICS_HEADING": "Topics",
    "A11Y_DRAWER_DESC": "Shows the topics", "APP_BAR_UPDATE_TOOLTIP": "Update ready",
    "A11Y_UPDATE_DESC": "Shows the update", "SETTINGS_DIALOG_TITLE": "Settings",
    "A11Y_SETTINGS_DESC": "Opens the settings", "A11Y_ACCOUNT": "Account",
    "A11Y_ACCOUNT_DESC": "Opens the account menu", "DIALOG_BTN_CLOSE": "Close",
    "A11Y_DIALOG_CLOSE_DESC": "Closes this dialog"})";
// The Finnish catalog holds only the keys whose Finnish text is compared after a locale switch.
const QByteArray FI_CATALOG = R"({"FILTER_DONE": "Valmis", "A11Y_TOGGLE": "Kytkin",
    "A11Y_TOGGLE_DESC": "Välilyönti kytkee", "A11Y_WINDOW_CLOSE": "Sulje ikkuna",
    "A11Y_SETTINGS_DESC": "Avaa asetukset", "SETTINGS_DIALOG_TITLE": "Asetukset"})";

// Sum of the absolute RGB channel differences, from 0 to 765. Checks accept under 40, so a blended
// edge pixel near the token colour still passes.
int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

} // namespace

class TestFocusRing : public QObject {
    Q_OBJECT

private:
    // Rebuilt in init for each test and dropped last in cleanup, after the window that uses its
    // translations.
    std::unique_ptr<test::LocaleFixture> m_locale;
    // Owns the host window and, through Qt parenting, every control placed in it. Resetting it
    // deletes them all.
    std::unique_ptr<QWidget> m_window;
    // The text field that focus starts from, so the control is reached by a single Tab. The window
    // owns it.
    QLineEdit* m_start = nullptr;

    // A window with a text field to start from and `control` after it.
    void host(QWidget* control) {
        // Replaces any earlier host window, deleting it.
        m_window = std::make_unique<QWidget>();
        m_window->setObjectName(QStringLiteral("Host"));
        auto* row = new QHBoxLayout(m_window.get());
        row->setContentsMargins(0, 0, 0, 0); // the ring must still find room
        row->setSpacing(12);
        m_start = new QLineEdit;
        m_start->setFixedHeight(44);
        row->addWidget(m_start);
        // Reparenting hands the caller's raw new widget to the window, which deletes it with
        // m_window.
        control->setParent(m_window.get());
        row->addWidget(control);
        // The trailing stretch takes the spare width, so the control is not widened and keeps its
        // own size.
        row->addStretch();
        m_window->resize(400, 100);
        m_window->show();
        // Waiting for exposure before activating lets focus changes and keyboard events reach the
        // window.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->activateWindow();
        // The mouse reason matters: mouse focus shows no ring, so no ring exists before the test's
        // first Tab.
        m_start->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(m_start->hasFocus());
    }

private Q_SLOTS:
    void init() {
        m_locale = std::make_unique<test::LocaleFixture>(std::map<QString, QByteArray>{
            {QStringLiteral("en"), EN_CATALOG}, {QStringLiteral("fi"), FI_CATALOG}});
    }

    // The window goes first, while theme and locale still exist. The theme returns to light so the
    // next test starts from the same state.
    void cleanup() {
        m_window.reset();
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        m_locale.reset();
    }

    void tab_shows_a_primary_ring_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("radius");
        // Every control is checked in both themes. The third column is the corner radius
        // radius_for must report for that control.
        for (bool dark : {false, true}) {
            const QByteArray theme = dark ? "dark: " : "light: ";
            QTest::newRow(QByteArray(theme + "filled button").constData())
                << "filled" << dark << 20;
            QTest::newRow(QByteArray(theme + "text link").constData()) << "text" << dark << 20;
            QTest::newRow(QByteArray(theme + "check box").constData()) << "check box" << dark << 4;
            QTest::newRow(QByteArray(theme + "toggle").constData()) << "toggle" << dark << 13;
            QTest::newRow(QByteArray(theme + "check circle").constData())
                << "check circle" << dark << 12;
            QTest::newRow(QByteArray(theme + "tool button").constData())
                << "tool button" << dark << 8;
        }
    }

    // Tab onto the control: a ring in the theme's primary stands FOCUS_RING_GAP px outside it,
    // with the control's radius; it goes when the focus moves on.
    void tab_shows_a_primary_ring() {
        QFETCH(QString, control);
        QFETCH(bool, dark);
        QFETCH(int, radius);
        theme::apply_theme(*qApp, dark ? ThemeMode::DARK : ThemeMode::LIGHT);
        QWidget* widget = nullptr;
        if (control == QLatin1String("filled")) {
            widget = new Md3FilledButton(QStringLiteral("Save"));
        } else if (control == QLatin1String("text")) {
            widget = new Md3TextButton(QStringLiteral("No account? Create one"));
        } else if (control == QLatin1String("check box")) {
            widget = new QCheckBox(QStringLiteral("I agree"));
        } else if (control == QLatin1String("toggle")) {
            widget = new AppleToggle(true);
        } else if (control == QLatin1String("check circle")) {
            widget = new AppleCheckCircle(true);
        } else {
            // A plain tool button, sized and given strong focus here, covers a control that is not
            // one of the custom widgets.
            auto* button = new QToolButton;
            button->setText(QStringLiteral("?"));
            button->setFixedSize(36, 36);
            button->setFocusPolicy(Qt::StrongFocus);
            widget = button;
        }
        host(widget);
        // No ring yet, because host gave the start field mouse focus.
        QVERIFY(focus_ring::shown_ring() == nullptr);

        QTest::keyClick(m_start, Qt::Key_Tab);
        QTRY_VERIFY(widget->hasFocus());
        QWidget* ring = focus_ring::shown_ring();
        QVERIFY(ring != nullptr);
        QCOMPARE(focus_ring::target(), widget);
        QCOMPARE(focus_ring::radius_for(widget), radius);

        // The ring stands outside the control by the gap plus its own stroke width on every side,
        // so the expected rect grows by twice that in each dimension.
        constexpr int outset = theme::FOCUS_RING_GAP + theme::FOCUS_RING_WIDTH;
        const QRect around(widget->mapTo(widget->window(), QPoint(-outset, -outset)),
                           widget->size() + QSize(2 * outset, 2 * outset));
        // Both rects are mapped into window coordinates, so the comparison holds whichever widget
        // the ring is parented to.
        const QRect ring_rect(ring->mapTo(widget->window(), QPoint(0, 0)), ring->size());
        QCOMPARE(ring_rect, around);
        // Not clipped by a parent that has no margin to spare.
        QVERIFY(ring->parentWidget()->rect().contains(ring->geometry()));

        const QImage image = widget->window()->grab().toImage();
        const QColor primary = theme::to_color(theme::colors_for(dark).at("primary"));
        // One pixel inside the expected rect's left and top edges, at the midpoints, lies on the
        // ring's stroke rather than on the control.
        const QPoint left_edge(around.left() + 1, around.center().y());
        const QPoint top_edge(around.center().x(), around.top() + 1);
        QVERIFY2(distance(image.pixelColor(left_edge), primary) < 40,
                 qPrintable(image.pixelColor(left_edge).name()));
        QVERIFY2(distance(image.pixelColor(top_edge), primary) < 40,
                 qPrintable(image.pixelColor(top_edge).name()));

        // Shift+Tab moves focus back to the start field, and the ring must go with it.
        QTest::keyClick(widget, Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(m_start->hasFocus());
        QVERIFY(focus_ring::shown_ring() == nullptr);
    }

    // Focus that comes with a click shows no ring; the next Tab brings it back.
    void mouse_focus_shows_no_ring() {
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        auto* button = new Md3OutlinedButton(QStringLiteral("Export"));
        host(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(button->hasFocus());
        QVERIFY(focus_ring::shown_ring() == nullptr);

        // Leaving and re-entering by keyboard turns the same button's focus into Tab focus, which
        // does show a ring.
        QTest::keyClick(button, Qt::Key_Backtab, Qt::ShiftModifier);
        QTest::keyClick(m_start, Qt::Key_Tab);
        QTRY_VERIFY(button->hasFocus());
        QCOMPARE(focus_ring::target(), static_cast<QWidget*>(button));
    }

    // The ring follows its control when a container of it moves, as in a scrolled view.
    void ring_follows_a_moving_container() {
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        // The button fills its container, so the ring has to live further up.
        auto* container = new QWidget;
        container->setFixedSize(100, 40);
        auto* button = new Md3FilledButton(QStringLiteral("Save"), container);
        button->setGeometry(0, 0, 100, 40);
        host(container);
        QTest::keyClick(m_start, Qt::Key_Tab);
        QTRY_VERIFY(button->hasFocus());
        QVERIFY(focus_ring::shown_ring() != nullptr);
        // Offset of the ring's top-left from the button's top-left, both mapped into the window.
        // It stays constant only if the ring is moved along with the button.
        const auto ring_offset = [button] {
            QWidget* ring = focus_ring::shown_ring();
            return ring->mapTo(button->window(), QPoint(0, 0)) -
                   button->mapTo(button->window(), QPoint(0, 0));
        };
        const QPoint before = ring_offset();
        // The ring cannot sit inside the container, which the button fills. It is parented higher
        // up, so moving the container does not move it for free.
        QVERIFY(focus_ring::shown_ring()->parentWidget() != container);
        // A 7, 5 shift stands in for scrolling. An equal offset afterwards shows the ring tracked
        // the move.
        container->move(container->pos() + QPoint(7, 5));
        QCOMPARE(ring_offset(), before);
    }

    // A change of theme while a ring is up recolours it.
    void ring_follows_the_theme() {
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        auto* button = new Md3FilledTonalButton(QStringLiteral("Add step"));
        host(button);
        QTest::keyClick(m_start, Qt::Key_Tab);
        QTRY_VERIFY(focus_ring::shown_ring() != nullptr);
        theme::apply_theme(*qApp, ThemeMode::DARK);
        QWidget* ring = focus_ring::shown_ring();
        QVERIFY(ring != nullptr);
        // Grabbing the ring alone and sampling x 1 at half its height reads its left stroke after
        // the switch to dark.
        const QImage image = ring->grab().toImage();
        const QColor dark_primary = theme::to_color(theme::colors_for(true).at("primary"));
        QVERIFY2(distance(image.pixelColor(1, ring->height() / 2), dark_primary) < 40,
                 qPrintable(image.pixelColor(1, ring->height() / 2).name()));
    }

    void space_ticks_custom_controls_data() {
        QTest::addColumn<bool>("toggle");
        QTest::newRow("toggle") << true;
        QTest::newRow("check circle") << false;
    }

    // Reached by Tab, ticked by Space, seen by assistive technology as a check box whose state
    // follows, with a name and description from the catalog.
    void space_ticks_custom_controls() {
        QFETCH(bool, toggle);
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        // Both custom controls start unchecked, so the first Space must emit toggled(true).
        QWidget* control = toggle ? static_cast<QWidget*>(new AppleToggle(false))
                                  : static_cast<QWidget*>(new AppleCheckCircle(false));
        host(control);
        // The string-based connection works on a plain QWidget pointer; both control classes are
        // expected to declare toggled(bool).
        QSignalSpy toggled(control, SIGNAL(toggled(bool)));
        QTest::keyClick(m_start, Qt::Key_Tab);
        QTRY_VERIFY(control->hasFocus());
        QTest::keyClick(control, Qt::Key_Space);
        QCOMPARE(toggled.size(), 1);
        QCOMPARE(toggled.at(0).at(0).toBool(), true);

        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
        QVERIFY(accessible != nullptr);
        QCOMPARE(accessible->role(), QAccessible::CheckBox);
        QVERIFY(accessible->state().checkable);
        QVERIFY(accessible->state().checked);
        // The names come from the catalog: A11Y_TOGGLE for the toggle and FILTER_DONE for the
        // check circle.
        QCOMPARE(accessible->text(QAccessible::Name),
                 toggle ? QStringLiteral("Switch") : QStringLiteral("Done"));
        QVERIFY(!accessible->text(QAccessible::Description).isEmpty());

        // Assistive technology can tick it too.
        accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(toggled.size(), 2);
        QVERIFY(!accessible->state().checked);

        // The same accessible interface reports the Finnish name after the switch, so names are
        // looked up live, not fixed at creation.
        locale_service::set_locale(QStringLiteral("fi"));
        QCOMPARE(accessible->text(QAccessible::Name),
                 toggle ? QStringLiteral("Kytkin") : QStringLiteral("Valmis"));
    }

    // An owner's own label wins over the generic name, in every language.
    void owners_name_their_toggle() {
        auto* toggle = new AppleToggle(false);
        // The toggle's own accessible name is bound to a catalog key, and the test expects it to
        // override the generic "Switch" in English and Finnish alike.
        translated(toggle, A11Y_WINDOW_CLOSE, &QWidget::setAccessibleName);
        host(toggle);
        QCOMPARE(toggle->accessibleName(), QStringLiteral("Close window"));
        locale_service::set_locale(QStringLiteral("fi"));
        QCOMPARE(toggle->accessibleName(), QStringLiteral("Sulje ikkuna"));
    }

    // Every control of the bar, title bar and stepper that shows only a glyph has a name and a
    // description, and neither is the glyph.
    void glyph_only_controls_are_named() {
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        auto* holder = new QWidget;
        auto* column = new QVBoxLayout(holder);
        column->addWidget(new AppBar);
        column->addWidget(new DialogTitleBar(QStringLiteral("Settings")));
        column->addWidget(new AppleStepper);
        host(holder);
        // Turning the update flag on before checking covers the update button in its shown state.
        holder->findChild<AppBar*>()->set_update_available(true);
        // Object names of the glyph-only buttons across the app bar, the dialog title bar and the
        // stepper. Each must be found as a QAbstractButton.
        const QList<QByteArray> names{"CloseLight",   "MinimizeLight",         "ZoomLight",
                                      "DrawerToggle", "UpdateIndicatorButton", "SettingsButton",
                                      "AvatarLabel",  "DialogCloseLight",      "stepperMinus",
                                      "stepperPlus"};
        for (const QByteArray& name : names) {
            auto* control = holder->findChild<QAbstractButton*>(QString::fromLatin1(name));
            QVERIFY2(control != nullptr, name.constData());
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            const QString accessible_name = accessible->text(QAccessible::Name);
            // More than one character rules out a name that is just a single glyph.
            QVERIFY2(accessible_name.size() > 1, name.constData());
            QVERIFY2(accessible_name != control->text(), name.constData());
            QVERIFY2(!accessible->text(QAccessible::Description).isEmpty(), name.constData());
        }
        // After the switch, the settings button's name and description both come from the Finnish
        // catalog.
        locale_service::set_locale(QStringLiteral("fi"));
        auto* settings = holder->findChild<QToolButton*>(QStringLiteral("SettingsButton"));
        QCOMPARE(settings->accessibleName(), QStringLiteral("Asetukset"));
        QCOMPARE(settings->accessibleDescription(), QStringLiteral("Avaa asetukset"));
    }

    // The check mark stands out from the check circle's fill in both themes (3:1 or better).
    void check_mark_contrasts_with_its_fill_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void check_mark_contrasts_with_its_fill() {
        QFETCH(bool, dark);
        // Painting widgets read the saved theme, as Settings leaves it.
        theme::save_theme_preference(dark ? ThemeMode::DARK : ThemeMode::LIGHT);
        theme::apply_theme(*qApp, dark ? ThemeMode::DARK : ThemeMode::LIGHT);
        auto* circle = new AppleCheckCircle(true);
        host(circle);
        const QImage image = circle->grab().toImage();
        // sRGB relative luminance: each channel is linearised (straight division below 0.03928,
        // the 2.4 power curve above), then weighted 0.2126, 0.7152, 0.0722.
        const auto luminance = [](const QColor& c) {
            const auto channel = [](double v) {
                v /= 255.0;
                return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) +
                   0.0722 * channel(c.blue());
        };
        const QColor fill = theme::to_color(theme::colors_for(dark).at("primary"));
        // The darkest (dark theme) or lightest (light theme) pixel inside is the check mark.
        double best = 1.0;
        double fill_l = luminance(fill);
        // Scans the 12 by 12 block from 6 to 17 on each axis, inside the circle. The highest ratio
        // against the fill is taken as the mark's contrast.
        for (int y = 6; y < 18; ++y) {
            for (int x = 6; x < 18; ++x) {
                const double l = luminance(image.pixelColor(x, y));
                // Ratio of the lighter to the darker luminance, each plus 0.05. Equal colours give
                // 1, and 3 is the threshold checked below.
                const double contrast = (std::max(l, fill_l) + 0.05) / (std::min(l, fill_l) + 0.05);
                best = std::max(best, contrast);
            }
        }
        QVERIFY2(best >= 3.0, qPrintable(QString::number(best)));
    }
};

TARNWICK_TEST(TestFocusRing)
#include "test_focus_ring.moc"
