// Row ownership as the database enforces it: for every table, another signed-in user can
// neither read, change, delete nor forge a row of ours; public topics, their steps and
// tasks are readable but not writable; anon reads the categories and nothing else.

#include "backend_api.h"
#include "support/test_registry.h"

#include <functional>
#include <libpq-fe.h>

using namespace tarnwick::test;

namespace {

std::string s(const QByteArray& bytes) {
    return bytes.toStdString();
}

std::int64_t created_id(const Reply& reply) {
    const auto body = reply.data();
    if (reply.status != 201 || !body.is_array() || body.size() != 1) {
        throw std::runtime_error("insert failed: " + reply.body);
    }
    return body[0]["id"].get<std::int64_t>();
}

} // namespace

class IsolationTest : public QObject {
    Q_OBJECT

    Api& api = Api::shared();
    Account owner, other;
    std::int64_t topic = 0, item = 0, public_topic = 0, public_item = 0, other_item = 0;
    // table -> filter selecting the one row of the owner in it
    std::map<std::string, std::string> row_of;

    const Headers rep{{"Prefer", "return=representation"}};

    void add_rows_table() {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QByteArray>("change"); // a PATCH body
        QTest::addColumn<QByteArray>("forged"); // an insert claiming data of the owner
    }

    void fill_rows_table() {
        auto row = [](const char* table, json change, json forged) {
            QTest::newRow(table) << QByteArray(table) << QByteArray::fromStdString(change.dump())
                                 << QByteArray::fromStdString(forged.dump());
        };
        row("topics", {{"name", "hacked"}}, {{"user_id", owner.id}, {"name", "forged"}});
        row("roadmap_items", {{"title", "hacked"}}, {{"topic_id", topic}, {"title", "forged"}});
        row("daily_schedules", {{"minutes_per_day", 99}},
            {{"topic_id", public_topic}, {"minutes_per_day", 5}});
        row("reminder_settings", {{"count", 9}}, {{"user_id", owner.id}});
        row("progress", {{"date_read", "2020-01-01T00:00:00+00:00"}}, {{"item_id", item}});
        row("comprehension_tasks", {{"body", "hacked"}}, {{"item_id", item}, {"body", "forged"}});
        row("users", {{"name", "hacked"}}, {{"id", owner.id}, {"email", "forged@example.com"}});
        row("sync_history", {{"device", "hacked"}}, {{"user_id", owner.id}, {"device", "forged"}});
        row("dismissed_tips", {{"tip_id", "hacked"}},
            {{"user_id", owner.id}, {"tip_id", "forged"}});
    }

    json owner_row(const std::string& table) {
        return api.service_rows("/rest/v1/" + table + "?" + row_of.at(table));
    }

private Q_SLOTS:
    void initTestCase() {
        owner = sign_up(api, "owner");
        other = sign_up(api, "other");
        const auto& a = owner.access_token;
        topic = created_id(api.post("/rest/v1/topics", a, {{"name", "Private"}}, rep));
        public_topic = created_id(api.post("/rest/v1/topics", a, {{"name", "Shared"}}, rep));
        QCOMPARE(api.call("PATCH", "/rest/v1/topics?id=eq." + std::to_string(public_topic),
                          api.service_key, json{{"is_public", true}}.dump(), {}, api.service_key)
                     .status,
                 204);
        item = created_id(
            api.post("/rest/v1/roadmap_items", a, {{"topic_id", topic}, {"title", "Step"}}, rep));
        public_item =
            created_id(api.post("/rest/v1/roadmap_items", a,
                                {{"topic_id", public_topic}, {"title", "Open step"}}, rep));
        const auto schedule =
            created_id(api.post("/rest/v1/daily_schedules", a, {{"topic_id", topic}}, rep));
        const auto settings =
            created_id(api.post("/rest/v1/reminder_settings", a, {{"user_id", owner.id}}, rep));
        const auto progress =
            created_id(api.post("/rest/v1/progress", a, {{"item_id", item}}, rep));
        const auto task = created_id(api.post("/rest/v1/comprehension_tasks", a,
                                              {{"item_id", item}, {"body", "Why?"}}, rep));
        QCOMPARE(api.post("/rest/v1/comprehension_tasks", a,
                          {{"item_id", public_item}, {"body", "Open task"}})
                     .status,
                 201);
        QCOMPARE(api.post("/rest/v1/progress", a, {{"item_id", public_item}}).status, 201);
        QCOMPARE(api.post("/rest/v1/users", a, {{"id", owner.id}, {"email", owner.email}}).status,
                 201);
        const auto sync = created_id(api.post("/rest/v1/sync_history", a,
                                              {{"device", "Desktop"}, {"trigger", "manual"}}, rep));
        const auto tip =
            created_id(api.post("/rest/v1/dismissed_tips", a, {{"tip_id", "t1"}}, rep));
        const auto other_topic =
            created_id(api.post("/rest/v1/topics", other.access_token, {{"name", "Mine"}}, rep));
        other_item = created_id(api.post("/rest/v1/roadmap_items", other.access_token,
                                         {{"topic_id", other_topic}, {"title", "Mine"}}, rep));

        auto id = [](std::int64_t value) {
            return "id=eq." + std::to_string(value);
        };
        row_of = {{"topics", id(topic)},
                  {"roadmap_items", id(item)},
                  {"daily_schedules", id(schedule)},
                  {"reminder_settings", id(settings)},
                  {"progress", id(progress)},
                  {"comprehension_tasks", id(task)},
                  {"users", "id=eq." + owner.id},
                  {"sync_history", id(sync)},
                  {"dismissed_tips", id(tip)}};
    }

    void other_user_reads_nothing_data() {
        add_rows_table();
        fill_rows_table();
    }
    void other_user_reads_nothing() {
        QFETCH(QByteArray, table);
        const auto path = "/rest/v1/" + s(table) + "?" + row_of.at(s(table));
        const auto own = api.get(path, owner.access_token);
        QCOMPARE(own.status, 200);
        QCOMPARE(own.data().size(), std::size_t(1));
        const auto theirs = api.get(path, other.access_token);
        QCOMPARE(theirs.status, 200);
        QCOMPARE(q(theirs.body), QStringLiteral("[]"));
        // Unfiltered, the other user sees none of the rows of the owner either.
        const auto all = api.get("/rest/v1/" + s(table) + "?" + row_of.at(s(table)) + "&limit=1000",
                                 other.access_token);
        QCOMPARE(all.data().size(), std::size_t(0));
    }

    void other_user_changes_nothing_data() {
        add_rows_table();
        fill_rows_table();
    }
    void other_user_changes_nothing() {
        QFETCH(QByteArray, table);
        QFETCH(QByteArray, change);
        const auto before = owner_row(s(table));
        const auto path = "/rest/v1/" + s(table) + "?" + row_of.at(s(table));
        const auto reply = api.call("PATCH", path, other.access_token, s(change), rep);
        QCOMPARE(reply.status, 200);
        QCOMPARE(q(reply.body), QStringLiteral("[]"));
        // Without a filter the PATCH reaches every row the caller may see: still none of ours.
        QCOMPARE(api.call("PATCH", "/rest/v1/" + s(table), other.access_token, s(change)).status,
                 204);
        QCOMPARE(q(owner_row(s(table)).dump()), q(before.dump()));
    }

    void other_user_deletes_nothing_data() {
        add_rows_table();
        fill_rows_table();
    }
    void other_user_deletes_nothing() {
        QFETCH(QByteArray, table);
        const auto path = "/rest/v1/" + s(table) + "?" + row_of.at(s(table));
        QCOMPARE(api.del(path, other.access_token).status, 204);
        QCOMPARE(owner_row(s(table)).size(), std::size_t(1));
    }

    void other_user_cannot_forge_data() {
        add_rows_table();
        fill_rows_table();
    }
    void other_user_cannot_forge() {
        QFETCH(QByteArray, table);
        QFETCH(QByteArray, forged);
        const auto reply = api.call("POST", "/rest/v1/" + s(table), other.access_token, s(forged));
        QCOMPARE(reply.status, 403);
        QCOMPARE(q(reply.data()["code"]), QStringLiteral("42501"));
    }

    void public_topic_is_readable_not_writable() {
        const auto& b = other.access_token;
        const auto p = std::to_string(public_topic), pi = std::to_string(public_item);
        QCOMPARE(api.get("/rest/v1/topics?id=eq." + p, b).data().size(), std::size_t(1));
        QCOMPARE(api.get("/rest/v1/roadmap_items?topic_id=eq." + p, b).data().size(),
                 std::size_t(1));
        // Reading a public step opens neither its tasks nor its progress records.
        QCOMPARE(api.get("/rest/v1/comprehension_tasks?item_id=eq." + pi, b).data().size(),
                 std::size_t(0));
        QCOMPARE(api.get("/rest/v1/progress?item_id=eq." + pi, b).data().size(), std::size_t(0));

        QCOMPARE(q(api.patch("/rest/v1/topics?id=eq." + p, b, {{"name", "mine now"}}, rep).body),
                 QStringLiteral("[]"));
        QCOMPARE(
            q(api.patch("/rest/v1/roadmap_items?id=eq." + pi, b, {{"is_done", true}}, rep).body),
            QStringLiteral("[]"));
        QCOMPARE(api.del("/rest/v1/roadmap_items?id=eq." + pi, b).status, 204);
        QCOMPARE(api.del("/rest/v1/comprehension_tasks?item_id=eq." + pi, b).status, 204);
        const auto stored = api.service_rows("/rest/v1/roadmap_items?id=eq." + pi);
        QCOMPARE(stored.size(), std::size_t(1));
        QCOMPARE(stored[0]["is_done"].get<bool>(), false);
        QCOMPARE(api.service_rows("/rest/v1/topics?id=eq." + p)[0]["name"].get<std::string>(),
                 std::string("Shared"));
        QCOMPARE(api.service_rows("/rest/v1/comprehension_tasks?item_id=eq." + pi).size(),
                 std::size_t(1));

        const auto added = api.post("/rest/v1/roadmap_items", b,
                                    {{"topic_id", public_topic}, {"title", "Sneaked in"}});
        QCOMPARE(added.status, 403);
    }

    // Reading a public step is no licence to attach one's own records to it.
    void public_step_takes_no_foreign_records_data() {
        QTest::addColumn<QByteArray>("table");
        QTest::newRow("progress") << QByteArray("progress");
        QTest::newRow("comprehension_tasks") << QByteArray("comprehension_tasks");
    }
    void public_step_takes_no_foreign_records() {
        QFETCH(QByteArray, table);
        const std::string path = "/rest/v1/" + s(table);
        const std::string mine = path + "?item_id=eq." + std::to_string(public_item);
        const auto before = api.service_rows(mine).size();
        json row{{"item_id", public_item}};
        if (table == "comprehension_tasks") {
            row["body"] = "Sneaked in";
        }
        const auto reply = api.post(path, other.access_token, row);
        QCOMPARE(reply.status, 403);
        QCOMPARE(q(reply.data()["code"]), QStringLiteral("42501"));
        QCOMPARE(api.service_rows(mine).size(), before);
    }

    // The database sees the request's headers (request.headers) but never the caller's
    // credentials. A table whose default records the setting shows what it holds.
    void credentials_stay_out_of_the_database() {
        const QString dir = QFileInfo(qEnvironmentVariable("TARNWICK_TEST_BACKEND_ENV")).path();
        QFile file(dir + QStringLiteral("/database"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const std::string conninfo = QString::fromUtf8(file.readAll()).trimmed().toStdString();
        std::unique_ptr<PGconn, decltype(&PQfinish)> admin(PQconnectdb(conninfo.c_str()),
                                                           &PQfinish);
        QCOMPARE(PQstatus(admin.get()), CONNECTION_OK);
        auto run = [&](const char* sql) {
            std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(admin.get(), sql),
                                                                 &PQclear);
            return PQresultStatus(result.get()) == PGRES_COMMAND_OK;
        };
        QVERIFY(run("CREATE TABLE IF NOT EXISTS public.header_echo (id bigserial PRIMARY KEY,"
                    " note text, headers text DEFAULT current_setting('request.headers', true));"
                    " GRANT SELECT, INSERT ON public.header_echo TO authenticated;"
                    " GRANT USAGE ON SEQUENCE public.header_echo_id_seq TO authenticated"));
        struct Drop {
            std::function<void()> run;
            ~Drop() { run(); }
        } drop{[&] {
            run("DROP TABLE IF EXISTS public.header_echo");
        }};

        ExtraBackend extra({}); // its catalog includes the new table
        const auto reply = extra.api().call("POST", "/rest/v1/header_echo", other.access_token,
                                            json{{"note", "probe"}}.dump(),
                                            {{"Prefer", "return=representation"},
                                             {"Cookie", "session=cookie-secret"},
                                             {"X-Echo-Probe", "visible"},
                                             {"X-Tarnwick-Peer", "forged"}});
        QCOMPARE(reply.status, 201);
        const auto seen = json::parse(reply.data()[0]["headers"].get<std::string>());
        QCOMPARE(q(seen.value("x-echo-probe", "")), QStringLiteral("visible"));
        for (const char* secret : {"authorization", "apikey", "cookie", "x-tarnwick-peer"}) {
            QVERIFY2(!seen.contains(secret), secret);
        }
        QVERIFY(seen.dump().find(other.access_token) == std::string::npos);
        QVERIFY(seen.dump().find("cookie-secret") == std::string::npos);
    }

    void own_step_cannot_move_into_foreign_topic() {
        const auto reply = api.patch("/rest/v1/roadmap_items?id=eq." + std::to_string(other_item),
                                     other.access_token, {{"topic_id", public_topic}});
        QCOMPARE(reply.status, 403);
        QCOMPARE(q(reply.data()["code"]), QStringLiteral("42501"));
    }

    void only_the_service_role_publishes() {
        const auto& a = owner.access_token;
        const auto patch =
            api.patch("/rest/v1/topics?id=eq." + std::to_string(topic), a, {{"is_public", true}});
        QCOMPARE(patch.status, 403);
        const auto insert = api.post("/rest/v1/topics", a, {{"name", "x"}, {"is_public", true}});
        QCOMPARE(insert.status, 403);
        QCOMPARE(api.service_rows("/rest/v1/topics?id=eq." + std::to_string(topic))[0]["is_public"]
                     .get<bool>(),
                 false);
    }

    void anon_reads_only_categories_data() {
        QTest::addColumn<QByteArray>("table");
        for (const char* table :
             {"topics", "roadmap_items", "daily_schedules", "reminder_settings", "progress",
              "comprehension_tasks", "users", "sync_history", "dismissed_tips"}) {
            QTest::newRow(table) << QByteArray(table);
        }
    }
    void anon_reads_only_categories() {
        QFETCH(QByteArray, table);
        // Both with the anon key alone and with it as the bearer token.
        for (const std::string& token : {std::string(), api.anon_key}) {
            const auto reply = api.get("/rest/v1/" + s(table), token);
            QCOMPARE(reply.status, 401);
            QCOMPARE(q(reply.data()["code"]), QStringLiteral("42501"));
        }
        const auto write =
            api.post("/rest/v1/" + s(table), {}, {{"created_at", "2020-01-01T00:00:00+00:00"}});
        QCOMPARE(write.status, 401);
    }

    void categories_are_public_and_read_only() {
        const auto reply = api.get("/rest/v1/categories?select=slug,label&order=slug", {});
        QCOMPARE(reply.status, 200);
        const auto rows = reply.data();
        QCOMPARE(rows.size(), std::size_t(9));
        QCOMPARE(q(rows[0]["slug"]), QStringLiteral("arts_design"));
        QCOMPARE(q(rows[0]["label"]), QStringLiteral("Arts & Design"));
        const auto write = api.post("/rest/v1/categories", owner.access_token,
                                    {{"slug", "cooking"}, {"label", "Cooking"}});
        QCOMPARE(write.status, 403);
        QCOMPARE(
            api.post("/rest/v1/categories", {}, {{"slug", "cooking"}, {"label", "Cooking"}}).status,
            401);
    }
};

TARNWICK_TEST(IsolationTest)
#include "test_isolation.moc"
