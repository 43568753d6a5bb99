/*
 * Checks that HomeView turns topics and their steps into a grid of cards for unfinished topics,
 * with progress rings, filter chips, an empty state and a tip banner. init gives each test a
 * locale fixture with English, German and Arabic catalogs, the light theme and a shown 1000 by 700
 * view. cleanup undoes these in reverse, including the layout direction. Data comes from add_steps
 * and a_b_c, and fed-in data is read back through set_data plus the test::home_card helpers. The
 * tests also cover incremental model updates, keyboard movement, accessibility, right-to-left
 * layout, reflow, retranslation and theme changes.
 */
#include "support/home_cards.h"
#include "support/locale_fixture.h"
#include "support/test_registry.h"
#include "views/activity_map.h"
#include "views/home_view.h"
#include "views/theme.h"
#include "views/topic_card.h"

#include <QAccessible>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <memory>

using namespace tarnwick;

namespace {

// Only the English catalog has HOME_NO_TOPICS, SIDEBAR_EMPTY_STATE_CTA and HOME_CARDS_A11Y. Tests
// that read those texts run in English.
const QByteArray EN_CATALOG = R"({"TOPICS_HEADING": "Topics", "FILTER_ALL": "All",
    "FILTER_IN_PROGRESS": "In Progress", "HOME_EMPTY_STATE": "All caught up",
    "STATUS_DONE": "done", "ITEMS_PANEL_EMPTY_STATE": "No steps yet",
    "HOME_NO_TOPICS": "No topics yet", "SIDEBAR_EMPTY_STATE_CTA": "Create your first topic",
    "HOME_CARDS_A11Y": "Topic cards"})";
const QByteArray DE_CATALOG = R"({"TOPICS_HEADING": "Themen", "FILTER_ALL": "Alle",
    "FILTER_IN_PROGRESS": "In Arbeit", "HOME_EMPTY_STATE": "Alles erledigt",
    "STATUS_DONE": "erledigt", "ITEMS_PANEL_EMPTY_STATE": "Noch keine Schritte"})";
// The Arabic STATUS_DONE text is the suffix expected after the locale-digit count in the
// right-to-left test.
const QByteArray AR_CATALOG = R"({"TOPICS_HEADING": "المواضيع", "FILTER_ALL": "الكل",
    "STATUS_DONE": "منجز", "ITEMS_PANEL_EMPTY_STATE": "لا خطوات بعد"})";

// Only id and name are set; every other Topic field keeps its default.
Topic topic(RowId id, const QString& name) {
    Topic made;
    made.id = id;
    made.name = name;
    return made;
}

// `done` of `total` steps for a topic.
void add_steps(std::vector<RoadmapItem>& items, RowId topic_id, int done, int total) {
    // The first `done` of `total` steps are done. Ids are topic_id * 100 + i, so add_steps(items,
    // 2, 2, 5) adds ids 200 to 204, of which 200 and 201 are done. Ids stay distinct only below
    // 100 steps per topic.
    for (int i = 0; i < total; ++i) {
        RoadmapItem item;
        item.topic_id = topic_id;
        item.title = QStringLiteral("Step %1").arg(i);
        item.item_order = i;
        item.is_done = i < done;
        item.id = topic_id * 100 + i;
        items.push_back(item);
    }
}

// A with no steps, B with 2 of 5 done, C with 3 of 3 done.
std::pair<std::vector<Topic>, std::vector<RoadmapItem>> a_b_c() {
    std::vector<RoadmapItem> items;
    // Topic 1 gets no steps at all, which still counts as unfinished and gets a card.
    add_steps(items, 2, 2, 5);
    add_steps(items, 3, 3, 3);
    return {{topic(1, QStringLiteral("A")), topic(2, QStringLiteral("B")),
             topic(3, QStringLiteral("C"))},
            items};
}

// A stand-in for the tip banner: counts the refreshes it is asked for.
class RefreshCounter final : public QWidget {
public:
    using QWidget::QWidget;
    // Read by the empty-state test to check how many times the view refreshed the banner.
    int refreshes = 0;
    // Like the real banner, it shows itself when it has something to show.
    void refresh() {
        ++refreshes;
        show();
    }
};

} // namespace

class TestHomeView : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::LocaleFixture> m_locale;
    std::unique_ptr<HomeView> m_view;

    // qFatal stops the whole run when an expected object name is missing, instead of failing later
    // on a null pointer.
    template <typename T> T* child(const char* name) const {
        auto* found = m_view->findChild<T*>(QLatin1String(name));
        if (found == nullptr) {
            qFatal("no child %s", name);
        }
        return found;
    }

    QStringList card_names() const { return test::home_card_names(m_view.get()); }
    TopicCardGrid* grid() const { return m_view->card_grid(); }
    QModelIndex card(int row) const { return test::home_card_at(m_view.get(), row); }
    // The card at `row` in the home view's coordinates.
    QRect card_in_view(int row) const {
        // The helper's rect is in viewport coordinates; only its corner is mapped, since the size
        // is unchanged.
        const QRect rect = test::home_card_rect(m_view.get(), row);
        return {grid()->viewport()->mapTo(m_view.get(), rect.topLeft()), rect.size()};
    }

private Q_SLOTS:
    void init() {
        m_locale = std::make_unique<test::LocaleFixture>(
            std::map<QString, QByteArray>{{QStringLiteral("en"), EN_CATALOG},
                                          {QStringLiteral("de"), DE_CATALOG},
                                          {QStringLiteral("ar"), AR_CATALOG}});
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        m_view = std::make_unique<HomeView>();
        m_view->resize(1000, 700);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    void cleanup() {
        m_view.reset();
        qApp->setLayoutDirection(Qt::LeftToRight);
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        m_locale.reset();
    }

    void unfinished_topics_get_cards_and_rings() {
        const auto [topics, items] = a_b_c();
        m_view->set_data(topics, items);
        // C has all three steps done, so only A and B get cards.
        QCOMPARE(card_names(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        QCOMPARE(test::home_card_count_text(card(0)), QStringLiteral("No steps yet"));
        QCOMPARE(test::home_card_count_text(card(1)), QStringLiteral("2/5 done"));
        QCOMPARE(test::home_card_rect(m_view.get(), 0).size(), QSize(208, 172));
        // The ring sweeps up from 0 to 40 %.
        QVERIFY(test::home_card_ring(card(1)) < 0.4);
        QTRY_COMPARE(test::home_card_ring(card(1)), 0.4);
        QCOMPARE(test::home_card_ring(card(0)), 0.0);
        // No colour was set on topic B, yet the card reports this colour.
        QCOMPARE(card(1).data(TopicCardModel::ColorRole).toString(), QStringLiteral("#1A73E8"));
        QVERIFY(child<QPushButton>("FilterChipInProgress")->isVisible());
        QVERIFY(child<QWidget>("HomeGrid")->isVisible());
        QVERIFY(!child<QWidget>("HomeEmptyState")->isVisible());
    }

    // New data updates the cards in place: a tick changes its card's row alone and keeps the
    // current card and the focus, and the ring moves on; a finished topic's card goes, a new
    // topic gets a card in its place and a new colour shows.
    void new_data_updates_the_cards_it_keeps() {
        auto [topics, items] = a_b_c();
        m_view->set_data(topics, items);
        QTRY_COMPARE(test::home_card_ring(card(1)), 0.4);
        // B's card (row 1) is made current with keyboard focus, so the test can check both survive
        // the update.
        grid()->setFocus(Qt::TabFocusReason);
        grid()->selectionModel()->setCurrentIndex(card(1), QItemSelectionModel::NoUpdate);
        QTRY_VERIFY(grid()->hasFocus());

        QSignalSpy changed(grid()->model(), &QAbstractItemModel::dataChanged);
        QSignalSpy reset(grid()->model(), &QAbstractItemModel::modelReset);
        // Index 2 is B's third step, id 202, which was not done. B moves from 2 of 5 to 3 of 5.
        items.at(2).is_done = true; // B: 3 of 5
        m_view->set_data(topics, items);
        // No reset and one dataChanged whose first and last rows are both 1 show that only B's
        // card was touched.
        QCOMPARE(reset.count(), 0);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(changed.at(0).at(1).value<QModelIndex>().row(), 1);
        QVERIFY(grid()->hasFocus());
        QCOMPARE(grid()->currentIndex().row(), 1);
        QCOMPARE(test::home_card_count_text(card(1)), QStringLiteral("3/5 done"));
        // 3/5 = 0.6; the ring moves on from 0.4.
        QTRY_COMPARE(test::home_card_ring(card(1)), 0.6);

        // The same data again changes nothing.
        changed.clear();
        m_view->set_data(topics, items);
        QCOMPARE(changed.count(), 0);

        for (RoadmapItem& item : items) {
            // Every step of topic 2 becomes done, so B is finished and its card must go.
            item.is_done = item.is_done || item.topic_id == 2; // B finished
        }
        // D goes in at position 1, with no steps. A's colour changes, so the existing card must
        // show the new colour.
        topics.insert(topics.begin() + 1, topic(4, QStringLiteral("D")));
        topics.front().color = QStringLiteral("#D93025");
        m_view->set_data(topics, items);
        QCOMPARE(card_names(), (QStringList{QStringLiteral("A"), QStringLiteral("D")}));
        QCOMPARE(card(0).data(TopicCardModel::ColorRole).toString(), QStringLiteral("#D93025"));
        // Only two cards remain, so row 2 gives an invalid index.
        QVERIFY(test::home_card(m_view.get(), 2) == QModelIndex());
    }

    // Another order keeps the current card current, on its new row.
    void the_current_card_follows_its_topic() {
        auto [topics, items] = a_b_c();
        m_view->set_data(topics, items);
        grid()->setFocus(Qt::TabFocusReason);
        grid()->selectionModel()->setCurrentIndex(card(1), QItemSelectionModel::NoUpdate);
        // B moves to row 0. The current index follows it rather than staying on row 1.
        std::swap(topics.at(0), topics.at(1));
        m_view->set_data(topics, items);
        QCOMPARE(card_names(), (QStringList{QStringLiteral("B"), QStringLiteral("A")}));
        QCOMPARE(grid()->currentIndex().data(Qt::DisplayRole).toString(), QStringLiteral("B"));
        // Its ring goes on from where it was instead of sweeping up from empty again.
        QTRY_COMPARE(test::home_card_ring(card(0)), 0.4);
        m_view->set_data({topics.at(1), topics.at(0)}, items);
        // Swapping back shows 0.4 at once, with no wait, so the ring kept its value across the
        // move.
        QCOMPARE(test::home_card_ring(card(1)), 0.4);
    }

    void in_progress_filter_and_its_return_to_all() {
        const auto [topics, items] = a_b_c();
        m_view->set_data(topics, items);
        auto* all = child<QPushButton>("FilterChipAll");
        auto* in_progress = child<QPushButton>("FilterChipInProgress");
        // The checked chip's text starts with a check mark and a space; the unchecked chip's text
        // is the bare label.
        QCOMPARE(all->text(), QStringLiteral("\u2713 All"));
        QCOMPARE(in_progress->text(), QStringLiteral("In Progress"));

        QTest::mouseClick(in_progress, Qt::LeftButton);
        QCOMPARE(m_view->current_filter(), HomeView::FILTER_IN_PROGRESS_ID);
        // Only B has some but not all steps done; A has none and C has all.
        QCOMPARE(card_names(), QStringList{QStringLiteral("B")});
        QCOMPARE(in_progress->text(), QStringLiteral("\u2713 In Progress"));
        QCOMPARE(all->text(), QStringLiteral("All"));
        QVERIFY(in_progress->isChecked() && !all->isChecked());
        // A click on the checked chip keeps it checked.
        QTest::mouseClick(in_progress, Qt::LeftButton);
        QVERIFY(in_progress->isChecked());

        // B's remaining steps are done: the chip hides and the filter returns to All.
        std::vector<RoadmapItem> finished;
        add_steps(finished, 2, 5, 5);
        add_steps(finished, 3, 3, 3);
        // B now has 5 of 5 done, so no topic is in progress.
        m_view->set_data(topics, finished);
        QVERIFY(!in_progress->isVisible());
        QCOMPARE(m_view->current_filter(), HomeView::FILTER_ALL_ID);
        QVERIFY(all->isChecked() && !in_progress->isChecked());
        QCOMPARE(all->text(), QStringLiteral("\u2713 All"));
        QCOMPARE(card_names(), QStringList{QStringLiteral("A")});
    }

    void empty_state_data() {
        QTest::addColumn<bool>("only_completed");
        QTest::addColumn<QString>("text");
        // No topic at all invites the first one; only finished topics are cause to celebrate.
        QTest::newRow("no topics") << false << QStringLiteral("No topics yet");
        QTest::newRow("only completed topics") << true << QStringLiteral("All caught up");
    }

    void empty_state() {
        QFETCH(bool, only_completed);
        auto* banner = new RefreshCounter;
        banner->setFixedHeight(40);
        m_view->set_tip_banner(banner, [banner] { banner->refresh(); });
        std::vector<Topic> topics;
        std::vector<RoadmapItem> items;
        if (only_completed) {
            // One topic whose 2 steps are both done: it gets no card, so the grid is empty while a
            // topic exists.
            topics = {topic(7, QStringLiteral("Done one"))};
            add_steps(items, 7, 2, 2);
        }
        m_view->set_data(topics, items);
        QCOMPARE(test::home_card_count(m_view.get()), 0);
        QVERIFY(child<QWidget>("HomeEmptyState")->isVisible());
        QFETCH(QString, text);
        QCOMPARE(child<QLabel>("HomeEmptyText")->text(), text);
        // The create button shows only when there are no topics at all, though its text is set
        // either way.
        QCOMPARE(m_view->create_first_topic_button()->isVisible(), !only_completed);
        QCOMPARE(m_view->create_first_topic_button()->text(),
                 QStringLiteral("Create your first topic"));
        QSignalSpy create(m_view.get(), &HomeView::new_topic_requested);
        if (!only_completed) {
            m_view->create_first_topic_button()->click();
            QCOMPARE(create.count(), 1);
        }
        QVERIFY(!child<QWidget>("HomeGrid")->isVisible());
        QVERIFY(child<QLabel>("HomeTitle")->isVisible());
        QVERIFY(child<QPushButton>("FilterChipAll")->isVisible());
        QVERIFY(banner->isVisible());
        // Across set_tip_banner and set_data the refresh callback ran exactly once, and the banner
        // stays visible above the empty state.
        QCOMPARE(banner->refreshes, 1);
    }

    void pressing_a_card_selects_its_topic() {
        const auto [topics, items] = a_b_c();
        m_view->set_data(topics, items);
        QSignalSpy selected(m_view.get(), &HomeView::topic_selected);
        // Between two cards is no card.
        const QRect first = test::home_card_rect(m_view.get(), 0);
        const QRect second = test::home_card_rect(m_view.get(), 1);
        // Halfway between the first card's right edge and the second's left, at the first card's
        // vertical centre, lies the gap between them, in viewport coordinates.
        QTest::mousePress(grid()->viewport(), Qt::LeftButton, {},
                          QPoint((first.right() + second.left()) / 2, first.center().y()));
        QCOMPARE(selected.count(), 0);
        QVERIFY(test::press_home_card(m_view.get(), 1));
        QCOMPARE(selected.count(), 1);
        // The signal carries the topic's id, 2 for B, not the card's row.
        QCOMPARE(selected.at(0).at(0).value<RowId>(), RowId(2));
    }

    // The grid is a list named for its cards; each card an item named by its topic, described
    // by its count, whose action opens the topic.
    void cards_are_named_list_items_that_open_their_topic() {
        const auto [topics, items] = a_b_c();
        m_view->set_data(topics, items);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(grid());
        QVERIFY(list != nullptr);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Topic cards"));
        // Two children, one per card, matching A and B.
        QCOMPARE(list->childCount(), 2);
        QAccessibleInterface* face = list->child(1);
        QVERIFY(face != nullptr);
        QCOMPARE(face->role(), QAccessible::ListItem);
        QCOMPARE(face->text(QAccessible::Name), QStringLiteral("B"));
        QCOMPARE(face->text(QAccessible::Description), QStringLiteral("2/5 done"));
        QVERIFY(face->state().focusable);
        QSignalSpy selected(m_view.get(), &HomeView::topic_selected);
        QVERIFY(face->actionInterface() != nullptr);
        const QStringList actions = face->actionInterface()->actionNames();
        QVERIFY(!actions.isEmpty());
        face->actionInterface()->doAction(actions.front());
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).value<RowId>(), RowId(2));
        // Opening leaves nothing chosen: the same action opens it again.
        face->actionInterface()->doAction(actions.front());
        QCOMPARE(selected.count(), 2);
        // The filter chip's tick is drawn, not part of its name.
        QCOMPARE(QAccessible::queryAccessibleInterface(child<QPushButton>("FilterChipAll"))
                     ->text(QAccessible::Name),
                 QStringLiteral("All"));
    }

    void keys_open_cards_and_move_between_them_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<int>("from");
        // Rows 0 to 5 are topics 1 to 6, three to a line, so Down from 1 reaches 4 and End reaches
        // 5.
        QTest::addColumn<int>("to"); // -1: the key opens the card instead
        QTest::newRow("return opens") << int(Qt::Key_Return) << false << 2 << -1;
        QTest::newRow("space opens") << int(Qt::Key_Space) << false << 2 << -1;
        QTest::newRow("right: next") << int(Qt::Key_Right) << false << 2 << 3;
        QTest::newRow("left: previous") << int(Qt::Key_Left) << false << 2 << 1;
        QTest::newRow("right in rtl: previous") << int(Qt::Key_Right) << true << 2 << 1;
        QTest::newRow("left at the first stays") << int(Qt::Key_Left) << false << 0 << 0;
        QTest::newRow("down: the card below") << int(Qt::Key_Down) << false << 1 << 4;
        QTest::newRow("up: the card above") << int(Qt::Key_Up) << false << 4 << 1;
        QTest::newRow("end: the last") << int(Qt::Key_End) << false << 1 << 5;
    }

    void keys_open_cards_and_move_between_them() {
        QFETCH(int, key);
        QFETCH(bool, rtl);
        QFETCH(int, from);
        QFETCH(int, to);
        if (rtl) {
            m_view->setLayoutDirection(Qt::RightToLeft);
        }
        // Three cards a line.
        m_view->resize(3 * 208 + 2 * 16 + 2 * 32 + 20, 700);
        std::vector<Topic> topics;
        for (int i = 1; i <= 6; ++i) {
            topics.push_back(topic(i, QStringLiteral("Topic %1").arg(i)));
        }
        // With no steps, every topic counts as unfinished, so all six get cards.
        m_view->set_data(topics, {});
        QTRY_VERIFY(card_in_view(3).y() > card_in_view(2).y() &&
                    card_in_view(2).y() == card_in_view(0).y());
        m_view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        grid()->setFocus(Qt::TabFocusReason);
        grid()->selectionModel()->setCurrentIndex(card(from), QItemSelectionModel::NoUpdate);
        QSignalSpy selected(m_view.get(), &HomeView::topic_selected);
        QTest::keyClick(grid(), Qt::Key(key));
        if (to < 0) {
            QCOMPARE(selected.count(), 1);
            // Ids 1 to 6 follow the rows, so opening row `from` selects id from + 1.
            QCOMPARE(selected.at(0).at(0).value<RowId>(), RowId(from + 1));
            return;
        }
        QCOMPARE(selected.count(), 0);
        // Moving between cards keeps focus on the grid and signals nothing.
        QCOMPARE(QApplication::focusWidget(), grid());
        QCOMPARE(grid()->currentIndex().row(), to);
    }

    // Keyboard focus rings the current card as the application's ring rings a control; focus
    // that came with a press shows none.
    void keyboard_focus_rings_the_current_card() {
        const auto [topics, items] = a_b_c();
        m_view->set_data(topics, items);
        m_view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        const QColor primary = theme::to_color(theme::colors().at("primary"));
        // Just outside the card's leading edge, half-way down.
        const auto ring_at = [this](int row) {
            const QRect card = card_in_view(row);
            // Two pixels left of the card's left edge, halfway down, falls on the ring when the
            // card has one.
            return m_view->grab().toImage().pixelColor(QPoint(card.left() - 2, card.center().y()));
        };
        grid()->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(grid()->currentIndex().row(), 0);
        QTRY_COMPARE(ring_at(0), primary);
        QVERIFY(ring_at(1) != primary);
        QTest::keyClick(grid(), Qt::Key_Right);
        QTRY_COMPARE(ring_at(1), primary);
        QVERIFY(ring_at(0) != primary);
        // A press makes focus come from the mouse, so neither card shows a ring afterwards.
        QVERIFY(test::press_home_card(m_view.get(), 0));
        QTRY_VERIFY(ring_at(0) != primary);
        QVERIFY(ring_at(1) != primary);
    }

    void right_to_left_mirrors_the_grid_and_uses_the_locale_digits() {
        set_locale(QStringLiteral("ar"));
        qApp->setLayoutDirection(Qt::RightToLeft); // as the application does for Arabic
        // The view takes its direction from the application, which may arrive asynchronously,
        // hence the wait.
        QTRY_COMPARE(m_view->layoutDirection(), Qt::RightToLeft);
        const auto [topics, items] = a_b_c();
        m_view->set_data(topics, items);
        // The first card starts at the right.
        QTRY_VERIFY(card_in_view(0).x() > card_in_view(1).x());
        // The first card sits in the right half, so the grid is mirrored rather than merely
        // reversed in order.
        QVERIFY(card_in_view(0).right() > m_view->width() / 2);
        const QLocale arabic(QStringLiteral("ar"));
        QCOMPARE(test::home_card_count_text(card(1)), arabic.toString(2) + QStringLiteral("/") +
                                                          arabic.toString(5) +
                                                          QStringLiteral(" منجز"));
        // The count uses the Arabic locale's digits, so the Latin digit 2 must not appear.
        QVERIFY(!test::home_card_count_text(card(1)).contains(QLatin1Char('2')));
    }

    void the_cards_come_before_the_study_activity() {
        // A laptop's height under the app bar, with everything the view can show above the
        // topics: the tip banner, steps due for review and a study history.
        m_view->resize(1000, 560);
        auto* banner = new RefreshCounter;
        banner->setFixedHeight(64);
        m_view->set_tip_banner(banner, [banner] { banner->refresh(); });
        // A fixed date keeps the due steps and history the same on every run.
        const QDate today(2026, 12, 16);
        m_view->set_due_steps(
            {{11, QStringLiteral("Arrays"), QStringLiteral("A"), QStringLiteral("#1A73E8"), today},
             {12, QStringLiteral("Lists"), QStringLiteral("A"), QStringLiteral("#1A73E8"), today}});
        m_view->set_history({{today, 3}, {today.addDays(-1), 2}}, 2, today);
        const auto [topics, items] = a_b_c();
        m_view->set_data(topics, items);
        QTRY_VERIFY(grid()->isVisible());
        const QRect card = card_in_view(0);
        // On a 560 px view with the banner, due steps and history above, the first card must still
        // end inside the view. The activity section must start below it.
        QVERIFY2(card.bottom() < m_view->height(),
                 qPrintable(QStringLiteral("the first card ends at %1 px of %2")
                                .arg(card.bottom())
                                .arg(m_view->height())));
        QTRY_VERIFY2(
            m_view->activity_section()->mapTo(m_view.get(), QPoint(0, 0)).y() > card.bottom(),
            qPrintable(QStringLiteral("activity at %1, card ends at %2")
                           .arg(m_view->activity_section()->mapTo(m_view.get(), QPoint(0, 0)).y())
                           .arg(card.bottom())));
    }

    void long_names_are_elided() {
        const QString name = QStringLiteral("An extraordinarily long topic name that "
                                            "cannot possibly fit on a card");
        m_view->set_data({topic(1, name), topic(2, QStringLiteral("Short"))}, {});
        const auto* delegate = qobject_cast<TopicCardDelegate*>(grid()->itemDelegate());
        QVERIFY(delegate != nullptr);
        // A name too long for the card ends in U+2026, the horizontal ellipsis; a short name is
        // shown whole.
        QVERIFY(delegate->shown_name(card(0)).endsWith(QChar(0x2026)));
        QCOMPARE(delegate->shown_name(card(1)), QStringLiteral("Short"));
        // Assistive technology hears the whole name.
        QCOMPARE(card(0).data(Qt::AccessibleTextRole).toString(), name);
    }

    void narrowing_reflows_cards_onto_further_lines() {
        std::vector<Topic> topics;
        for (int i = 1; i <= 6; ++i) {
            topics.push_back(topic(i, QStringLiteral("Topic %1").arg(i)));
        }
        m_view->set_data(topics, {});
        // At 1000 px cards 0 to 3 share the first line.
        QTRY_COMPARE(card_in_view(3).y(), card_in_view(0).y()); // 1000 px: one line
        const int one_line = child<QWidget>("HomeGrid")->height();
        m_view->resize(600, 700);
        QTRY_VERIFY(card_in_view(3).y() > card_in_view(0).y());
        QCOMPARE(card_in_view(3).size(), QSize(208, 172));
        // The view makes room for the further lines.
        QTRY_VERIFY(child<QWidget>("HomeGrid")->height() > one_line);
        // The last card's full rect must lie inside HomeGrid, showing the grid grew to hold every
        // line rather than clipping.
        QVERIFY(child<QWidget>("HomeGrid")
                    ->rect()
                    .contains(QRect(
                        grid()->viewport()->mapTo(child<QWidget>("HomeGrid"),
                                                  test::home_card_rect(m_view.get(), 5).topLeft()),
                        QSize(208, 172))));
    }

    void language_change_retexts_and_rebuilds() {
        const auto [topics, items] = a_b_c();
        m_view->set_data(topics, items);
        QTRY_COMPARE(test::home_card_ring(card(1)), 0.4);
        set_locale(QStringLiteral("de"));
        QCOMPARE(child<QLabel>("HomeTitle")->text(), QStringLiteral("Themen"));
        QCOMPARE(child<QPushButton>("FilterChipAll")->text(), QStringLiteral("\u2713 Alle"));
        QCOMPARE(test::home_card_count_text(card(1)), QStringLiteral("2/5 erledigt"));
        // The same card, retexted: its ring does not sweep again.
        QCOMPARE(test::home_card_ring(card(1)), 0.4);
    }

    void theme_change_restyles_view_and_cards() {
        const auto [topics, items] = a_b_c();
        m_view->set_data(topics, items);
        theme::apply_theme(*qApp, ThemeMode::DARK);
        const auto dark = theme::colors_for(true);
        const auto at = [](QWidget* widget, QPoint point) {
            return widget->grab().toImage().pixelColor(point);
        };
        const auto color = [&dark](const char* token) {
            return theme::to_color(dark.at(token));
        };
        // A pixel near the view's bottom-left corner shows the page surface. A pixel 3 px above a
        // card's bottom edge shows the card's container colour.
        QCOMPARE(at(m_view.get(), QPoint(1, m_view->height() - 2)), color("surface"));
        const QRect card = card_in_view(0);
        QCOMPARE(at(m_view.get(), QPoint(card.center().x(), card.bottom() - 3)),
                 color("surface_container_low"));
        // The checked chip keeps its checked look in the new theme.
        auto* chip = child<QPushButton>("FilterChipAll");
        QVERIFY(chip->isChecked());
        // Near the chip's left edge, halfway down, the checked chip shows the dark theme's
        // secondary container colour.
        QCOMPARE(at(chip, QPoint(3, chip->height() / 2)), color("secondary_container"));
    }
};

TARNWICK_TEST(TestHomeView)
#include "test_home_view.moc"
