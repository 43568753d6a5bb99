// Row ownership as the database enforces it: for every table, another signed-in user can
// neither read, change, delete nor forge a row of ours; an owner publishes their own topic,
// whose name and steps (never the owner's ticks, review state, progress or tasks) everyone
// signed in reads through the public views; anon reads the categories and nothing else.

#include "backend_api.h"
#include "support/test_registry.h"

#include <functional>
#include <libpq-fe.h>

using namespace tarnwick::test;

namespace {

std::string s(const QByteArray& bytes) {
    return bytes.toStdString();
}

// Returns the id of the one row an insert sent back. It throws unless the reply is a 201 whose
// body is a one-element array, so every caller must send the return=representation preference
// (rep); without it the empty body makes it throw. A throw inside initTestCase stops the whole
// class.
std::int64_t created_id(const Reply& reply) {
    const auto body = reply.data();
    if (reply.status != 201 || !body.is_array() || body.size() != 1) {
        throw std::runtime_error("insert failed: " + reply.body);
    }
    return body[0]["id"].get<std::int64_t>();
}

} // namespace

// The slots run in declaration order against one backend and share the rows made in initTestCase.
// Later slots rely on earlier ones leaving the public topic named Shared, public, and holding
// exactly one step with its task and progress record.
class IsolationTest : public QObject {
    Q_OBJECT

    Api& api = Api::shared();
    // owner holds every row under test; other is the second signed-in user, and nearly every
    // refused call is made with other's token.
    Account owner, other;
    // Filled by initTestCase and zero until then. topic and item stay private; public_topic and
    // public_item are published; other_item is a step in a topic other owns, used to try moving it
    // into the owner's topic.
    std::int64_t topic = 0, item = 0, public_topic = 0, public_item = 0, other_item = 0;
    // table -> filter selecting the one row of the owner in it
    std::map<std::string, std::string> row_of;

    // Makes writes answer with the affected rows, which created_id needs and which turns an
    // unmatched PATCH into a visible empty array.
    const Headers rep{{"Prefer", "return=representation"}};

    // Columns shared by the four data-driven ownership slots; each slot fetches only the ones it
    // uses.
    void add_rows_table() {
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<QByteArray>("change"); // a PATCH body
        QTest::addColumn<QByteArray>("forged"); // an insert claiming data of the owner
    }

    // Called from each _data slot, which QtTest runs after initTestCase, so owner.id, topic,
    // public_topic and item already hold real values when the rows are built.
    void fill_rows_table() {
        // Each row is named after its table, so a failure report names the table whose rules let
        // the call through.
        auto row = [](const char* table, json change, json forged) {
            QTest::newRow(table) << QByteArray(table) << QByteArray::fromStdString(change.dump())
                                 << QByteArray::fromStdString(forged.dump());
        };
        row("topics", {{"name", "hacked"}}, {{"user_id", owner.id}, {"name", "forged"}});
        row("roadmap_items", {{"title", "hacked"}}, {{"topic_id", topic}, {"title", "forged"}});
        // The forged schedule points at the owner's public topic: being readable by others must
        // not let them hang a schedule on it.
        row("daily_schedules", {{"minutes_per_day", 99}},
            {{"topic_id", public_topic}, {"minutes_per_day", 5}});
        row("reminder_settings", {{"count", 9}}, {{"user_id", owner.id}});
        row("progress", {{"date_read", "2020-01-01T00:00:00+00:00"}}, {{"item_id", item}});
        row("comprehension_tasks", {{"body", "hacked"}}, {{"item_id", item}, {"body", "forged"}});
        // users is keyed by the account id, so the forged row claims the owner's id itself rather
        // than a user_id column.
        row("users", {{"name", "hacked"}}, {{"id", owner.id}, {"email", "forged@example.com"}});
        row("sync_history", {{"device", "hacked"}}, {{"user_id", owner.id}, {"device", "forged"}});
        row("dismissed_tips", {{"tip_id", "hacked"}},
            {{"user_id", owner.id}, {"tip_id", "forged"}});
    }

    // Reads the owner's row through service_rows rather than either user's token, so the before
    // and after comparisons see the stored row whatever other may read.
    json owner_row(const std::string& table) {
        return api.service_rows("/rest/v1/" + table + "?" + row_of.at(table));
    }

private Q_SLOTS:
    // Creates one row of the owner in each table that fill_rows_table names, then the published
    // topic with its step, task and progress, then a topic and step of other. Steps need their
    // topic and tasks and progress need their step, so the order of the inserts matters.
    void initTestCase() {
        owner = sign_up(api, "owner");
        other = sign_up(api, "other");
        const auto& a = owner.access_token;
        topic = created_id(api.post("/rest/v1/topics", a, {{"name", "Private"}}, rep));
        public_topic = created_id(api.post("/rest/v1/topics", a, {{"name", "Shared"}}, rep));
        // The topic is inserted private and then published by a PATCH; 204 because no
        // representation is asked for.
        QCOMPARE(api.patch("/rest/v1/topics?id=eq." + std::to_string(public_topic), a,
                           {{"is_public", true}})
                     .status,
                 204);
        item = created_id(
            api.post("/rest/v1/roadmap_items", a, {{"topic_id", topic}, {"title", "Step"}}, rep));
        // The owner has studied the public step: done, in review.
        public_item = created_id(api.post("/rest/v1/roadmap_items", a,
                                          {{"topic_id", public_topic},
                                           {"title", "Open step"},
                                           {"body", "Read chapter 1"},
                                           {"item_order", 1},
                                           {"estimated_minutes", 45},
                                           {"is_done", true},
                                           {"ease_factor", 2.5},
                                           {"interval_days", 6},
                                           {"next_review_date", "2030-01-01"}},
                                          rep));
        // The ids of the schedule, settings, progress, task, sync and tip rows are only needed to
        // build row_of below.
        const auto schedule =
            created_id(api.post("/rest/v1/daily_schedules", a, {{"topic_id", topic}}, rep));
        const auto settings =
            created_id(api.post("/rest/v1/reminder_settings", a, {{"user_id", owner.id}}, rep));
        const auto progress =
            created_id(api.post("/rest/v1/progress", a, {{"item_id", item}}, rep));
        const auto task = created_id(api.post("/rest/v1/comprehension_tasks", a,
                                              {{"item_id", item}, {"body", "Why?"}}, rep));
        // These two records on the public step are checked by status only; they give other
        // something it must fail to read and fail to delete in
        // public_topic_is_readable_not_writable.
        QCOMPARE(api.post("/rest/v1/comprehension_tasks", a,
                          {{"item_id", public_item}, {"body", "Open task"}})
                     .status,
                 201);
        QCOMPARE(api.post("/rest/v1/progress", a, {{"item_id", public_item}}).status, 201);
        // The users row is keyed by the account id, which is why row_of filters it by owner.id as
        // text instead of a numeric id.
        QCOMPARE(api.post("/rest/v1/users", a, {{"id", owner.id}, {"email", owner.email}}).status,
                 201);
        const auto sync = created_id(api.post("/rest/v1/sync_history", a,
                                              {{"device", "Desktop"}, {"trigger", "manual"}}, rep));
        const auto tip =
            created_id(api.post("/rest/v1/dismissed_tips", a, {{"tip_id", "t1"}}, rep));
        // other's own topic and step exist so that own_step_cannot_move_into_foreign_topic has a
        // step other may legitimately edit.
        const auto other_topic =
            created_id(api.post("/rest/v1/topics", other.access_token, {{"name", "Mine"}}, rep));
        other_item = created_id(api.post("/rest/v1/roadmap_items", other.access_token,
                                         {{"topic_id", other_topic}, {"title", "Mine"}}, rep));

        // Builds a filter that selects exactly one row by primary key; for example id(42) gives
        // "id=eq.42".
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

    // Every ownership slot needs its own _data slot, since QtTest finds data by the slot's name;
    // all four build the same table.
    void other_user_reads_nothing_data() {
        add_rows_table();
        fill_rows_table();
    }
    void other_user_reads_nothing() {
        QFETCH(QByteArray, table);
        // The filter is the owner's own row, and the owner's read must find exactly one row, so an
        // empty answer for other comes from the row rules and not from a filter that matches
        // nothing.
        const auto path = "/rest/v1/" + s(table) + "?" + row_of.at(s(table));
        const auto own = api.get(path, owner.access_token);
        QCOMPARE(own.status, 200);
        QCOMPARE(own.data().size(), std::size_t(1));
        // Hidden rows are filtered out, not refused: other still gets 200 and an empty array.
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
        // With return=representation a PATCH that matches no row other may touch answers 200 with
        // an empty array, not an error.
        const auto reply = api.call("PATCH", path, other.access_token, s(change), rep);
        QCOMPARE(reply.status, 200);
        QCOMPARE(q(reply.body), QStringLiteral("[]"));
        // Without a filter the PATCH reaches every row the caller may see: still none of ours.
        QCOMPARE(api.call("PATCH", "/rest/v1/" + s(table), other.access_token, s(change)).status,
                 204);
        // The whole row is compared as dumped JSON, so any changed column, an updated timestamp
        // included, fails the check.
        QCOMPARE(q(owner_row(s(table)).dump()), q(before.dump()));
    }

    void other_user_deletes_nothing_data() {
        add_rows_table();
        fill_rows_table();
    }
    void other_user_deletes_nothing() {
        QFETCH(QByteArray, table);
        const auto path = "/rest/v1/" + s(table) + "?" + row_of.at(s(table));
        // A delete of a row other cannot see still answers 204; only the service read afterwards
        // shows the row survived.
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
        // A row naming the owner's user, topic or step fails the insert check: 403 with SQLSTATE
        // 42501, insufficient_privilege, instead of a silent empty result.
        const auto reply = api.call("POST", "/rest/v1/" + s(table), other.access_token, s(forged));
        QCOMPARE(reply.status, 403);
        QCOMPARE(q(reply.data()["code"]), QStringLiteral("42501"));
    }

    void public_topic_is_readable_not_writable() {
        const auto& b = other.access_token;
        const auto p = std::to_string(public_topic), pi = std::to_string(public_item);
        // The topic row itself is readable by other because it is public.
        QCOMPARE(api.get("/rest/v1/topics?id=eq." + p, b).data().size(), std::size_t(1));
        // Its steps' rows carry the owner's ticks and review state: not readable from the table.
        QCOMPARE(api.get("/rest/v1/roadmap_items?topic_id=eq." + p, b).data().size(),
                 std::size_t(0));
        // Asking for the single column is_done does not bring the row back either.
        QCOMPARE(api.get("/rest/v1/roadmap_items?id=eq." + pi + "&select=is_done", b).data().size(),
                 std::size_t(0));
        // Reading a public step opens neither its tasks nor its progress records.
        QCOMPARE(api.get("/rest/v1/comprehension_tasks?item_id=eq." + pi, b).data().size(),
                 std::size_t(0));
        QCOMPARE(api.get("/rest/v1/progress?item_id=eq." + pi, b).data().size(), std::size_t(0));

        // Each PATCH and DELETE below matches no row for other, so they answer an empty array or
        // 204 rather than an error; the service reads after them prove that the name, is_public,
        // is_done and the task are all unchanged.
        QCOMPARE(q(api.patch("/rest/v1/topics?id=eq." + p, b, {{"name", "mine now"}}, rep).body),
                 QStringLiteral("[]"));
        QCOMPARE(q(api.patch("/rest/v1/topics?id=eq." + p, b, {{"is_public", false}}, rep).body),
                 QStringLiteral("[]"));
        QCOMPARE(
            q(api.patch("/rest/v1/roadmap_items?id=eq." + pi, b, {{"is_done", false}}, rep).body),
            QStringLiteral("[]"));
        QCOMPARE(api.del("/rest/v1/roadmap_items?id=eq." + pi, b).status, 204);
        QCOMPARE(api.del("/rest/v1/topics?id=eq." + p, b).status, 204);
        QCOMPARE(api.del("/rest/v1/comprehension_tasks?item_id=eq." + pi, b).status, 204);
        const auto stored = api.service_rows("/rest/v1/roadmap_items?id=eq." + pi);
        QCOMPARE(stored.size(), std::size_t(1));
        QCOMPARE(stored[0]["is_done"].get<bool>(), true);
        const auto topic_row = api.service_rows("/rest/v1/topics?id=eq." + p);
        QCOMPARE(topic_row.size(), std::size_t(1));
        QCOMPARE(topic_row[0]["name"].get<std::string>(), std::string("Shared"));
        QCOMPARE(topic_row[0]["is_public"].get<bool>(), true);
        QCOMPARE(api.service_rows("/rest/v1/comprehension_tasks?item_id=eq." + pi).size(),
                 std::size_t(1));

        // Adding a step to someone else's public topic fails the insert check with 403; the count
        // of 1 afterwards also keeps the step count that public_views_show_the_steps expects.
        const auto added = api.post("/rest/v1/roadmap_items", b,
                                    {{"topic_id", public_topic}, {"title", "Sneaked in"}});
        QCOMPARE(added.status, 403);
        QCOMPARE(api.service_rows("/rest/v1/roadmap_items?topic_id=eq." + p).size(),
                 std::size_t(1));
    }

    // The public surface: what a roadmap is, never what its owner did with it.
    void public_views_carry_the_roadmap_only_data() {
        // Expected columns are listed in sorted order because the slot sorts the keys it receives
        // before comparing.
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QStringList>("columns");
        QTest::newRow("public_roadmaps")
            << QByteArray("/rest/v1/public_roadmaps?id=eq.")
            << QStringLiteral("category,color,description,id,name,step_count,total_minutes,"
                              "user_id")
                   .split(QLatin1Char(','));
        QTest::newRow("public_roadmap_steps")
            << QByteArray("/rest/v1/public_roadmap_steps?topic_id=eq.")
            << QStringLiteral("body,estimated_minutes,id,item_order,title,topic_id")
                   .split(QLatin1Char(','));
    }
    void public_views_carry_the_roadmap_only() {
        QFETCH(QByteArray, path);
        QFETCH(QStringList, columns);
        // Each path ends in "eq.", so appending the topic id completes the filter.
        const auto reply = api.get(s(path) + std::to_string(public_topic), other.access_token);
        QCOMPARE(reply.status, 200);
        const auto rows = reply.data();
        QCOMPARE(rows.size(), std::size_t(1));
        QStringList seen;
        // Collects the keys of the one returned row, that is, every column the view exposes.
        for (const auto& [key, value] : rows[0].items()) {
            seen << q(key);
        }
        seen.sort();
        QCOMPARE(seen, columns);
        // Nor can the owner's progress be asked for by name.
        for (const char* column : {"is_done", "ease_factor", "interval_days", "next_review_date",
                                   "client_key", "is_public", "email"}) {
            const auto asked = api.get(s(path) + std::to_string(public_topic) + "&select=" + column,
                                       other.access_token);
            // QVERIFY2 prints the column name, so a failure shows which owner-only column leaked.
            QVERIFY2(asked.status == 400, column);
        }
    }

    void public_views_show_the_steps() {
        const auto& b = other.access_token;
        const auto p = std::to_string(public_topic);
        const auto roadmap = api.get("/rest/v1/public_roadmaps?id=eq." + p, b).data();
        QCOMPARE(roadmap.size(), std::size_t(1));
        QCOMPARE(q(roadmap[0]["name"]), QStringLiteral("Shared"));
        // One step of 45 minutes gives step_count 1 and total_minutes 45; a step added to the
        // public topic by another slot would change both numbers.
        QCOMPARE(roadmap[0]["step_count"].get<int>(), 1);
        QCOMPARE(roadmap[0]["total_minutes"].get<int>(), 45);
        const auto steps = api.get("/rest/v1/public_roadmap_steps?topic_id=eq." + p, b).data();
        QCOMPARE(steps.size(), std::size_t(1));
        QCOMPARE(q(steps[0]["title"]), QStringLiteral("Open step"));
        QCOMPARE(q(steps[0]["body"]), QStringLiteral("Read chapter 1"));
        QCOMPARE(steps[0]["item_order"].get<int>(), 1);
        QCOMPARE(steps[0]["estimated_minutes"].get<int>(), 45);
        // Searching by name is a filter on the view.
        QCOMPARE(
            api.get("/rest/v1/public_roadmaps?id=eq." + p + "&name=ilike.*sha*", b).data().size(),
            std::size_t(1));
        QCOMPARE(api.get("/rest/v1/public_roadmaps?id=eq." + p + "&name=ilike.*nothing*", b)
                     .data()
                     .size(),
                 std::size_t(0));
    }

    // A private topic and its steps are nowhere on the public surface, for anyone.
    void private_topic_is_not_public_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("public_roadmaps") << QByteArray("/rest/v1/public_roadmaps?id=eq.");
        QTest::newRow("public_roadmap_steps")
            << QByteArray("/rest/v1/public_roadmap_steps?topic_id=eq.");
    }
    void private_topic_is_not_public() {
        QFETCH(QByteArray, path);
        // Both tokens are tried, so the private topic is absent from the views even for its own
        // owner.
        for (const std::string& token : {other.access_token, owner.access_token}) {
            const auto reply = api.get(s(path) + std::to_string(topic), token);
            QCOMPARE(reply.status, 200);
            QCOMPARE(q(reply.body), QStringLiteral("[]"));
        }
    }

    // The views are for reading: no write reaches the tables through them.
    void public_views_are_read_only_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        const QByteArray steps = "/rest/v1/public_roadmap_steps";
        const QByteArray roadmaps = "/rest/v1/public_roadmaps";
        QTest::newRow("add a step")
            << QByteArray("POST") << steps << QByteArray(R"({"topic_id":0,"title":"Sneaked in"})");
        QTest::newRow("rename a step")
            << QByteArray("PATCH") << steps + "?topic_id=eq." << QByteArray(R"({"title":"x"})");
        QTest::newRow("delete steps")
            << QByteArray("DELETE") << steps + "?topic_id=eq." << QByteArray();
        QTest::newRow("rename a roadmap")
            << QByteArray("PATCH") << roadmaps + "?id=eq." << QByteArray(R"({"name":"x"})");
        QTest::newRow("delete a roadmap")
            << QByteArray("DELETE") << roadmaps + "?id=eq." << QByteArray();
    }
    void public_views_are_read_only() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        std::string target = s(path);
        // Paths ending in "eq." get the public topic id appended; the POST path ends in the view
        // name and is left as it is.
        if (target.back() == '.') {
            target += std::to_string(public_topic);
        }
        std::string text = s(body);
        // Replaces the 12 characters of "topic_id":0 with the real id, for example "topic_id":17,
        // so the refused insert names the public topic; bodies without that text pass unchanged.
        if (const auto at = text.find("\"topic_id\":0"); at != std::string::npos) {
            text.replace(at, 12, "\"topic_id\":" + std::to_string(public_topic));
        }
        // The owner is refused too: the views take no writes from anyone, each answering 403 with
        // 42501.
        for (const std::string& token : {other.access_token, owner.access_token}) {
            const auto reply = api.call(s(method), target, token, text);
            QVERIFY2(reply.status == 403, reply.body.c_str());
            QCOMPARE(q(reply.data()["code"]), QStringLiteral("42501"));
        }
        // After every row the public topic still has its one step titled "Open step" and its name
        // Shared.
        const auto stored =
            api.service_rows("/rest/v1/roadmap_items?topic_id=eq." + std::to_string(public_topic));
        QCOMPARE(stored.size(), std::size_t(1));
        QCOMPARE(q(stored[0]["title"]), QStringLiteral("Open step"));
        QCOMPARE(
            q(api.service_rows("/rest/v1/topics?id=eq." + std::to_string(public_topic))[0]["name"]),
            QStringLiteral("Shared"));
    }

    // Copying is the reader's own insert of the public data: an independent topic with steps
    // that start undone, and the original stays as it was.
    void copying_a_public_roadmap() {
        const auto& b = other.access_token;
        const auto p = std::to_string(public_topic);
        // at(0) throws when the view returns no row, instead of copying nulls.
        const auto roadmap = api.get("/rest/v1/public_roadmaps?id=eq." + p, b).data().at(0);
        // user_id is not sent; the reply shows it set to other, and copied_from keeps the source's
        // name.
        const auto copy = api.post("/rest/v1/topics", b,
                                   {{"name", roadmap["name"]},
                                    {"description", roadmap["description"]},
                                    {"color", roadmap["color"]},
                                    {"copied_from", roadmap["name"]}},
                                   rep);
        const auto copy_id = created_id(copy);
        QCOMPARE(q(copy.data()[0]["user_id"]), q(other.id));
        QCOMPARE(q(copy.data()[0]["copied_from"]), QStringLiteral("Shared"));
        // The copy starts private even though its source is public.
        QCOMPARE(copy.data()[0]["is_public"].get<bool>(), false);
        json rows = json::array();
        // Only the view's columns are carried over, so is_done and the review fields of the copy
        // take their table defaults, checked below.
        for (const auto& step :
             api.get("/rest/v1/public_roadmap_steps?topic_id=eq." + p, b).data()) {
            rows.push_back({{"topic_id", copy_id},
                            {"title", step["title"]},
                            {"body", step["body"]},
                            {"item_order", step["item_order"]},
                            {"estimated_minutes", step["estimated_minutes"]}});
        }
        // All copied steps go in one array insert.
        QCOMPARE(api.post("/rest/v1/roadmap_items", b, rows).status, 201);
        const auto mine =
            api.get("/rest/v1/roadmap_items?topic_id=eq." + std::to_string(copy_id), b).data();
        QCOMPARE(mine.size(), std::size_t(1));
        QCOMPARE(q(mine[0]["title"]), QStringLiteral("Open step"));
        QCOMPARE(mine[0]["estimated_minutes"].get<int>(), 45);
        QCOMPARE(mine[0]["is_done"].get<bool>(), false);
        QVERIFY(mine[0]["next_review_date"].is_null());
        // The copy is the reader's: ticking it leaves the original alone.
        QCOMPARE(api.patch("/rest/v1/roadmap_items?topic_id=eq." + std::to_string(copy_id), b,
                           {{"is_done", true}, {"title", "Changed"}})
                     .status,
                 204);
        const auto original =
            api.service_rows("/rest/v1/roadmap_items?id=eq." + std::to_string(public_item));
        QCOMPARE(q(original[0]["title"]), QStringLiteral("Open step"));
        // The owner does not see the copy.
        QCOMPARE(api.get("/rest/v1/topics?id=eq." + std::to_string(copy_id), owner.access_token)
                     .data()
                     .size(),
                 std::size_t(0));
        // Removes the copy so it does not linger in other's rows for later slots.
        QCOMPARE(api.del("/rest/v1/topics?id=eq." + std::to_string(copy_id), b).status, 204);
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
        // The owner's own progress and task already sit on public_item, so the check compares
        // counts before and after instead of expecting zero.
        const auto before = api.service_rows(mine).size();
        json row{{"item_id", public_item}};
        // comprehension_tasks needs a body; progress takes the item alone.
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
        // The environment variable names a file; the file "database" in the same directory holds a
        // libpq connection string, trimmed of surrounding whitespace before use.
        const QString dir = QFileInfo(qEnvironmentVariable("TARNWICK_TEST_BACKEND_ENV")).path();
        QFile file(dir + QStringLiteral("/database"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const std::string conninfo = QString::fromUtf8(file.readAll()).trimmed().toStdString();
        // unique_ptr with PQfinish closes the connection on every exit, including a failing
        // QCOMPARE, which returns from the slot early.
        std::unique_ptr<PGconn, decltype(&PQfinish)> admin(PQconnectdb(conninfo.c_str()),
                                                           &PQfinish);
        QCOMPARE(PQstatus(admin.get()), CONNECTION_OK);
        // PQexec runs several statements and returns the result of the last, so run reports only
        // whether the final statement succeeded; the result is cleared before returning.
        auto run = [&](const char* sql) {
            std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(admin.get(), sql),
                                                                 &PQclear);
            return PQresultStatus(result.get()) == PGRES_COMMAND_OK;
        };
        // With missing_ok true, current_setting gives null instead of an error when
        // request.headers is unset. The sequence grant lets authenticated inserts draw bigserial
        // ids.
        QVERIFY(run("CREATE TABLE IF NOT EXISTS public.header_echo (id bigserial PRIMARY KEY,"
                    " note text, headers text DEFAULT current_setting('request.headers', true));"
                    " GRANT SELECT, INSERT ON public.header_echo TO authenticated;"
                    " GRANT USAGE ON SEQUENCE public.header_echo_id_seq TO authenticated"));
        // Drop calls its function from its destructor, so the table is removed however the slot
        // ends, after a failed check as well.
        struct Drop {
            std::function<void()> run;
            ~Drop() { run(); }
        } drop{[&] {
            run("DROP TABLE IF EXISTS public.header_echo");
        }};

        ExtraBackend extra({}); // its catalog includes the new table
        // Besides the bearer token and apikey the request carries a cookie and a forged peer
        // header; X-Echo-Probe is an ordinary header whose arrival proves the column records
        // headers at all.
        const auto reply = extra.api().call("POST", "/rest/v1/header_echo", other.access_token,
                                            json{{"note", "probe"}}.dump(),
                                            {{"Prefer", "return=representation"},
                                             {"Cookie", "session=cookie-secret"},
                                             {"X-Echo-Probe", "visible"},
                                             {"X-Tarnwick-Peer", "forged"}});
        QCOMPARE(reply.status, 201);
        // The column holds the headers as JSON text; header names appear in it in lower case.
        const auto seen = json::parse(reply.data()[0]["headers"].get<std::string>());
        QCOMPARE(q(seen.value("x-echo-probe", "")), QStringLiteral("visible"));
        for (const char* secret : {"authorization", "apikey", "cookie", "x-tarnwick-peer"}) {
            QVERIFY2(!seen.contains(secret), secret);
        }
        // Searching the whole dump for the token and the cookie value catches them under any
        // header name, not only the four checked above.
        QVERIFY(seen.dump().find(other.access_token) == std::string::npos);
        QVERIFY(seen.dump().find("cookie-secret") == std::string::npos);
    }

    // other owns this step but not public_topic, so the row is visible yet the moved row fails the
    // check: 403, not the empty answer of a PATCH on a foreign row.
    void own_step_cannot_move_into_foreign_topic() {
        const auto reply = api.patch("/rest/v1/roadmap_items?id=eq." + std::to_string(other_item),
                                     other.access_token, {{"topic_id", public_topic}});
        QCOMPARE(reply.status, 403);
        QCOMPARE(q(reply.data()["code"]), QStringLiteral("42501"));
    }

    // The owner publishes and withdraws their own topic; nobody else can do either.
    void owner_publishes_and_withdraws() {
        const auto& a = owner.access_token;
        const auto& b = other.access_token;
        const std::string mine = "/rest/v1/topics?id=eq." + std::to_string(topic);
        const std::string seen = "/rest/v1/public_roadmaps?id=eq." + std::to_string(topic);
        // other's attempt to publish the owner's private topic matches no row: 204, and the stored
        // flag stays false.
        QCOMPARE(api.patch(mine, b, {{"is_public", true}}).status, 204);
        QCOMPARE(api.service_rows(mine)[0]["is_public"].get<bool>(), false);
        QCOMPARE(api.get(seen, b).data().size(), std::size_t(0));

        QCOMPARE(api.patch(mine, a, {{"is_public", true}}).status, 204);
        QCOMPARE(api.get(seen, b).data().size(), std::size_t(1));
        // Public, it is still not the other user's to withdraw.
        QCOMPARE(q(api.patch(mine, b, {{"is_public", false}}, rep).body), QStringLiteral("[]"));
        QCOMPARE(api.get(seen, b).data().size(), std::size_t(1));

        // After the owner withdraws, the topic vanishes from the view and its row is hidden from
        // other again.
        QCOMPARE(api.patch(mine, a, {{"is_public", false}}).status, 204);
        QCOMPARE(api.get(seen, b).data().size(), std::size_t(0));
        QCOMPARE(api.get(mine, b).data().size(), std::size_t(0));
        QCOMPARE(api.service_rows(mine)[0]["is_public"].get<bool>(), false);

        // A topic may be created public, but only as one's own.
        const auto created =
            api.post("/rest/v1/topics", a, {{"name", "Out"}, {"is_public", true}}, rep);
        const auto created_topic = created_id(created);
        QCOMPARE(created.data()[0]["is_public"].get<bool>(), true);
        QCOMPARE(api.del("/rest/v1/topics?id=eq." + std::to_string(created_topic), a).status, 204);
        // Claiming the owner's user_id while publishing fails the insert check with 403.
        const auto forged = api.post("/rest/v1/topics", b,
                                     {{"user_id", owner.id}, {"name", "x"}, {"is_public", true}});
        QCOMPARE(forged.status, 403);
    }

    // Every table and both public views; anon must be refused on each of them.
    void anon_reads_only_categories_data() {
        QTest::addColumn<QByteArray>("table");
        for (const char* table : {"topics", "roadmap_items", "daily_schedules", "reminder_settings",
                                  "progress", "comprehension_tasks", "users", "sync_history",
                                  "dismissed_tips", "public_roadmaps", "public_roadmap_steps"}) {
            QTest::newRow(table) << QByteArray(table);
        }
    }
    void anon_reads_only_categories() {
        QFETCH(QByteArray, table);
        // Both with the anon key alone and with it as the bearer token.
        for (const std::string& token : {std::string(), api.anon_key}) {
            const auto reply = api.get("/rest/v1/" + s(table), token);
            // Anon gets a refusal with 42501, not an empty 200.
            QCOMPARE(reply.status, 401);
            QCOMPARE(q(reply.data()["code"]), QStringLiteral("42501"));
        }
        // A one-column insert with no token must fail on every row; created_at is the column each
        // table is expected to have.
        const auto write =
            api.post("/rest/v1/" + s(table), {}, {{"created_at", "2020-01-01T00:00:00+00:00"}});
        if (table.startsWith("public_")) {
            // The views have no such column: the write is refused before any privilege check.
            QVERIFY2(write.status == 400 || write.status == 401, write.body.c_str());
        } else {
            QCOMPARE(write.status, 401);
        }
    }

    void categories_are_public_and_read_only() {
        // No token: categories are readable by anon, unlike every table in
        // anon_reads_only_categories.
        const auto reply = api.get("/rest/v1/categories?select=slug,label&order=slug", {});
        QCOMPARE(reply.status, 200);
        const auto rows = reply.data();
        // Ordered by slug, so the count and the first row are fixed: nine rows starting with
        // arts_design.
        QCOMPARE(rows.size(), std::size_t(9));
        QCOMPARE(q(rows[0]["slug"]), QStringLiteral("arts_design"));
        QCOMPARE(q(rows[0]["label"]), QStringLiteral("Arts & Design"));
        // A signed-in user's insert answers 403 and an anonymous one 401; neither adds a category.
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
