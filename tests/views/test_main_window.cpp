/*
 * Exercises the frameless main window through its accessors and through synthetic input. It covers
 * size limits, the resize band hit-tested around the frame, the override cursor that band sets,
 * tray-mode closing, the Ctrl+K shortcut, the drawer animation, error toasts and the drawer's
 * painted border under both layout directions and both themes. Each test starts from init, which
 * installs an English/German catalog fixture and the light theme, then shows a fresh window whose
 * content area displays a PressRecorder page, so presses the window does not take are counted
 * there. cleanup destroys the window before the fixture and empties the override cursor stack, so
 * no test inherits another's cursor. Points are written relative to the frame through frame_point,
 * where a negative value counts back from the right or bottom.
 */
#include "support/locale_fixture.h"
#include "support/test_registry.h"
#include "views/app_bar.h"
#include "views/components.h"
#include "views/main_window.h"
#include "views/theme.h"
#include "views/topic_list_widget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

using namespace tarnwick;

namespace {

// Only the two keys this test reads. The German title differs from the English one, so a locale
// switch shows up in windowTitle.
const QByteArray EN_CATALOG =
    R"({"APP_WINDOW_TITLE": "Tarnwick", "SIDEBAR_NEW_TOPIC_BUTTON": "New topic"})";
const QByteArray DE_CATALOG =
    R"({"APP_WINDOW_TITLE": "Tarnwick DE", "SIDEBAR_NEW_TOPIC_BUTTON": "Neues Thema"})";

// Counts the left presses that reach it.
class PressRecorder final : public QWidget {
public:
    using QWidget::QWidget;
    // The edge tests read this count: 0 after a corner press means the window took the press to
    // resize, and 1 means the press passed through to the page.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            ++presses;
        }
        // Forwarding to the base keeps the default press handling, so the recorder only observes
        // and changes nothing else.
        QWidget::mousePressEvent(event);
    }
};

// A coordinate along one side of the frame: >= 0 counts from the left/top border, < 0 from
// the right/bottom border (-1 is the border line itself, -7 is 6 px inside it).
int along(int value, int start, int length) {
    // Example: with start 100 and length 1280, value 6 maps to 106, and value -7 maps to 100 +
    // 1280 - 7 + 1 = 1374.
    return value >= 0 ? start + value : start + length + value + 1;
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::LocaleFixture> m_locale;
    // Owned here, so cleanup can destroy the window, and with it the content page, at a chosen
    // point before the locale fixture goes.
    std::unique_ptr<MainWindow> m_window;
    // Not owned. It is parented to the content area, so it dies with the window, and it is valid
    // only between init and cleanup.
    PressRecorder* m_content_page = nullptr;

    // frameGeometry of a top-level window is in screen coordinates, so the result is a global
    // point. Callers convert it with mapFromGlobal before sending events to a widget.
    QPoint frame_point(int x, int y) const {
        const QRect frame = m_window->frameGeometry();
        return {along(x, frame.left(), frame.width()), along(y, frame.top(), frame.height())};
    }

private Q_SLOTS:
    void init() {
        // Built before the window, so the window's translated strings, such as the title
        // "Tarnwick" checked below, resolve from these catalogs.
        m_locale = std::make_unique<test::LocaleFixture>(std::map<QString, QByteArray>{
            {QStringLiteral("en"), EN_CATALOG}, {QStringLiteral("de"), DE_CATALOG}});
        // Every test starts in the light theme, whatever palette the previous test left applied.
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        m_window = std::make_unique<MainWindow>();
        // The recorder becomes the visible page, so it fills the content area up to the window's
        // bottom-right corner, where the edge tests press.
        m_content_page = new PressRecorder(m_window->content_area());
        m_window->content_area()->addWidget(m_content_page);
        m_window->content_area()->setCurrentWidget(m_content_page);
        m_window->show();
        // Frame geometry, hover and grab checks need a mapped window, so init waits for exposure
        // before any test runs.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup() {
        // The window goes before the locale fixture it was built under.
        m_window.reset();
        // Override cursors stack. Restoring until none remain undoes however many pushes a test
        // left behind, so the cursor test always starts from an empty stack.
        while (QApplication::overrideCursor() != nullptr) {
            QApplication::restoreOverrideCursor();
        }
        m_locale.reset();
    }

    // Besides the structure, switching to German must retitle the live window, which shows the
    // title stays bound to the catalog rather than being set once.
    void builds_the_frameless_window_with_its_parts() {
        QVERIFY(m_window->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(m_window->size(), QSize(1280, 820));
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Tarnwick"));
        QVERIFY(!m_window->windowIcon().isNull());
        // The topic list sits directly inside the drawer widget, which is identified here by its
        // object name.
        QCOMPARE(m_window->topic_list()->parentWidget()->objectName(),
                 QStringLiteral("NavigationDrawer"));
        QCOMPARE(m_window->content_area()->objectName(), QStringLiteral("ContentArea"));
        QCOMPARE(m_window->centralWidget()->objectName(), QStringLiteral("CentralWidget"));
        // App bar on top, the body under it.
        QCOMPARE(m_window->central_layout()->itemAt(0)->widget(), m_window->app_bar());
        QCOMPARE(m_window->central_layout()->itemAt(1)->widget()->objectName(),
                 QStringLiteral("BodyWidget"));
        // The drawer starts expanded at its full width.
        QCOMPARE(m_window->drawer()->width(), MainWindow::DRAWER_FULL_WIDTH);

        set_locale(QStringLiteral("de"));
        QCOMPARE(m_window->windowTitle(), QStringLiteral("Tarnwick DE"));
    }

    // The clamp must hold both for a programmatic resize and for the window's own corner drag. The
    // drag starts 3 px inside the bottom-right corner and moves 500 px up and left, which would
    // give a window far below 960x640.
    void cannot_shrink_below_the_minimum_size() {
        m_window->resize(400, 300);
        QCOMPARE(m_window->size(), QSize(960, 640));
        // Dragging the bottom-right corner far inwards stops at the minimum too.
        const QPoint corner = frame_point(-3, -3);
        QWidget* target = m_content_page;
        // The press goes to the page under the corner. As the press test shows, a press in the
        // border band is taken by the window to start the resize.
        QTest::mousePress(target, Qt::LeftButton, {}, target->mapFromGlobal(corner));
        QTest::mouseMove(target, target->mapFromGlobal(corner - QPoint(500, 500)));
        QTest::mouseRelease(target, Qt::LeftButton, {},
                            target->mapFromGlobal(corner - QPoint(500, 500)));
        QCOMPARE(m_window->size(), QSize(960, 640));
    }

    // Each row gives a frame-relative point, the expected Qt::Edges bitmask as an int, and the
    // shape cursor_for returns, or -1 when it returns none. The rows fix the band's width from
    // both sides: 6 px in still counts as an edge, 7 px in is the interior, at the top-left and at
    // the bottom.
    void edges_under_the_pointer_data() {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("edges");
        QTest::addColumn<int>("cursor"); // -1: none
        const int left = Qt::LeftEdge, right = Qt::RightEdge, top = Qt::TopEdge,
                  bottom = Qt::BottomEdge;
        // Top-left and bottom-right corners take the forward-diagonal cursor. Top-right and
        // bottom-left take the backward-diagonal one.
        QTest::newRow("top-left corner") << 0 << 0 << (left | top) << int(Qt::SizeFDiagCursor);
        QTest::newRow("top-left, 6 px in") << 6 << 6 << (left | top) << int(Qt::SizeFDiagCursor);
        QTest::newRow("7 px in is inside") << 7 << 7 << 0 << -1;
        QTest::newRow("bottom-right corner")
            << -1 << -1 << (right | bottom) << int(Qt::SizeFDiagCursor);
        QTest::newRow("top-right corner") << -4 << 3 << (right | top) << int(Qt::SizeBDiagCursor);
        QTest::newRow("bottom-left corner")
            << 2 << -3 << (left | bottom) << int(Qt::SizeBDiagCursor);
        QTest::newRow("left edge") << 3 << 400 << left << int(Qt::SizeHorCursor);
        QTest::newRow("right edge") << -3 << 400 << right << int(Qt::SizeHorCursor);
        QTest::newRow("top edge") << 600 << 0 << top << int(Qt::SizeVerCursor);
        QTest::newRow("bottom edge, 6 px in") << 600 << -7 << bottom << int(Qt::SizeVerCursor);
        QTest::newRow("bottom edge, 7 px in") << 600 << -8 << 0 << -1;
        QTest::newRow("middle") << 600 << 400 << 0 << -1;
    }

    void edges_under_the_pointer() {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, edges);
        QFETCH(int, cursor);
        const QPoint point = frame_point(x, y);
        // Compared as ints because the data column stores the bitmask as an int. 0 means the point
        // touches no edge.
        QCOMPARE(int(m_window->edges_at(point)), edges);
        // cursor_for is static and takes only the edges, so the shape depends on the edge set
        // alone, not on window state.
        const auto shape = MainWindow::cursor_for(m_window->edges_at(point));
        QCOMPARE(shape.has_value() ? int(*shape) : -1, cursor);
    }

    // A maximised window must not resize from its border, so the same corner press then reaches
    // the page.
    void press_on_an_edge_resizes_unless_maximised_data() {
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<int>("presses_reaching_the_widget");
        QTest::newRow("normal: the press starts a resize") << false << 0;
        QTest::newRow("maximised: the press reaches the widget") << true << 1;
    }

    void press_on_an_edge_resizes_unless_maximised() {
        QFETCH(bool, maximised);
        QFETCH(int, presses_reaching_the_widget);
        if (maximised) {
            m_window->showMaximized();
            // Maximising goes through the window system, so the test waits for the state before
            // taking the size.
            QTRY_VERIFY(m_window->isMaximized());
        }
        const QSize before = m_window->size();
        // The content page fills the bottom-right corner of the window.
        const QPoint corner = frame_point(-3, -3);
        const QPoint local = m_content_page->mapFromGlobal(corner);
        // Guards the premise: if the page did not cover the corner, the press would land elsewhere
        // and the press count would prove nothing.
        QVERIFY(m_content_page->rect().contains(local));
        QTest::mousePress(m_content_page, Qt::LeftButton, {}, local);
        // The pointer moves by (40, 30), which in the normal case must grow the window by exactly
        // that much.
        QTest::mouseMove(m_content_page, local + QPoint(40, 30));
        QTest::mouseRelease(m_content_page, Qt::LeftButton, {}, local + QPoint(40, 30));
        QCOMPARE(m_content_page->presses, presses_reaching_the_widget);
        if (!maximised) {
            // Without a window system resize, the window follows the pointer itself.
            QCOMPARE(m_window->size(), before + QSize(40, 30));
        }
    }

    // Hovering the border must keep one override cursor on the application stack, changing its
    // shape when the edge changes, and pop it on leaving. If each move pushed a new cursor, a
    // single restore would leave some behind and the final nullptr check would fail.
    void pointer_cursor_follows_the_edges_without_stacking() {
        QWidget* target = m_content_page;
        // Moves go to the content page in its own coordinates. The window's cursor must react to
        // hover over its children.
        const auto move_to = [target](QPoint global) {
            QTest::mouseMove(target, target->mapFromGlobal(global));
        };
        move_to(frame_point(-3, 500));
        QCOMPARE(m_window->edge_cursor(), std::optional(Qt::SizeHorCursor));
        QVERIFY(QApplication::overrideCursor() != nullptr);
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::SizeHorCursor);
        // Along the same edge: still one override cursor.
        move_to(frame_point(-3, 520));
        move_to(frame_point(-2, 540));
        move_to(frame_point(-3, -3));
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::SizeFDiagCursor);
        // Inside: the normal cursor is back, and nothing is left on the stack.
        move_to(frame_point(700, 500));
        QCOMPARE(m_window->edge_cursor(), std::nullopt);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    // In tray mode, close() is refused and only hides the window, returning false. quit_for_real
    // is the path that actually closes, returning true.
    void closing_in_tray_mode_hides_until_quit_for_real() {
        m_window->set_tray_mode(true);
        QVERIFY(!m_window->close());
        QVERIFY(m_window->isHidden());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QVERIFY(m_window->quit_for_real());
        QVERIFY(!m_window->isVisible());
    }

    void closing_without_tray_mode_closes() {
        // Without tray mode, close() succeeds and the window stops being visible.
        QVERIFY(m_window->close());
        QVERIFY(!m_window->isVisible());
    }

    // The shortcut must fire whichever child has focus, a drawer button or a content page, and the
    // app bar's own request is forwarded to the same window signal. The spy therefore counts three
    // separate sources.
    void ctrl_k_anywhere_asks_for_the_spotlight() {
        QSignalSpy spotlight(m_window.get(), &MainWindow::spotlight_requested);
        m_window->activateWindow();
        // Shortcuts scoped to the window fire only while it is active, so the test waits for
        // activation first.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        auto* fab = m_window->topic_list()->findChild<QPushButton*>(QStringLiteral("NewTopicFab"));
        fab->setFocus();
        QTest::keyClick(fab, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(spotlight.count(), 1);
        // The page takes no focus by default, so it is given a strong focus policy before focusing
        // it.
        m_content_page->setFocusPolicy(Qt::StrongFocus);
        m_content_page->setFocus();
        QTest::keyClick(m_content_page, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(spotlight.count(), 2);
        // The app bar's search field asks for it too.
        Q_EMIT m_window->app_bar()->spotlight_requested();
        QCOMPARE(spotlight.count(), 3);
    }

    // Collapsing animates the drawer width from 280 to 0, and expanding animates it back to 280.
    // drawer_expanded flips at the click, while the animation is still running, so it reports the
    // target state rather than the current width.
    void drawer_collapses_and_expands_with_an_animation() {
        QPropertyAnimation* animation = m_window->drawer_animation();
        QCOMPARE(animation->duration(), MainWindow::DRAWER_ANIM_MS);
        QCOMPARE(animation->easingCurve().type(), QEasingCurve::OutCubic);
        auto* toggle = m_window->app_bar()->findChild<QToolButton*>(QStringLiteral("DrawerToggle"));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!m_window->drawer_expanded());
        QCOMPARE(animation->state(), QAbstractAnimation::Running);
        QCOMPARE(animation->startValue().toInt(), 280);
        QCOMPARE(animation->endValue().toInt(), 0);
        // QTRY_ polls while running the event loop, which lets the animation advance to its end
        // value.
        QTRY_COMPARE(m_window->drawer()->width(), 0);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(m_window->drawer_expanded());
        // On re-expansion the same animation object is reused with its end value set back to 280.
        QCOMPARE(animation->endValue().toInt(), 280);
        QTRY_COMPARE(m_window->drawer()->width(), 280);
    }

    void show_error_puts_a_toast_over_the_window() {
        m_window->show_error(QStringLiteral("Could not load topics"));
        // The toast is looked up under the central widget, so it is expected as a child laid over
        // the window's content.
        const auto toasts = m_window->centralWidget()->findChildren<ErrorToast*>();
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.front()->text(), QStringLiteral("Could not load topics"));
        QVERIFY(toasts.front()->isVisible());
    }

    // The drawer paints its border on the side that faces the content: the right column in
    // left-to-right, the left column in right-to-left. The opposite column must not carry the
    // border colour.
    void drawer_border_faces_the_content_in_both_directions() {
        const QColor border = theme::to_color(theme::colors().at("outline_variant"));
        QCOMPARE(drawer_edge(Qt::RightEdge), border);
        QVERIFY(drawer_edge(Qt::LeftEdge) != border);
        qApp->setLayoutDirection(Qt::RightToLeft);
        // English is applied again after the direction change, so the strings stay the same and
        // only the direction differs between the two checks.
        set_locale(QStringLiteral("en"));
        // The layout follows the new direction on its next pass.
        QTRY_COMPARE(drawer_edge(Qt::LeftEdge), border);
        QVERIFY(drawer_edge(Qt::RightEdge) != border);
        // The drawer sits on the right in a right-to-left layout.
        QTRY_VERIFY(m_window->drawer()->geometry().left() >
                    m_window->content_area()->geometry().left());
        // The application-wide direction outlives the window, so it is restored here for later
        // tests.
        qApp->setLayoutDirection(Qt::LeftToRight);
    }

    // Switching the theme on a live window must repaint the drawer border with the new palette's
    // outline_variant. The true and false arguments to colors_for pair with DARK and LIGHT as
    // applied here.
    void dark_theme_restyles_the_drawer() {
        theme::apply_theme(*qApp, ThemeMode::DARK);
        QCOMPARE(drawer_edge(Qt::RightEdge),
                 theme::to_color(theme::colors_for(true).at("outline_variant")));
        // Switching back proves the restyle runs in both directions, and it leaves the light theme
        // for the tests that follow.
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        QCOMPARE(drawer_edge(Qt::RightEdge),
                 theme::to_color(theme::colors_for(false).at("outline_variant")));
    }

private:
    // The drawer's outermost column on one side, halfway down, as painted.
    QColor drawer_edge(Qt::Edge edge) const {
        QWidget* drawer = m_window->drawer();
        // grab renders the widget into a pixmap, so the sampled colour is what the drawer actually
        // paints, not a style property.
        const QImage image = drawer->grab().toImage();
        // x is 0 or width - 1 and y is the vertical middle. For example, a drawer 280 wide and 700
        // high is sampled at (279, 350) for its right edge.
        return image.pixelColor(edge == Qt::RightEdge ? image.width() - 1 : 0, image.height() / 2);
    }
};

TARNWICK_TEST(TestMainWindow)
#include "test_main_window.moc"
