// Spaced review end to end against the test backend, with the study clock standing still
// until moved: a tick puts a step into review for the next day, the home view's strip offers
// it once that day comes, the detail dialog's answer reschedules it, every tick and answer
// leaves one progress row, and an untick takes the step out of review.

#include "controllers/home_controller.h"
#include "controllers/item_controller.h"
#include "controllers/topic_controller.h"
#include "db/client.h"
#include "db/repository.h"
#include "db/repository_fixture.h"
#include "services/auth.h"
#include "services/locale_service.h"
#include "services/scheduler.h"
#include "services/study_day.h"
#include "store/store.h"
#include "strings/strings.h"
#include "support/item_rows.h"
#include "support/modal_watchdog.h"
#include "support/next_dialog.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "views/components.h"
#include "views/dialogs/item_detail_dialog.h"
#include "views/home_view.h"
#include "views/item_card.h"
#include "views/items_panel.h"
#include "views/review_strip.h"
#include "views/topic_list_widget.h"

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <functional>
#include <memory>

using namespace tarnwick;

namespace {

const QString PASSWORD = QStringLiteral("correct horse battery");

// The local calendar day a progress row counts for.
QDate day_of(const Progress& row) {
    return QDateTime::fromString(row.date_read, Qt::ISODateWithMs).toLocalTime().date();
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

class TestReviewFlow : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ScopedHome> m_home;
    QString m_email;
    std::shared_ptr<ManualClock> m_clock;
    std::unique_ptr<QWidget> m_window;
    TopicListWidget* m_sidebar = nullptr;
    QStackedWidget* m_content = nullptr;
    ItemsPanel* m_panel = nullptr;
    std::unique_ptr<HomeController> m_home_controller;
    std::unique_ptr<TopicController> m_topics;
    std::unique_ptr<ItemController> m_items;
    QStringList m_errors;
    RowId m_topic = -1;
    std::vector<RowId> m_ids;

    const QDate m_start{2026, 3, 10};

    ReviewStrip* strip() const { return m_home_controller->home_view()->review_strip(); }

    void tick(RowId id) {
        QVERIFY(test::click_item_part(m_panel, id, ItemCardDelegate::Part::Check));
    }

private Q_SLOTS:
    void initTestCase() {
        test::use_test_backend();
        m_home = std::make_unique<test::ScopedHome>();
        m_email = test::unique_email(QStringLiteral("review"));
        QVERIFY(auth::sign_up(m_email, PASSWORD, QStringLiteral("Review")).has_value());
        scheduler::start();
    }
    void cleanupTestCase() {
        scheduler::shutdown();
        auth::sign_out();
        m_home.reset();
    }

    void init() {
        // Mid-morning, so that a day's moves never cross midnight in any time zone rule.
        m_clock = std::make_shared<ManualClock>(QDateTime(m_start, QTime(9, 30)));
        study_day::set_clock(m_clock);
        m_errors.clear();
        m_topic = *repository::create_topic(QStringLiteral("Review topic"), QString(),
                                            QStringLiteral("#C2185B"))
                       .id;
        m_ids.clear();
        for (int i = 0; i < 2; ++i) {
            m_ids.push_back(*repository::create_roadmap_item(
                                 m_topic, QStringLiteral("Review step %1").arg(i + 1), QString(), i)
                                 .id);
        }
        m_window = std::make_unique<QWidget>();
        m_sidebar = new TopicListWidget(m_window.get());
        m_content = new QStackedWidget(m_window.get());
        m_panel = new ItemsPanel(m_content);
        const auto sink = [this](const QString& message) {
            m_errors << message;
        };
        m_home_controller = std::make_unique<HomeController>(m_content);
        m_topics = std::make_unique<TopicController>(m_sidebar, m_content, m_panel,
                                                     m_home_controller.get(), m_window.get(), sink);
        QVERIFY(reload_store()); // the steps made above
        m_items = std::make_unique<ItemController>(m_panel, m_topic, m_window.get(), sink);
        m_topics->set_item_controller(m_items.get());
        m_home_controller->set_item_controller(m_items.get());
        m_panel->set_items(store::get_store().steps(m_topic));
        m_window->resize(1000, 700);
        m_window->show();
    }
    void cleanup() {
        test::ModalWatchdog::close_all(); // what a failed case left open
        settle();
        m_items.reset();
        m_topics.reset();
        m_home_controller.reset();
        m_window.reset();
        get_client().set_request_observer({});
        if (!auth::current_user().has_value()) {
            auth::sign_in(m_email, PASSWORD);
        }
        repository::delete_topic(m_topic);
        study_day::set_clock(nullptr);
    }

    void tick_review_answer_untick() {
        const RowId id = m_ids[0];

        // Ticked today: in review, due tomorrow, not today; one progress row for today.
        tick(id);
        QVERIFY(settle());
        auto state = repository::get_review_state(id);
        QVERIFY(state.has_value());
        QVERIFY(state->is_done);
        QCOMPARE(state->ease_factor, std::optional<double>(2.5));
        QCOMPARE(state->interval_days, std::optional<int>(1));
        QCOMPARE(state->next_review_date, std::optional<QDate>(m_start.addDays(1)));
        auto progress = repository::get_progress_by_item(id);
        QCOMPARE(progress.size(), std::size_t(1));
        QCOMPARE(day_of(progress[0]), m_start);
        QVERIFY(repository::get_due_reviews(study_day::today()).empty());
        m_topics->show_home();
        QVERIFY(strip()->isHidden());

        // The next day it is due, and the home view's strip offers it.
        m_clock->advance_secs(24 * 3600);
        const auto due = repository::get_due_reviews(study_day::today());
        QCOMPARE(due.size(), std::size_t(1));
        QCOMPARE(due[0].item_id, id);
        m_topics->show_home();
        QVERIFY(!strip()->isHidden());
        QCOMPARE(strip()->due_count(), 1);
        QCOMPARE(strip()->entries().size(), std::size_t(1));
        ReviewStripEntry* entry = strip()->entries()[0];
        QCOMPARE(entry->title_label()->text(), QStringLiteral("Review step 1"));
        QCOMPARE(entry->topic_color(), QStringLiteral("#C2185B"));

        // Pressing it opens the step's dialog with the answers; Good gives six days.
        const QDate expected_next = m_start.addDays(1 + 6);
        bool answers_shown = false;
        QString confirmation;
        test::when_shown<ItemDetailDialog>([&](ItemDetailDialog* dialog) {
            answers_shown = dialog->review_visible() &&
                            dialog->findChild<QPushButton*>(QStringLiteral("ReviewGoodButton"))
                                ->isVisibleTo(dialog);
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("ReviewGoodButton")),
                              Qt::LeftButton);
            auto* next = dialog->findChild<QLabel*>(QStringLiteral("ReviewNext"));
            confirmation = next->isVisibleTo(dialog) ? next->text() : QString();
            dialog->accept();
        });
        QTest::mouseClick(entry, Qt::LeftButton);
        QVERIFY(answers_shown);
        QCOMPARE(confirmation,
                 tarnwick::tr(
                     REVIEW_NEXT_DATE,
                     {{"date",
                       QLocale(current_locale()).toString(expected_next, QLocale::LongFormat)}}));
        QVERIFY(settle());
        state = repository::get_review_state(id);
        QCOMPARE(state->interval_days, std::optional<int>(6));
        QCOMPARE(state->ease_factor, std::optional<double>(2.5));
        QCOMPARE(state->next_review_date, std::optional<QDate>(expected_next));
        progress = repository::get_progress_by_item(id);
        QCOMPARE(progress.size(), std::size_t(2));
        QCOMPARE(day_of(progress[1]), m_start.addDays(1));
        // Answered: the strip has nothing left to offer.
        QVERIFY(strip()->isHidden());

        // Unticked: out of review, no new progress row; ticked again: back in from today.
        tick(id);
        QVERIFY(settle());
        state = repository::get_review_state(id);
        QVERIFY(!state->is_done);
        QVERIFY(!state->ease_factor && !state->interval_days && !state->next_review_date);
        QCOMPARE(repository::get_progress_by_item(id).size(), std::size_t(2));
        tick(id);
        QVERIFY(settle());
        state = repository::get_review_state(id);
        QCOMPARE(state->interval_days, std::optional<int>(1));
        QCOMPARE(state->next_review_date, std::optional<QDate>(m_start.addDays(2)));
        QCOMPARE(repository::get_progress_by_item(id).size(), std::size_t(3));
        QVERIFY(m_errors.isEmpty());
    }

    void a_step_not_due_shows_no_answers() {
        const RowId id = m_ids[0];
        tick(id);
        bool shown = true;
        test::when_shown<ItemDetailDialog>([&shown](ItemDetailDialog* dialog) {
            shown = dialog->review_visible();
            dialog->accept();
        });
        m_items->open_item(id); // due tomorrow, not today
        QVERIFY(!shown);
        QVERIFY(settle());
        QCOMPARE(repository::get_progress_by_item(id).size(), std::size_t(1));
    }

    void due_steps_are_oldest_first_and_done_only() {
        // Four more steps: due 03-05, 03-09 (two of them, by id), one not done, one in future.
        std::vector<RowId> ids;
        for (int i = 0; i < 5; ++i) {
            ids.push_back(*repository::create_roadmap_item(m_topic, QStringLiteral("S%1").arg(i),
                                                           QString(), 10 + i)
                               .id);
        }
        const QList<QDate> dates{QDate(2026, 3, 9), QDate(2026, 3, 5), QDate(2026, 3, 9),
                                 QDate(2026, 3, 1), QDate(2026, 3, 11)};
        for (int i = 0; i < 5; ++i) {
            if (i != 3) {
                repository::update_item_done(ids[std::size_t(i)], true);
            }
            repository::update_item_sr(ids[std::size_t(i)], 2.5, 6, dates[i].toString(Qt::ISODate));
        }
        std::vector<RowId> order;
        for (const ReviewState& state : repository::get_due_reviews(m_start)) {
            order.push_back(state.item_id);
        }
        QCOMPARE(order, (std::vector<RowId>{ids[1], ids[0], ids[2]}));

        QVERIFY(reload_store());
        m_topics->show_home();
        QCOMPARE(strip()->due_count(), 3);
        QCOMPARE(strip()->entries()[0]->item_id(), ids[1]);
    }

    // A tick the server refuses (the session is gone) is undone whole: the card, the review
    // state in memory and on the server, with one message.
    void refused_tick_is_undone_whole() {
        const RowId id = m_ids[1];
        auth::sign_out();
        tick(id);
        QVERIFY(test::item_checked(m_panel, id)); // shown at once
        QVERIFY(settle());
        QCOMPARE(m_errors,
                 QStringList{tarnwick::tr(STORE_ERR_STEP, {{QStringLiteral("title"),
                                                            QStringLiteral("Review step 2")}})});
        QVERIFY(!test::item_checked(m_panel, id));
        QVERIFY(!store::get_store().review_state(id)->next_review_date.has_value());
        auth::sign_in(m_email, PASSWORD);
        const auto state = repository::get_review_state(id);
        QVERIFY(!state->is_done);
        QVERIFY(!state->next_review_date.has_value());
        QVERIFY(repository::get_progress_by_item(id).empty());
    }
};

TARNWICK_TEST(TestReviewFlow)
#include "test_review_flow.moc"
