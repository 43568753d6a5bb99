// The items panel: filters, the header's totals and progress, toggles from cards and from
// elsewhere, single-row updates, the keyboard, the rows as a screen reader sees them, the
// entrance of new cards and the floating add button.

#include "services/locale_service.h"
#include "strings/strings.h"
#include "support/item_rows.h"
#include "support/test_registry.h"
#include "views/item_card.h"
#include "views/item_list_model.h"
#include "views/items_panel.h"

#include <QAccessible>
#include <QLabel>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <memory>
#include <vector>

// Registers the vector types so that addColumn and QFETCH can carry them in data rows.
Q_DECLARE_METATYPE(std::vector<bool>)
Q_DECLARE_METATYPE(std::vector<int>)

using namespace tarnwick;
using Part = ItemCardDelegate::Part;

namespace {

// Steps 1..n with the given done states and minutes (30 each unless given).
std::vector<RoadmapItem> steps(const std::vector<bool>& done,
                               const std::vector<int>& minutes = {}) {
    // Ids and item_order both run 1..n from each step's position, titles read "Step 1".."Step n"
    // and all share topic 9. Minutes fall back to 30 past the end of minutes. For example done
    // {true, false} with minutes {45} gives step 1 done at 45 and step 2 open at 30.
    std::vector<RoadmapItem> items;
    for (std::size_t i = 0; i < done.size(); ++i) {
        RoadmapItem item;
        item.id = static_cast<RowId>(i + 1);
        item.topic_id = 9;
        item.title = QStringLiteral("Step %1").arg(i + 1);
        item.item_order = static_cast<int>(i + 1);
        item.is_done = done[i];
        item.estimated_minutes = i < minutes.size() ? minutes[i] : 30;
        items.push_back(item);
    }
    return items;
}

// Finds a descendant of any depth by type and object name, or null.
template <typename T> T* child(QObject* parent, const char* name) {
    return parent->findChild<T*>(QLatin1String(name));
}

// Counts the ids the panel reports as shown, which follows the active filter.
int visible_cards(const ItemsPanel& panel) {
    return static_cast<int>(panel.shown_ids().size());
}

// Presses a part of a card through the shared helper and passes on its result, which the callers
// verify.
bool click(ItemsPanel* panel, RowId id, Part part) {
    return test::click_item_part(panel, id, part);
}

} // namespace

// init builds a fresh 900×700 panel before each test and cleanup deletes it, so filters, topic and
// items never leak between tests.
class TestItemsPanel : public QObject {
    Q_OBJECT

    std::unique_ptr<ItemsPanel> m_panel;

    // Children are looked up by object name on every call rather than cached.
    QPushButton* chip(const char* name) { return child<QPushButton>(m_panel.get(), name); }
    QProgressBar* bar() { return child<QProgressBar>(m_panel.get(), "TopicProgressBar"); }
    QWidget* empty_state() { return child<QWidget>(m_panel.get(), "EmptyStateContainer"); }
    QWidget* scroll() { return child<QWidget>(m_panel.get(), "ItemsList"); }
    QListView* list() { return m_panel->list_view(); }

private Q_SLOTS:
    void init() {
        m_panel = std::make_unique<ItemsPanel>();
        m_panel->resize(900, 700);
        m_panel->show();
        // The exposure is verified, so a panel that never shows fails here instead of in later
        // geometry checks.
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
    }
    void cleanup() { m_panel.reset(); }

    // With no topic set, the panel shows the placeholder name, a hidden category, an empty time
    // badge and an empty bar.
    void before_any_topic() {
        QCOMPARE(child<QLabel>(m_panel.get(), "TopicNameLabel")->text(),
                 tarnwick::tr(ITEMS_PANEL_SELECT_TOPIC_PLACEHOLDER));
        QVERIFY(!child<QLabel>(m_panel.get(), "TopicCategoryLabel")->isVisible());
        QVERIFY(child<QLabel>(m_panel.get(), "TotalTimeBadge")->text().isEmpty());
        QCOMPARE(bar()->value(), 0);
    }

    void topic_header() {
        Topic topic;
        topic.id = 9;
        // The name holds markup on purpose: it must appear as typed, tags included.
        topic.name = QStringLiteral("<b>Algorithms</b>");
        topic.color = QStringLiteral("#E91E63");
        topic.category = QStringLiteral("programming");
        m_panel->set_topic(topic);
        auto* name = child<QLabel>(m_panel.get(), "TopicNameLabel");
        QCOMPARE(name->text(), topic.name);
        QCOMPARE(name->textFormat(), Qt::PlainText); // user text, never markup
        // The topic's colour reaches the bar through its stylesheet.
        QVERIFY(bar()->styleSheet().contains(topic.color));
        // Clearing the category hides its label again on the next set_topic.
        topic.category.reset();
        m_panel->set_topic(topic);
        QVERIFY(!child<QLabel>(m_panel.get(), "TopicCategoryLabel")->isVisible());
    }

    // A long list is laid out a batch at a time after the first screen: in the end every shown
    // row has its place and the scroll bar reaches the last one.
    void a_long_list_is_laid_out_to_its_end_data() {
        QTest::addColumn<QString>("chip"); // empty: the new list itself
        QTest::addColumn<int>("shown");
        QTest::newRow("new list") << QString() << 450;
        QTest::newRow("to do") << QStringLiteral("FilterChipToDo") << 300;
        QTest::newRow("done") << QStringLiteral("FilterChipDone") << 150;
    }
    void a_long_list_is_laid_out_to_its_end() {
        QFETCH(QString, chip);
        QFETCH(int, shown);
        std::vector<bool> done;
        // i % 3 == 0 marks i = 0, 3, 6, …, so 150 of the 450 steps are done and 300 are to do,
        // matching the shown column.
        for (int i = 0; i < 450; ++i) {
            done.push_back(i % 3 == 0);
        }
        m_panel->set_items(steps(done));
        // An empty chip leaves the list as loaded; otherwise that filter chip is clicked first.
        if (!chip.isEmpty()) {
            QTest::mouseClick(m_panel->findChild<QPushButton*>(chip), Qt::LeftButton);
        }
        // The view's model holds only the filtered rows.
        QCOMPARE(list()->model()->rowCount(), shown);
        const QModelIndex last = list()->model()->index(shown - 1, 0);
        // The last row's rectangle becomes valid only once the batched layout reaches it, which
        // may take several event loop passes.
        QTRY_VERIFY(list()->visualRect(last).isValid());
        QScrollBar* bar = list()->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        // Scrolling to the end must bring the last row into the viewport. Hit-testing its centre
        // must then find that same index.
        bar->setValue(bar->maximum());
        QTRY_VERIFY(list()->viewport()->rect().intersects(list()->visualRect(last)));
        QCOMPARE(list()->indexAt(list()->visualRect(last).center()), last);
    }

    // A step far down a new list, not laid out yet, is reached at once.
    void a_far_step_can_be_ticked_at_once() {
        // All 450 steps are open; step 450 is the last row, far below the first screen.
        m_panel->set_items(steps(std::vector<bool>(450, false)));
        QSignalSpy toggled(m_panel->model(), &ItemListModel::toggled);
        // The press must reach a row that the batched layout may not have placed yet.
        QVERIFY(test::click_item_part(m_panel.get(), 450, ItemCardDelegate::Part::Check));
        QCOMPARE(toggled.count(), 1);
        QCOMPARE(toggled.at(0).at(0).value<RowId>(), RowId(450));
        QVERIFY(test::item_checked(m_panel.get(), 450));
    }

    void filters_data() {
        QTest::addColumn<std::vector<bool>>("done");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<int>("visible");
        // mixed has 2 done and 3 open, so All shows 5, To Do 3 and Done 2.
        const std::vector<bool> mixed{true, false, true, false, false};
        QTest::newRow("all") << mixed << QStringLiteral("FilterChipAll") << 5;
        QTest::newRow("to do") << mixed << QStringLiteral("FilterChipToDo") << 3;
        QTest::newRow("done") << mixed << QStringLiteral("FilterChipDone") << 2;
        QTest::newRow("done, none done")
            << std::vector<bool>{false, false} << QStringLiteral("FilterChipDone") << 0;
        QTest::newRow("to do, all done")
            << std::vector<bool>{true} << QStringLiteral("FilterChipToDo") << 0;
        QTest::newRow("no steps") << std::vector<bool>{} << QStringLiteral("FilterChipAll") << 0;
    }
    void filters() {
        QFETCH(std::vector<bool>, done);
        QFETCH(QString, chip);
        QFETCH(int, visible);
        m_panel->set_items(steps(done));
        auto* pressed = m_panel->findChild<QPushButton*>(chip);
        // The chip is clicked twice; the second click lands on the already checked chip.
        QTest::mouseClick(pressed, Qt::LeftButton);
        QTest::mouseClick(pressed, Qt::LeftButton); // a click on the checked chip keeps it
        QVERIFY(pressed->isChecked());
        // The checked chip's text carries a leading marker and a space.
        QVERIFY(pressed->text().startsWith(QStringLiteral("\u2713 ")));
        int checked = 0;
        // Exactly one of the three chips is checked after the clicks.
        for (const char* name : {"FilterChipAll", "FilterChipToDo", "FilterChipDone"}) {
            checked += this->chip(name)->isChecked() ? 1 : 0;
        }
        QCOMPARE(checked, 1);
        QCOMPARE(visible_cards(*m_panel), visible);
        // The list and the empty state take turns: zero shown cards shows only the empty state.
        QCOMPARE(scroll()->isVisible(), visible > 0);
        QCOMPARE(empty_state()->isVisible(), visible == 0);

        // A reload goes back to All.
        m_panel->set_items(steps(done));
        // set_items resets the filter as well as the rows, so every step shows again.
        QCOMPARE(m_panel->filter(), ItemsPanel::Filter::All);
        QVERIFY(chip_is_all_only());
        QCOMPARE(visible_cards(*m_panel), static_cast<int>(done.size()));
    }

    void totals_data() {
        QTest::addColumn<std::vector<int>>("minutes");
        QTest::addColumn<QString>("expected");
        // The hour and minute units come from the strings table, so the expected texts follow the
        // current locale.
        const QString h = tarnwick::tr(TIME_UNIT_HOUR_SHORT);
        const QString m = tarnwick::tr(TIME_UNIT_MINUTE_SHORT);
        // Totals are summed over all steps. 45 stays in minutes with the add dialog's suffix,
        // 30+30 = 60 is whole hours only, 60+30 = 90 is 1 h and 30, and 100+20+5 = 125 is 2 h and
        // 5.
        QTest::newRow("45") << std::vector<int>{45}
                            << QStringLiteral("45") + tarnwick::tr(DIALOG_ADD_ITEM_TIME_SUFFIX);
        QTest::newRow("60") << std::vector<int>{30, 30} << QStringLiteral("1") + h;
        QTest::newRow("90") << std::vector<int>{60, 30}
                            << QStringLiteral("1") + h + QStringLiteral(" 30") + m;
        QTest::newRow("125") << std::vector<int>{100, 20, 5}
                             << QStringLiteral("2") + h + QStringLiteral(" 5") + m;
    }
    void totals() {
        QFETCH(std::vector<int>, minutes);
        QFETCH(QString, expected);
        m_panel->set_items(steps(std::vector<bool>(minutes.size(), false), minutes));
        // The badge is a fixed prefix character, a space and the total.
        QCOMPARE(child<QLabel>(m_panel.get(), "TotalTimeBadge")->text(),
                 QStringLiteral("\u23F1 ") + expected);
    }

    void header_progress_follows_ticks() {
        // One of four done: the bar's range is the step count and its value the done count.
        m_panel->set_items(steps({true, false, false, false}));
        QCOMPARE(bar()->maximum(), 4);
        // The value is polled, so it may arrive after set_items returns.
        QTRY_COMPARE(bar()->value(), 1);

        QSignalSpy toggled(m_panel.get(), &ItemsPanel::item_toggled);
        // Under To Do the open steps 2, 3 and 4 show.
        QTest::mouseClick(chip("FilterChipToDo"), Qt::LeftButton);
        QCOMPARE(visible_cards(*m_panel), 3);
        QVERIFY(click(m_panel.get(), 2, Part::Check));
        // Under To Do the ticked card leaves at once; the bar moves on to the new count.
        QCOMPARE(toggled.count(), 1);
        QCOMPARE(toggled.at(0).at(0).value<RowId>(), RowId{2});
        QCOMPARE(toggled.at(0).at(1).toBool(), true);
        // The tick is stored although the card no longer shows under the filter.
        QVERIFY(test::item_checked(m_panel.get(), 2));
        QCOMPARE(m_panel->shown_ids(), (std::vector<RowId>{3, 4}));
        QCOMPARE(visible_cards(*m_panel), 2);
        // items() keeps every step in load order whatever the filter, so index 1 is step 2.
        QVERIFY(m_panel->items()[1].is_done);
        // The bar now counts 2 done of 4.
        QTRY_COMPARE(bar()->value(), 2);
    }

    void set_item_done_updates_without_emitting() {
        m_panel->set_items(steps({false, false, false}));
        QTRY_COMPARE(bar()->value(), 0);
        QSignalSpy toggled(m_panel.get(), &ItemsPanel::item_toggled);
        // set_item_done carries a change made elsewhere: card, stored item and bar follow, but
        // item_toggled stays silent.
        m_panel->set_item_done(3, true);
        QVERIFY(test::item_checked(m_panel.get(), 3));
        QVERIFY(m_panel->items()[2].is_done);
        QTRY_COMPARE(bar()->value(), 1);
        m_panel->set_item_done(99, true); // no such card: header and filter only
        QCOMPARE(toggled.count(), 0);

        // Under Done only step 3 shows.
        QTest::mouseClick(chip("FilterChipDone"), Qt::LeftButton);
        QCOMPARE(visible_cards(*m_panel), 1);
        // Unticking it from outside drops it from the filter at once and brings up the empty
        // state.
        m_panel->set_item_done(3, false);
        QCOMPARE(visible_cards(*m_panel), 0);
        QVERIFY(empty_state()->isVisible());
        QCOMPARE(toggled.count(), 0);
    }

    void card_requests_reach_the_panel() {
        m_panel->set_items(steps({false, false, false}));
        QSignalSpy reorder(m_panel.get(), &ItemsPanel::reorder_item_requested);
        QSignalSpy opened(m_panel.get(), &ItemsPanel::open_item_requested);
        QSignalSpy added(m_panel.get(), &ItemsPanel::add_item_requested);
        QSignalSpy toggled(m_panel.get(), &ItemsPanel::item_toggled);
        // Waits until no entrance runs, so the parts are pressed where the cards finally rest.
        QTRY_COMPARE(m_panel->running_entrances(), 0);
        // Step 2 is in the middle, so both arrows emit: -1 for Up, then +1 for Down.
        QVERIFY(click(m_panel.get(), 2, Part::Up));
        QVERIFY(click(m_panel.get(), 2, Part::Down));
        QCOMPARE(reorder.count(), 2);
        QCOMPARE(reorder.at(0).at(0).value<RowId>(), RowId{2});
        QCOMPARE(reorder.at(0).at(1).toInt(), -1);
        QCOMPARE(reorder.at(1).at(1).toInt(), +1);
        QCOMPARE(opened.count(), 0); // the arrows keep their presses
        QVERIFY(click(m_panel.get(), 2, Part::Body));
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).value<RowId>(), RowId{2});
        // The first cannot move up, the last not down.
        QVERIFY(click(m_panel.get(), 1, Part::Up));
        QVERIFY(click(m_panel.get(), 3, Part::Down));
        QCOMPARE(reorder.count(), 2);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(toggled.count(), 0);
        // The floating add button emits add_item_requested.
        QTest::mouseClick(child<QPushButton>(m_panel.get(), "AddItemFAB"), Qt::LeftButton);
        QCOMPARE(added.count(), 1);

        // An empty list shows the empty state, whose own add button emits the same signal.
        m_panel->set_items({});
        QVERIFY(empty_state()->isVisible());
        QTest::mouseClick(child<QPushButton>(m_panel.get(), "EmptyStateAddButton"), Qt::LeftButton);
        QCOMPARE(added.count(), 2);
        QVERIFY(child<QLabel>(m_panel.get(), "TotalTimeBadge")->text().isEmpty());
        // With no steps the bar's range stays 1 with value 0 rather than becoming 0 of 0.
        QCOMPARE(bar()->maximum(), 1);
        QCOMPARE(bar()->value(), 0);
    }

    void steps_without_id_are_skipped() {
        auto items = steps({false, false, false});
        // Step 2 loses its id, so it gets no card.
        items[1].id.reset();
        m_panel->set_items(items);
        QCOMPARE(m_panel->shown_ids(), (std::vector<RowId>{1, 3}));
        // Positions count every given step: the last card is still the last.
        QSignalSpy reorder(m_panel.get(), &ItemsPanel::reorder_item_requested);
        // Down on step 3 emits nothing; Up emits once.
        QVERIFY(click(m_panel.get(), 3, Part::Down));
        QCOMPARE(reorder.count(), 0);
        QVERIFY(click(m_panel.get(), 3, Part::Up));
        QCOMPARE(reorder.count(), 1);
    }

    void the_task_unfolds_in_its_row() {
        ComprehensionTask task;
        task.item_id = 2;
        task.body = QStringLiteral("Explain why a stack is last in, first out.");
        // Only step 2 carries a task.
        m_panel->set_items(steps({false, false}), {{RowId{2}, task}});
        QVERIFY(m_panel->has_task(2));
        QVERIFY(!m_panel->has_task(1));
        QVERIFY(m_panel->part_rect(1, Part::TaskToggle).isEmpty());
        QVERIFY(m_panel->part_rect(2, Part::TaskBody).isEmpty()); // folded on every load
        // folded is the height of row 1, which holds step 2, before unfolding.
        const int folded = list()->visualRect(list()->model()->index(1, 0)).height();
        QSignalSpy opened(m_panel.get(), &ItemsPanel::open_item_requested);
        QVERIFY(click(m_panel.get(), 2, Part::TaskToggle));
        // Unfolding grows that row in place; the height is polled until the layout catches up.
        QTRY_VERIFY(list()->visualRect(list()->model()->index(1, 0)).height() > folded);
        QVERIFY(!m_panel->part_rect(2, Part::TaskBody).isEmpty());
        QVERIFY(click(m_panel.get(), 2, Part::TaskBody)); // for reading, not for opening
        QVERIFY(click(m_panel.get(), 2, Part::TaskToggle));
        QTRY_COMPARE(list()->visualRect(list()->model()->index(1, 0)).height(), folded);
        QCOMPARE(opened.count(), 0);
    }

    // One step alone is laid out by its content: the circle and the title share the top line.
    void one_step_is_as_tall_as_its_content() {
        // A single step; its row height is compared with a five-step list below.
        m_panel->set_items(steps({false}));
        QTRY_COMPARE(m_panel->running_entrances(), 0);
        const QRect row = list()->visualRect(list()->model()->index(0, 0));
        QVERIFY2(row.height() < 200, qPrintable(QString::number(row.height())));
        const QRect circle = m_panel->part_rect(1, Part::Check);
        const QRect title = m_panel->part_rect(1, Part::Body);
        // The circle's top and the title's top differ by at most 4 px.
        QVERIFY(std::abs(circle.top() - title.top()) <= 4);
        m_panel->set_items(steps({false, false, false, false, false}));
        QTRY_COMPARE(m_panel->running_entrances(), 0);
        // With five steps the first row is no longer last, so it lacks the room kept at the list's
        // end. The lone row was taller by FAB_SIZE + FAB_MARGIN - CARD_GAP.
        QCOMPARE(list()->visualRect(list()->model()->index(0, 0)).height(),
                 row.height() - (ItemsPanel::FAB_SIZE + ItemsPanel::FAB_MARGIN -
                                 ItemCardDelegate::CARD_GAP)); // the last row keeps the room
    }

    void one_change_repaints_one_row() {
        m_panel->set_items(steps({false, false, false, false}));
        // Spies on the model's generic signals to see how each change reaches the view.
        QSignalSpy changed(m_panel->model(), &QAbstractItemModel::dataChanged);
        QSignalSpy reset(m_panel->model(), &QAbstractItemModel::modelReset);
        // Step 3 sits in row 2 and step 2 in row 1. Each change must send one single-row
        // dataChanged, in that order, and no reset.
        m_panel->set_item_done(3, true);
        RoadmapItem renamed = steps({false, false, false, false})[1];
        renamed.title = QStringLiteral("Vectors and spans");
        // Minutes become 30 + 45 + 30 + 30 = 135, which the badge shows as 2 h 15.
        renamed.estimated_minutes = 45;
        m_panel->update_item(renamed);
        QCOMPARE(changed.count(), 2);
        for (const QList<QVariant>& signal : changed) {
            QCOMPARE(signal.at(0).toModelIndex(), signal.at(1).toModelIndex());
        }
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 2);
        QCOMPARE(changed.at(1).at(0).toModelIndex().row(), 1);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(m_panel->items()[1].title, renamed.title);
        QCOMPARE(child<QLabel>(m_panel.get(), "TotalTimeBadge")->text(),
                 QStringLiteral("\u23F1 2") + tarnwick::tr(TIME_UNIT_HOUR_SHORT) +
                     QStringLiteral(" 15") + tarnwick::tr(TIME_UNIT_MINUTE_SHORT));
        // Id 99 isn't listed, so update_item emits nothing.
        RoadmapItem stranger = renamed;
        stranger.id = 99;
        m_panel->update_item(stranger); // not listed: nothing
        QCOMPARE(changed.count(), 2);

        // Removing step 1 leaves steps 2, 3 and 4 and lowers the bar's range to 3.
        m_panel->remove_item(1);
        QCOMPARE(m_panel->shown_ids(), (std::vector<RowId>{2, 3, 4}));
        QCOMPARE(m_panel->items().size(), std::size_t{3});
        QTRY_COMPARE(bar()->maximum(), 3);
        // The new first step cannot move up.
        QSignalSpy reorder(m_panel.get(), &ItemsPanel::reorder_item_requested);
        // Step 2 is now first, so Up emits nothing.
        QVERIFY(click(m_panel.get(), 2, Part::Up));
        QCOMPARE(reorder.count(), 0);
    }

    void keyboard_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("expected");
        // expected is the one line heard, written as the signal's name and its arguments, with
        // done as 0 or 1.
        QTest::newRow("enter opens") << int(Qt::Key_Return) << 0 << QStringLiteral("open 2");
        QTest::newRow("space ticks") << int(Qt::Key_Space) << 0 << QStringLiteral("toggle 2 1");
        QTest::newRow("delete asks") << int(Qt::Key_Delete) << 0 << QStringLiteral("delete 2");
        QTest::newRow("alt up moves up")
            << int(Qt::Key_Up) << int(Qt::AltModifier) << QStringLiteral("move 2 -1");
        QTest::newRow("alt down moves down")
            << int(Qt::Key_Down) << int(Qt::AltModifier) << QStringLiteral("move 2 1");
    }
    void keyboard() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, expected);
        m_panel->set_items(steps({false, false, false}));
        QStringList heard;
        // Each lambda appends one line per signal, so the QCOMPARE below also shows that one key
        // emits exactly one signal.
        connect(m_panel.get(), &ItemsPanel::open_item_requested, this,
                [&heard](RowId id) { heard << QStringLiteral("open %1").arg(id); });
        connect(m_panel.get(), &ItemsPanel::item_toggled, this, [&heard](RowId id, bool done) {
            heard << QStringLiteral("toggle %1 %2").arg(id).arg(int(done));
        });
        connect(m_panel.get(), &ItemsPanel::delete_item_requested, this,
                [&heard](RowId id) { heard << QStringLiteral("delete %1").arg(id); });
        connect(m_panel.get(), &ItemsPanel::reorder_item_requested, this,
                [&heard](RowId id, int direction) {
                    heard << QStringLiteral("move %1 %2").arg(id).arg(direction);
                });
        // The list gets focus and row 0, then Down moves to row 1, so every key acts on step 2.
        list()->setFocus(Qt::TabFocusReason);
        list()->setCurrentIndex(list()->model()->index(0, 0));
        QTest::keyClick(list(), Qt::Key_Down); // the arrows move to the second step
        QCOMPARE(list()->currentIndex().row(), 1);
        QTest::keyClick(list(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(heard, QStringList{expected});
        QCOMPARE(list()->currentIndex().row(), 1); // Alt+arrow moves the step, not the focus
    }

    // Each row is a list item named by its step, with its done state; ticking through the
    // accessible interface is the same tick.
    void rows_as_a_screen_reader_hears_them() {
        // Step 1 is done and keeps its generated title; step 2 is open with a new title.
        auto items = steps({true, false});
        items[1].title = QStringLiteral("Vectors and spans");
        m_panel->set_items(items);
        // The list's accessible interface is queried once and reused after the filter changes.
        QAccessibleInterface* list_interface = QAccessible::queryAccessibleInterface(list());
        QVERIFY(list_interface != nullptr);
        QCOMPARE(list_interface->role(), QAccessible::List);
        QCOMPARE(list_interface->text(QAccessible::Name), tarnwick::tr(ITEMS_PANEL_STEPS_A11Y));
        QCOMPARE(list_interface->childCount(), 2);
        QStringList names;
        QList<bool> checked;
        for (int i = 0; i < list_interface->childCount(); ++i) {
            QAccessibleInterface* row = list_interface->child(i);
            QCOMPARE(row->role(), QAccessible::ListItem);
            names << row->text(QAccessible::Name);
            // Each row is checkable, with its checked state set to the done state. Its description
            // starts with the status word: Done for row 0, To do for row 1.
            QVERIFY(row->state().checkable);
            checked << bool(row->state().checked);
            QVERIFY(row->text(QAccessible::Description)
                        .startsWith(tarnwick::tr(i == 0 ? FILTER_DONE : FILTER_TODO)));
        }
        QCOMPARE(names,
                 (QStringList{QStringLiteral("Step 1"), QStringLiteral("Vectors and spans")}));
        QCOMPARE(checked, (QList<bool>{true, false}));

        // The filter is what the tree shows.
        QTest::mouseClick(chip("FilterChipToDo"), Qt::LeftButton);
        QCOMPARE(list_interface->childCount(), 1);
    }

    void entrance_plays_for_the_rows_on_screen() {
        QSignalSpy settled(m_panel.get(), &ItemsPanel::entrance_finished);
        m_panel->set_items(steps(std::vector<bool>(50, false)));
        // Only rows on screen enter: more than one, fewer than all 50, and no more than
        // MAX_STAGGERED_CARDS.
        const int entering = m_panel->running_entrances();
        QVERIFY2(entering > 1 && entering < 50, qPrintable(QString::number(entering)));
        QVERIFY(entering <= ItemsPanel::MAX_STAGGERED_CARDS);
        // The whole batch ends with one entrance_finished within 3 s.
        QVERIFY(settled.wait(3000));
        QCOMPARE(settled.count(), 1);
        QCOMPARE(m_panel->running_entrances(), 0);
        // A reload while rows enter starts over.
        m_panel->set_items(steps(std::vector<bool>(3, false)));
        m_panel->set_items(steps(std::vector<bool>(2, false)));
        QCOMPARE(m_panel->running_entrances(), 2);
        QVERIFY(settled.wait(3000));
        QCOMPARE(settled.count(), 2);

        // Out of sight nothing animates: the rows are simply there.
        m_panel->hide();
        // While hidden, set_items emits entrance_finished at once and leaves nothing running.
        m_panel->set_items(steps(std::vector<bool>(5, false)));
        QCOMPARE(settled.count(), 3);
        QCOMPARE(m_panel->running_entrances(), 0);
    }

    void add_button_keeps_to_the_corner_data() {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::newRow("left to right") << Qt::LeftToRight;
        QTest::newRow("right to left") << Qt::RightToLeft;
    }
    void add_button_keeps_to_the_corner() {
        QFETCH(Qt::LayoutDirection, direction);
        // Layout direction is set on the panel, and the button must follow it.
        m_panel->setLayoutDirection(direction);
        m_panel->resize(800, 600);
        QTRY_COMPARE(m_panel->size(), QSize(800, 600));
        auto* fab = child<QPushButton>(m_panel.get(), "AddItemFAB");
        // The button settles at 56 px square.
        QTRY_COMPARE(fab->size(), QSize(56, 56));
        // The button keeps 20 px from the bottom and from the trailing edge. Left to right gives x
        // = 800 - 56 - 20 = 724, right to left gives x = 20, and y = 600 - 56 - 20 = 524 either
        // way.
        const int expected_x = direction == Qt::LeftToRight ? 800 - 56 - 20 : 20;
        QCOMPARE(fab->pos(), QPoint(expected_x, 600 - 56 - 20));
    }

private:
    // True when All alone is checked.
    bool chip_is_all_only() {
        return chip("FilterChipAll")->isChecked() && !chip("FilterChipToDo")->isChecked() &&
               !chip("FilterChipDone")->isChecked();
    }
};

TARNWICK_TEST(TestItemsPanel)
#include "test_items_panel.moc"
