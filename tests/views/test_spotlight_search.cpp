// The search overlay, offscreen: what it shows for a query, keyboard and mouse navigation,
// activation, and its entrance and exit.

#include "strings/strings.h"
#include "support/locale_fixture.h"
#include "support/test_registry.h"
#include "views/spotlight_search.h"
#include "views/theme.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

using namespace tarnwick;

namespace {

// Catalog with the keys the overlay reads. The SPOTLIGHT_KIND_* values are the kind labels that
// open each row's accessible name.
const QByteArray EN_CATALOG = R"({"SPOTLIGHT_PROMPT": "Type to search", "SPOTLIGHT_EMPTY_STATE":
    "Nothing found", "SPOTLIGHT_KIND_TOPIC": "Topic", "SPOTLIGHT_KIND_ITEM": "Step",
    "SPOTLIGHT_HINT_NAVIGATE": "navigate", "SPOTLIGHT_HINT_SELECT": "open",
    "SPOTLIGHT_HINT_CLOSE": "close", "SEARCH_PLACEHOLDER": "Search",
    "REVIEW_SEARCH_DUE_CHIP": "Due", "REVIEW_STRIP_HEADING": "Due for review",
    "SEARCH_RESULTS_A11Y": "Search results"})";
// German entries for the strings language_change_rebuilds_the_rows checks after switching to
// German.
const QByteArray DE_CATALOG = R"({"SPOTLIGHT_PROMPT": "Tippen zum Suchen", "SPOTLIGHT_EMPTY_STATE":
    "Nichts gefunden", "SPOTLIGHT_KIND_TOPIC": "Thema", "SPOTLIGHT_KIND_ITEM": "Schritt",
    "SPOTLIGHT_HINT_NAVIGATE": "wechseln", "SPOTLIGHT_HINT_SELECT": "öffnen",
    "SPOTLIGHT_HINT_CLOSE": "schließen", "SEARCH_PLACEHOLDER": "Suchen"})";

// Every topic gets the same marker colour unless a caller sets another.
Topic topic(RowId id, const QString& name, const QString& description = {}) {
    Topic t;
    t.id = id;
    t.name = name;
    t.description = description;
    t.color = QStringLiteral("#FF5722");
    return t;
}

RoadmapItem item(RowId id, RowId topic_id, const QString& title) {
    RoadmapItem i;
    i.id = id;
    i.topic_id = topic_id;
    i.title = title;
    return i;
}

// Topics 1 "Graphs" and 2 "Sorting"; under each, steps whose titles the tests search for:
// "kiwi" matches 1, "plum" 6, "pear" 45 steps, "trio" 3 (one topic and two steps).
struct Library {
    // "Trio topic" also contains "trio", which makes the topic one of the three "trio" results.
    std::vector<Topic> topics{topic(1, QStringLiteral("Graphs"), QStringLiteral("Paths and trees")),
                              topic(2, QStringLiteral("Sorting")),
                              topic(3, QStringLiteral("Trio topic"))};
    std::vector<RoadmapItem> items;

    Library() {
        // Ids run on from 100: kiwi is 100, plum 0 to 5 are 101 to 106, and pear 00 to 44 are 107
        // to 151.
        RowId next = 100;
        items.push_back(item(next++, 1, QStringLiteral("kiwi step")));
        for (int i = 0; i < 6; ++i) {
            items.push_back(item(next++, 2, QStringLiteral("plum %1").arg(i)));
        }
        for (int i = 0; i < 45; ++i) {
            // Pear steps alternate between topics 1 and 2. arg pads to two digits, so i = 7 gives
            // "pear 07".
            items.push_back(
                item(next++, 1 + i % 2, QStringLiteral("pear %1").arg(i, 2, 10, QLatin1Char('0'))));
        }
        // Fixed ids, so the activation tests can state the expected arguments, such as 901 under
        // topic 3.
        items.push_back(item(900, 3, QStringLiteral("trio first")));
        items.push_back(item(901, 3, QStringLiteral("trio second")));
    }
};

// What the pictures show: two topics and steps that match the query, one of them due.
struct Picture {
    QString query;
    std::vector<Topic> topics;
    std::vector<RoadmapItem> items;
    // Id of the one step due for review, 0 until picture sets it.
    RowId due = 0;
};

// Builds the same scene in English or Arabic. Both topic names and all four step titles are
// expected to contain the query, which gives the 6 results looks requires. Steps take ids 10 to 13
// and alternate between topics 1 and 2, and step 11 is the due one.
Picture picture(bool arabic) {
    Picture p;
    const QStringList names =
        arabic ? QStringList{QStringLiteral("نظرية الرسوم"), QStringLiteral("خوارزميات الرسوم")}
               : QStringList{QStringLiteral("Graph theory"), QStringLiteral("Graph algorithms")};
    const QStringList steps =
        arabic ? QStringList{QStringLiteral("تلوين الرسوم"),
                             QStringLiteral("البحث في الرسوم بالعرض أولاً"),
                             QStringLiteral("أقصر المسارات في الرسوم الموزونة"),
                             QStringLiteral("الرسوم الثنائية والمطابقة")}
               : QStringList{QStringLiteral("Graph colouring"),
                             QStringLiteral("Breadth-first search of a graph"),
                             QStringLiteral("Shortest paths in a weighted graph"),
                             QStringLiteral("Bipartite graphs and matchings")};
    p.query = arabic ? QStringLiteral("الرسوم") : QStringLiteral("graph");
    p.topics = {topic(1, names[0]), topic(2, names[1])};
    // The second topic gets its own colour, so markers of the two topics can be told apart in the
    // picture.
    p.topics[1].color = QStringLiteral("#3F51B5");
    p.topics[0].description = arabic ? QStringLiteral("الرؤوس والحواف وما بينها")
                                     : QStringLiteral("Vertices, edges and what lies between");
    for (int i = 0; i < steps.size(); ++i) {
        p.items.push_back(item(10 + i, 1 + i % 2, steps[i]));
    }
    p.due = 11;
    return p;
}

// The channels' differences, summed.
int distance(const QColor& a, const QColor& b) {
    // Example: (255, 0, 0) against (250, 10, 0) gives 5 + 10 + 0 = 15.
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// Whether any pixel of `rect` in `image` is within `near` of `color` (the antialiased pixels
// of a thin glyph are part background).
bool has_color(const QImage& image, const QRect& rect, const QColor& color, int near) {
    // Bounds are inclusive, and the scan stops at the first matching pixel. An empty rect never
    // enters the loops and returns false.
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (distance(image.pixelColor(x, y), color) <= near) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

class TestSpotlightSearch : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::LocaleFixture> m_locale;
    std::unique_ptr<QWidget> m_window;
    // Parented to the window, which owns and deletes it.
    SpotlightOverlay* m_overlay = nullptr;
    Library m_library;

    // Looks up a named child of the overlay and ends the run with qFatal when it is missing, so
    // the accessors below never return null.
    template <typename T> T* child(const char* name) const {
        auto* found = m_overlay->findChild<T*>(QLatin1String(name));
        if (found == nullptr) {
            qFatal("no child %s", name);
        }
        return found;
    }
    QLineEdit* input() const { return child<QLineEdit>("SpotlightInput"); }
    QAbstractItemView* list() const { return child<QAbstractItemView>("SpotlightList"); }
    // rows() and current_row() read the view's model and selection. current_row() is -1 when
    // nothing is selected.
    int rows() const { return list()->model()->rowCount(); }
    int current_row() const { return list()->currentIndex().row(); }
    // What a screen reader hears for each row, in list order.
    QStringList spoken_names() const {
        // Goes through the list view's accessibility interface, so the names are what assistive
        // technology receives. A null interface yields an empty list.
        QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(list());
        QStringList names;
        for (int row = 0; tree != nullptr && row < tree->childCount(); ++row) {
            names << tree->child(row)->text(QAccessible::Name);
        }
        return names;
    }
    QLabel* message() const { return child<QLabel>("SpotlightMessage"); }
    QFrame* card() const { return child<QFrame>("SpotlightCard"); }

    // Opens and waits until the entrance has finished.
    void open_at_rest() {
        m_overlay->show_spotlight(m_library.topics, m_library.items);
        // The entrance is animated. Tests that check geometry, focus or colours wait for it to end
        // first.
        QTRY_VERIFY(!m_overlay->is_entering());
    }

    void type(const QString& text) {
        // Clears first, so each call replaces the query. keyClicks then sends one key event per
        // character, the way a user types.
        input()->clear();
        QTest::keyClicks(input(), text);
    }

    // Keys go to the input field, where the overlay must intercept navigation keys before they
    // edit the text.
    void key(Qt::Key k) { QTest::keyClick(input(), k); }

private Q_SLOTS:
    void init() {
        m_locale = std::make_unique<test::LocaleFixture>(std::map<QString, QByteArray>{
            {QStringLiteral("en"), EN_CATALOG}, {QStringLiteral("de"), DE_CATALOG}});
        // Each test starts in English, whatever locale the previous one set.
        locale_service::set_locale(QStringLiteral("en"));
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 700);
        // The overlay is a child of the window. The test below expects it to cover the window's
        // whole rect.
        m_overlay = new SpotlightOverlay(m_window.get());
        m_window->show();
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup() {
        m_window.reset();
        // The window goes before the locale fixture it used.
        m_locale.reset();
    }

    // Reopening after a query was typed must reset to the empty state: cleared text, the prompt, a
    // hidden zero-height list and focus in the input.
    void opening_shows_an_empty_query_and_the_prompt() {
        open_at_rest();
        type(QStringLiteral("pear"));
        QVERIFY(list()->isVisible());
        key(Qt::Key_Escape);
        QTRY_VERIFY(m_overlay->isHidden());

        open_at_rest(); // the previous use ended with a query typed
        QCOMPARE(input()->text(), QString());
        QVERIFY(message()->isVisible());
        QCOMPARE(message()->text(), QStringLiteral("Type to search"));
        QVERIFY(list()->isHidden());
        QCOMPARE(list()->height(), 0);
        QTRY_VERIFY(input()->hasFocus());
        QCOMPARE(m_overlay->geometry(), m_window->rect());
        // The card is 640 wide, centred and 120 px from the top. In the 1000 px window its x is
        // (1000 - 640) / 2 = 180.
        QCOMPARE(card()->geometry().topLeft(), QPoint((1000 - 640) / 2, 120));
        QCOMPARE(card()->width(), 640);
        QVERIFY(qobject_cast<QGraphicsDropShadowEffect*>(card()->graphicsEffect()) != nullptr);
        // 140 is the scrim's alpha once the entrance has finished.
        QCOMPARE(m_overlay->scrim_alpha(), 140);
    }

    // Rows are 58 px high: 1 row gives 58 and 3 give 174. The list stops growing at 6 rows, 348
    // px, so 30 rows also show 348. Results are capped at 30, so the 45 pear matches give 30 rows.
    // A query of blanks only counts as empty, and blanks around a query are ignored.
    void query_shows_rows_or_a_message_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("list_height");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << 0 << 0 << "Type to search";
        QTest::newRow("only blanks") << "   " << 0 << 0 << "Type to search";
        QTest::newRow("no match") << "zzzz" << 0 << 0 << "Nothing found";
        QTest::newRow("one result") << "kiwi" << 1 << 58 << "";
        QTest::newRow("three results") << "trio" << 3 << 174 << "";
        QTest::newRow("six results") << "plum" << 6 << 348 << "";
        QTest::newRow("45 matches show 30") << "pear" << 30 << 348 << "";
        QTest::newRow("blanks around a query") << "  kiwi " << 1 << 58 << "";
    }

    void query_shows_rows_or_a_message() {
        QFETCH(QString, query);
        QFETCH(int, rows);
        QFETCH(int, list_height);
        QFETCH(QString, message);
        open_at_rest();
        type(query);
        QCOMPARE(this->rows(), rows);
        // The model's row count and the overlay's results list must agree, so each row maps to one
        // result.
        QCOMPARE(int(m_overlay->results().size()), rows);
        QCOMPARE(list()->height(), list_height);
        QCOMPARE(list()->isVisible(), rows > 0);
        QCOMPARE(this->message()->isVisible(), rows == 0);
        if (rows == 0) {
            QCOMPARE(this->message()->text(), message);
        } else {
            QCOMPARE(current_row(), 0); // the first row is selected after every rebuild
        }
        // The card grows with its content and stays where it was put.
        QCOMPARE(card()->geometry().topLeft(), QPoint(180, 120));
        // The height equals the size hint, so the card resizes to its content rather than keeping
        // its opening height.
        QCOMPARE(card()->height(), card()->sizeHint().height());
    }

    // With three rows, Down from row 2 wraps to row 0 and Up from row 0 wraps to row 2. Typing
    // leaves row 0 selected.
    void arrow_keys_wrap_around_data() {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("row");
        QTest::newRow("down once") << QList<int>{Qt::Key_Down} << 1;
        QTest::newRow("down from the third wraps to the first")
            << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down} << 0;
        QTest::newRow("up from the first wraps to the third") << QList<int>{Qt::Key_Up} << 2;
        QTest::newRow("up then down") << QList<int>{Qt::Key_Up, Qt::Key_Down} << 0;
    }

    void arrow_keys_wrap_around() {
        QFETCH(QList<int>, keys);
        QFETCH(int, row);
        open_at_rest();
        type(QStringLiteral("trio"));
        // Guards the premise: the wrap rows assume exactly three results.
        QCOMPARE(rows(), 3);
        for (int k : keys) {
            key(Qt::Key(k));
        }
        QCOMPARE(current_row(), row);
        QCOMPARE(input()->text(), QStringLiteral("trio")); // the keys never reached the field
    }

    // With no rows, Up and Down must not wrap or select anything, so the current index stays
    // invalid at row -1.
    void arrow_keys_without_rows_do_nothing() {
        open_at_rest();
        type(QStringLiteral("zzzz"));
        key(Qt::Key_Down);
        key(Qt::Key_Up);
        QCOMPARE(rows(), 0);
        QCOMPARE(current_row(), -1);
    }

    // arguments holds the id for topic_activated, or the id and topic id for item_activated. For
    // "trio" the rows are step 900, step 901 and then topic 3, as the expected arguments show:
    // Down then Enter picks 901, and Up wraps to the topic in the last row.
    void activation_reports_the_result_then_closes_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<bool>("click");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QList<int>>("arguments");
        QTest::newRow("return on a topic")
            << "graphs" << QList<int>{Qt::Key_Return} << false << "topic" << QList<int>{1};
        QTest::newRow("enter on a step after down")
            << "trio" << QList<int>{Qt::Key_Down, Qt::Key_Enter} << false << "item"
            << QList<int>{901, 3};
        QTest::newRow("up wraps to the topic, then return")
            << "trio" << QList<int>{Qt::Key_Up, Qt::Key_Return} << false << "topic"
            << QList<int>{3};
        QTest::newRow("return right after typing")
            << "kiwi" << QList<int>{Qt::Key_Return} << false << "item" << QList<int>{100, 1};
        QTest::newRow("click on the second row")
            << "trio" << QList<int>{} << true << "item" << QList<int>{901, 3};
    }

    void activation_reports_the_result_then_closes() {
        QFETCH(QString, query);
        QFETCH(QList<int>, keys);
        QFETCH(bool, click);
        QFETCH(QString, signal);
        QFETCH(QList<int>, arguments);
        open_at_rest();
        type(query);

        // The handlers record the order of the signals and whether the overlay was already hidden
        // when the result was announced.
        QStringList order;
        QList<int> received;
        bool hidden_when_activated = false;
        connect(m_overlay, &SpotlightOverlay::topic_activated, this, [&](int id) {
            order << QStringLiteral("topic");
            received = {id};
            hidden_when_activated = m_overlay->isHidden();
        });
        connect(m_overlay, &SpotlightOverlay::item_activated, this, [&](int id, int topic_id) {
            order << QStringLiteral("item");
            received = {id, topic_id};
            hidden_when_activated = m_overlay->isHidden();
        });
        connect(m_overlay, &SpotlightOverlay::closed, this,
                [&] { order << QStringLiteral("closed"); });

        for (int k : keys) {
            key(Qt::Key(k));
        }
        if (click) {
            const QRect rect = list()->visualRect(list()->model()->index(1, 0));
            // visualRect is in viewport coordinates, so the click goes to the viewport at the
            // second row's centre.
            QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rect.center());
        }
        // The overlay is gone before the result opens: a step opens in a modal dialog, which
        // would otherwise keep it on screen until the dialog closed.
        QCOMPARE(order, (QStringList{QStringLiteral("closed"), signal}));
        QCOMPARE(received, arguments);
        QVERIFY(hidden_when_activated);
        // The overlay is hidden outright and is not still playing an exit.
        QVERIFY(!m_overlay->is_leaving());
    }

    void tab_stays_inside_and_escape_closes_from_anywhere_in_it_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("tab") << int(Qt::Key_Tab);
        QTest::newRow("shift+tab") << int(Qt::Key_Backtab);
    }

    // A button behind the overlay must stay unreachable. Four Tab or Backtab presses keep focus
    // inside the overlay, Space on whatever is focused must not click the button, and Escape must
    // close from that focus, not only from the input.
    void tab_stays_inside_and_escape_closes_from_anywhere_in_it() {
        QFETCH(int, key);
        // Controls behind the dim layer that Tab would otherwise reach.
        auto* behind = new QPushButton(QStringLiteral("Behind"), m_window.get());
        behind->move(10, 10);
        behind->show();
        QSignalSpy clicked(behind, &QPushButton::clicked);
        // Waits for the window to be active, so focus moves are real before the overlay opens.
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        open_at_rest();
        type(QStringLiteral("pe"));
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus != nullptr);
            // On failure, the message names the widget that took focus.
            QVERIFY2(m_overlay->isAncestorOf(focus), qPrintable(focus->objectName()));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(clicked.count(), 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(m_overlay->isHidden());
    }

    // Return with no rows must emit nothing and must not start closing.
    void return_without_results_keeps_the_overlay_open() {
        open_at_rest();
        type(QStringLiteral("zzzz"));
        QSignalSpy topics(m_overlay, &SpotlightOverlay::topic_activated);
        QSignalSpy items(m_overlay, &SpotlightOverlay::item_activated);
        key(Qt::Key_Return);
        QVERIFY(!m_overlay->is_leaving());
        QVERIFY(m_overlay->isVisible());
        QCOMPARE(topics.count() + items.count(), 0);
    }

    // The dimmed area is the overlay itself, with no child under the point. The card's padding and
    // hint row belong to the card, so presses there must not close it.
    void press_outside_the_card_closes_it_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("closes");
        QTest::newRow("dimmed area above the card") << "above" << true;
        QTest::newRow("dimmed area left of the card") << "left" << true;
        QTest::newRow("card padding at its corner") << "padding" << false;
        QTest::newRow("card's hint row") << "hint" << false;
    }

    void press_outside_the_card_closes_it() {
        QFETCH(QString, where);
        QFETCH(bool, closes);
        open_at_rest();
        const QRect rect = card()->geometry();
        // Points are in overlay coordinates. "above" is y 60, over the card's top at 120. "left"
        // is 40 px left of the card. "padding" is (12, 2) inside the card's top-left. "hint" is 30
        // px in and 4 px above the card's bottom.
        const QPoint at = where == QLatin1String("above")  ? QPoint(rect.center().x(), 60)
                          : where == QLatin1String("left") ? QPoint(rect.left() - 40, 200)
                          : where == QLatin1String("padding")
                              ? rect.topLeft() + QPoint(12, 2)
                              : QPoint(rect.left() + 30, rect.bottom() - 4);
        QSignalSpy closed(m_overlay, &SpotlightOverlay::closed);
        // childAt returns null over the bare overlay, and then the overlay receives the press
        // itself.
        QWidget* target = m_overlay->childAt(at);
        if (target == nullptr) {
            target = m_overlay;
        }
        // Guards the premise: the point is over the bare overlay exactly when the row expects the
        // press to close it.
        QVERIFY((target == m_overlay) == closes);
        const QPoint local = target->mapFrom(m_overlay, at);
        QTest::mousePress(target, Qt::LeftButton, {}, local);
        QTest::mouseRelease(target, Qt::LeftButton, {}, local);
        QCOMPARE(m_overlay->is_leaving(), closes);
        if (closes) {
            QTRY_COMPARE(closed.count(), 1);
            QVERIFY(m_overlay->isHidden());
        } else {
            // Gives a delayed close time to happen before asserting that none did.
            QTest::qWait(200);
            QVERIFY(m_overlay->isVisible());
            QCOMPARE(closed.count(), 0);
        }
    }

    // Escape during the entrance must stop it at once and start the exit from where the entrance
    // was, so the scrim only dims further. A second Escape is ignored, closed fires once, and the
    // overlay stays hidden past the point where an entrance would have ended.
    void escape_during_entrance_and_exit() {
        QSignalSpy closed(m_overlay, &SpotlightOverlay::closed);
        m_overlay->show_spotlight(m_library.topics, m_library.items);
        QVERIFY(m_overlay->is_entering());
        key(Qt::Key_Escape);
        QVERIFY(!m_overlay->is_entering()); // the entrance stopped at once
        QVERIFY(m_overlay->is_leaving());
        // During the exit the card carries an opacity effect, in place of the drop shadow it has
        // at rest.
        QVERIFY(qobject_cast<QGraphicsOpacityEffect*>(card()->graphicsEffect()) != nullptr);
        const int alpha_at_escape = m_overlay->scrim_alpha();
        key(Qt::Key_Escape); // changes nothing
        QVERIFY(m_overlay->is_leaving());
        QVERIFY(m_overlay->scrim_alpha() <= alpha_at_escape);
        QTRY_COMPARE(closed.count(), 1);
        QVERIFY(m_overlay->isHidden());
        QTest::qWait(250); // an entrance that was not stopped would show it again by now
        QVERIFY(m_overlay->isHidden());
        QCOMPARE(closed.count(), 1);
    }

    // In a window narrower than the card, the card keeps 640 px and stays centred, so its x is
    // (500 - 640) / 2 = -70. The overlay still matches the window's width.
    void narrow_window_centres_a_full_width_card() {
        m_window->resize(500, 600);
        open_at_rest();
        QCOMPARE(card()->width(), 640);
        QCOMPARE(card()->x(), (500 - 640) / 2);
        QCOMPARE(m_overlay->width(), 500);
    }

    // Switching language while the overlay is open must rebuild the rows in German and put the
    // selection back on row 0, even after Down moved it. The kind label is the first
    // comma-separated part of each spoken name, and the labels are sorted so the check does not
    // depend on row order.
    void language_change_rebuilds_the_rows() {
        open_at_rest();
        type(QStringLiteral("trio"));
        key(Qt::Key_Down);
        locale_service::set_locale(QStringLiteral("de"));
        QCOMPARE(current_row(), 0);
        QStringList kinds;
        for (const QString& name : spoken_names()) {
            kinds << name.section(QStringLiteral(", "), 0, 0);
        }
        kinds.sort();
        QCOMPARE(kinds, (QStringList{QStringLiteral("Schritt"), QStringLiteral("Schritt"),
                                     QStringLiteral("Thema")}));
        // The hint row and the placeholder must follow the switch too, not only the rows.
        QVERIFY(child<QLabel>("SpotlightHint")->text().contains(QStringLiteral("schließen")));
        QCOMPARE(input()->placeholderText(), QStringLiteral("Suchen"));
    }

    // Steps due for review are marked; a topic with the same id as a due step is not, and the
    // next opening without due steps marks none. (The chip's paint is checked by looks.)
    void due_steps_carry_a_chip() {
        // The third argument lists the due ids. 3 is also a topic's id, and that topic must not be
        // marked.
        m_overlay->show_spotlight(m_library.topics, m_library.items, {3, 901});
        QTRY_VERIFY(!m_overlay->is_entering());
        type(QStringLiteral("trio"));
        std::map<RowId, bool> marked;
        const QStringList names = spoken_names();
        QCOMPARE(names.size(), 3);
        for (int row = 0; row < names.size(); ++row) {
            // Maps each result's id to whether its name ends with the due suffix. The ids are
            // distinct here: topic 3 and steps 900 and 901.
            marked[m_overlay->results()[std::size_t(row)].id] =
                names[row].endsWith(QStringLiteral(", Due for review"));
        }
        QCOMPARE(marked, (std::map<RowId, bool>{{3, false}, {900, false}, {901, true}}));

        // Closing and reopening without a due list checks that the marks do not carry over.
        m_overlay->close_spotlight();
        QTRY_VERIFY(m_overlay->isHidden());
        open_at_rest();
        type(QStringLiteral("trio"));
        QCOMPARE(spoken_names().size(), 3);
        for (const QString& name : spoken_names()) {
            QVERIFY2(!name.contains(QStringLiteral("Due")), qPrintable(name));
        }
    }

    // A screen reader hears each result as a list item named by its kind, its title, a step's
    // topic and, for a step due for review, that it is due; a topic's description follows.
    void results_are_named_for_a_screen_reader_data() {
        // The description column holds a topic's description when it has one. "Trio topic" has
        // none and then reads its kind, "Topic". Steps have an empty description.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::newRow("topic with a description") << "graphs"
                                                  << "topic" << 1 << "Topic, Graphs"
                                                  << "Paths and trees";
        QTest::newRow("topic with a due step's id") << "trio"
                                                    << "topic" << 3 << "Topic, Trio topic"
                                                    << "Topic";
        QTest::newRow("step") << "kiwi"
                              << "item" << 100 << "Step, kiwi step, Graphs"
                              << "";
        QTest::newRow("step due for review")
            << "trio"
            << "item" << 901 << "Step, trio second, Trio topic, Due for review"
            << "";
        QTest::newRow("step not due") << "trio"
                                      << "item" << 900 << "Step, trio first, Trio topic"
                                      << "";
    }
    void results_are_named_for_a_screen_reader() {
        QFETCH(QString, query);
        QFETCH(QString, kind);
        QFETCH(int, id);
        QFETCH(QString, name);
        QFETCH(QString, description);
        m_overlay->show_spotlight(m_library.topics, m_library.items, {3, 901});
        QTRY_VERIFY(!m_overlay->is_entering());
        type(query);
        QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(list());
        QVERIFY(tree != nullptr);
        // The list itself carries the name from SEARCH_RESULTS_A11Y.
        QCOMPARE(tree->text(QAccessible::Name), QStringLiteral("Search results"));
        QCOMPARE(tree->childCount(), int(m_overlay->results().size()));
        int found = 0;
        for (int row = 0; row < tree->childCount(); ++row) {
            QAccessibleInterface* item = tree->child(row);
            // Every row must be a named list item, not only the row the data names.
            QCOMPARE(item->role(), QAccessible::ListItem);
            QVERIFY(!item->text(QAccessible::Name).isEmpty());
            const SearchResult& result = m_overlay->results()[std::size_t(row)];
            // Matches on kind and id together, because topic 3 shares its number with a due id.
            if (result.kind == kind && result.id == id) {
                ++found;
                QCOMPARE(item->text(QAccessible::Name), name);
                QCOMPARE(item->text(QAccessible::Description), description);
            }
        }
        // Exactly one row must be the one the data describes.
        QCOMPARE(found, 1);
    }

    // The overlay as a learner sees it, light, dark and right to left in Arabic: the first row
    // selected, each result's marker in its topic's
    // colour at the start of the line and the due step's chip towards its end. With
    // TARNWICK_SEARCH_PICTURES=DIR each is also saved as DIR/search-<variant>.png.
    void looks_data() {
        QTest::addColumn<QString>("variant");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
        QTest::newRow("Arabic") << "ar";
    }
    // Renders the overlay and checks its pixels. In each of the 6 rows, the topic's colour must
    // appear in a 20 px marker band after the 14 px padding on the side where the line starts,
    // which is the right side in Arabic. The review chip's background must appear only in the far
    // half of the due step's row, and the selected first row must show primary_container near its
    // start.
    void looks() {
        QFETCH(QString, variant);
        const bool arabic = variant == QLatin1String("ar");
        const bool dark = variant == QLatin1String("dark");
        theme::apply_theme(*qApp, dark ? ThemeMode::DARK : ThemeMode::LIGHT);
        // The real catalogs: the pictures show what a learner reads.
        locale_service::set_catalog_dir(QStringLiteral(":/locales"));
        // Arabic also flips the application direction, so rows start on the right.
        locale_service::set_locale(arabic ? QStringLiteral("ar") : QStringLiteral("en"));
        if (arabic) {
            QApplication::setLayoutDirection(Qt::RightToLeft);
        }
        // The guard restores the direction, the fixture's catalogs, English and the light theme
        // even when a check fails and returns early.
        const auto restore = qScopeGuard([this] {
            QApplication::setLayoutDirection(Qt::LeftToRight);
            locale_service::set_catalog_dir(m_locale->catalog_dir());
            locale_service::set_locale(QStringLiteral("en"));
            theme::apply_theme(*qApp, ThemeMode::LIGHT);
        });
        m_window->resize(760, 600);
        const Picture p = picture(arabic);
        // Only p.due is marked, so exactly one row should show the chip.
        m_overlay->show_spotlight(p.topics, p.items, {p.due});
        QTRY_VERIFY(!m_overlay->is_entering());
        input()->setText(p.query); // keyClicks types Latin-1 only
        // Guards the premise: both topics and all four steps matched.
        QCOMPARE(int(m_overlay->results().size()), 6);
        auto* view = child<QAbstractItemView>("SpotlightList");

        // Grabs the whole window, so scrim, card and rows are in one image whose coordinates match
        // the window.
        const QImage image = m_window->grab().toImage();
        const QString dir = qEnvironmentVariable("TARNWICK_SEARCH_PICTURES");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            QVERIFY(
                image.save(dir + QStringLiteral("/search-") + variant + QStringLiteral(".png")));
        }
        const theme::ColorMap& c = theme::colors();
        // Origin of the viewport in window coordinates, needed because visualRect is in viewport
        // coordinates and the image is in the window's.
        const QPoint origin = view->viewport()->mapTo(m_window.get(), QPoint(0, 0));
        int due_rows = 0;
        for (int row = 0; row < 6; ++row) {
            const SearchResult& result = m_overlay->results()[std::size_t(row)];
            const QRect rect = view->visualRect(view->model()->index(row, 0)).translated(origin);
            // The marker's 20 px after the row's 14 px padding on the side the line starts,
            // and nothing of its colour in as much room on the other side.
            const QRect left(rect.left() + 14, rect.top(), 20, rect.height());
            // A 20 px band ending 14 px before the row's right edge: for a row whose right is 700,
            // it covers x 667 to 686.
            const QRect right(rect.right() - 14 - 19, rect.top(), 20, rect.height());
            const QColor color(result.color);
            // Near enough to the colour, never as near to the row's own background.
            const QColor background = image.pixelColor(rect.left() + 4, rect.center().y());
            // Tolerance is half the colour's distance from the row background, capped at 100, so a
            // pixel counts only when it is nearer the marker colour than the background. Example:
            // a distance of 150 gives 75, and 300 gives 100.
            const int near = std::min(100, distance(color, background) / 2);
            QVERIFY2(has_color(image, arabic ? right : left, color, near),
                     qPrintable(result.title));
            // (Not in the selected row: there the kind's antialiased edges mix to a colour
            // near some topics'.)
            QVERIFY2(row == 0 || !has_color(image, arabic ? left : right, color, near),
                     qPrintable(result.title));
            // The half of the row away from where the line starts: the right half in left to
            // right, the left half in Arabic.
            const QRect far_end = arabic ? rect.adjusted(0, 0, -rect.width() / 2, 0)
                                         : rect.adjusted(rect.width() / 2, 0, 0, 0);
            // Only a step can be due. A topic with the same id as the due step must not show the
            // chip.
            const bool due = result.kind != QLatin1String("topic") && result.id == p.due;
            due_rows += due ? 1 : 0;
            // Tolerance 6 demands a near-exact chip colour, so other colours in the row do not
            // count.
            QCOMPARE(has_color(image, far_end, theme::to_color(c.at("review_bg")), 6), due);
        }
        // Exactly one row carried the chip.
        QCOMPARE(due_rows, 1);
        const QRect first = view->visualRect(view->model()->index(0, 0)).translated(origin);
        // 6 px in from the starting side lies on the selection fill, before the marker band that
        // begins at 14 px.
        const QPoint inside_selection(arabic ? first.right() - 6 : first.left() + 6,
                                      first.center().y());
        QCOMPARE(image.pixelColor(inside_selection), theme::to_color(c.at("primary_container")));
    }
};

TARNWICK_TEST(TestSpotlightSearch)
#include "test_spotlight_search.moc"
