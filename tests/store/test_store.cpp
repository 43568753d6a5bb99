// The store against the test backend behind a relay that can hold its answers (a silent
// server), refuse connections, or cut a request's answer: changes show at once, land in
// order, roll back exactly when refused, and never run under another session.

#include "db/client.h"
#include "db/repository.h"
#include "db/repository_fixture.h"
#include "models/json_text.h"
#include "services/study_day.h"
#include "store/store.h"
#include "support/relayed_backend.h"
#include "support/test_env.h"
#include "support/test_registry.h"

#include <QSignalSpy>
#include <QStringList>
#include <memory>

using namespace tarnwick;

namespace {

constexpr int LANDS_WITHIN_MS = 20000;

// Everything the store holds, as text, for exact comparisons.
QStringList dump(const store::Store& store) {
    // Builds one line per topic, then its daily goal if any, then each step with its review state,
    // so two dumps compare equal only when every shown field matches in the same order. A missing
    // id prints as 0 and a missing category as "-", so a topic with no id and no category still
    // gives a line that can be compared.
    QStringList out;
    for (const Topic& topic : store.topics()) {
        out << QStringLiteral("topic %1 %2 %3 %4 %5")
                   .arg(topic.id.value_or(0))
                   .arg(topic.name, topic.description, topic.color,
                        topic.category.value_or(QStringLiteral("-")));
        if (const auto schedule = store.schedule(topic.id.value_or(0))) {
            out << QStringLiteral("  goal %1").arg(schedule->minutes_per_day);
        }
        for (const RoadmapItem& item : store.steps(topic.id.value_or(0))) {
            out << QStringLiteral("  step %1 %2 order %3 min %4 done %5")
                       .arg(item.id.value_or(0))
                       .arg(item.title)
                       .arg(item.item_order)
                       .arg(item.estimated_minutes)
                       .arg(item.is_done);
            // The review line appears only when the store holds a review state for the step.
            // Absent ease or interval values print as -1, and an absent date prints as the empty
            // text of an invalid QDate.
            if (const auto state = store.review_state(item.id.value_or(0))) {
                out << QStringLiteral("    review %1 %2 %3")
                           .arg(state->ease_factor.value_or(-1))
                           .arg(state->interval_days.value_or(-1))
                           .arg(state->next_review_date.value_or(QDate()).toString(Qt::ISODate));
            }
        }
    }
    return out;
}

// Reads through the service helper rather than the store, so it shows what the server holds. An
// empty result becomes a null json, which the tests use to prove that a delete landed.
nlohmann::json step_row(RowId item_id) {
    const nlohmann::json rows = test::service_rows("roadmap_items", "id", item_id);
    return rows.empty() ? nlohmann::json() : rows.at(0);
}

} // namespace

// Each test gets a fresh user with one topic of three steps from init(), plus a new store. The
// backend and its relay are made once and shared by every test, so each test must leave the relay
// passing.
class TestStore : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RelayedBackend> m_backend;
    // Non-owning; it points into m_backend and is valid only while m_backend lives.
    test::BackendRelay* m_relay = nullptr; // m_backend's
    std::unique_ptr<store::Store> m_store;
    QString m_user;
    RowId m_topic = 0;
    // Ids of the three steps in order, titled "Step 1" to "Step 3" as the data rows and checks
    // below expect.
    std::vector<RowId> m_steps;

    // A new store for each call. The loaded spy is made before begin_session so that an early
    // emission is still caught. Its first argument must be true and the state must be Loaded
    // before any test touches the store.
    void start_store(const QString& user) {
        m_store = std::make_unique<store::Store>();
        // Sets the queue's backoff to 20 and 200, so that retries after a held or cut answer still
        // finish within LANDS_WITHIN_MS.
        m_store->queue().set_backoff(20, 200);
        QSignalSpy loaded(m_store.get(), &store::Store::loaded);
        m_store->begin_session(user);
        QVERIFY(loaded.wait(LANDS_WITHIN_MS));
        QCOMPARE(loaded.at(0).at(0).toBool(), true);
        QCOMPARE(m_store->load_state(), store::LoadState::Loaded);
    }

    // Polls until the queue is empty. It also returns after a refused write, because a refusal
    // leaves the queue as well.
    void wait_drained() {
        QTRY_VERIFY_WITH_TIMEOUT(m_store->pending_count() == 0, LANDS_WITHIN_MS);
    }

private Q_SLOTS:
    void initTestCase() {
        // Every request of the process's client goes through the relay.
        m_backend = std::make_unique<test::RelayedBackend>();
        m_relay = &m_backend->relay();
    }
    void cleanupTestCase() {
        // The store goes first, since it sends its requests through the backend's relay.
        m_store.reset();
        m_backend.reset();
    }

    // A fresh user with one topic of three steps (orders 1, 2, 3), loaded into a new store.
    void init() {
        m_user = m_backend->fresh_user(QStringLiteral("store"));
        // Made through the repository, not the store, so the store learns of the topic and its
        // steps only by loading them in start_store.
        m_topic = *repository::create_topic(QStringLiteral("Chess")).id;
        m_steps = test::numbered_steps(m_topic, 3);
        start_store(m_user);
        QCOMPARE(m_store->steps(m_topic).size(), std::size_t{3});
    }
    void cleanup() {
        // Releases a relay left holding or cutting answers, so the next test's loading is
        // answered.
        m_relay->pass();
        m_store.reset();
    }

    void silent_backend_changes_show_at_once_and_land_in_order() {
        test::RequestLog log(get_client());
        QSignalSpy changed(m_store.get(), &store::Store::topic_changed);
        // From here on, requests reach the relay but get no answer until pass().
        m_relay->hold();
        QVERIFY(m_store->set_done(m_steps[0], true));
        const RowId added = m_store->add_step(m_topic, QStringLiteral("Endgames"), QString(), 20);
        QVERIFY(m_store->delete_step(m_steps[1]));

        // Shown at once, from memory.
        QVERIFY(added < 0);
        // One topic_changed signal per change: the tick, the add and the delete, each naming the
        // topic.
        QCOMPARE(changed.count(), 3);
        QCOMPARE(changed.at(0).at(0).value<RowId>(), m_topic);
        QCOMPARE(m_store->step(m_steps[0])->is_done, true);
        // Ticking a step at once gives it a review state due one study day later.
        QCOMPARE(m_store->review_state(m_steps[0])->next_review_date,
                 study_day::today().addDays(1));
        QCOMPARE(m_store->step(added)->title, QStringLiteral("Endgames"));
        // The new step is ordered after the three existing ones (1, 2, 3), so it gets 4.
        QCOMPARE(m_store->step(added)->item_order, 4);
        QVERIFY(!m_store->step(m_steps[1]).has_value());
        QCOMPARE(m_store->pending_count(), 3);

        // Nothing has reached the database while the server is silent.
        QTest::qWait(300);
        QCOMPARE(m_store->pending_count(), 3);
        QCOMPARE(step_row(m_steps[0]).at("is_done").get<bool>(), false);

        m_relay->pass();
        wait_drained();
        const nlohmann::json ticked = step_row(m_steps[0]);
        QCOMPARE(ticked.at("is_done").get<bool>(), true);
        QCOMPARE(to_qstring(ticked.at("next_review_date").get<std::string>()),
                 study_day::today().addDays(1).toString(Qt::ISODate));
        // Exactly one progress row, so a resent tick does not record twice.
        QCOMPARE(test::service_rows("progress", "item_id", m_steps[0]).size(), std::size_t{1});
        QVERIFY(step_row(m_steps[1]).is_null());
        const nlohmann::json added_rows = test::service_rows("roadmap_items", "topic_id", m_topic);
        // Three rows: Step 1, Step 3 and Endgames. That is three steps, minus the deleted one,
        // plus the added one.
        QCOMPARE(added_rows.size(), std::size_t{3});
        // After landing, the local id still finds the step, and the step now carries the real id.
        QVERIFY(m_store->resolve(added) > 0);
        QCOMPARE(m_store->step(added)->id, m_store->resolve(added));

        // In the order made: the tick (one PATCH, then its progress row), the add, the delete.
        QStringList writes;
        // Keeps only the first appearance of each non-GET request, so retries do not add entries;
        // the order of first appearance is what is compared.
        for (const QString& request : log.requests()) {
            if (!request.startsWith(QLatin1String("GET")) && !writes.contains(request)) {
                writes << request;
            }
        }
        QCOMPARE(writes, (QStringList{QStringLiteral("PATCH /rest/v1/roadmap_items"),
                                      QStringLiteral("POST /rest/v1/progress"),
                                      QStringLiteral("POST /rest/v1/roadmap_items"),
                                      QStringLiteral("DELETE /rest/v1/roadmap_items")}));
    }

    // Five refused changes, each with the name that the failure message must contain.
    void refused_write_restores_memory_and_reports_once_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("named");
        QTest::newRow("topic edit, unknown category (409)")
            << QStringLiteral("edit topic") << QStringLiteral("Chess");
        QTest::newRow("step added to a topic gone (row security)")
            << QStringLiteral("add step") << QStringLiteral("Openings");
        QTest::newRow("tick of a step gone") << QStringLiteral("tick") << QStringLiteral("Step 3");
        QTest::newRow("edit of a step gone")
            << QStringLiteral("edit step") << QStringLiteral("Step 2");
        QTest::newRow("daily goal below zero (check)")
            << QStringLiteral("goal") << QStringLiteral("Chess");
    }
    void refused_write_restores_memory_and_reports_once() {
        QFETCH(QString, change);
        QFETCH(QString, named);
        // A change that succeeds before and after the refused one stays.
        const RowId kept = m_store->add_step(m_topic, QStringLiteral("Kept"), QString(), 10);
        wait_drained();
        const QStringList before = dump(*m_store);
        // The spy is made after draining, so the add of "Kept" cannot count as a failure.
        QSignalSpy failed(m_store.get(), &store::Store::write_failed);

        if (change == QLatin1String("edit topic")) {
            QVERIFY(m_store->edit_topic(m_topic, QStringLiteral("Chess!"), QString(),
                                        QStringLiteral("#000000"),
                                        QStringLiteral("no_such_category"), std::nullopt));
        } else if (change == QLatin1String("add step")) {
            // Deleted through the service client behind the store's back, so the store still shows
            // the row and its write is refused.
            test::service_client().from("topics").delete_().eq("id", m_topic).execute();
            QVERIFY(m_store->add_step(m_topic, QStringLiteral("Openings"), QString(), 30) < 0);
        } else if (change == QLatin1String("tick")) {
            test::service_client().from("roadmap_items").delete_().eq("id", m_steps[2]).execute();
            QVERIFY(m_store->set_done(m_steps[2], true));
        } else if (change == QLatin1String("edit step")) {
            test::service_client().from("roadmap_items").delete_().eq("id", m_steps[1]).execute();
            QVERIFY(m_store->edit_step(m_steps[1], QStringLiteral("Renamed"), QString(), 5));
        } else {
            QVERIFY(m_store->edit_topic(m_topic, QStringLiteral("Chess"), QString(),
                                        QStringLiteral("#1A73E8"), std::nullopt, -5));
        }
        // Memory changes before the server answers.
        QVERIFY(dump(*m_store) != before); // shown at once
        QVERIFY(failed.wait(LANDS_WITHIN_MS));
        wait_drained();
        // After the refusal, memory must equal the snapshot field for field.
        QCOMPARE(dump(*m_store), before);
        // The extra wait lets any second report of the same failure arrive before the count is
        // checked.
        QTest::qWait(100);
        QCOMPARE(failed.count(), 1);
        // The second argument is true for the three cases whose target row was deleted (add step,
        // tick, edit step). It is false for the topic edit and the goal, which the server refuses
        // for their values.
        QCOMPARE(failed.at(0).at(1).toBool(), change != QLatin1String("edit topic") &&
                                                   change != QLatin1String("goal"));
        QVERIFY2(failed.at(0).at(0).toString().contains(named),
                 qPrintable(failed.at(0).at(0).toString()));
        QVERIFY(m_store->resolve(kept) > 0);
    }

    // Steps, edits and a tick queued against a topic that has only a local id must be sent with
    // the real ids.
    void new_ids_are_replaced_before_queued_changes_run() {
        QSignalSpy assigned(m_store.get(), &store::Store::id_assigned);
        m_relay->hold();
        const RowId topic = m_store->add_topic(QStringLiteral("Go"), QString(),
                                               QStringLiteral("#00AA00"), std::nullopt, 25);
        const RowId step = m_store->add_step(topic, QStringLiteral("Liberties"), QString(), 15);
        QVERIFY(topic < 0 && step < 0);
        // The edit and the tick name the step by its local id while no answer has come.
        QVERIFY(m_store->edit_step(step, QStringLiteral("Liberties and eyes"), QStringLiteral("b"),
                                   40));
        QVERIFY(m_store->set_done(step, true));
        QVERIFY(m_store->edit_topic(topic, QStringLiteral("Go (Baduk)"), QString(),
                                    QStringLiteral("#00AA00"), std::nullopt, 30));
        QCOMPARE(m_store->steps(topic).at(0).title, QStringLiteral("Liberties and eyes"));
        m_relay->pass();
        wait_drained();

        // One id_assigned each for the topic and the step.
        QCOMPARE(assigned.count(), 2);
        const RowId real_topic = m_store->resolve(topic);
        const RowId real_step = m_store->resolve(step);
        QVERIFY(real_topic > 0 && real_step > 0);
        // Looking up by the stale local id still works and reports the real id.
        QCOMPARE(m_store->topic(topic)->id, real_topic);
        const nlohmann::json row = step_row(real_step);
        QCOMPARE(row.at("title").get<std::string>(), std::string("Liberties and eyes"));
        QCOMPARE(row.at("estimated_minutes").get<int>(), 40);
        QCOMPARE(row.at("is_done").get<bool>(), true);
        // The step's insert carried the real topic id, so the local id was replaced before it was
        // sent.
        QCOMPARE(row.at("topic_id").get<RowId>(), real_topic);
        const nlohmann::json topic_row = test::service_rows("topics", "id", real_topic).at(0);
        QCOMPARE(topic_row.at("name").get<std::string>(), std::string("Go (Baduk)"));
        // The goal was set to 25 on add and to 30 on edit; one row holding 30 shows the edit
        // updated it rather than adding a row.
        const nlohmann::json goal = test::service_rows("daily_schedules", "topic_id", real_topic);
        QCOMPARE(goal.size(), std::size_t{1});
        QCOMPARE(goal.at(0).at("minutes_per_day").get<int>(), 30);
        // Memory now names only real ids.
        for (const RoadmapItem& item : m_store->steps(real_topic)) {
            QVERIFY(item.id.value_or(0) > 0);
        }
    }

    void nothing_queued_runs_under_the_next_session() {
        m_relay->hold();
        // The first write is on the wire when the session ends; the rest wait behind it.
        QVERIFY(m_store->edit_step(m_steps[0], QStringLiteral("First"), QString(), 30));
        QTest::qWait(100);
        QVERIFY(m_store->edit_step(m_steps[1], QStringLiteral("Second"), QString(), 30));
        m_store->add_topic(QStringLiteral("Left behind"), QString(), QStringLiteral("#123456"),
                           std::nullopt, std::nullopt);
        QSignalSpy assigned(m_store.get(), &store::Store::id_assigned);
        QSignalSpy failed(m_store.get(), &store::Store::write_failed);
        // Ending the session drops every queued write and empties memory at once, without waiting
        // for the held answer.
        m_store->end_session();
        QCOMPARE(m_store->pending_count(), 0);
        QVERIFY(m_store->topics().empty());

        // The next user signs in on the same client while the old request is answered.
        m_relay->pass();
        const QString next_user = test::sign_up_fresh(get_client(), QStringLiteral("next"));
        QSignalSpy loaded(m_store.get(), &store::Store::loaded);
        m_store->begin_session(next_user);
        QVERIFY(loaded.wait(LANDS_WITHIN_MS));
        // Gives any write that survived end_session time to run under the new session.
        QTest::qWait(500);

        QVERIFY(m_store->topics().empty());
        // The old session's answer reaches neither signal.
        QCOMPARE(assigned.count(), 0);
        QCOMPARE(failed.count(), 0);
        QVERIFY(test::service_rows("topics", "user_id", next_user).empty());
        QVERIFY(test::service_rows("topics", "name", "Left behind").empty());
        // The second edit never ran, so Step 2 keeps its title.
        QCOMPARE(step_row(m_steps[1]).at("title").get<std::string>(), std::string("Step 2"));
    }

    // One row per request an action sends; cut is the zero-based index of the request whose answer
    // is lost. That gives tick 2, move 2, topic 3 and step 1, eight rows in all.
    void cut_after_each_request_ends_whole_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("cut");
        // The requests of each action: tick (PATCH, progress), move (two PATCHes), a new
        // topic with a goal (insert, goal upsert, goal read), a new step (insert).
        for (int cut = 0; cut < 2; ++cut) {
            // Rows are named from 1 (cut + 1), while the fetched cut stays zero-based.
            QTest::addRow("tick, answer of request %d lost", cut + 1) << QStringLiteral("tick") << cut;
            QTest::addRow("move, answer of request %d lost", cut + 1) << QStringLiteral("move") << cut;
        }
        for (int cut = 0; cut < 3; ++cut) {
            QTest::addRow("new topic, answer of request %d lost", cut + 1)
                << QStringLiteral("topic") << cut;
        }
        QTest::addRow("new step, answer of request 1 lost") << QStringLiteral("step") << 0;
    }
    void cut_after_each_request_ends_whole() {
        QFETCH(QString, action);
        QFETCH(int, cut);
        // The relay loses the answer of request number cut. By the comment below, it then refuses
        // connections until pass().
        m_relay->cut_after(cut);
        RowId local = 0;
        if (action == QLatin1String("tick")) {
            QVERIFY(m_store->set_done(m_steps[1], true));
        } else if (action == QLatin1String("move")) {
            // Moves Step 3 up one place, swapping orders with Step 2, which takes two PATCHes.
            QVERIFY(m_store->move_step(m_steps[2], -1));
        } else if (action == QLatin1String("topic")) {
            local = m_store->add_topic(QStringLiteral("Cut topic"), QString(),
                                       QStringLiteral("#ABCDEF"), std::nullopt, 45);
        } else {
            local = m_store->add_step(m_topic, QStringLiteral("Cut step"), QString(), 30);
        }
        // Waits until the relay has actually dropped the answer before any checks are made.
        QTRY_VERIFY_WITH_TIMEOUT(m_relay->has_cut(), LANDS_WITHIN_MS);
        QTest::qWait(50); // a retry or two meets a refusing server
        m_relay->pass();
        wait_drained();

        if (action == QLatin1String("tick")) {
            const nlohmann::json row = step_row(m_steps[1]);
            QCOMPARE(row.at("is_done").get<bool>(), true);
            QVERIFY(!row.at("next_review_date").is_null());
            QCOMPARE(test::service_rows("progress", "item_id", m_steps[1]).size(),
                     std::size_t{1});
        } else if (action == QLatin1String("move")) {
            // The swap landed whole: Step 3 now has order 2 and Step 2 has order 3, whichever
            // answer was lost.
            QCOMPARE(step_row(m_steps[2]).at("item_order").get<int>(), 2);
            QCOMPARE(step_row(m_steps[1]).at("item_order").get<int>(), 3);
        } else if (action == QLatin1String("topic")) {
            const nlohmann::json topics = test::service_rows("topics", "user_id", m_user);
            // Only one Cut topic, so resending after a lost insert answer did not insert the topic
            // twice.
            QCOMPARE(topics.size(), std::size_t{2}); // Chess and one Cut topic
            const RowId real = m_store->resolve(local);
            QCOMPARE(topics.at(1).at("id").get<RowId>(), real);
            const nlohmann::json goal = test::service_rows("daily_schedules", "topic_id", real);
            QCOMPARE(goal.size(), std::size_t{1});
            QCOMPARE(goal.at(0).at("minutes_per_day").get<int>(), 45);
        } else {
            const nlohmann::json steps = test::service_rows("roadmap_items", "topic_id", m_topic);
            QCOMPARE(steps.size(), std::size_t{4});
            // Four steps, not five, so the new step was stored once. The fourth row has the id
            // that the local id resolves to.
            QCOMPARE(steps.at(3).at("id").get<RowId>(), m_store->resolve(local));
        }
        // Memory agrees with what a fresh read finds.
        const QStringList shown = dump(*m_store);
        QSignalSpy loaded(m_store.get(), &store::Store::loaded);
        // Reloads from the server; an identical dump shows memory already held the server's ids
        // and values.
        m_store->refresh();
        QVERIFY(loaded.wait(LANDS_WITHIN_MS));
        QCOMPARE(dump(*m_store), shown);
    }
};

TARNWICK_TEST(TestStore)
#include "test_store.moc"
