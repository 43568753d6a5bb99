// The painted step card: its parts and where a press on each lands, one signal per tick, the
// arrows, the menu, the task section, layout by content, right to left, and what a screen
// reader hears in two languages.

#include "services/locale_service.h"
#include "strings/strings.h"
#include "support/locale_fixture.h"
#include "support/test_registry.h"
#include "views/item_card.h"
#include "views/item_list_model.h"

#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <memory>

using namespace tarnwick;
using Part = ItemCardDelegate::Part;

namespace {

// Builds a step in topic 1 with the given id, title, done state and minutes. Every other field
// keeps what a default-constructed RoadmapItem holds.
RoadmapItem step(RowId id, const QString& title, bool done = false, int minutes = 30) {
    RoadmapItem item;
    item.id = id;
    item.topic_id = 1;
    item.title = title;
    item.is_done = done;
    item.estimated_minutes = minutes;
    return item;
}

// Builds a task bound to step id with only its body set. The map handed to show_cards is keyed by
// the same id, and that id is how the model finds the task.
ComprehensionTask task_for(RowId id, const QString& body) {
    ComprehensionTask task;
    task.item_id = id;
    task.body = body;
    return task;
}

} // namespace

// Each test builds its own list through show_cards, and cleanup tears it down again, so no card,
// model or delegate carries over from one test to the next.
class TestItemCard : public QObject {
    Q_OBJECT

    std::unique_ptr<QListView> m_view;
    // m_model and m_delegate are children of m_view and die with it. The raw pointers only borrow
    // them and are cleared in cleanup once the view is gone.
    ItemListModel* m_model = nullptr;
    ItemCardDelegate* m_delegate = nullptr;

    // The given steps as cards in a 480 px list, as in the panel.
    void show_cards(const std::vector<RoadmapItem>& items,
                    const std::map<RowId, ComprehensionTask>& tasks = {},
                    Qt::LayoutDirection direction = Qt::LeftToRight) {
        // Assigning a new view deletes any earlier one, together with its model and delegate.
        m_view = std::make_unique<QListView>();
        m_view->setLayoutDirection(direction);
        // Adjust re-lays the items when the view is resized, and per-pixel scrolling keeps row
        // rectangles in plain viewport pixels. With no horizontal scroll bar, a card wider than
        // its column can't scroll out of sight, so the width checks can catch it.
        m_view->setResizeMode(QListView::Adjust);
        m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The model is parented to the view, so the view frees it.
        m_model = new ItemListModel(m_view.get());
        m_model->set_items(items, tasks);
        m_view->setModel(m_model);
        m_delegate = new ItemCardDelegate(m_view.get());
        m_view->setItemDelegate(m_delegate);
        // The delegate only asks for the toggle. This connection does the flip: it reads the row's
        // current task_expanded and writes the opposite through set_task_expanded.
        connect(m_delegate, &ItemCardDelegate::task_toggle_requested, m_model, [this](RowId id) {
            m_model->set_task_expanded(id, !m_model->row(id)->task_expanded);
        });
        m_view->resize(480, 500);
        m_view->show();
        // Part rectangles and clicks mean nothing on a hidden window. A failure here only warns,
        // and the test carries on.
        if (!QTest::qWaitForWindowExposed(m_view.get())) {
            qWarning("list not exposed");
        }
    }

    // Maps a step id to its model index through row_of. Every helper below goes through it.
    QModelIndex index_of(RowId id) const { return m_model->index(m_model->row_of(id)); }
    // Asks the delegate where a part of that card lies. click_at uses the result directly as a
    // viewport point.
    QRect rect_of(RowId id, Part part) const { return m_delegate->part_rect(index_of(id), part); }
    // A plain left click with no modifiers at a viewport point.
    void click_at(const QPoint& at) {
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, {}, at);
    }
    // Presses the centre of the part's rectangle, as a user would aim.
    void click(RowId id, Part part) { click_at(rect_of(id, part).center()); }

private Q_SLOTS:
    // Runs after every test function and every data row, so each row starts from a new view.
    void cleanup() {
        m_view.reset();
        m_model = nullptr;
        m_delegate = nullptr;
    }

    // Four titles: two short ones with and without a task, a long one that must wrap at spaces,
    // and a 300-character word with no break point.
    void layout_by_content_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("with_task");
        const QString long_title = QStringLiteral("Understand how a balanced tree keeps its height "
                                                  "logarithmic after every insertion and deletion, "
                                                  "with rotations drawn out by hand");
        QTest::newRow("short, no task") << QStringLiteral("Arrays") << false;
        QTest::newRow("short, with task") << QStringLiteral("Stacks") << true;
        QTest::newRow("long title") << long_title << true;
        QTest::newRow("one unbroken word") << QString(300, QLatin1Char('x')) << true;
    }
    void layout_by_content() {
        QFETCH(QString, title);
        QFETCH(bool, with_task);
        std::map<RowId, ComprehensionTask> tasks;
        if (with_task) {
            // The task body is the title twice, so it is at least as long as the title and wraps
            // whenever the title does.
            tasks[7] = task_for(7, title + QLatin1Char(' ') + title);
        }
        show_cards({step(7, title)}, tasks);
        // row is the card's whole rectangle while folded. The task checks below measure against
        // its height.
        const QRect row = m_view->visualRect(index_of(7));
        const QRect title_rect = rect_of(7, Part::Body);
        // one_line is one line of the view's font. A title rectangle taller than two of these
        // shows the title took three lines or more.
        const int one_line = QFontMetrics(m_view->font()).height();
        // No title or task, however long, pushes the card past its column; a long one wraps.
        QVERIFY2(row.right() < m_view->viewport()->width(),
                 qPrintable(QString::number(row.right())));
        QVERIFY(title_rect.right() < rect_of(7, Part::Up).left());
        // Only titles over 40 characters must pass two lines at this width. "Arrays" and "Stacks"
        // (6 characters) must not, while the long title and the 300-x word must.
        QCOMPARE(title_rect.height() > 2 * one_line, title.size() > 40);
        // A toggle rectangle exists exactly when a task was given.
        QCOMPARE(rect_of(7, Part::TaskToggle).isEmpty(), !with_task);
        QVERIFY(rect_of(7, Part::TaskBody).isEmpty()); // folded on every new card
        if (with_task) {
            // The row grows only after the model's change reaches the view's layout, so the height
            // is polled with QTRY rather than read at once.
            click(7, Part::TaskToggle);
            QTRY_VERIFY(m_view->visualRect(index_of(7)).height() > row.height());
            const QRect body = rect_of(7, Part::TaskBody);
            QVERIFY(!body.isEmpty());
            QVERIFY(body.right() < m_view->viewport()->width());
            // The unfolded body is placed under the title, never beside or over it.
            QVERIFY(body.top() > title_rect.bottom());
            click(7, Part::TaskToggle);
            // Folding again restores the exact folded height, so a row's height depends only on
            // whether its task is expanded.
            QTRY_COMPARE(m_view->visualRect(index_of(7)).height(), row.height());
        }
    }

    // Exercises the check circle: each press flips the step once and reports it once.
    void ticking_emits_one_signal_per_change() {
        show_cards({step(11, QStringLiteral("Heaps"))});
        QSignalSpy toggled(m_model, &ItemListModel::toggled);
        QSignalSpy opened(m_delegate, &ItemCardDelegate::open_requested);
        // A press on the circle emits toggled once, carrying (id, new done state).
        click(11, Part::Check);
        QCOMPARE(toggled.count(), 1);
        QCOMPARE(toggled.at(0).at(0).value<RowId>(), RowId{11});
        QCOMPARE(toggled.at(0).at(1).toBool(), true);
        // The model's CheckStateRole follows the tick.
        QCOMPARE(index_of(11).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        click(11, Part::Check);
        QCOMPARE(toggled.count(), 2);
        QCOMPARE(toggled.at(1).at(1).toBool(), false);
        QCOMPARE(index_of(11).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        // Ticking is not opening; a silent set_done is not a tick.
        QCOMPARE(opened.count(), 0);
        // set_done returns true only when the state actually changes; the repeated call returns
        // false. Neither call adds to toggled's count of 2.
        QVERIFY(m_model->set_done(11, true));
        QVERIFY(!m_model->set_done(11, true));
        QCOMPARE(toggled.count(), 2);
    }

    // A tick keeps the title's room (the status chip's room fits either text), and an edit
    // that lengthens the title grows its card although its height was measured before.
    void tick_keeps_the_layout_and_an_edit_changes_it() {
        // A title long enough to wrap at 480 px.
        const QString title = QStringLiteral("Understand how a balanced tree keeps its height "
                                             "logarithmic after every insertion");
        show_cards({step(12, title), step(13, QStringLiteral("Tries"))});
        const QRect title_rect = rect_of(12, Part::Body);
        const QRect row = m_view->visualRect(index_of(12));
        // The tick goes through the model rather than a click; processEvents lets any queued
        // relayout run before comparing.
        QVERIFY(m_model->set_done(12, true));
        QCoreApplication::processEvents();
        // Both the title's rectangle and the row's rectangle must be unchanged after the tick.
        QCOMPARE(rect_of(12, Part::Body), title_rect);
        QCOMPARE(m_view->visualRect(index_of(12)), row);

        // Same id with the title tripled; update_item returns true for a listed step.
        RoadmapItem longer = step(12, title + QLatin1Char(' ') + title + QLatin1Char(' ') + title);
        QVERIFY(m_model->update_item(longer));
        // The row must grow although its height was measured for the shorter title.
        QTRY_VERIFY(m_view->visualRect(index_of(12)).height() > row.height());
        // Step 13 below must be pushed down, and once settled it starts at or below step 12's
        // bottom, so the two cards never overlap.
        QTRY_VERIFY(m_view->visualRect(index_of(13)).top() > m_view->visualRect(index_of(12)).top());
        QVERIFY(m_view->visualRect(index_of(13)).top() >= m_view->visualRect(index_of(12)).bottom());
    }

    // One row per position among three cards: first, middle and last.
    void arrows_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("can_go_up");
        QTest::addColumn<bool>("can_go_down");
        QTest::newRow("first") << 0 << false << true;
        QTest::newRow("middle") << 1 << true << true;
        QTest::newRow("last") << 2 << true << false;
    }
    void arrows() {
        QFETCH(int, row);
        QFETCH(bool, can_go_up);
        QFETCH(bool, can_go_down);
        show_cards({step(20, QStringLiteral("Lists")), step(21, QStringLiteral("Graphs")),
                    step(22, QStringLiteral("Trees"))});
        // Ids start at 20, so data row 1 is step 21.
        const RowId id = 20 + row;
        QSignalSpy moves(m_delegate, &ItemCardDelegate::move_requested);
        QSignalSpy opened(m_delegate, &ItemCardDelegate::open_requested);
        // Up and then Down are pressed on the same card; each direction the card allows adds one
        // move_requested.
        click(id, Part::Up);
        click(id, Part::Down);
        // The expected counts are first 0+1 = 1, middle 1+1 = 2 and last 1+0 = 1.
        QCOMPARE(moves.count(), int(can_go_up) + int(can_go_down));
        if (can_go_up) {
            // When Up is allowed, its signal comes first and carries -1.
            QCOMPARE(moves.at(0).at(0).value<RowId>(), id);
            QCOMPARE(moves.at(0).at(1).toInt(), -1);
        }
        QCOMPARE(opened.count(), 0); // the arrows keep their presses
    }

    // A lone card is both first and last, so neither arrow emits.
    void single_card_has_no_moves() {
        show_cards({step(23, QStringLiteral("Alone"))});
        QSignalSpy moves(m_delegate, &ItemCardDelegate::move_requested);
        click(23, Part::Up);
        click(23, Part::Down);
        QCOMPARE(moves.count(), 0);
    }

    // Each target names a spot on a card with its task unfolded; only the title and the card's
    // bare padding open it.
    void presses_that_open_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("opens");
        QTest::newRow("title") << QStringLiteral("title") << true;
        QTest::newRow("card's padding") << QStringLiteral("padding") << true;
        QTest::newRow("below the card") << QStringLiteral("gap") << false;
        QTest::newRow("task toggle") << QStringLiteral("toggle") << false;
        QTest::newRow("task body") << QStringLiteral("body") << false;
        QTest::newRow("check circle") << QStringLiteral("check") << false;
        QTest::newRow("menu button") << QStringLiteral("menu") << false;
        QTest::newRow("press on the title, release on the circle")
            << QStringLiteral("dragged") << false;
    }
    void presses_that_open() {
        QFETCH(QString, target);
        QFETCH(bool, opens);
        show_cards({step(31, QStringLiteral("Hashing"))},
                   {{RowId{31}, task_for(31, QStringLiteral("Why?"))}});
        // The task starts unfolded so that its body has a rectangle to press.
        m_model->set_task_expanded(31, true);
        QSignalSpy opened(m_delegate, &ItemCardDelegate::open_requested);
        const QRect row = m_view->visualRect(index_of(31));
        QPoint at;
        if (target == QLatin1String("title")) {
            at = rect_of(31, Part::Body).center();
        } else if (target == QLatin1String("padding")) {
            // Six pixels below the row's top counts here as the card's padding: inside the card
            // but on no part.
            at = QPoint(row.center().x(), row.top() + 6);
        } else if (target == QLatin1String("gap")) {
            // Two pixels above the row's bottom lies in the row's rectangle but in the gap under
            // the card, which must not open it.
            at = QPoint(row.center().x(), row.bottom() - 2);
        } else if (target == QLatin1String("toggle")) {
            at = rect_of(31, Part::TaskToggle).center();
        } else if (target == QLatin1String("body")) {
            at = rect_of(31, Part::TaskBody).center();
        } else if (target == QLatin1String("check")) {
            at = rect_of(31, Part::Check).center();
        } else if (target == QLatin1String("menu")) {
            // The menu runs modally; dismiss it as soon as it is up.
            QTimer::singleShot(0, m_delegate, [this] {
                // A zero-delay timer fires once control is back in an event loop, which here is
                // the menu's own modal loop. At that point open_menu returns the menu that is up.
                if (QMenu* menu = m_delegate->open_menu()) {
                    menu->close();
                }
            });
            at = rect_of(31, Part::Menu).center();
        }
        // The press and the release land on different parts, so the gesture is not taken as a
        // click on the title and opens nothing.
        if (target == QLatin1String("dragged")) {
            QTest::mousePress(m_view->viewport(), Qt::LeftButton, {},
                              rect_of(31, Part::Body).center());
            QTest::mouseRelease(m_view->viewport(), Qt::LeftButton, {},
                                rect_of(31, Part::Check).center());
        } else {
            click_at(at);
        }
        // Every target opens either exactly once or not at all.
        QCOMPARE(opened.count(), opens ? 1 : 0);
        if (opens) {
            QCOMPARE(opened.at(0).at(0).value<RowId>(), RowId{31});
        }
    }

    // The entries are found by object name, not by their translated text.
    void menu_entries_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("edit");
        QTest::newRow("edit") << QStringLiteral("ItemCardMenuEdit") << true;
        QTest::newRow("delete") << QStringLiteral("ItemCardMenuDelete") << false;
    }
    void menu_entries() {
        QFETCH(QString, entry);
        QFETCH(bool, edit);
        show_cards({step(41, QStringLiteral("Sorting"))});
        QSignalSpy edits(m_delegate, &ItemCardDelegate::edit_requested);
        QSignalSpy deletes(m_delegate, &ItemCardDelegate::delete_requested);
        QStringList texts;
        // The lambda runs inside the menu's modal loop. It collects the texts of all actions that
        // aren't separators into texts, which is captured by reference and outlives the click, and
        // then picks one entry.
        QTimer::singleShot(0, m_delegate, [this, entry, &texts] {
            QMenu* menu = m_delegate->open_menu();
            if (menu == nullptr) {
                return;
            }
            for (QAction* action : menu->actions()) {
                if (!action->isSeparator()) {
                    texts << action->text();
                }
            }
            // As a user picks it: highlighted, then Return.
            menu->setActiveAction(menu->findChild<QAction*>(entry));
            QTest::keyClick(menu, Qt::Key_Return);
        });
        click(41, Part::Menu);
        // The menu has exactly two entries, in this order: edit, then delete.
        QCOMPARE(texts,
                 (QStringList{tarnwick::tr(ITEM_CARD_MENU_EDIT), tarnwick::tr(DIALOG_BTN_DELETE)}));
        QCOMPARE(edits.count(), edit ? 1 : 0);
        QCOMPARE(deletes.count(), edit ? 0 : 1);
        // Whichever signal fired carries the card's id.
        QCOMPARE((edit ? edits : deletes).at(0).at(0).value<RowId>(), RowId{41});
        // Once an entry is chosen the menu is gone, and open_menu returns null again.
        QVERIFY(m_delegate->open_menu() == nullptr);
    }

    // The leading side is the right one in a right-to-left language.
    void mirrored_right_to_left() {
        // A right-to-left title in a view laid out right to left.
        show_cards(
            {step(45, QStringLiteral("\u0627\u0644\u0645\u0635\u0641\u0648\u0641\u0627\u062A"))},
            {}, Qt::RightToLeft);
        // The viewport is split at its middle. The circle lies wholly in the right half, the menu
        // wholly in the left half, and the title sits left of the circle.
        const int middle = m_view->viewport()->width() / 2;
        QVERIFY(rect_of(45, Part::Check).left() > middle);
        QVERIFY(rect_of(45, Part::Menu).right() < middle);
        QVERIFY(rect_of(45, Part::Body).right() < rect_of(45, Part::Check).left());
        QSignalSpy toggled(m_model, &ItemListModel::toggled);
        // Mirroring moves the hit areas along with the painting, so a press on the mirrored circle
        // still ticks.
        click(45, Part::Check);
        QCOMPARE(toggled.count(), 1);
    }

    void follows_the_language() {
        // Both locales map the same keys, each to its own text, so any string read under one
        // locale can't come from the other.
        test::LocaleFixture locales({
            {QStringLiteral("en"),
             R"({"FILTER_TODO": "To do", "FILTER_DONE": "Done", "ITEM_CARD_TASK_LABEL": "Task",
                 "DIALOG_ADD_ITEM_TIME_SUFFIX": " min", "A11Y_CHECK_CIRCLE_DESC": "Ticks"})"},
            {QStringLiteral("de"),
             R"({"FILTER_TODO": "Offen", "FILTER_DONE": "Erledigt", "ITEM_CARD_TASK_LABEL": "Aufgabe",
                 "DIALOG_ADD_ITEM_TIME_SUFFIX": " Min.", "A11Y_CHECK_CIRCLE_DESC": "Hakt ab"})"},
        });
        locale_service::set_locale(QStringLiteral("en"));
        show_cards({step(61, QStringLiteral("Graphs"), true, 45)});
        // The description joins the status, the minutes with the locale's suffix and the circle's
        // hint with ", ". Under en that is Done + ", " + "45" + " min" + ", " + Ticks.
        QCOMPARE(index_of(61).data(Qt::AccessibleDescriptionRole).toString(),
                 QStringLiteral("Done, 45 min, Ticks"));
        locale_service::set_locale(QStringLiteral("de"));
        // Switching locale changes the same index's data with no reload of the model in between.
        QCOMPARE(index_of(61).data(Qt::AccessibleDescriptionRole).toString(),
                 QStringLiteral("Erledigt, 45 Min., Hakt ab"));
        // Unticking swaps only the status word at the front.
        m_model->set_done(61, false);
        QVERIFY(index_of(61)
                    .data(Qt::AccessibleDescriptionRole)
                    .toString()
                    .startsWith(QStringLiteral("Offen, ")));
        // The accessible name is the title as entered, with no translation.
        QCOMPARE(index_of(61).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Graphs"));
    }
};

TARNWICK_TEST(TestItemCard)
#include "test_item_card.moc"
