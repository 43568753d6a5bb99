// The store offline, against the test backend behind a relay that refuses, holds or cuts:
// changes wait in the copy on disk through a kill and land once each, in order; a copy that
// cannot be trusted is rebuilt from the server; two devices on one account meet the
// conflict rules.

#include "db/client.h"
#include "db/repository.h"
#include "db/repository_fixture.h"
#include "models/json_text.h"
#include "services/study_day.h"
#include "store/local_copy.h"
#include "store/store.h"
#include "support/relayed_backend.h"
#include "support/test_env.h"
#include "support/test_registry.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStringList>
#include <cstdio>
#include <memory>
#include <set>
#include <sqlite3.h>

using namespace tarnwick;

namespace {

// Upper bound in ms for every wait on the backend through the relay; the short backoff set on each
// store keeps retries well inside it.
constexpr int LANDS_WITHIN_MS = 20000;
// The environment variable both marks the child process and carries the user whose copy the child
// opens.
constexpr const char* CHILD_USER = "TARNWICK_STORE_CHILD_USER";

// Returns 0 when no topic has the name, and also for a match without an id; the child checks every
// lookup with > 0.
RowId topic_named(const store::Store& store, const QString& name) {
    for (const Topic& topic : store.topics()) {
        if (topic.name == name) {
            return topic.id.value_or(0);
        }
    }
    return 0;
}

// Searches every topic's steps; the tests expect a step added locally and not yet sent to have a
// negative id, as the Endgames check after the kill does.
RowId step_titled(const store::Store& store, const QString& title) {
    for (const RoadmapItem& item : store.all_steps()) {
        if (item.title == title) {
            return item.id.value_or(0);
        }
    }
    return 0;
}

// Everything the store holds, as text, for exact comparisons.
QStringList dump(const store::Store& store) {
    // Lists each topic, then its steps with id, title, order, done flag and review interval; -2
    // marks a step with no review state and -1 a state without an interval.
    QStringList out;
    for (const Topic& topic : store.topics()) {
        out << QStringLiteral("topic %1 %2").arg(topic.id.value_or(0)).arg(topic.name);
        for (const RoadmapItem& item : store.steps(topic.id.value_or(0))) {
            const auto state = store.review_state(item.id.value_or(0));
            out << QStringLiteral("  step %1 %2 order %3 done %4 interval %5")
                       .arg(item.id.value_or(0))
                       .arg(item.title)
                       .arg(item.item_order)
                       .arg(item.is_done)
                       .arg(state ? state->interval_days.value_or(-1) : -2);
        }
    }
    return out;
}

// Reads the row through the service rows, not the store; a null json means no row has that id,
// which the deletion checks test with is_null.
nlohmann::json step_row(RowId item_id) {
    const nlohmann::json rows = test::service_rows("roadmap_items", "id", item_id);
    return rows.empty() ? nlohmann::json() : rows.at(0);
}

// The rows of `user`'s topics (or of the topics themselves) whose column holds the value: the
// backend is shared with every other test, and its users' rows stay.
int rows_named(const QString& user, const std::string& table, const std::string& column,
               const std::string& value) {
    // First collects the user's topic ids, since step and schedule rows tie to a user only through
    // topic_id.
    std::set<long long> topics;
    for (const auto& topic : test::service_rows("topics", "user_id", to_std(user))) {
        topics.insert(topic.at("id").get<long long>());
    }
    int count = 0;
    for (const auto& row : test::service_rows(table, column, value)) {
        // Topic rows are matched by their own user_id, and rows of any other table by a topic_id
        // among the user's topics.
        const bool mine = table == "topics"
                              ? row.at("user_id").get<std::string>() == to_std(user)
                              : topics.count(row.at("topic_id").get<long long>()) > 0;
        count += mine ? 1 : 0;
    }
    return count;
}

// Runs `sql` on a copy file, as a damage would leave it.
void damage_with_sql(const QString& path, const char* sql) {
    // The file is opened read-write without the create flag, so a missing copy fails the open
    // rather than yielding an empty database.
    sqlite3* db = nullptr;
    QVERIFY(sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE,
                            nullptr) == SQLITE_OK);
    const int result = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    // The connection is closed before the result is compared, so a failed statement doesn't leave
    // the file open.
    sqlite3_close(db);
    QCOMPARE(result, SQLITE_OK);
}

} // namespace

// The child process of ten_changes_made_offline_survive_a_kill: with the server out of
// reach it makes the ten changes from the copy on disk, says so, and waits to be killed.
// Registered only in that child.
class OfflineChild : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // All reads come from the copy on disk, since the parent points this process at a refusing
    // relay; nothing in this function waits for a load.
    void make_ten_changes_and_wait() {
        store::Store store;
        store.begin_session(qEnvironmentVariable(CHILD_USER));
        const RowId chess = topic_named(store, QStringLiteral("Chess"));
        const RowId spare = topic_named(store, QStringLiteral("Spare"));
        const RowId first = step_titled(store, QStringLiteral("Step 1"));
        const RowId second = step_titled(store, QStringLiteral("Step 2"));
        const RowId third = step_titled(store, QStringLiteral("Step 3"));
        // A 0 from any lookup means the copy lacks a fixture row that init made, so none of the
        // changes below would mean anything.
        QVERIFY(chess > 0 && spare > 0 && first > 0 && second > 0 && third > 0);

        QVERIFY(store.set_done(first, true));
        QVERIFY(store.answer_review(first, spaced_review::Answer::Good).has_value());
        QVERIFY(store.set_done(third, false));
        // A negative id means the step exists only locally, as expected with the server out of
        // reach.
        QVERIFY(store.add_step(chess, QStringLiteral("Endgames"), QString(), 20) < 0);
        QVERIFY(store.edit_step(second, QStringLiteral("Step two"), QStringLiteral("b"), 15));
        QVERIFY(store.move_step(second, -1));
        QVERIFY(store.delete_step(third));
        QVERIFY(store.add_topic(QStringLiteral("Go"), QString(), QStringLiteral("#00AA00"),
                                std::nullopt, std::nullopt) < 0);
        QVERIFY(store.edit_topic(chess, QStringLiteral("Chess openings"), QString(),
                                 QStringLiteral("#1A73E8"), std::nullopt, std::nullopt));
        QVERIFY(store.delete_topic(spare));
        // Ten changes are queued, one per call above, even though sending them later takes
        // thirteen requests.
        QCOMPARE(store.waiting_count(), 10);
        // Flushed before printing ready, so the parent's kill can't catch the changes only in
        // memory.
        store.flush_copy();
        std::printf("ready\n");
        std::fflush(stdout);
        // Waiting here instead of returning keeps the process alive until the kill, so no shutdown
        // code of the store runs.
        QTest::qWait(60000); // killed meanwhile
        QFAIL("the parent did not kill this process");
    }
};

namespace {
// Registered only when the variable is set, so an ordinary run never lists this test; the parent
// starts this same binary with offline_child as argument.
[[maybe_unused]] const bool child_registered =
    qEnvironmentVariableIsSet(CHILD_USER) &&
    test::register_test("offline_child.cpp", [] { return std::make_unique<OfflineChild>(); });
} // namespace

class TestOffline : public QObject {
    Q_OBJECT

    std::unique_ptr<test::RelayedBackend> m_backend;
    // Borrowed from m_backend and valid only while it lives, which is why cleanupTestCase drops
    // the store before the backend.
    test::BackendRelay* m_relay = nullptr; // m_backend's
    std::unique_ptr<store::Store> m_store;
    QString m_user;
    // m_topic is the Chess topic and m_spare the Spare one; m_steps holds the three Chess steps in
    // order.
    RowId m_topic = 0;
    RowId m_spare = 0;
    std::vector<RowId> m_steps;

    void start_store() {
        m_store = std::make_unique<store::Store>();
        // Short retry delays in ms, so refused or held requests are tried again often enough for
        // the waits in these tests.
        m_store->queue().set_backoff(20, 200);
        QSignalSpy loaded(m_store.get(), &store::Store::loaded);
        m_store->begin_session(m_user);
        // Fails the test unless a loaded signal arrives within LANDS_WITHIN_MS and its first
        // argument is true.
        QVERIFY(loaded.wait(LANDS_WITHIN_MS));
        QCOMPARE(loaded.at(0).at(0).toBool(), true);
    }
    // A new store for the same user, as the next start of the program.
    void restart_store() {
        // Flushed before the old store goes, so the next one reads everything it held;
        // begin_session is left to the caller so it can first set the relay.
        m_store->flush_copy();
        m_store.reset();
        m_store = std::make_unique<store::Store>();
        m_store->queue().set_backoff(20, 200);
    }
    void wait_drained() {
        // Both counts must reach zero before anything on the server is checked.
        QTRY_VERIFY_WITH_TIMEOUT(m_store->pending_count() == 0 && m_store->waiting_count() == 0,
                                 LANDS_WITHIN_MS);
    }
    QString copy_path() const { return store::LocalCopy::path_for(m_user); }

private Q_SLOTS:
    void initTestCase() {
        m_backend = std::make_unique<test::RelayedBackend>();
        m_relay = &m_backend->relay();
    }
    void cleanupTestCase() {
        m_store.reset();
        m_backend.reset();
    }

    // A fresh user with "Chess" (Step 1..3, the third done) and "Spare", loaded into a store
    // whose copy is on disk.
    void init() {
        // Each test gets its own user, since rows from earlier tests stay on the shared backend.
        m_user = m_backend->fresh_user(QStringLiteral("offline"));
        m_topic = *repository::create_topic(QStringLiteral("Chess")).id;
        m_spare = *repository::create_topic(QStringLiteral("Spare")).id;
        m_steps = test::numbered_steps(m_topic, 3);
        // The third step is marked done on the server before the store loads, so the loaded copy
        // starts with it done.
        get_client()
            .from("roadmap_items")
            .update({{"is_done", true}})
            .eq("id", m_steps[2])
            .execute();
        start_store();
        m_store->flush_copy();
        QVERIFY(QFile::exists(copy_path()));
        // The copy file must be neither readable nor writable by group or others.
        QCOMPARE(QFile::permissions(copy_path()) &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFileDevice::Permissions());
    }
    void cleanup() {
        // The relay is restored first, so a refusing or holding relay left by one test doesn't
        // carry into the next init.
        m_relay->pass();
        m_store.reset();
    }

    void ten_changes_made_offline_survive_a_kill() {
        // The parent's store is dropped so that only the child works on the copy while it runs.
        m_store.reset();
        m_relay->refuse();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(CHILD_USER), m_user);
        // The child gets this backend's HOME and a URL through the refusing relay, so it opens the
        // copy flushed in init and cannot reach the server.
        env.insert(QStringLiteral("HOME"), m_backend->home().path());
        env.insert(QStringLiteral("SUPABASE_URL"), m_relay->url());
        env.insert(QStringLiteral("SUPABASE_KEY"), test::backend_env().anon_key);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("offline_child")});
        QVERIFY(child.waitForStarted());
        QByteArray said;
        // Output accumulates over polls because ready may arrive split across reads.
        QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("ready"),
                                 LANDS_WITHIN_MS);
        child.kill(); // SIGKILL: nothing of the child's runs after its last change
        QVERIFY(child.waitForFinished());
        // CrashExit shows that the kill ended the child, not a normal exit.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        // Nothing reached the server.
        QCOMPARE(step_row(m_steps[0]).at("is_done").get<bool>(), false);
        QCOMPARE(rows_named(m_user, "roadmap_items", "title", "Endgames"), 0);
        // Only the two fixture topics, Chess and Spare, are on the server.
        QCOMPARE(rows_named(m_user, "topics", "user_id", to_std(m_user)), 2);

        // The next start, online: the window's data comes from the copy at once.
        m_relay->pass();
        // The log is set up before the new store exists, so every request of its session is
        // recorded.
        test::RequestLog log(get_client());
        m_store = std::make_unique<store::Store>();
        m_store->queue().set_backoff(20, 200);
        m_store->begin_session(m_user);
        // Checked straight after begin_session, before the event loop runs, so these values can
        // only come from the copy.
        QCOMPARE(m_store->waiting_count(), 10);
        QCOMPARE(m_store->topic(m_topic)->name, QStringLiteral("Chess openings"));
        QVERIFY(!m_store->topic(m_spare).has_value());
        QVERIFY(step_titled(*m_store, QStringLiteral("Endgames")) < 0);
        wait_drained();

        // Exactly the ten, once each, in the order made.
        QStringList writes;
        // GET requests are left out, so only the writes are compared, by method and path.
        for (const QString& request : log.requests()) {
            if (!request.startsWith(QLatin1String("GET"))) {
                writes << request;
            }
        }
        // Thirteen writes for ten changes: the tick and the review answer each add a progress
        // post, and the move patches the orders of both swapped steps.
        QCOMPARE(writes, (QStringList{
                             QStringLiteral("PATCH /rest/v1/roadmap_items"), // tick
                             QStringLiteral("POST /rest/v1/progress"),
                             QStringLiteral("PATCH /rest/v1/roadmap_items"), // review answer
                             QStringLiteral("POST /rest/v1/progress"),
                             QStringLiteral("PATCH /rest/v1/roadmap_items"), // untick
                             QStringLiteral("POST /rest/v1/roadmap_items"),  // add step
                             QStringLiteral("PATCH /rest/v1/roadmap_items"), // edit step
                             QStringLiteral("PATCH /rest/v1/roadmap_items"), // move: two orders
                             QStringLiteral("PATCH /rest/v1/roadmap_items"),
                             QStringLiteral("DELETE /rest/v1/roadmap_items"), // delete step
                             QStringLiteral("POST /rest/v1/topics"),          // add topic
                             QStringLiteral("PATCH /rest/v1/topics"),         // edit topic
                             QStringLiteral("DELETE /rest/v1/topics"),        // delete topic
                         }));

        const nlohmann::json first = step_row(m_steps[0]);
        QCOMPARE(first.at("is_done").get<bool>(), true);
        // Moving Step 2 up by one swapped it with Step 1, so Step 1 now has order 2 and Step 2
        // order 1.
        QCOMPARE(first.at("item_order").get<int>(), 2);
        QVERIFY(first.at("interval_days").get<int>() > 1); // the answer came after the tick
        // Two progress rows: one from the tick and one from the review answer.
        QCOMPARE(test::service_rows("progress", "item_id", m_steps[0]).size(), std::size_t{2});
        const nlohmann::json second = step_row(m_steps[1]);
        QCOMPARE(second.at("title").get<std::string>(), std::string("Step two"));
        QCOMPARE(second.at("item_order").get<int>(), 1);
        // The row of Step 3 is gone after its delete.
        QVERIFY(step_row(m_steps[2]).is_null());
        QCOMPARE(rows_named(m_user, "roadmap_items", "title", "Endgames"), 1);
        QCOMPARE(rows_named(m_user, "topics", "name", "Go"), 1);
        QVERIFY(test::service_rows("topics", "id", m_spare).empty());
        QCOMPARE(test::service_rows("topics", "id", m_topic).at(0).at("name").get<std::string>(),
                 std::string("Chess openings"));

        // Memory agrees with a fresh read.
        const QStringList shown = dump(*m_store);
        QSignalSpy loaded(m_store.get(), &store::Store::loaded);
        m_store->refresh();
        QVERIFY(loaded.wait(LANDS_WITHIN_MS));
        QCOMPARE(dump(*m_store), shown);
    }

    void answer_lost_then_restart_makes_one_row_data() {
        QTest::addColumn<QString>("action");
        QTest::newRow("new step, then an edit of it") << QStringLiteral("step");
        QTest::newRow("new topic with a daily goal") << QStringLiteral("topic");
        QTest::newRow("tick: its patch, then its progress row") << QStringLiteral("tick");
    }
    // The backend makes the row but the store never hears so; after the restart the change is sent
    // again and must not make a second row.
    void answer_lost_then_restart_makes_one_row() {
        QFETCH(QString, action);
        // The first request of each reaches the backend and its answer is lost; what follows
        // it is sent only after the restart.
        m_relay->cut_after(0);
        if (action == QLatin1String("step")) {
            const RowId added =
                m_store->add_step(m_topic, QStringLiteral("Lost answer"), QString(), 5);
            QVERIFY(added < 0);
            // The edit names the step by its local negative id, so after the restart it must land
            // on the row the lost answer made.
            QVERIFY(m_store->edit_step(added, QStringLiteral("Lost answer, edited"), QString(), 5));
        } else if (action == QLatin1String("topic")) {
            QVERIFY(m_store->add_topic(QStringLiteral("Lost answer"), QString(),
                                       QStringLiteral("#ABCDEF"), std::nullopt, 25) < 0);
        } else {
            QVERIFY(m_store->set_done(m_steps[0], true));
        }
        // The restart waits for the cut, so the first request surely reached the backend first.
        QTRY_VERIFY_WITH_TIMEOUT(m_relay->has_cut(), LANDS_WITHIN_MS);
        // The program ends before it learns whether the row was made.
        restart_store();
        m_relay->pass();
        m_store->begin_session(m_user);
        wait_drained();

        if (action == QLatin1String("step")) {
            // One row with the edited title and none with the first one show the add was not
            // repeated and the edit reached that row.
            QCOMPARE(rows_named(m_user, "roadmap_items", "title", "Lost answer, edited"), 1);
            QCOMPARE(rows_named(m_user, "roadmap_items", "title", "Lost answer"), 0);
            QVERIFY(step_titled(*m_store, QStringLiteral("Lost answer, edited")) > 0);
        } else if (action == QLatin1String("topic")) {
            const nlohmann::json topics = test::service_rows("topics", "name", "Lost answer");
            QCOMPARE(topics.size(), std::size_t{1});
            // The daily goal of 25 given to add_topic must end up as exactly one daily_schedules
            // row for the new topic.
            const nlohmann::json goal = test::service_rows("daily_schedules", "topic_id",
                                                           topics.at(0).at("id").get<RowId>());
            QCOMPARE(goal.size(), std::size_t{1});
            QCOMPARE(goal.at(0).at("minutes_per_day").get<int>(), 25);
        } else {
            // A single progress row means the tick's progress post was not sent twice.
            QCOMPARE(test::service_rows("progress", "item_id", m_steps[0]).size(), std::size_t{1});
            QCOMPARE(step_row(m_steps[0]).at("is_done").get<bool>(), true);
        }
    }

    void untrusted_copy_is_discarded_and_rebuilt_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("not a database") << QStringLiteral("garbage");
        QTest::newRow("cut short") << QStringLiteral("truncated");
        QTest::newRow("older schema version") << QStringLiteral("older");
        QTest::newRow("a row that does not parse") << QStringLiteral("unparsable");
        QTest::newRow("a row missing a required field") << QStringLiteral("shape");
    }
    void untrusted_copy_is_discarded_and_rebuilt() {
        QFETCH(QString, damage);
        // Snapshot of the server-loaded state, compared with the rebuilt state later.
        const QStringList server = dump(*m_store);
        QVERIFY(!server.isEmpty());
        m_store.reset(); // closed: its log is folded into the file
        const QString path = copy_path();
        if (damage == QLatin1String("garbage") || damage == QLatin1String("truncated")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            if (damage == QLatin1String("garbage")) {
                // 8192 copies of one byte overwrite the start of the file, where SQLite keeps its
                // header.
                file.write(QByteArray(8192, '\x5a'));
            } else {
                // Half the file stays, cutting off its later pages.
                QVERIFY(file.resize(file.size() / 2));
            }
        } else if (damage == QLatin1String("older")) {
            // A user_version of 0 makes the file look like an older schema.
            damage_with_sql(path, "PRAGMA user_version = 0");
        } else if (damage == QLatin1String("unparsable")) {
            // The row column of the lowest-id step becomes JSON cut off mid-key.
            damage_with_sql(path, "UPDATE steps SET row = '{\"id\": 1, \"top' WHERE id IN "
                                  "(SELECT min(id) FROM steps)");
        } else {
            // Every topic row becomes JSON holding only an id, without the other fields.
            damage_with_sql(path, "UPDATE topics SET row = '{\"id\": 1}'");
        }

        // Nothing of it is shown while the server is silent: no half-read copy.
        m_relay->hold();
        m_store = std::make_unique<store::Store>();
        m_store->queue().set_backoff(20, 200);
        QSignalSpy loaded(m_store.get(), &store::Store::loaded);
        m_store->begin_session(m_user);
        // Checked before the event loop runs: the damaged copy is dropped whole, so nothing of it
        // is shown.
        QVERIFY(m_store->copy_discarded());
        QVERIFY(m_store->topics().empty());
        QVERIFY(m_store->all_steps().empty());

        m_relay->pass();
        QVERIFY(loaded.wait(LANDS_WITHIN_MS));
        // Once the server answers, the rebuilt state matches the snapshot exactly.
        QCOMPARE(dump(*m_store), server);

        // Rebuilt: the next start reads it whole, before the server says anything.
        restart_store();
        m_relay->hold();
        m_store->begin_session(m_user);
        // The rebuilt copy passes the checks on the next start and gives the full state while the
        // server is still held.
        QVERIFY(!m_store->copy_discarded());
        QCOMPARE(dump(*m_store), server);
    }

    void offline_count_falls_as_changes_are_sent() {
        m_relay->refuse();
        QSignalSpy state(m_store.get(), &store::Store::sync_state_changed);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(m_store->edit_step(m_steps[0], QStringLiteral("Edit %1").arg(i), QString(), 5));
        }
        QTRY_VERIFY_WITH_TIMEOUT(m_store->offline(), LANDS_WITHIN_MS);
        QCOMPARE(m_store->waiting_count(), 3);
        // The last sync_state_changed must report offline with three changes waiting.
        QCOMPARE(state.last().at(0).toBool(), true);
        QCOMPARE(state.last().at(1).toInt(), 3);
        // Cleared so that only the signals sent while draining are examined.
        state.clear();

        m_relay->pass();
        wait_drained();
        QVERIFY(!m_store->offline());
        // Online again at the first answer, then one fewer at each.
        QList<int> waiting;
        for (const QList<QVariant>& args : state) {
            waiting << args.at(1).toInt();
        }
        // Sorted when read backwards means the counts never rise, for example 3, 2, 1, 0; on
        // failure the number of signals is printed.
        QVERIFY2(std::is_sorted(waiting.rbegin(), waiting.rend()),
                 qPrintable(QString::number(waiting.size())));
        QCOMPARE(waiting.last(), 0);
        QCOMPARE(state.last().at(0).toBool(), false);
        // The last of the three edits is what the server keeps.
        QCOMPARE(to_qstring(step_row(m_steps[0]).at("title").get<std::string>()),
                 QStringLiteral("Edit 2"));
    }

    void sync_now_sends_at_once() {
        // With both delays set to a minute, the change lands in time only if sync_now sends it
        // straight away.
        m_store->queue().set_backoff(60000, 60000); // the next retry would be a minute away
        m_relay->refuse();
        QVERIFY(m_store->edit_step(m_steps[1], QStringLiteral("Synced"), QString(), 5));
        QTRY_VERIFY_WITH_TIMEOUT(m_store->offline(), LANDS_WITHIN_MS);
        m_relay->pass();
        QSignalSpy loaded(m_store.get(), &store::Store::loaded);
        m_store->sync_now();
        QVERIFY(loaded.wait(LANDS_WITHIN_MS)); // the refresh, after the change
        QCOMPARE(m_store->waiting_count(), 0);
        QCOMPARE(to_qstring(step_row(m_steps[1]).at("title").get<std::string>()),
                 QStringLiteral("Synced"));
    }

    // Another device of the same account writes straight to the server (the service role
    // stands in for it); this store makes its changes offline and sends them afterwards.
    void two_devices_meet_the_conflict_rules_data() {
        QTest::addColumn<QString>("conflict");
        QTest::addColumn<int>("messages");
        // Each row gives the conflict to stage and the number of write_failed messages expected
        // from it.
        QTest::newRow("tick here offline, untick there earlier: the tick, sent last, wins")
            << QStringLiteral("tick after untick") << 0;
        QTest::newRow("tick here, untick there later: the untick wins")
            << QStringLiteral("untick after tick") << 0;
        QTest::newRow("edits of a step deleted there: dropped, one message")
            << QStringLiteral("edit deleted step") << 1;
        QTest::newRow("steps added to a topic deleted there: dropped, one message")
            << QStringLiteral("add to deleted topic") << 1;
    }
    void two_devices_meet_the_conflict_rules() {
        QFETCH(QString, conflict);
        QFETCH(int, messages);
        QSignalSpy failed(m_store.get(), &store::Store::write_failed);
        Client& elsewhere = test::service_client();
        // Sets the first step not done and clears its next review date straight on the server, as
        // the other device would.
        const auto untick_elsewhere = [&] {
            elsewhere.from("roadmap_items")
                .update({{"is_done", false}, {"next_review_date", nullptr}})
                .eq("id", m_steps[0])
                .execute();
        };

        // Here the tick lands before the untick is written, so the untick is the later change and
        // must win.
        if (conflict == QLatin1String("untick after tick")) {
            QVERIFY(m_store->set_done(m_steps[0], true));
            wait_drained();
            untick_elsewhere();
        } else {
            m_relay->refuse();
            if (conflict == QLatin1String("tick after untick")) {
                QVERIFY(m_store->set_done(m_steps[0], true));
                // The other device ticks and then unticks while this store is offline; the queued
                // tick is sent after both and must win.
                elsewhere.from("roadmap_items")
                    .update({{"is_done", true}})
                    .eq("id", m_steps[0])
                    .execute();
                untick_elsewhere();
            } else if (conflict == QLatin1String("edit deleted step")) {
                QVERIFY(m_store->edit_step(m_steps[1], QStringLiteral("Renamed"), QString(), 5));
                QVERIFY(m_store->set_done(m_steps[1], true));
                QVERIFY(m_store->move_step(m_steps[1], 1));
                // Three queued changes to Step 2 meet a row deleted on the server, and all of them
                // together must yield a single message.
                elsewhere.from("roadmap_items").delete_().eq("id", m_steps[1]).execute();
            } else {
                // The new step gets a local id; the tick on it and a second add queue behind it,
                // all aimed at Spare.
                const RowId added =
                    m_store->add_step(m_spare, QStringLiteral("Orphan"), QString(), 5);
                QVERIFY(m_store->set_done(added, true));
                QVERIFY(m_store->add_step(m_spare, QStringLiteral("Orphan too"), QString(), 5) < 0);
                elsewhere.from("topics").delete_().eq("id", m_spare).execute();
            }
            // Nothing else is lost: a change queued behind the conflicting ones lands.
            QVERIFY(m_store->edit_step(m_steps[2], QStringLiteral("Kept"), QString(), 5));
            QTRY_VERIFY_WITH_TIMEOUT(m_store->offline(), LANDS_WITHIN_MS);
            m_relay->pass();
        }
        wait_drained();

        // The 100 ms let any late write_failed signal arrive before they are counted.
        QTest::qWait(100);
        QCOMPARE(failed.count(), messages);
        if (conflict == QLatin1String("tick after untick")) {
            QCOMPARE(step_row(m_steps[0]).at("is_done").get<bool>(), true);
        } else if (conflict == QLatin1String("untick after tick")) {
            QCOMPARE(step_row(m_steps[0]).at("is_done").get<bool>(), false);
            // A refresh shows that the server's untick also reaches the store's memory.
            QSignalSpy loaded(m_store.get(), &store::Store::loaded);
            m_store->refresh();
            QVERIFY(loaded.wait(LANDS_WITHIN_MS));
            QCOMPARE(m_store->step(m_steps[0])->is_done, false);
        } else if (conflict == QLatin1String("edit deleted step")) {
            QVERIFY(step_row(m_steps[1]).is_null());
            // The message names the step by its title before the rename that was dropped.
            QVERIFY2(failed.at(0).at(0).toString().contains(QStringLiteral("Step 2")),
                     qPrintable(failed.at(0).at(0).toString()));
            QCOMPARE(rows_named(m_user, "roadmap_items", "title", "Renamed"), 0);
        } else {
            QCOMPARE(rows_named(m_user, "roadmap_items", "title", "Orphan"), 0);
            QCOMPARE(rows_named(m_user, "roadmap_items", "title", "Orphan too"), 0);
            const QString message = failed.at(0).at(0).toString();
            // The message must name the dropped step and the deleted topic it was added to.
            QVERIFY2(message.contains(QStringLiteral("Orphan")) &&
                         message.contains(QStringLiteral("Spare")),
                     qPrintable(message));
        }
        // The untick case never refused the relay and queued no Kept edit, so it is left out.
        if (conflict != QLatin1String("untick after tick")) {
            QCOMPARE(step_row(m_steps[2]).at("title").get<std::string>(), std::string("Kept"));
        }
        // Nothing of it stays queued for the next start.
        restart_store();
        m_relay->hold();
        // With the server held, a waiting count of 0 shows the dropped changes were not kept in
        // the copy to be tried again.
        m_store->begin_session(m_user);
        QCOMPARE(m_store->waiting_count(), 0);
    }
};

TARNWICK_TEST(TestOffline)
#include "test_offline.moc"
