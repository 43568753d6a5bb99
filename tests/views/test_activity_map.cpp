#include "services/pace.h"
#include "services/study_history.h"
#include "support/home_cards.h"
#include "support/locale_fixture.h"
#include "support/test_registry.h"
#include "views/activity_map.h"
#include "views/circular_progress.h"
#include "views/home_view.h"
#include "views/theme.h"
#include "views/topic_card.h"

#include <QHelpEvent>
#include <QLabel>
#include <QLocale>
#include <QToolTip>
#include <memory>

using namespace tarnwick;

namespace {

const QByteArray EN_CATALOG = R"({"HOME_ACTIVITY_HEADING": "Study activity",
    "HOME_ACTIVITY_TOOLTIP": "{date}: {count} studied", "HOME_STREAK_LABEL": "Days in a row",
    "HOME_ACTIVITY_A11Y_DESC": "{days} active days, {streak} in a row",
    "HOME_MINUTES_TODAY": "{done} / {goal} min today", "TOPICS_HEADING": "Topics",
    "STATUS_DONE": "done", "PACE_DONE_BY": "At {minutes} min a day: done by {date}",
    "PACE_DAYS_BEHIND": "Days behind your goal: {days}", "PACE_ON_TRACK": "On track",
    "PACE_NOTHING_LEFT": "Nothing left", "PACE_CARD_DONE_BY": "Done by {date}"})";

const QDate TODAY(2026, 3, 11); // a Wednesday: the last column holds Monday to Wednesday

Topic topic(RowId id, const QString& name) {
    Topic made;
    made.id = id;
    made.name = name;
    return made;
}

RoadmapItem step(RowId id, RowId topic_id) {
    RoadmapItem item;
    item.id = id;
    item.topic_id = topic_id;
    return item;
}

} // namespace

class TestActivityMap : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::LocaleFixture> m_locale;
    std::unique_ptr<HomeView> m_view;

    ActivitySection* section() const {
        auto* found = m_view->findChild<ActivitySection*>(QStringLiteral("ActivitySection"));
        if (found == nullptr) {
            qFatal("no ActivitySection");
        }
        return found;
    }
    ActivityMap* map() const {
        auto* found = m_view->findChild<ActivityMap*>(QStringLiteral("ActivityMap"));
        if (found == nullptr) {
            qFatal("no ActivityMap");
        }
        return found;
    }
    QColor painted_at(const QDate& day) const {
        const QImage image = map()->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        const QPoint centre = map()->cell_rect(day).center();
        return image.pixelColor(QPoint(int(centre.x() * ratio), int(centre.y() * ratio)));
    }

private Q_SLOTS:
    void init() {
        m_locale = std::make_unique<test::LocaleFixture>(
            std::map<QString, QByteArray>{{QStringLiteral("en"), EN_CATALOG}});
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

    void one_cell_per_shown_day() {
        m_view->set_history({}, 0, TODAY);
        const QDate first = study_history::map_start(TODAY);
        QCOMPARE(map()->first_day(), first);
        QCOMPARE(map()->cell_count(), 25 * 7 + 3);
        // The first and the last shown day have cells; the day before and tomorrow do not.
        QCOMPARE(map()->cell_rect(first).topLeft(), QPoint(0, ActivityMap::LABELS));
        QCOMPARE(map()->cell_rect(TODAY).topLeft(),
                 QPoint(25 * ActivityMap::PITCH, ActivityMap::LABELS + 2 * ActivityMap::PITCH));
        QVERIFY(map()->cell_rect(first.addDays(-1)).isNull());
        QVERIFY(map()->cell_rect(TODAY.addDays(1)).isNull());
        QVERIFY(!map()->day_at(map()->cell_rect(TODAY).center() + QPoint(0, ActivityMap::PITCH)));
        // Between two cells is no day.
        QVERIFY(!map()->day_at(map()->cell_rect(first).topRight() + QPoint(2, 0)));
    }

    void cells_are_shaded_by_count_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void cells_are_shaded_by_count() {
        QFETCH(bool, dark);
        // Self-painted colours follow the saved preference (kept in the fixture's private home).
        theme::save_theme_preference(dark ? ThemeMode::DARK : ThemeMode::LIGHT);
        theme::apply_theme(*qApp, dark ? ThemeMode::DARK : ThemeMode::LIGHT);
        // Counts 0, 1, 3, 5, 9 on consecutive days: the five shade steps in order.
        const std::vector<int> counts{0, 1, 3, 5, 9};
        std::map<QDate, int> by_day;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            if (counts.at(i) > 0) {
                by_day[TODAY.addDays(-qint64(counts.size() - 1 - i))] = counts.at(i);
            }
        }
        m_view->set_history(by_day, 4, TODAY);

        const theme::ColorMap colors = theme::colors_for(dark);
        const QColor neutral = QColor::fromString(colors.at("surface_container_highest"));
        const QColor primary = QColor::fromString(colors.at("primary"));
        QColor previous;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            const QDate day = TODAY.addDays(-qint64(counts.size() - 1 - i));
            const QColor painted = painted_at(day);
            QCOMPARE(ActivityMap::level_for(counts.at(i)), int(i));
            QCOMPARE(painted, ActivityMap::level_color(int(i)));
            if (i == 0) {
                QCOMPARE(painted, neutral);
            } else {
                QVERIFY2(painted != previous, qPrintable(day.toString(Qt::ISODate)));
            }
            previous = painted;
        }
        QCOMPARE(previous, primary); // the highest step is the primary colour itself
        // An empty day far back is neutral too.
        QCOMPARE(painted_at(map()->first_day()), neutral);
    }

    void tooltip_names_the_date_and_count() {
        const QDate day = TODAY.addDays(-9);
        m_view->set_history({{day, 3}}, 0, TODAY);
        const QPoint at = map()->cell_rect(day).center();
        const QString expected = QLocale(QStringLiteral("en")).toString(day, QLocale::LongFormat) +
                                 QStringLiteral(": 3 studied");
        QCOMPARE(map()->tooltip_at(at), expected);
        QCOMPARE(map()->tooltip_at(map()->cell_rect(TODAY).center()),
                 QLocale(QStringLiteral("en")).toString(TODAY, QLocale::LongFormat) +
                     QStringLiteral(": 0 studied"));
        QVERIFY(map()->tooltip_at(QPoint(1, 1)).isEmpty()); // the month row

        // The widget's own tooltip event shows the same text.
        QHelpEvent help(QEvent::ToolTip, at, map()->mapToGlobal(at));
        QApplication::sendEvent(map(), &help);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), expected);
        QToolTip::hideText();
    }

    void right_to_left_mirrors_the_weeks() {
        const QDate first = study_history::map_start(TODAY);
        m_view->set_history({{first, 9}, {TODAY, 9}}, 1, TODAY);
        const QRect ltr_today = map()->cell_rect(TODAY);
        const QRect ltr_first = map()->cell_rect(first);

        qApp->setLayoutDirection(Qt::RightToLeft);
        QTRY_COMPARE(map()->layoutDirection(), Qt::RightToLeft);
        const int width = map()->sizeHint().width();
        QCOMPARE(map()->cell_rect(TODAY).left(), width - ltr_today.right() - 1);
        QCOMPARE(map()->cell_rect(first).left(), width - ActivityMap::CELL);
        QCOMPARE(map()->cell_rect(TODAY).left(), 0);
        QCOMPARE(map()->cell_rect(first).top(), ltr_first.top());
        // Hit-testing and painting follow the mirrored cells.
        QCOMPARE(map()->day_at(map()->cell_rect(first).center()), std::optional(first));
        QCOMPARE(map()->day_at(map()->cell_rect(TODAY).center()), std::optional(TODAY));
        QCOMPARE(painted_at(first), ActivityMap::level_color(4));
        QCOMPARE(painted_at(first.addDays(1)), ActivityMap::level_color(0));
        // Today's column is on the left of the section, the streak further left still.
        auto* streak = m_view->findChild<QLabel*>(QStringLiteral("ActivityStreakCount"));
        QVERIFY(streak != nullptr);
        QTRY_VERIFY(streak->mapTo(section(), QPoint(0, 0)).x() <
                    map()->mapTo(section(), QPoint(0, 0)).x());
    }

    void streak_and_accessible_texts() {
        m_view->set_history(
            {{TODAY.addDays(-1), 2}, {TODAY.addDays(-2), 1}, {TODAY.addDays(-30), 4}}, 2, TODAY);
        auto* count = m_view->findChild<QLabel*>(QStringLiteral("ActivityStreakCount"));
        auto* label = m_view->findChild<QLabel*>(QStringLiteral("ActivityStreakLabel"));
        QVERIFY(count != nullptr && label != nullptr);
        QCOMPARE(count->text(), QStringLiteral("2"));
        QCOMPARE(label->text(), QStringLiteral("Days in a row"));
        QVERIFY(count->isVisible());
        // The number is said as itself; what it counts is its description.
        QCOMPARE(count->accessibleName(), QStringLiteral("2"));
        QCOMPARE(count->accessibleDescription(), QStringLiteral("Days in a row"));
        QCOMPARE(map()->accessibleName(), QStringLiteral("Study activity"));
        QCOMPARE(map()->accessibleDescription(), QStringLiteral("3 active days, 2 in a row"));
        QCOMPARE(section()->accessibleDescription(), map()->accessibleDescription());
    }

    void a_month_beginning_in_the_last_column_keeps_its_name_data() {
        QTest::addColumn<bool>("rtl");
        QTest::newRow("left to right") << false;
        QTest::newRow("right to left") << true;
    }

    void a_month_beginning_in_the_last_column_keeps_its_name() {
        QFETCH(bool, rtl);
        if (rtl) {
            qApp->setLayoutDirection(Qt::RightToLeft);
            QTRY_COMPARE(map()->layoutDirection(), Qt::RightToLeft);
        }
        // 1 December 2026 falls in the week of the last column, too near the end for the
        // name to start there.
        const QDate today(2026, 12, 2);
        m_view->set_history({}, 0, today);
        const auto labels = map()->month_labels();
        QVERIFY(!labels.empty());
        const QString december =
            QLocale(QStringLiteral("en")).standaloneMonthName(12, QLocale::ShortFormat);
        QCOMPARE(labels.back().name, december);
        const int width = QFontMetrics(map()->font()).horizontalAdvance(december);
        const int grid = map()->sizeHint().width();
        // Whole within the grid, at its far end.
        QCOMPARE(labels.back().x, rtl ? 0 : grid - width);
        QCOMPARE(labels.at(labels.size() - 2).name,
                 QLocale(QStringLiteral("en")).standaloneMonthName(11, QLocale::ShortFormat));
    }

    // The colour painted at a share of the card's goal bar (0 its start, 1 its end).
    QColor goal_bar_at(int row, double share) const {
        const QRect card = test::home_card_rect(m_view.get(), row);
        const QWidget* viewport = m_view->card_grid()->viewport();
        // The bar: 4 px high, 10 px up from the card's foot, inset as the card's text.
        const int inset = 17;
        const int x = card.left() + inset + int(share * (card.width() - 2 * inset - 1));
        const QPoint at = viewport->mapTo(m_view.get(), QPoint(x, card.top() + 155));
        return m_view->grab().toImage().pixelColor(at);
    }

    void cards_show_todays_minutes_against_the_goal() {
        m_view->set_data({topic(1, QStringLiteral("A")), topic(2, QStringLiteral("B"))},
                         {step(11, 1), step(21, 2)});
        QCOMPARE(test::home_card_count(m_view.get()), 2);
        for (int row = 0; row < 2; ++row) {
            QVERIFY(!test::home_card_at(m_view.get(), row)
                         .data(TopicCardModel::GoalTextRole)
                         .isValid());
            QCOMPARE(test::home_card_rect(m_view.get(), row).height(),
                     TopicCardDelegate::CARD_HEIGHT);
        }

        m_view->set_daily_goals({{1, 30}}, {{1, 15}, {2, 45}});
        const QModelIndex with_goal = test::home_card(m_view.get(), 1);
        const QModelIndex without = test::home_card(m_view.get(), 2);
        QCOMPARE(with_goal.data(TopicCardModel::GoalTextRole).toString(),
                 QStringLiteral("15 / 30 min today"));
        QCOMPARE(with_goal.data(TopicCardModel::GoalMinutesRole).toInt(), 30);
        QCOMPARE(with_goal.data(TopicCardModel::GoalDoneRole).toInt(), 15);
        QCOMPARE(with_goal.data(Qt::AccessibleDescriptionRole).toString(),
                 QStringLiteral("0/1 done, 15 / 30 min today"));
        // A goal-less topic shows no minutes.
        QVERIFY(!without.data(TopicCardModel::GoalTextRole).isValid());
        QCOMPARE(without.data(Qt::AccessibleDescriptionRole).toString(),
                 QStringLiteral("0/1 done"));
        // The grid stays even.
        QCOMPARE(test::home_card_rect(m_view.get(), 0).size(),
                 QSize(TopicCardDelegate::CARD_WIDTH, TopicCardDelegate::CARD_HEIGHT));
        // Half the goal: the bar is filled in the topic's colour up to its middle.
        const QColor topic_color = QColor::fromString(QStringLiteral("#1A73E8"));
        QTRY_COMPARE(goal_bar_at(0, 0.1), topic_color); // once laid out and painted
        QVERIFY(goal_bar_at(0, 0.9) != topic_color);
        QVERIFY(goal_bar_at(1, 0.1) != topic_color); // no bar without a goal

        // A rebuilt grid keeps the goals; more than the goal fills the bar.
        m_view->set_daily_goals({{1, 30}}, {{1, 50}});
        m_view->set_data({topic(1, QStringLiteral("A")), topic(2, QStringLiteral("B"))},
                         {step(11, 1), step(21, 2)});
        QCOMPARE(test::home_card(m_view.get(), 1).data(TopicCardModel::GoalTextRole).toString(),
                 QStringLiteral("50 / 30 min today"));
        QTRY_COMPARE(goal_bar_at(0, 0.98), topic_color);

        // Goal removed: no minutes.
        m_view->set_daily_goals({}, {{1, 50}});
        QVERIFY(!test::home_card(m_view.get(), 1).data(TopicCardModel::GoalTextRole).isValid());
        QTRY_VERIFY(goal_bar_at(0, 0.1) != topic_color);
    }

    // A goal card carries the forecast's short form (behind in the error colour), the whole
    // line as its tooltip and for screen readers; the heading adds up today's minutes against
    // the goals of the topics with work left.
    void cards_show_the_forecast_and_the_heading_the_total() {
        const Topic done_topic = topic(3, QStringLiteral("C"));
        RoadmapItem finished = step(31, 3);
        finished.is_done = true;
        m_view->set_data({topic(1, QStringLiteral("A")), topic(2, QStringLiteral("B")), done_topic},
                         {step(11, 1), step(21, 2), finished});
        auto* total = m_view->findChild<QLabel*>(QStringLiteral("HomeMinutesTotal"));
        QVERIFY(total != nullptr);
        QVERIFY(total->isHidden()); // no goal, no total

        const pace::Forecast behind{pace::Standing::Behind, QDate(2026, 4, 3), 2};
        m_view->set_daily_goals({{1, 30}, {2, 20}, {3, 40}}, {{1, 15}, {3, 10}},
                                {{1, behind}, {2, pace::Forecast{pace::Standing::NothingLeft, {}, 0}}});
        QVERIFY(!total->isHidden());
        // The finished topic's goal is off, its minutes of today are not.
        QCOMPARE(total->text(), QStringLiteral("25 / 50 min today"));

        const QModelIndex card = test::home_card(m_view.get(), 1);
        QCOMPARE(card.data(TopicCardModel::ForecastTextRole).toString(),
                 QStringLiteral("Days behind your goal: 2"));
        QVERIFY(card.data(TopicCardModel::ForecastBehindRole).toBool());
        const QString line = pace::describe(behind, 30);
        QCOMPARE(card.data(Qt::ToolTipRole).toString(), line);
        QCOMPARE(card.data(Qt::AccessibleDescriptionRole).toString(),
                 QStringLiteral("0/1 done, 15 / 30 min today, ") + line);
        // Nothing left to forecast: no line on the card, and the card keeps its goal layout.
        QVERIFY(!test::home_card(m_view.get(), 2).data(TopicCardModel::ForecastTextRole).isValid());
        QCOMPARE(test::home_card(m_view.get(), 2).data(Qt::AccessibleDescriptionRole).toString(),
                 QStringLiteral("0/1 done, 0 / 20 min today, ") +
                     pace::describe(pace::Forecast{pace::Standing::NothingLeft, {}, 0}, 20));

        // The forecast is painted under the bar in the error colour: some pixel of that line
        // has it, and none does once the learner is on track.
        const auto error_in_forecast_line = [this] {
            const QRect rect = test::home_card_rect(m_view.get(), 0);
            const QWidget* viewport = m_view->card_grid()->viewport();
            const QImage shot = m_view->grab().toImage();
            const QColor error = QColor::fromString(theme::colors().at("error"));
            for (int y = rect.top() + 148; y < rect.top() + 160; ++y) {
                for (int x = rect.left() + 20; x < rect.right() - 20; ++x) {
                    const QPoint at = viewport->mapTo(m_view.get(), QPoint(x, y));
                    if (shot.pixelColor(at) == error) {
                        return true;
                    }
                }
            }
            return false;
        };
        QTRY_VERIFY(error_in_forecast_line());
        m_view->set_daily_goals({{1, 30}}, {{1, 30}},
                                {{1, pace::Forecast{pace::Standing::OnTrack, QDate(2026, 4, 3), 0}}});
        QCOMPARE(total->text(), QStringLiteral("30 / 30 min today"));
        QTRY_VERIFY(!error_in_forecast_line());
        QVERIFY(test::home_card(m_view.get(), 1)
                    .data(TopicCardModel::ForecastTextRole)
                    .toString()
                    .startsWith(QStringLiteral("Done by ")));
    }
};

TARNWICK_TEST(TestActivityMap)
#include "test_activity_map.moc"
