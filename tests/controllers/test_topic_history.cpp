// The topic controller's study history against the test run's backend: daily goals set, changed
// and cleared through the topic dialogs, and the home view's activity map, streak and today's
// minutes from stored progress rows, refreshed after a step changes.

#include "controllers/home_controller.h"
#include "controllers/topic_controller.h"
#include "db/repository.h"
#include "services/auth.h"
#include "services/locale_service.h"
#include "services/scheduler.h"
#include "services/study_day.h"
#include "store/store.h"
#include "support/home_cards.h"
#include "support/modal_watchdog.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "support/top_levels.h"
#include "views/activity_map.h"
#include "views/components.h"
#include "views/dialogs/topic_dialogs.h"
#include "views/home_view.h"
#include "views/items_panel.h"
#include "views/topic_list_widget.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTimer>
#include <memory>

using namespace tarnwick;

namespace {

// Picks a goal in the dialog's goal box as a user would: by its entry.
void choose_goal(TopicFields* fields, std::optional<int> minutes) {
    QComboBox* box = fields->goal_box();
    const int index = box->findData(minutes.value_or(0));
    QVERIFY(index >= 0);
    box->setCurrentIndex(index);
}

std::optional<int> stored_goal(RowId topic_id) {
    const std::optional<DailySchedule> schedule = repository::get_schedule_by_topic(topic_id);
    return schedule ? std::optional(schedule->minutes_per_day) : std::nullopt;
}

// A progress row at a local moment, written as the application writes it.
void read_at(RowId item_id, const QDateTime& local) {
    repository::record_progress(item_id, local.toString(Qt::ISODateWithMs));
}

// Waits until the store has written everything queued.
bool settle() {
    return QTest::qWaitFor([] { return store::get_store().pending_count() == 0; }, 20000);
}

// Reads the data written behind the store's back into it.
bool reload_store() {
    store::get_store().refresh(); // queued behind every write: done once the queue is empty
    return settle() && store::get_store().load_state() == store::LoadState::Loaded;
}

} // namespace

class TestTopicHistory : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::ScopedHome> m_home;
    std::unique_ptr<QWidget> m_window;
    TopicListWidget* m_sidebar = nullptr;
    QStackedWidget* m_content = nullptr;
    ItemsPanel* m_panel = nullptr;
    std::unique_ptr<HomeController> m_home_controller;
    std::unique_ptr<TopicController> m_controller;
    std::shared_ptr<ManualClock> m_clock;
    QStringList m_errors;

    // Returns once the topics were read.
    void make_controller() {
        m_home_controller = std::make_unique<HomeController>(m_content);
        m_controller = std::make_unique<TopicController>(
            m_sidebar, m_content, m_panel, m_home_controller.get(), m_window.get(),
            [this](const QString& message) { m_errors << message; });
        QVERIFY(settle()); // the topics are read in the background
    }

    QModelIndex card_of(RowId topic_id) const {
        return test::home_card(m_home_controller->home_view(), topic_id);
    }

    RowId topic_in_sidebar(const QString& name) const {
        for (const Topic& topic : m_controller->topics()) {
            if (topic.name == name) {
                return *topic.id;
            }
        }
        return 0;
    }

private Q_SLOTS:
    void initTestCase() {
        const auto& env = test::backend_env();
        qputenv("SUPABASE_URL", env.url.toUtf8());
        qputenv("SUPABASE_KEY", env.anon_key.toUtf8());
    }

    void init() {
        m_home = std::make_unique<test::ScopedHome>();
        QVERIFY(auth::sign_up(test::unique_email(QStringLiteral("history")),
                              QStringLiteral("secret12"), QStringLiteral("Hale"))
                    .has_value());
        m_clock = std::make_shared<ManualClock>(
            QDateTime(QDate(2026, 6, 17), QTime(18, 0))); // a Wednesday, local time
        study_day::set_clock(m_clock);
        m_window = std::make_unique<QWidget>();
        m_sidebar = new TopicListWidget(m_window.get());
        m_content = new QStackedWidget(m_window.get());
        m_panel = new ItemsPanel(m_content);
        m_errors.clear();
    }

    void cleanup() {
        test::ModalWatchdog::close_all(); // what a failed case left open
        settle();
        m_controller.reset();
        m_home_controller.reset();
        m_window.reset();
        study_day::set_clock(nullptr);
        auth::sign_out();
        m_home.reset();
    }

    void goal_set_changed_and_cleared_through_the_dialogs() {
        make_controller();
        QTimer::singleShot(0, this, [] {
            auto* dialog = test::open_top_level<AddTopicDialog>();
            QVERIFY(dialog != nullptr);
            dialog->fields()->name_field()->setText(QStringLiteral("Piano"));
            QCOMPARE(dialog->fields()->daily_goal(), std::nullopt); // off unless chosen
            choose_goal(dialog->fields(), 30);
            QTest::mouseClick(dialog->create_button(), Qt::LeftButton);
        });
        Q_EMIT m_sidebar->add_topic_requested();
        QVERIFY(settle());
        QTRY_VERIFY(!m_home_controller->is_loading_history()); // the history is read on a worker
        const RowId piano = topic_in_sidebar(QStringLiteral("Piano"));
        QVERIFY(piano != 0);
        QCOMPARE(stored_goal(piano), std::optional(30));
        // The new topic's card shows the goal at once (nothing done today yet).
        QVERIFY(card_of(piano).isValid());
        QCOMPARE(
            card_of(piano).data(TopicCardModel::GoalTextRole).toString(),
            tarnwick::tr(HOME_MINUTES_TODAY, {{QStringLiteral("done"), QStringLiteral("0")},
                                              {QStringLiteral("goal"), QStringLiteral("30")}}));

        const auto edit = [this, piano](std::optional<int> goal, std::optional<int>* shown) {
            QTimer::singleShot(0, this, [goal, shown] {
                auto* dialog = test::open_top_level<EditTopicDialog>();
                QVERIFY(dialog != nullptr);
                *shown = dialog->fields()->daily_goal();
                choose_goal(dialog->fields(), goal);
                QTest::mouseClick(dialog->save_button(), Qt::LeftButton);
            });
            Q_EMIT m_sidebar->edit_topic_requested(piano);
            QVERIFY(settle());
            QTRY_VERIFY(
                !m_home_controller->is_loading_history()); // the history is read on a worker
        };
        std::optional<int> shown;
        edit(45, &shown);
        QCOMPARE(shown, std::optional(30)); // the stored goal, loaded into the dialog
        QCOMPARE(stored_goal(piano), std::optional(45));
        QCOMPARE(card_of(piano).data(TopicCardModel::GoalMinutesRole).toInt(), 45);

        // A goal stored elsewhere (not one of the offered steps) is what the dialog shows.
        repository::upsert_schedule(piano, 25);
        QVERIFY(reload_store());
        edit(25, &shown);
        QCOMPARE(shown, std::optional(25));
        QCOMPARE(stored_goal(piano), std::optional(25));

        edit(std::nullopt, &shown);
        QCOMPARE(shown, std::optional(25));
        QCOMPARE(stored_goal(piano), std::nullopt); // "Off" deletes the row
        QVERIFY(card_of(piano).isValid());
        QVERIFY(!card_of(piano).data(TopicCardModel::GoalTextRole).isValid());
        QVERIFY(m_errors.isEmpty());
    }

    void add_without_goal_stores_no_schedule() {
        make_controller();
        QTimer::singleShot(0, this, [] {
            auto* dialog = test::open_top_level<AddTopicDialog>();
            QVERIFY(dialog != nullptr);
            dialog->fields()->name_field()->setText(QStringLiteral("Chess"));
            QTest::mouseClick(dialog->create_button(), Qt::LeftButton);
        });
        Q_EMIT m_sidebar->add_topic_requested();
        QVERIFY(settle());
        QTRY_VERIFY(!m_home_controller->is_loading_history()); // the history is read on a worker
        const RowId chess = topic_in_sidebar(QStringLiteral("Chess"));
        QVERIFY(chess != 0);
        QCOMPARE(stored_goal(chess), std::nullopt);
        QVERIFY(card_of(chess).isValid());
        QVERIFY(!card_of(chess).data(TopicCardModel::GoalTextRole).isValid());
    }

    // 85 minutes left (20 + 25 + 40), 20 studied today and 25 yesterday: at 30 a day the
    // work ends the day after tomorrow; at the last fourteen days' 45 / 14 a day it takes 27
    // days instead of 3.
    void an_open_topic_shows_its_forecast_data() {
        QTest::addColumn<std::optional<int>>("goal");
        QTest::newRow("with a daily goal") << std::optional(30);
        QTest::newRow("without one") << std::optional<int>();
    }
    void an_open_topic_shows_its_forecast() {
        QFETCH(std::optional<int>, goal);
        const RowId topic = *repository::create_topic(QStringLiteral("Shogi")).id;
        const RowId first =
            *repository::create_roadmap_item(topic, QStringLiteral("Pieces"), {}, 0, 20).id;
        const RowId second =
            *repository::create_roadmap_item(topic, QStringLiteral("Castles"), {}, 1, 25).id;
        const RowId third =
            *repository::create_roadmap_item(topic, QStringLiteral("Tsume"), {}, 2, 40).id;
        if (goal) {
            repository::upsert_schedule(topic, *goal);
        }
        const QDateTime now = study_day::now();
        read_at(first, now.addSecs(-600));
        read_at(second, now.addDays(-1));
        make_controller();
        QTRY_VERIFY(!m_home_controller->is_loading_history()); // the history is read on a worker
        m_sidebar->select_topic(topic);
        auto* line = m_panel->findChild<QLabel*>(QStringLiteral("TopicPaceLabel"));
        QVERIFY(line != nullptr);
        if (!goal) {
            QVERIFY(line->isHidden());
            return;
        }
        const QLocale locale(current_locale());
        const auto expected = [&](int days_to_finish, int behind) -> QString {
            return tarnwick::tr(
                       PACE_DONE_BY,
                       {{"minutes", QStringLiteral("30")},
                        {"date", locale.toString(study_day::today().addDays(days_to_finish),
                                                 QLocale::LongFormat)}}) +
                   QStringLiteral(" \u00B7 ") +
                   tarnwick::tr(PACE_DAYS_BEHIND, {{"days", QString::number(behind)}});
        };
        QVERIFY(!line->isHidden());
        QCOMPARE(line->text(), expected(2, 24));
        QCOMPARE(line->accessibleName(), line->text());

        // Ticking the 40-minute step leaves 45 at once: 2 days at the goal (ending tomorrow),
        // 14 at the pace.
        QVERIFY(store::get_store().set_done(third, true));
        QCOMPARE(line->text(), expected(1, 12));
        // Once the tick's row is stored the history is read again: today has 60 minutes, so
        // the rest starts tomorrow and takes 2 days at the goal, ceil(45 / (85 / 14)) = 8 at
        // the pace.
        QVERIFY(settle());
        QTRY_COMPARE(line->text(), expected(2, 6));
    }

    void home_shows_history_and_todays_minutes_and_follows_changes() {
        const RowId topic = *repository::create_topic(QStringLiteral("Go")).id;
        const RowId first =
            *repository::create_roadmap_item(topic, QStringLiteral("Rules"), {}, 0, 20).id;
        const RowId second =
            *repository::create_roadmap_item(topic, QStringLiteral("Ladders"), {}, 1, 25).id;
        repository::create_roadmap_item(topic, QStringLiteral("Nets"), {}, 2, 40);
        repository::upsert_schedule(topic, 30);
        const QDateTime now = study_day::now();
        read_at(first, now.addSecs(-3600)); // today, twice for one step
        read_at(first, now.addSecs(-600));
        read_at(second, now.addDays(-1));  // yesterday
        read_at(second, now.addDays(-3));  // a gap before it
        read_at(first, now.addDays(-400)); // before the map's weeks: not read

        make_controller();
        QTRY_VERIFY(!m_home_controller->is_loading_history()); // the history is read on a worker
        const QDate today = study_day::today();
        ActivityMap* map = m_home_controller->home_view()->activity_section()->map();
        QCOMPARE(map->today(), today);
        QCOMPARE(map->count_on(today), 2);
        QCOMPARE(map->count_on(today.addDays(-1)), 1);
        QCOMPARE(map->count_on(today.addDays(-3)), 1);
        QCOMPARE(m_home_controller->home_view()->activity_section()->streak(), 2);
        QCOMPARE(m_home_controller->home_view()->activity_section()->active_days(), 3);
        const QModelIndex card = card_of(topic);
        QVERIFY(card.isValid());
        QCOMPARE(
            card.data(TopicCardModel::GoalTextRole).toString(),
            tarnwick::tr(HOME_MINUTES_TODAY, {{QStringLiteral("done"), QStringLiteral("20")},
                                              {QStringLiteral("goal"), QStringLiteral("30")}}));
        QCOMPARE(card.data(TopicCardModel::GoalDoneRole).toInt(), 20);
        QCOMPARE(card.data(TopicCardModel::GoalShareRole).toDouble(), 20.0 / 30.0);

        // A tick writes a row; once the store's writes have landed the home view reads again.
        read_at(second, now);
        Q_EMIT store::get_store().drained();
        QTRY_VERIFY(!m_home_controller->is_loading_history()); // the history is read on a worker
        QCOMPARE(map->count_on(today), 3);
        QCOMPARE(
            card_of(topic).data(TopicCardModel::GoalTextRole).toString(),
            tarnwick::tr(HOME_MINUTES_TODAY, {{QStringLiteral("done"), QStringLiteral("45")},
                                              {QStringLiteral("goal"), QStringLiteral("30")}}));
        QCOMPARE(card_of(topic).data(TopicCardModel::GoalShareRole).toDouble(), 1.0); // full

        // The next morning, nothing yet: yesterday's run still counts, the minutes start over.
        m_clock->set_now(QDateTime(today.addDays(1), QTime(7, 0)));
        m_controller->show_home();
        QTRY_VERIFY(!m_home_controller->is_loading_history()); // the history is read on a worker
        QCOMPARE(map->today(), today.addDays(1));
        QCOMPARE(m_home_controller->home_view()->activity_section()->streak(), 2);
        QCOMPARE(card_of(topic).data(TopicCardModel::GoalDoneRole).toInt(), 0);
        QVERIFY(m_errors.isEmpty());
    }

    // Left open over midnight, the home view moves to the new day by itself.
    void home_view_follows_the_day_over_midnight() {
        const QDate day(2026, 6, 17);
        m_clock->set_now(QDateTime(day, QTime(23, 59, 59)));
        const RowId topic = *repository::create_topic(QStringLiteral("Go")).id;
        const RowId step =
            *repository::create_roadmap_item(topic, QStringLiteral("Rules"), {}, 0, 20).id;
        repository::upsert_schedule(topic, 30);
        read_at(step, QDateTime(day, QTime(21, 0)));

        make_controller();
        QTRY_VERIFY(!m_home_controller->is_loading_history()); // the history is read on a worker
        ActivityMap* map = m_home_controller->home_view()->activity_section()->map();
        QCOMPARE(map->today(), day);
        QCOMPARE(card_of(topic).data(TopicCardModel::GoalDoneRole).toInt(), 20);

        // The timer runs on the computer's clock: about two seconds to the study clock's turn.
        m_clock->set_now(QDateTime(day.addDays(1), QTime(0, 0, 2)));
        QTRY_COMPARE_WITH_TIMEOUT(map->today(), day.addDays(1), 10000);
        QTRY_VERIFY(!m_home_controller->is_loading_history());
        QCOMPARE(map->count_on(day), 1);
        QCOMPARE(m_home_controller->home_view()->activity_section()->streak(), 1); // yesterday's
        QCOMPARE(card_of(topic).data(TopicCardModel::GoalDoneRole).toInt(), 0);    // a new day's
        QVERIFY(m_errors.isEmpty());
    }
};

TARNWICK_TEST(TestTopicHistory)
#include "test_topic_history.moc"
