#include "support/locale_fixture.h"
#include "support/test_registry.h"
#include "views/circular_progress.h"
#include "views/components.h"
#include "views/home_view.h"
#include "views/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <memory>

using namespace tarnwick;

namespace {

const QByteArray EN_CATALOG = R"({"TOPICS_HEADING": "Topics", "FILTER_ALL": "All",
    "FILTER_IN_PROGRESS": "In Progress", "HOME_EMPTY_STATE": "All caught up",
    "STATUS_DONE": "done", "ITEMS_PANEL_EMPTY_STATE": "No steps yet"})";
const QByteArray DE_CATALOG = R"({"TOPICS_HEADING": "Themen", "FILTER_ALL": "Alle",
    "FILTER_IN_PROGRESS": "In Arbeit", "HOME_EMPTY_STATE": "Alles erledigt",
    "STATUS_DONE": "erledigt", "ITEMS_PANEL_EMPTY_STATE": "Noch keine Schritte"})";

Topic topic(RowId id, const QString& name) {
    Topic made;
    made.id = id;
    made.name = name;
    return made;
}

// `done` of `total` steps for a topic.
void add_steps(std::vector<RoadmapItem>& items, RowId topic_id, int done, int total) {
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

    template <typename T> T* child(const char* name) const {
        auto* found = m_view->findChild<T*>(QLatin1String(name));
        if (found == nullptr) {
            qFatal("no child %s", name);
        }
        return found;
    }

    QStringList card_names() const {
        QStringList names;
        for (TopicCard* card : m_view->cards()) {
            names << card->name_label()->text();
        }
        return names;
    }

private Q_SLOTS:
    void init() {
        m_locale = std::make_unique<test::LocaleFixture>(std::map<QString, QByteArray>{
            {QStringLiteral("en"), EN_CATALOG}, {QStringLiteral("de"), DE_CATALOG}});
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        m_view = std::make_unique<HomeView>();
        m_view->resize(1000, 700);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    void cleanup() {
        m_view.reset();
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        m_locale.reset();
    }

    void unfinished_topics_get_cards_and_rings() {
        const auto [topics, items] = a_b_c();
        m_view->set_data(topics, items);
        QCOMPARE(card_names(), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        const auto cards = m_view->cards();
        QCOMPARE(cards.at(0)->count_label()->text(), QStringLiteral("No steps yet"));
        QCOMPARE(cards.at(1)->count_label()->text(), QStringLiteral("2/5 done"));
        QCOMPARE(cards.at(0)->size(), QSize(208, 172));
        // The ring sweeps up from 0 to 40 %.
        QVERIFY(cards.at(1)->ring()->progress() < 0.4);
        QTRY_COMPARE(cards.at(1)->ring()->progress(), 0.4);
        QCOMPARE(cards.at(0)->ring()->progress(), 0.0);
        QCOMPARE(cards.at(1)->ring()->color(), std::optional(QStringLiteral("#1A73E8")));
        QVERIFY(child<QPushButton>("FilterChipInProgress")->isVisible());
        QVERIFY(child<QScrollArea>("HomeScroll")->isVisible());
        QVERIFY(!child<QWidget>("HomeEmptyState")->isVisible());
    }

    void in_progress_filter_and_its_return_to_all() {
        const auto [topics, items] = a_b_c();
        m_view->set_data(topics, items);
        auto* all = child<QPushButton>("FilterChipAll");
        auto* in_progress = child<QPushButton>("FilterChipInProgress");
        QCOMPARE(all->text(), QStringLiteral("\u2713 All"));
        QCOMPARE(in_progress->text(), QStringLiteral("In Progress"));

        QTest::mouseClick(in_progress, Qt::LeftButton);
        QCOMPARE(m_view->current_filter(), HomeView::FILTER_IN_PROGRESS_ID);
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
        m_view->set_data(topics, finished);
        QVERIFY(!in_progress->isVisible());
        QCOMPARE(m_view->current_filter(), HomeView::FILTER_ALL_ID);
        QVERIFY(all->isChecked() && !in_progress->isChecked());
        QCOMPARE(all->text(), QStringLiteral("\u2713 All"));
        QCOMPARE(card_names(), QStringList{QStringLiteral("A")});
    }

    void empty_state_data() {
        QTest::addColumn<bool>("only_completed");
        QTest::newRow("no topics") << false;
        QTest::newRow("only completed topics") << true;
    }

    void empty_state() {
        QFETCH(bool, only_completed);
        auto* banner = new RefreshCounter;
        banner->setFixedHeight(40);
        m_view->set_tip_banner(banner, [banner] { banner->refresh(); });
        std::vector<Topic> topics;
        std::vector<RoadmapItem> items;
        if (only_completed) {
            topics = {topic(7, QStringLiteral("Done one"))};
            add_steps(items, 7, 2, 2);
        }
        m_view->set_data(topics, items);
        QVERIFY(m_view->cards().empty());
        QVERIFY(child<QWidget>("HomeEmptyState")->isVisible());
        QCOMPARE(child<QLabel>("HomeEmptyText")->text(), QStringLiteral("All caught up"));
        QVERIFY(!child<QScrollArea>("HomeScroll")->isVisible());
        QVERIFY(child<QLabel>("HomeTitle")->isVisible());
        QVERIFY(child<QPushButton>("FilterChipAll")->isVisible());
        QVERIFY(banner->isVisible());
        QCOMPARE(banner->refreshes, 1);
    }

    void pressing_a_card_selects_its_topic() {
        const auto [topics, items] = a_b_c();
        m_view->set_data(topics, items);
        QSignalSpy selected(m_view.get(), &HomeView::topic_selected);
        QTest::mousePress(m_view->cards().at(1), Qt::LeftButton);
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.at(0).at(0).value<RowId>(), RowId(2));
    }

    void long_names_are_elided() {
        m_view->set_data({topic(1, QStringLiteral("An extraordinarily long topic name that "
                                                  "cannot possibly fit on a card"))},
                         {});
        ElidedLabel* name = m_view->cards().at(0)->name_label();
        QVERIFY(name->shown_text().endsWith(QChar(0x2026)));
    }

    void narrowing_reflows_cards_onto_further_lines() {
        std::vector<Topic> topics;
        for (int i = 1; i <= 6; ++i) {
            topics.push_back(topic(i, QStringLiteral("Topic %1").arg(i)));
        }
        m_view->set_data(topics, {});
        QTRY_COMPARE(m_view->cards().at(3)->y(), m_view->cards().at(0)->y()); // 1000 px: one line
        m_view->resize(600, 700);
        QTRY_VERIFY(m_view->cards().at(3)->y() > m_view->cards().at(0)->y());
        QCOMPARE(m_view->cards().at(3)->size(), QSize(208, 172));
    }

    void language_change_retexts_and_rebuilds() {
        const auto [topics, items] = a_b_c();
        m_view->set_data(topics, items);
        QTRY_COMPARE(m_view->cards().at(1)->ring()->progress(), 0.4);
        set_locale(QStringLiteral("de"));
        QCOMPARE(child<QLabel>("HomeTitle")->text(), QStringLiteral("Themen"));
        QCOMPARE(child<QPushButton>("FilterChipAll")->text(), QStringLiteral("\u2713 Alle"));
        QCOMPARE(m_view->cards().at(1)->count_label()->text(), QStringLiteral("2/5 erledigt"));
        // New cards: the ring sweeps again from the start.
        QVERIFY(m_view->cards().at(1)->ring()->progress() < 0.4);
    }

    void theme_change_restyles_view_and_cards() {
        const auto [topics, items] = a_b_c();
        m_view->set_data(topics, items);
        theme::apply_theme(*qApp, ThemeMode::DARK);
        const auto dark = theme::colors_for(true);
        QVERIFY(m_view->styleSheet().contains(dark.at("surface")));
        QVERIFY(m_view->cards().at(0)->styleSheet().contains(dark.at("surface_container_low")));
        QVERIFY(child<QPushButton>("FilterChipAll")
                    ->styleSheet()
                    .contains(dark.at("secondary_container")));
    }
};

TARNWICK_TEST(TestHomeView)
#include "test_home_view.moc"
