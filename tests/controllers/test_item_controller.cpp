// The item controller against the test backend: the flows on single steps, their edge cases,
// and what a refused write leaves behind (refusals come from a session the client no longer
// has, so the backend refuses the request; the store then undoes the change).

#include "app/main_controller.h"
#include "controllers/item_controller.h"
#include "controllers/topic_controller.h"
#include "db/client.h"
#include "db/repository.h"
#include "db/repository_fixture.h"
#include "db/seeds/dsa.h"
#include "services/auth.h"
#include "services/locale_service.h"
#include "services/notification.h"
#include "services/scheduler.h"
#include "store/store.h"
#include "strings/strings.h"
#include "support/item_rows.h"
#include "support/modal_watchdog.h"
#include "support/next_dialog.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "views/components.h"
#include "views/custom_controls.h"
#include "views/dialogs/confirmation.h"
#include "views/dialogs/item_detail_dialog.h"
#include "views/dialogs/item_dialogs.h"
#include "views/item_card.h"
#include "views/items_panel.h"
#include "views/main_window.h"
#include "views/topic_list_widget.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

using namespace tarnwick;

namespace {

// One password for the account signed up in initTestCase() and for each later sign-in.
const QString PASSWORD = QStringLiteral("correct horse battery");

// A step without an id becomes 0 in the list.
std::vector<RowId> ids_of(const std::vector<RoadmapItem>& items) {
    std::vector<RowId> ids;
    for (const RoadmapItem& item : items) {
        ids.push_back(item.id.value_or(0));
    }
    return ids;
}

store::Store& the_store() {
    return store::get_store();
}

// Waits until the store has written everything queued.
bool settle() {
    // True once the store has no pending writes, false after 20 s.
    return QTest::qWaitFor([] { return the_store().pending_count() == 0; }, 20000);
}

// Reads the data written behind the store's back into it.
bool reload_store() {
    the_store().refresh(); // queued behind every write: done once the queue is empty
    // Succeeds only if the queue drained and the store ended in the Loaded state.
    return settle() && the_store().load_state() == store::LoadState::Loaded;
}

// Ids of the cards in the order the panel shows them.
std::vector<RowId> card_ids(const ItemsPanel& panel) {
    return panel.shown_ids();
}

} // namespace

// Lets QTest data columns and QFETCH carry std::vector<int>.
Q_DECLARE_METATYPE(std::vector<int>)

class TestItemController : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ScopedHome> m_home;
    // The one account used for every case; sign_in_again() uses it after a case signs out.
    QString m_email;
    // -1 until make_topic() creates the case's topic.
    RowId m_topic = -1;
    // Step ids in creation order, so m_ids[i] is the step made from orders[i] and named "Step
    // i+1".
    std::vector<RowId> m_ids;
    std::unique_ptr<ItemsPanel> m_panel;
    std::unique_ptr<ItemController> m_controller;
    QStringList m_errors;
    int m_changes = 0;
    int m_done_count = -1;  // as the sidebar would show it after the last change
    int m_total_count = -1; // ditto

    // A topic whose steps carry the given orders, shown in the panel.
    void make_topic(const std::vector<int>& orders) {
        m_topic = *repository::create_topic(QStringLiteral("Controller topic")).id;
        m_ids.clear();
        int n = 0;
        for (const int order : orders) {
            ++n;
            m_ids.push_back(*repository::create_roadmap_item(
                                 m_topic, QStringLiteral("Step %1").arg(n), QString(), order, 30)
                                 .id);
        }
        QVERIFY(reload_store());
        m_controller->load_topic(m_topic);
        m_panel->set_items(the_store().steps(m_topic));
    }

    // The sign-in result is not checked here.
    void sign_in_again() { auth::sign_in(m_email, PASSWORD); }

private Q_SLOTS:
    void initTestCase() {
        test::use_test_backend();
        m_home = std::make_unique<test::ScopedHome>();
        m_email = test::unique_email(QStringLiteral("items"));
        // One account for the whole run, signed up once and kept signed in between cases.
        QVERIFY(auth::sign_up(m_email, PASSWORD, QStringLiteral("Items")).has_value());
        // Started for the reminder repeat jobs the notification cases check.
        scheduler::start();
    }
    void cleanupTestCase() {
        scheduler::shutdown();
        auth::sign_out();
        m_home.reset();
    }

    // Counters and collected errors are reset so each case sees only its own calls.
    void init() {
        m_errors.clear();
        m_changes = 0;
        m_done_count = m_total_count = -1;
        m_panel = std::make_unique<ItemsPanel>();
        m_panel->resize(800, 700);
        m_panel->show();
        // The last two arguments are the error callback, which collects messages, and the change
        // callback, which counts calls and recounts done and total steps from the store.
        m_controller = std::make_unique<ItemController>(
            m_panel.get(), -1, nullptr, [this](const QString& message) { m_errors << message; },
            [this] {
                // What the topic controller's refresh_topic_counts reads for the sidebar.
                ++m_changes;
                // Done and total are recounted from the store, for example one done of three after
                // ticking a step in a three-step topic.
                const auto items = the_store().steps(m_topic);
                m_total_count = static_cast<int>(items.size());
                m_done_count = static_cast<int>(std::count_if(
                    items.begin(), items.end(), [](const RoadmapItem& i) { return i.is_done; }));
            });
    }
    // A case that signed out is signed back in here, so the next case's writes are accepted.
    void cleanup() {
        test::ModalWatchdog::close_all(); // what a failed case left open
        QVERIFY(settle());
        m_controller.reset();
        m_panel.reset();
        if (!auth::current_user().has_value()) {
            sign_in_again();
        }
    }

    // The offered order is one above the highest existing one, 1 when there are none: {1, 2, 7}
    // gives 8, and {5, 3} gives 6, which shows it is the highest and not the last.
    void next_order_data() {
        QTest::addColumn<std::vector<int>>("orders");
        QTest::addColumn<int>("expected");
        QTest::newRow("no steps") << std::vector<int>{} << 1;
        QTest::newRow("1, 2, 7") << std::vector<int>{1, 2, 7} << 8;
        QTest::newRow("out of order") << std::vector<int>{5, 3} << 6;
    }
    void next_order() {
        QFETCH(std::vector<int>, orders);
        QFETCH(int, expected);
        make_topic(orders);
        int offered = -1;
        // The handler reads the offered order as the dialog appears and rejects it, so add_item()
        // returns having added nothing.
        test::when_shown<AddItemDialog>([&offered](AddItemDialog* dialog) {
            offered = dialog->order_stepper()->value();
            dialog->reject();
        });
        // QCOMPARE right after the call relies on the dialog having been shown and handled during
        // add_item().
        m_controller->add_item();
        QCOMPARE(offered, expected);
        QCOMPARE(repository::get_items_by_topic(m_topic).size(), orders.size()); // cancelled
        QCOMPARE(m_changes, 0);
    }

    void add_creates_the_step() {
        make_topic({1, 2});
        test::when_shown<AddItemDialog>([](AddItemDialog* dialog) {
            // The surrounding spaces are trimmed: the stored title is "Recursion", placed after
            // orders 1 and 2 as order 3.
            dialog->title_field()->setText(QStringLiteral("  Recursion  "));
            dialog->primary_button()->click();
        });
        Q_EMIT m_panel->add_item_requested();
        // The new card is shown at once, before the server has answered.
        QCOMPARE(m_panel->shown_ids().size(), std::size_t{3}); // before the server has answered
        QVERIFY(settle());
        const auto items = repository::get_items_by_topic(m_topic);
        QCOMPARE(items.size(), std::size_t{3});
        QCOMPARE(items.back().title, QStringLiteral("Recursion"));
        QCOMPARE(items.back().item_order, 3);
        QCOMPARE(m_panel->shown_ids().size(), std::size_t{3});
        QCOMPARE(m_changes, 1);
        QCOMPARE(m_total_count, 3);
        QVERIFY(m_errors.isEmpty());
    }

    // expected lists positions of the original steps after the move, writes the PATCH requests
    // sent. First up and last down do nothing and write nothing. A swap writes both rows: moving
    // the middle step up gives positions {1, 0, 2}. Swapping two equal orders still writes twice
    // but leaves the sequence as it was.
    void move_data() {
        QTest::addColumn<std::vector<int>>("orders");
        QTest::addColumn<int>("moved");
        QTest::addColumn<int>("direction");
        QTest::addColumn<std::vector<int>>("expected"); // positions of the original steps
        QTest::addColumn<int>("writes");
        QTest::newRow("first up") << std::vector<int>{1, 2, 3} << 0 << -1
                                  << std::vector<int>{0, 1, 2} << 0;
        QTest::newRow("last down")
            << std::vector<int>{1, 2, 3} << 2 << +1 << std::vector<int>{0, 1, 2} << 0;
        QTest::newRow("middle up")
            << std::vector<int>{1, 2, 3} << 1 << -1 << std::vector<int>{1, 0, 2} << 2;
        QTest::newRow("first down")
            << std::vector<int>{1, 2, 3} << 0 << +1 << std::vector<int>{1, 0, 2} << 2;
        QTest::newRow("equal orders keep their places")
            << std::vector<int>{1, 1, 2} << 0 << +1 << std::vector<int>{0, 1, 2} << 2;
    }
    void move() {
        QFETCH(std::vector<int>, orders);
        QFETCH(int, moved);
        QFETCH(int, direction);
        QFETCH(std::vector<int>, expected);
        QFETCH(int, writes);
        make_topic(orders);
        int patches = 0;
        {
            // The log records only inside this block and stops at its end, so later requests are
            // not counted.
            test::RequestLog log(get_client());
            Q_EMIT m_panel->reorder_item_requested(m_ids[static_cast<std::size_t>(moved)],
                                                   direction);
            QVERIFY(settle());
            for (const QString& request : log.requests()) {
                // Only PATCH requests count as move writes.
                patches += request.startsWith(QStringLiteral("PATCH")) ? 1 : 0;
            }
        }
        QCOMPARE(patches, writes);
        std::vector<RowId> wanted;
        for (const int index : expected) {
            wanted.push_back(m_ids[static_cast<std::size_t>(index)]);
        }
        // The server's order and the panel's cards must both match the expected sequence.
        QCOMPARE(ids_of(repository::get_items_by_topic(m_topic)), wanted);
        QCOMPARE(card_ids(*m_panel), wanted);
        QVERIFY(m_errors.isEmpty());
        QCOMPARE(m_changes, 0); // moving changes no counts
    }

    void ticking_stops_the_reminder_and_unticking_does_not_restart_it() {
        make_topic({1, 2});
        const RowId id = m_ids[0];
        // Marks the step's reminder pending with a repeat job in the scheduler, which ticking must
        // clear.
        notification::fire_until_ack(id, QStringLiteral("Controller topic"),
                                     QStringLiteral("Step 1"));
        QVERIFY(notification::is_pending(id));
        QVERIFY(scheduler::get_scheduler().job(notification::repeat_job_id(id)).has_value());

        // Pending state and repeat job are gone right after the click, before the write has
        // settled.
        QVERIFY(test::click_item_part(m_panel.get(), id, ItemCardDelegate::Part::Check));
        QVERIFY(!notification::is_pending(id));
        QVERIFY(!scheduler::get_scheduler().job(notification::repeat_job_id(id)).has_value());
        QVERIFY(settle());
        QVERIFY(repository::get_item_by_id(id)->is_done);
        QCOMPARE(m_changes, 1);
        QCOMPARE(m_done_count, 1);

        // Unticking writes is_done false but neither marks the reminder pending nor schedules the
        // job again.
        QVERIFY(test::click_item_part(m_panel.get(), id, ItemCardDelegate::Part::Check));
        QVERIFY(!notification::is_pending(id));
        QVERIFY(!scheduler::get_scheduler().job(notification::repeat_job_id(id)).has_value());
        QVERIFY(settle());
        QVERIFY(!repository::get_item_by_id(id)->is_done);
        QCOMPARE(m_changes, 2);
        QCOMPARE(m_done_count, 0);
        QVERIFY(m_errors.isEmpty());
    }

    void read_in_the_detail_dialog_updates_card_and_count() {
        make_topic({1, 2, 3});
        const RowId id = m_ids[1];
        bool chip_done = false;
        // chip_done is read inside the dialog after Mark read and before Close.
        test::when_shown<ItemDetailDialog>([&chip_done](ItemDetailDialog* dialog) {
            dialog->findChild<QPushButton*>(QStringLiteral("MarkReadButton"))->click();
            chip_done = dialog->is_done();
            dialog->findChild<QPushButton*>(QStringLiteral("DetailCloseButton"))->click();
        });
        // The spy shows the card was set directly, without the panel emitting a toggle.
        QSignalSpy panel_toggles(m_panel.get(), &ItemsPanel::item_toggled);
        Q_EMIT m_panel->open_item_requested(id);
        QVERIFY(chip_done);
        QVERIFY(test::item_checked(m_panel.get(), id));
        QVERIFY(settle());
        QVERIFY(repository::get_item_by_id(id)->is_done);
        QCOMPARE(m_done_count, 1);
        QCOMPARE(m_total_count, 3);
        QCOMPARE(panel_toggles.count(), 0); // the card was set, not ticked
        QVERIFY(m_errors.isEmpty());
    }

    void editing_minutes_leaves_the_counts() {
        make_topic({1, 2});
        const RowId id = m_ids[0];
        test::when_shown<EditItemDialog>([](EditItemDialog* dialog) {
            // Minutes change neither the done nor the total count, so the change callback is not
            // called.
            dialog->minutes_stepper()->setValue(75);
            dialog->primary_button()->click();
        });
        Q_EMIT m_panel->edit_item_requested(id);
        QVERIFY(settle());
        QCOMPARE(repository::get_item_by_id(id)->estimated_minutes, 75);
        QCOMPARE(m_panel->items()[0].estimated_minutes, 75);
        QCOMPARE(m_changes, 0);
        QVERIFY(m_errors.isEmpty());
    }

    // Two rows for the delete case below: confirmed, and cancelled in the confirmation.
    void delete_removes_the_card_drops_the_total_and_the_reminder_data() {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirmed") << true;
        QTest::newRow("cancelled") << false;
    }
    void delete_removes_the_card_drops_the_total_and_the_reminder() {
        QFETCH(bool, confirm);
        make_topic({1, 2, 3});
        const RowId id = m_ids[2];
        notification::fire_until_ack(id, QStringLiteral("Controller topic"),
                                     QStringLiteral("Step 3"));
        // Answers the next confirmation with the given value and records what was asked.
        confirmation::ScriptedAnswers answers({confirm});
        Q_EMIT m_panel->delete_item_requested(id);
        QCOMPARE(answers.asked().size(), std::size_t(1));
        // The question names the step by its title.
        QCOMPARE(answers.asked().front().text,
                 tarnwick::tr(DIALOG_DELETE_ITEM_MSG, {{"title", QStringLiteral("Step 3")}}));
        // The card goes only when confirmed; when cancelled, card, server row and reminder all
        // stay.
        QCOMPARE(!m_panel->has_row(id), confirm);
        QVERIFY(settle());
        QCOMPARE(repository::get_item_by_id(id).has_value(), !confirm);
        QCOMPARE(notification::is_pending(id), !confirm);
        QCOMPARE(m_changes, confirm ? 1 : 0);
        if (confirm) {
            QCOMPARE(m_total_count, 2);
        }
        // Clears the reminder left pending in the cancelled row so it does not carry into later
        // cases.
        notification::acknowledge(id);
        QVERIFY(m_errors.isEmpty());
    }

    void acknowledging_a_deleted_topics_steps() {
        make_topic({1, 2});
        for (const RowId id : m_ids) {
            notification::fire_until_ack(id, QStringLiteral("T"), QStringLiteral("S"));
        }
        // One call clears the pending reminders of every id given.
        ItemController::acknowledge_steps(m_ids);
        for (const RowId id : m_ids) {
            QVERIFY(!notification::is_pending(id));
        }
    }

    // ---- Failures

    void failed_tick_puts_the_card_back() {
        // The step is shown first, then the session is dropped, so the tick's write is refused.
        make_topic({1, 2});
        const RowId id = m_ids[0];
        auth::sign_out(); // the backend now refuses every write
        QSignalSpy toggled(m_panel.get(), &ItemsPanel::item_toggled);
        QVERIFY(test::click_item_part(m_panel.get(), id, ItemCardDelegate::Part::Check));
        QCOMPARE(toggled.count(), 1);
        QVERIFY(test::item_checked(m_panel.get(), id)); // shown at once
        QVERIFY(settle());
        // The refusal is reported once, naming the step's title.
        const QString refused =
            tarnwick::tr(STORE_ERR_STEP, {{QStringLiteral("title"), QStringLiteral("Step 1")}});
        QCOMPARE(m_errors, QStringList{refused});
        // After the refusal the card, the panel's items and the store all show the step open
        // again.
        QVERIFY(!test::item_checked(m_panel.get(), id));
        QVERIFY(!m_panel->items()[0].is_done);
        QVERIFY(!the_store().step(id)->is_done);
        sign_in_again();
        // The server is read after signing in again, and holds the step as never done.
        QVERIFY(!repository::get_item_by_id(id)->is_done);
    }

    void failed_read_toggle_puts_the_dialog_back() {
        make_topic({1});
        const RowId id = m_ids[0];
        bool shown_at_once = false;
        bool shown_after = true;
        QString mark_text;
        // Inside the dialog: the session is dropped, Mark read is clicked, the state is read at
        // once and again after the refusal has come back.
        test::when_shown<ItemDetailDialog>([&shown_at_once, &shown_after,
                                            &mark_text](ItemDetailDialog* dialog) {
            auth::sign_out();
            dialog->findChild<QPushButton*>(QStringLiteral("MarkReadButton"))->click();
            shown_at_once = dialog->is_done();
            // settle() runs inside the dialog so the refusal arrives while it is still open; its
            // result is not checked.
            settle();
            shown_after = dialog->is_done();
            mark_text = dialog->findChild<QPushButton*>(QStringLiteral("MarkReadButton"))->text();
            dialog->reject();
        });
        Q_EMIT m_panel->open_item_requested(id);
        QCOMPARE(m_errors, QStringList{tarnwick::tr(STORE_ERR_STEP, {{QStringLiteral("title"),
                                                                      QStringLiteral("Step 1")}})});
        QVERIFY(shown_at_once);
        QVERIFY(!shown_after);
        // After the refusal the button reads Mark read again.
        QCOMPARE(mark_text, tarnwick::tr(DIALOG_BTN_MARK_READ));
        QVERIFY(!test::item_checked(m_panel.get(), id));
        sign_in_again();
        QVERIFY(!repository::get_item_by_id(id)->is_done);
    }

    void failed_second_move_write_restores_the_first() {
        make_topic({1, 2, 3});
        // Counted by the request observer below, which reacts only to PATCH writes on roadmap
        // items.
        std::atomic<int> patches = 0;
        get_client().set_request_observer([this, &patches](const RequestInfo& request) {
            if (request.method != "PATCH" || request.path != "/rest/v1/roadmap_items") {
                return;
            }
            ++patches;
            // The observer toggles the session by request count, so only the second of the swap's
            // two writes is refused.
            if (patches == 1) {
                // This write already carries the session; the next one will have none.
                auth::sign_out();
            } else if (patches == 2) {
                // This write goes without a session and is refused; the restore after it
                // has one again.
                sign_in_again();
            }
        });
        Q_EMIT m_panel->reorder_item_requested(m_ids[0], +1);
        // The cards show the swap at once, before any write has been answered.
        QCOMPARE(card_ids(*m_panel), (std::vector<RowId>{m_ids[1], m_ids[0], m_ids[2]}));
        QVERIFY(settle());
        get_client().set_request_observer({});
        // Three PATCHes: the two writes of the swap and one that restores the write that had
        // landed.
        QCOMPARE(patches.load(), 3);
        QCOMPARE(m_errors, QStringList{tarnwick::tr(STORE_ERR_STEP, {{QStringLiteral("title"),
                                                                      QStringLiteral("Step 1")}})});
        const auto items = repository::get_items_by_topic(m_topic);
        // Server orders are back to 1, 2, 3 and the cards are back in their first order.
        QCOMPARE(ids_of(items), m_ids);
        QCOMPARE(items[0].item_order, 1);
        QCOMPARE(items[1].item_order, 2);
        QCOMPARE(items[2].item_order, 3);
        QCOMPARE(card_ids(*m_panel), m_ids);
    }

    // Each flow is run on an id no step has. Only a delete reports an error.
    void flows_on_a_step_not_held_open_nothing_data() {
        QTest::addColumn<QString>("flow");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("open") << QStringLiteral("open") << QStringList{};
        QTest::newRow("edit") << QStringLiteral("edit") << QStringList{};
        QTest::newRow("move") << QStringLiteral("move") << QStringList{};
        QTest::newRow("delete") << QStringLiteral("delete")
                                << QStringList{tarnwick::tr(ERR_DELETE_ITEM)};
    }
    void flows_on_a_step_not_held_open_nothing() {
        QFETCH(QString, flow);
        QFETCH(QStringList, messages);
        make_topic({1, 2});
        const RowId id = m_ids[1] + 100000; // no such step
        // Counts every request made during the flow; none may reach the server.
        test::RequestLog log(get_client());
        bool dialog_seen = false;
        // Holds the dialog watcher; the QPointer is null if the watcher is already gone, and
        // deleting null does nothing.
        QPointer<QObject> watcher;
        // Answers yes, so a delete goes as far as it can after the question.
        confirmation::ScriptedAnswers answers({true});
        if (flow != QLatin1String("delete")) {
            // Any dialog at all would be noted and rejected.
            watcher = test::when_shown<QDialog>([&dialog_seen](QDialog* dialog) {
                dialog_seen = true;
                dialog->reject();
            });
        }
        if (flow == QLatin1String("open")) {
            m_controller->open_item(id);
        } else if (flow == QLatin1String("edit")) {
            m_controller->edit_item(id);
        } else if (flow == QLatin1String("move")) {
            m_controller->move_item(id, +1);
        } else {
            m_controller->delete_item(id);
        }
        QVERIFY(!dialog_seen);
        delete watcher.data(); // no dialog came: stop waiting for one
        // Only a delete asks, and still asks (with a stand-in title).
        QCOMPARE(answers.asked().size(), std::size_t(flow == QLatin1String("delete") ? 1 : 0));
        QCOMPARE(m_errors, messages);
        QCOMPARE(m_panel->shown_ids().size(), std::size_t{2});
        QCOMPARE(the_store().pending_count(), 0);
        QCOMPARE(log.count(), 0); // nothing was asked of the server
    }

    // The set-up wires the item controller to the session's panel and the sidebar's counts.
    void whole_application_ticks_and_deletes_update_the_sidebar() {
        // The whole application, built on the running QApplication; setting it up after
        // authentication creates the item controller, window and panel.
        MainController app(qobject_cast<QApplication*>(QCoreApplication::instance()));
        app.setup_after_authentication();
        QVERIFY(app.item_controller() != nullptr);
        // The item controller has no topic (-1) until one is selected in the sidebar.
        QCOMPARE(app.item_controller()->topic_id(), RowId{-1});
        QVERIFY(settle()); // the seeded topic is read in the background
        const std::vector<Topic> topics = app.topic_controller()->topics();
        QVERIFY(!topics.empty());
        // The seeded topic is found by the seed's name among the topic controller's topics.
        const auto seeded = std::find_if(topics.begin(), topics.end(),
                                         [](const Topic& t) { return t.name == DSA_SEED.name; });
        QVERIFY(seeded != topics.end());
        const RowId topic = *seeded->id; // the starter roadmap, seeded by the set-up
        TopicListWidget* sidebar = app.window()->topic_list();
        sidebar->select_topic(topic);
        QCOMPARE(app.item_controller()->topic_id(), topic);
        ItemsPanel* panel = app.items_panel();
        const std::vector<RowId> cards = panel->shown_ids();
        QVERIFY(cards.size() >= 2);
        // Progress is the fraction of done steps: with ten cards, ticking one gives 1/10, and
        // deleting a second, unticked card then gives 1/9.
        const auto total = static_cast<double>(cards.size());
        // Nothing in the seeded topic is done at first.
        QCOMPARE(sidebar->progress(topic), 0.0);

        QVERIFY(test::click_item_part(panel, cards[0], ItemCardDelegate::Part::Check));
        QCOMPARE(sidebar->progress(topic), 1.0 / total);

        const RowId second = cards[1];
        // Answers yes to the delete confirmation.
        confirmation::ScriptedAnswers answers({true});
        Q_EMIT panel->delete_item_requested(second);
        QCOMPARE(panel->shown_ids().size(), cards.size() - 1);
        QCOMPARE(sidebar->progress(topic), 1.0 / (total - 1));

        // Dropping the session removes the item controller.
        app.drop_session();
        QVERIFY(app.item_controller() == nullptr);
    }

    void disconnected_controller_ignores_the_panel() {
        make_topic({1});
        // Disconnecting again is accepted without effect.
        m_controller->disconnect_signals();
        m_controller->disconnect_signals(); // twice is harmless
        // The click still reaches the panel, but no write is queued and the server row stays open.
        QVERIFY(test::click_item_part(m_panel.get(), m_ids[0], ItemCardDelegate::Part::Check));
        QCOMPARE(the_store().pending_count(), 0);
        QVERIFY(!repository::get_item_by_id(m_ids[0])->is_done);
        QCOMPARE(m_changes, 0);
    }
};

TARNWICK_TEST(TestItemController)
#include "test_item_controller.moc"
