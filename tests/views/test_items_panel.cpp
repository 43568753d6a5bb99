// The items panel: filters, the header's totals and progress, toggles from cards and from
// elsewhere, the entrance of new cards and the floating add button.

#include "services/locale_service.h"
#include "strings/strings.h"
#include "support/test_registry.h"
#include "views/custom_controls.h"
#include "views/item_card.h"
#include "views/items_panel.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSequentialAnimationGroup>
#include <QSignalSpy>
#include <memory>
#include <vector>

Q_DECLARE_METATYPE(std::vector<bool>)
Q_DECLARE_METATYPE(std::vector<int>)

using namespace tarnwick;

namespace {

// Steps 1..n with the given done states and minutes (30 each unless given).
std::vector<RoadmapItem> steps(const std::vector<bool>& done,
                               const std::vector<int>& minutes = {}) {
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

template <typename T> T* child(QObject* parent, const char* name) {
    return parent->findChild<T*>(QLatin1String(name));
}

int visible_cards(const ItemsPanel& panel) {
    int visible = 0;
    for (const ItemCard* card : panel.cards()) {
        if (!card->isHidden()) {
            ++visible;
        }
    }
    return visible;
}

} // namespace

class TestItemsPanel : public QObject {
    Q_OBJECT

    std::unique_ptr<ItemsPanel> m_panel;

    QPushButton* chip(const char* name) { return child<QPushButton>(m_panel.get(), name); }
    QProgressBar* bar() { return child<QProgressBar>(m_panel.get(), "TopicProgressBar"); }
    QWidget* empty_state() { return child<QWidget>(m_panel.get(), "EmptyStateContainer"); }
    QWidget* scroll() { return child<QWidget>(m_panel.get(), "ItemsScrollArea"); }

private Q_SLOTS:
    void init() {
        m_panel = std::make_unique<ItemsPanel>();
        m_panel->resize(900, 700);
        m_panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
    }
    void cleanup() { m_panel.reset(); }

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
        topic.name = QStringLiteral("<b>Algorithms</b>");
        topic.color = QStringLiteral("#E91E63");
        topic.category = QStringLiteral("programming");
        m_panel->set_topic(topic);
        auto* name = child<QLabel>(m_panel.get(), "TopicNameLabel");
        QCOMPARE(name->text(), topic.name);
        QCOMPARE(name->textFormat(), Qt::PlainText); // user text, never markup
        QVERIFY(bar()->styleSheet().contains(topic.color));
        topic.category.reset();
        m_panel->set_topic(topic);
        QVERIFY(!child<QLabel>(m_panel.get(), "TopicCategoryLabel")->isVisible());
    }

    void filters_data() {
        QTest::addColumn<std::vector<bool>>("done");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<int>("visible");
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
        QTest::mouseClick(pressed, Qt::LeftButton);
        QTest::mouseClick(pressed, Qt::LeftButton); // a click on the checked chip keeps it
        QVERIFY(pressed->isChecked());
        QVERIFY(pressed->text().startsWith(QStringLiteral("\u2713 ")));
        int checked = 0;
        for (const char* name : {"FilterChipAll", "FilterChipToDo", "FilterChipDone"}) {
            checked += this->chip(name)->isChecked() ? 1 : 0;
        }
        QCOMPARE(checked, 1);
        QCOMPARE(visible_cards(*m_panel), visible);
        QCOMPARE(scroll()->isVisible(), visible > 0);
        QCOMPARE(empty_state()->isVisible(), visible == 0);

        // A reload goes back to All.
        m_panel->set_items(steps(done));
        QCOMPARE(m_panel->filter(), ItemsPanel::Filter::All);
        QVERIFY(chip_is_all_only());
        QCOMPARE(visible_cards(*m_panel), static_cast<int>(done.size()));
    }

    void totals_data() {
        QTest::addColumn<std::vector<int>>("minutes");
        QTest::addColumn<QString>("expected");
        const QString h = tarnwick::tr(TIME_UNIT_HOUR_SHORT);
        const QString m = tarnwick::tr(TIME_UNIT_MINUTE_SHORT);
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
        QCOMPARE(child<QLabel>(m_panel.get(), "TotalTimeBadge")->text(),
                 QStringLiteral("\u23F1 ") + expected);
    }

    void header_progress_follows_ticks() {
        m_panel->set_items(steps({true, false, false, false}));
        QCOMPARE(bar()->maximum(), 4);
        QTRY_COMPARE(bar()->value(), 1);

        QSignalSpy toggled(m_panel.get(), &ItemsPanel::item_toggled);
        QTest::mouseClick(chip("FilterChipToDo"), Qt::LeftButton);
        QCOMPARE(visible_cards(*m_panel), 3);
        ItemCard* second = m_panel->card(2);
        QTest::mouseClick(second->findChild<AppleCheckCircle*>(), Qt::LeftButton);
        // Under To Do the ticked card leaves at once; the bar moves on to the new count.
        QCOMPARE(toggled.count(), 1);
        QCOMPARE(toggled.at(0).at(0).value<RowId>(), RowId{2});
        QCOMPARE(toggled.at(0).at(1).toBool(), true);
        QVERIFY(second->isHidden());
        QCOMPARE(visible_cards(*m_panel), 2);
        QVERIFY(m_panel->items()[1].is_done);
        QTRY_COMPARE(bar()->value(), 2);
    }

    void set_item_done_updates_without_emitting() {
        m_panel->set_items(steps({false, false, false}));
        QTRY_COMPARE(bar()->value(), 0);
        QSignalSpy toggled(m_panel.get(), &ItemsPanel::item_toggled);
        m_panel->set_item_done(3, true);
        QVERIFY(m_panel->card(3)->is_done());
        QVERIFY(m_panel->items()[2].is_done);
        QTRY_COMPARE(bar()->value(), 1);
        m_panel->set_item_done(99, true); // no such card: header and filter only
        QCOMPARE(toggled.count(), 0);

        QTest::mouseClick(chip("FilterChipDone"), Qt::LeftButton);
        QCOMPARE(visible_cards(*m_panel), 1);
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
        ItemCard* middle = m_panel->card(2);
        QTRY_COMPARE(m_panel->running_entrances(), 0);
        QTest::mouseClick(middle->findChild<QPushButton*>(QStringLiteral("ReorderUp")),
                          Qt::LeftButton);
        QTest::mouseClick(middle->findChild<QPushButton*>(QStringLiteral("ReorderDown")),
                          Qt::LeftButton);
        QCOMPARE(reorder.count(), 2);
        QCOMPARE(reorder.at(0).at(1).toInt(), -1);
        QCOMPARE(reorder.at(1).at(1).toInt(), +1);
        QTest::mouseClick(middle->findChild<QLabel*>(QStringLiteral("ItemCardTitle")),
                          Qt::LeftButton);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).value<RowId>(), RowId{2});
        QVERIFY(
            !m_panel->card(1)->findChild<QPushButton*>(QStringLiteral("ReorderUp"))->isEnabled());
        QVERIFY(
            !m_panel->card(3)->findChild<QPushButton*>(QStringLiteral("ReorderDown"))->isEnabled());
        QTest::mouseClick(child<QPushButton>(m_panel.get(), "AddItemFAB"), Qt::LeftButton);
        QCOMPARE(added.count(), 1);

        m_panel->set_items({});
        QVERIFY(empty_state()->isVisible());
        QTest::mouseClick(child<QPushButton>(m_panel.get(), "EmptyStateAddButton"), Qt::LeftButton);
        QCOMPARE(added.count(), 2);
        QVERIFY(child<QLabel>(m_panel.get(), "TotalTimeBadge")->text().isEmpty());
        QCOMPARE(bar()->maximum(), 1);
        QCOMPARE(bar()->value(), 0);
    }

    void steps_without_id_are_skipped() {
        auto items = steps({false, false, false});
        items[1].id.reset();
        m_panel->set_items(items);
        QCOMPARE(m_panel->cards().size(), std::size_t{2});
        // Positions count every given step: the last card is still the last.
        QVERIFY(
            !m_panel->card(3)->findChild<QPushButton*>(QStringLiteral("ReorderDown"))->isEnabled());
        QVERIFY(
            m_panel->card(3)->findChild<QPushButton*>(QStringLiteral("ReorderUp"))->isEnabled());
    }

    void entrance_staggers_and_settles() {
        QSignalSpy settled(m_panel.get(), &ItemsPanel::entrance_finished);
        m_panel->set_items(steps(std::vector<bool>(10, false)));
        const std::vector<ItemCard*> cards = m_panel->cards();
        QCOMPARE(m_panel->running_entrances(), 10);
        auto* last_group = cards.back()->findChild<QSequentialAnimationGroup*>();
        QVERIFY(last_group != nullptr);
        QCOMPARE(last_group->totalDuration(),
                 9 * ItemsPanel::CARD_STAGGER_MS + ItemsPanel::CARD_ENTRANCE_MS);
        QCOMPARE(cards.back()->maximumHeight(), 0);
        QVERIFY(settled.wait(3000));
        QCOMPARE(settled.count(), 1);
        for (ItemCard* card : cards) {
            QCOMPARE(card->maximumHeight(), ItemsPanel::NO_MAXIMUM_HEIGHT);
            auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(card->graphicsEffect());
            QVERIFY(shadow != nullptr);
            QCOMPARE(shadow->blurRadius(), 12.0);
            QVERIFY(card->height() > 0);
        }
        // A reload while cards enter drops the old animations with the old cards.
        m_panel->set_items(steps(std::vector<bool>(3, false)));
        m_panel->set_items(steps(std::vector<bool>(2, false)));
        QCOMPARE(m_panel->running_entrances(), 2);
        QVERIFY(settled.wait(3000));
    }

    void add_button_keeps_to_the_corner_data() {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::newRow("left to right") << Qt::LeftToRight;
        QTest::newRow("right to left") << Qt::RightToLeft;
    }
    void add_button_keeps_to_the_corner() {
        QFETCH(Qt::LayoutDirection, direction);
        m_panel->setLayoutDirection(direction);
        m_panel->resize(800, 600);
        QTRY_COMPARE(m_panel->size(), QSize(800, 600));
        auto* fab = child<QPushButton>(m_panel.get(), "AddItemFAB");
        QTRY_COMPARE(fab->size(), QSize(56, 56));
        const int expected_x = direction == Qt::LeftToRight ? 800 - 56 - 20 : 20;
        QCOMPARE(fab->pos(), QPoint(expected_x, 600 - 56 - 20));
    }

private:
    bool chip_is_all_only() {
        return chip("FilterChipAll")->isChecked() && !chip("FilterChipToDo")->isChecked() &&
               !chip("FilterChipDone")->isChecked();
    }
};

TARNWICK_TEST(TestItemsPanel)
#include "test_items_panel.moc"
