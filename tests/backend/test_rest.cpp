// The table API as the application uses it: upserts, single-object answers, filters,
// ordering and paging, return preferences and the timestamps the schema keeps.

#include "backend_api.h"
#include "support/test_registry.h"

using namespace tarnwick::test;

// Shares one user and one topic of five steps made in initTestCase. The filter, single-object and
// count slots rely on exactly those five rows, so a slot that adds steps to topic deletes them
// again.
class RestTest : public QObject {
    Q_OBJECT

    Api& api = Api::shared();
    Account user;
    std::int64_t topic = 0;
    std::int64_t list_topic = 0;
    const Headers rep{{"Prefer", "return=representation"}};
    // Asks for one object instead of an array; any result other than exactly one row is refused
    // with 406.
    const Headers single{{"Accept", "application/vnd.pgrst.object+json"}};

    // Restricts every query to topic, so rows made by other slots in other topics never show up.
    std::string items_path() const {
        return "/rest/v1/roadmap_items?topic_id=eq." + std::to_string(topic);
    }

private Q_SLOTS:
    void initTestCase() {
        user = sign_up(api, "rest");
        const auto reply =
            api.post("/rest/v1/topics", user.access_token, {{"name", "Algebra"}}, rep);
        QCOMPARE(reply.status, 201);
        topic = reply.data()[0]["id"];
        // Five steps: orders 3, 1, 2, 2 and a null-free default 0.
        const json steps =
            json::array({{{"topic_id", topic}, {"title", "Groups"}, {"item_order", 3}},
                         {{"topic_id", topic}, {"title", "Sets"}, {"item_order", 1}},
                         {{"topic_id", topic}, {"title", "Maps, \"arrows\""}, {"item_order", 2}},
                         {{"topic_id", topic}, {"title", "Rings"}, {"item_order", 2}},
                         {{"topic_id", topic}, {"title", "Intro"}, {"item_order", 0}}});
        // The five steps go in as one array and get one 201 for all.
        QCOMPARE(api.post("/rest/v1/roadmap_items", user.access_token, steps).status, 201);
    }

    void insert_returns_defaults_and_timestamps() {
        const auto reply =
            api.post("/rest/v1/topics?select=*", user.access_token, {{"name", "Chemistry"}}, rep);
        QCOMPARE(reply.status, 201);
        // Only the first 16 characters are compared, because Content-Type may carry a charset
        // parameter after the media type.
        QCOMPARE(q(reply.header("Content-Type")).left(16), QStringLiteral("application/json"));
        const auto row = reply.data()[0];
        QCOMPARE(q(row["user_id"]), q(user.id));
        QCOMPARE(q(row["color"]), QStringLiteral("#1A73E8"));
        QCOMPARE(q(row["description"]), QString());
        QVERIFY(row["category"].is_null());
        QVERIFY(row["id"].is_number_integer());
        // The timestamp form of PostgREST: T separator, +00:00 offset.
        const QString created = q(row["created_at"]);
        QVERIFY2(created.contains(QLatin1Char('T')) && created.endsWith(QStringLiteral("+00:00")),
                 qPrintable(created));
        // On insert updated_at equals created_at exactly.
        QCOMPARE(q(row["updated_at"]), created);

        // A step sent with only topic and title gets order 0, 30 minutes, not done and an empty
        // body.
        const auto step = api.post("/rest/v1/roadmap_items", user.access_token,
                                   {{"topic_id", row["id"]}, {"title", "First"}}, rep);
        const auto s = step.data()[0];
        QCOMPARE(s["item_order"].get<int>(), 0);
        QCOMPARE(s["estimated_minutes"].get<int>(), 30);
        QCOMPARE(s["is_done"].get<bool>(), false);
        QCOMPARE(q(s["body"]), QString());

        // The defaults of the dependent tables: task_type comprehension, a date_read timestamp
        // string, 30 minutes a day and notify_time 09:00.
        const auto task = api.post("/rest/v1/comprehension_tasks", user.access_token,
                                   {{"item_id", s["id"]}, {"body", "Explain"}}, rep);
        QCOMPARE(q(task.data()[0]["task_type"]), QStringLiteral("comprehension"));
        const auto progress =
            api.post("/rest/v1/progress", user.access_token, {{"item_id", s["id"]}}, rep);
        QVERIFY(progress.data()[0]["date_read"].is_string());
        const auto schedule =
            api.post("/rest/v1/daily_schedules", user.access_token, {{"topic_id", row["id"]}}, rep);
        QCOMPARE(schedule.data()[0]["minutes_per_day"].get<int>(), 30);
        QCOMPARE(q(schedule.data()[0]["notify_time"]), QStringLiteral("09:00"));
    }

    void minimal_insert_answers_without_body() {
        const auto reply = api.post("/rest/v1/topics", user.access_token, {{"name", "Quiet"}});
        QCOMPARE(reply.status, 201);
        // No return preference was sent, so the 201 comes with an empty body.
        QVERIFY(reply.body.empty());
    }

    void updated_at_moves_and_created_at_stays() {
        const auto made = api.post("/rest/v1/topics", user.access_token, {{"name", "Clock"}}, rep);
        const auto before = made.data()[0];
        const std::string path =
            "/rest/v1/topics?id=eq." + std::to_string(before["id"].get<std::int64_t>());
        // The created_at sent in the PATCH body is ignored; only name and updated_at change.
        const auto after =
            api.patch(path, user.access_token,
                      {{"name", "Clock 2"}, {"created_at", "2001-01-01T00:00:00+00:00"}}, rep)
                .data()[0];
        QCOMPARE(q(after["created_at"]), q(before["created_at"]));
        // The timestamps are compared as strings.
        QVERIFY(q(after["updated_at"]) > q(before["updated_at"]));
        QCOMPARE(q(after["name"]), QStringLiteral("Clock 2"));
    }

    void upsert_data() {
        QTest::addColumn<QByteArray>("resolution");
        QTest::addColumn<int>("second_status");
        QTest::addColumn<int>("kept_count");
        // With merge the second post answers 200 and the count becomes 5; with ignore it answers
        // 201 and the first count of 3 stays.
        QTest::newRow("merge keeps the second values")
            << QByteArray("merge-duplicates") << 200 << 5;
        QTest::newRow("ignore keeps the first values")
            << QByteArray("ignore-duplicates") << 201 << 3;
    }
    void upsert() {
        QFETCH(QByteArray, resolution);
        QFETCH(int, second_status);
        QFETCH(int, kept_count);
        // A fresh account per data row, so the first post always inserts and never meets a row
        // left by the other row.
        const Account owner = sign_up(api, "upsert");
        const Headers prefer{
            {"Prefer", "resolution=" + resolution.toStdString() + ",return=representation"}};
        // on_conflict=user_id makes a second settings row for the same user a conflict resolved by
        // the Prefer header.
        const std::string path = "/rest/v1/reminder_settings?on_conflict=user_id";
        const auto first = api.post(
            path, owner.access_token,
            json::array({{{"user_id", owner.id}, {"count", 3}, {"enabled", true}}}), prefer);
        QCOMPARE(first.status, 201);
        // Preference-Applied echoes the resolution the server honoured.
        QCOMPARE(q(first.header("Preference-Applied")).contains(QString::fromLatin1(resolution)),
                 true);
        const auto second = api.post(
            path, owner.access_token,
            json::array({{{"user_id", owner.id}, {"count", 5}, {"enabled", true}}}), prefer);
        QCOMPARE(second.status, second_status);
        const auto rows =
            api.get("/rest/v1/reminder_settings?user_id=eq." + owner.id, owner.access_token).data();
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(rows[0]["count"].get<int>(), kept_count);
        // start_time and days_of_week are never sent, so both stay at their table defaults under
        // either resolution.
        QCOMPARE(q(rows[0]["start_time"]), QStringLiteral("09:00"));
        QCOMPARE(rows[0]["days_of_week"].get<int>(), 127);
    }

    void upsert_on_composite_and_primary_keys() {
        const Headers merge{{"Prefer", "resolution=merge-duplicates"}};
        for (int round = 0; round < 2; ++round) {
            const auto reply =
                api.post("/rest/v1/dismissed_tips?on_conflict=user_id,tip_id", user.access_token,
                         {{"user_id", user.id}, {"tip_id", "focus"}}, merge);
            // The first round inserts (201); the second meets the same user_id and tip_id pair and
            // merges (200).
            QCOMPARE(reply.status, round == 0 ? 201 : 200);
            // No return preference, so both rounds answer without a body.
            QVERIFY(reply.body.empty());
        }
        QCOMPARE(
            api.get("/rest/v1/dismissed_tips?tip_id=eq.focus", user.access_token).data().size(),
            std::size_t(1));
        // users has no on_conflict in the request: the primary key decides.
        for (const char* name : {"First", "Second"}) {
            // status below 300 accepts both insert and merge, since the users row may already
            // exist from an earlier post.
            QVERIFY(api.post("/rest/v1/users", user.access_token,
                             {{"id", user.id}, {"email", user.email}, {"name", name}}, merge)
                        .status < 300);
        }
        const auto rows = api.get("/rest/v1/users?id=eq." + user.id, user.access_token).data();
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(q(rows[0]["name"]), QStringLiteral("Second"));
    }

    void single_object_data() {
        QTest::addColumn<QByteArray>("filter");
        QTest::addColumn<int>("rows");
        QTest::newRow("none") << QByteArray("&title=eq.Nothing") << 0;
        // item_order 2 matches Maps and Rings, so this row gets two results.
        QTest::newRow("two") << QByteArray("&item_order=eq.2") << 2;
    }
    void single_object() {
        QFETCH(QByteArray, filter);
        QFETCH(int, rows);
        const std::string path = items_path() + filter.toStdString();
        // The PATCH would set is_done, which the check after the loop must find still false.
        for (const std::string method : {"GET", "PATCH", "DELETE"}) {
            const auto reply = api.call(method, path, user.access_token,
                                        method == "PATCH" ? R"({"is_done":true})" : "", single);
            QCOMPARE(reply.status, 406);
            const auto body = reply.data();
            QCOMPARE(q(body["code"]), QStringLiteral("PGRST116"));
            // The details text carries the row count, for example "The result contains 2 rows".
            QCOMPARE(q(body["details"]), QStringLiteral("The result contains %1 rows").arg(rows));
        }
        // The refused PATCH and DELETE were rolled back.
        const auto stored = api.get(path, user.access_token).data();
        QCOMPARE(stored.size(), std::size_t(rows));
        for (const auto& row : stored) {
            QCOMPARE(row["is_done"].get<bool>(), false);
        }
    }

    void single_object_answers_the_row() {
        const auto reply = api.get(items_path() + "&title=eq.Sets", user.access_token, single);
        QCOMPARE(reply.status, 200);
        // With exactly one matching row the answer is a plain object, not an array.
        QVERIFY(reply.data().is_object());
        QCOMPARE(q(reply.data()["title"]), QStringLiteral("Sets"));
        QVERIFY(q(reply.header("Content-Type"))
                    .startsWith(QStringLiteral("application/vnd.pgrst.object+json")));
    }

    void filters_data() {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QStringList>("titles"); // in answer order
        // Turns a list of C strings into the QStringList the data column holds.
        const auto titles = [](std::initializer_list<const char*> list) {
            QStringList out;
            for (const char* t : list) {
                out << QString::fromUtf8(t);
            }
            return out;
        };
        // Orders 0, 1, 2, 2, 3 give Intro, Sets, then Maps and Rings in id order, then Groups.
        QTest::newRow("order, then id")
            << QByteArray("&order=item_order.asc,id.asc")
            << titles({"Intro", "Sets", "Maps, \"arrows\"", "Rings", "Groups"});
        // Descending with ids descending gives Groups, Rings, Maps, Sets, Intro; offset 1 and
        // limit 2 keep Rings and Maps.
        QTest::newRow("desc with limit and offset")
            << QByteArray("&order=item_order.desc,id.desc&limit=2&offset=1")
            << titles({"Rings", "Maps, \"arrows\""});
        QTest::newRow("eq") << QByteArray("&title=eq.Rings") << titles({"Rings"});
        // gte.2 gives Groups, Maps and Rings; neq.Rings drops Rings.
        QTest::newRow("neq and gte") << QByteArray("&item_order=gte.2&title=neq.Rings&order=id")
                                     << titles({"Groups", "Maps, \"arrows\""});
        // Bounds: item orders are 3, 1, 2, 2, 0 (ids in that order).
        QTest::newRow("gt leaves the bound out")
            << QByteArray("&item_order=gt.2&order=id") << titles({"Groups"});
        QTest::newRow("gte takes the bound in") << QByteArray("&item_order=gte.2&order=id")
                                                << titles({"Groups", "Maps, \"arrows\"", "Rings"});
        QTest::newRow("lt leaves the bound out")
            << QByteArray("&item_order=lt.2&order=id") << titles({"Sets", "Intro"});
        QTest::newRow("lte takes the bound in")
            << QByteArray("&item_order=lte.2&order=id")
            << titles({"Sets", "Maps, \"arrows\"", "Rings", "Intro"});
        QTest::newRow("eq takes only the bound")
            << QByteArray("&item_order=eq.2&order=id") << titles({"Maps, \"arrows\"", "Rings"});
        QTest::newRow("neq leaves only the bound out")
            << QByteArray("&item_order=neq.2&order=id") << titles({"Groups", "Sets", "Intro"});
        QTest::newRow("not.gt is lte") << QByteArray("&item_order=not.gt.2&order=id")
                                       << titles({"Sets", "Maps, \"arrows\"", "Rings", "Intro"});
        // Decoded, the list is ("Maps, \"arrows\"",Sets): the quoted value keeps its comma and its
        // backslash-escaped quotes.
        QTest::newRow("in, quoted with comma and escaped quote")
            << QByteArray("&title=in.(%22Maps%2C%20%5C%22arrows%5C%22%22,Sets)&order=id")
            << titles({"Sets", "Maps, \"arrows\""});
        QTest::newRow("empty in matches nothing") << QByteArray("&title=in.()") << QStringList();
        QTest::newRow("not.in") << QByteArray("&title=not.in.(Intro,Sets,Rings,Groups)")
                                << titles({"Maps, \"arrows\""});
        QTest::newRow("like with star")
            << QByteArray("&title=like.*ing*&order=id") << titles({"Rings"});
        QTest::newRow("ilike") << QByteArray("&title=ilike.g*") << titles({"Groups"});
        // An eq value is taken whole, commas included; %20 decodes to a space and %22 to a quote.
        QTest::newRow("scalar value keeps commas")
            << QByteArray("&title=eq.Maps,%20%22arrows%22") << titles({"Maps, \"arrows\""});
        // %2B decodes to a literal plus, so "Maps,+" plus the rest matches no title.
        QTest::newRow("encoded plus stays a plus")
            << QByteArray("&title=eq.Maps,%2B%22arrows%22") << QStringList();
        // No step here has a next_review_date, so is.null keeps Sets and not.is.null keeps
        // nothing.
        QTest::newRow("is null") << QByteArray("&next_review_date=is.null&title=eq.Sets")
                                 << titles({"Sets"});
        QTest::newRow("not.is.null")
            << QByteArray("&next_review_date=not.is.null") << QStringList();
        // false and below order 1 leaves only Intro.
        QTest::newRow("boolean eq")
            << QByteArray("&is_done=eq.false&item_order=lt.1") << titles({"Intro"});
        // Sets by title and Groups by order 3; order=id puts Groups first.
        QTest::newRow("or tree") << QByteArray("&or=(title.eq.Sets,item_order.eq.3)&order=id")
                                 << titles({"Groups", "Sets"});
        // The inner and keeps Rings (order 2, title starting with R); the other branch adds Intro.
        QTest::newRow("and inside or")
            << QByteArray("&or=(and(item_order.eq.2,title.like.R*),title.eq.Intro)&order=id")
            << titles({"Rings", "Intro"});
    }
    void filters() {
        QFETCH(QByteArray, query);
        QFETCH(QStringList, titles);
        const auto reply =
            api.get(items_path() + "&select=title" + query.toStdString(), user.access_token);
        QCOMPARE(reply.status, 200);
        QStringList got;
        for (const auto& row : reply.data()) {
            // row.size() is the number of keys in the returned object.
            QCOMPARE(row.size(), std::size_t(1)); // only the selected column
            got << q(row["title"]);
        }
        QCOMPARE(got, titles);
    }

    // A '+' in the query string is a space, as form encoding has it; the client library
    // encodes every plus it is given, so this request goes out by hand.
    void plus_in_a_query_value_is_a_space() {
        RawSocket socket(api);
        // Connection: close asks the server to end the connection once it has answered.
        socket.send("GET " + items_path() + "&select=title&title=eq.Maps,+%22arrows%22" +
                    " HTTP/1.1\r\nHost: x\r\napikey: " + api.anon_key +
                    "\r\nAuthorization: Bearer " + user.access_token +
                    "\r\nConnection: close\r\n\r\n");
        const std::string answer = socket.receive();
        QCOMPARE(status_of(answer), 200);
        QCOMPARE(body_of(answer), json::array({{{"title", "Maps, \"arrows\""}}}));
    }

    // in.(…) values as clients write them: quoted when they hold commas or parentheses
    // (with backslash escapes), bare otherwise, bare ones with double quotes inside.
    void in_list_values_data() {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("titles"); // in id order
        QTest::newRow("quoted comma, bare inner quote, quoted parentheses")
            << QByteArray("(%22a,b%22,c%22d,%22x(y)%22)") << 200
            << QStringList{QStringLiteral("a,b"), QStringLiteral("c\"d"), QStringLiteral("x(y)")};
        QTest::newRow("quoted with escaped quote and backslash")
            << QByteArray("(%22e%5C%22f%22,%22back%5C%5Cslash%22)") << 200
            << QStringList{QStringLiteral("e\"f"), QStringLiteral("back\\slash")};
        QTest::newRow("bare with a space")
            << QByteArray("(two%20words)") << 200 << QStringList{QStringLiteral("two words")};
        // The leading space is kept, so " plain" matches no title.
        QTest::newRow("spaces are part of a bare value")
            << QByteArray("(%20plain)") << 200 << QStringList();
        QTest::newRow("empty value among others")
            << QByteArray("(,plain)") << 200 << QStringList{QStringLiteral("plain")};
        // A quote followed by more text makes one bare value with its quotes, equal to no title.
        QTest::newRow("quote then text is one bare value")
            << QByteArray("(%22c%22d)") << 200 << QStringList();
        // Splits into x(y and z, neither of which is a title.
        QTest::newRow("bare opening parenthesis") << QByteArray("(x(y,z)") << 200 << QStringList();
        // A bare closing parenthesis and an unclosed list are parse errors: 400 with PGRST100.
        QTest::newRow("bare closing parenthesis is refused")
            << QByteArray("(x(y))") << 400 << QStringList();
        QTest::newRow("unclosed list is refused") << QByteArray("(a,b") << 400 << QStringList();
    }
    void in_list_values() {
        QFETCH(QByteArray, list);
        QFETCH(int, status);
        QFETCH(QStringList, titles);
        // The topic is made on the first data row and kept in the member for the rest; its eight
        // titles cover every case listed above.
        if (list_topic == 0) {
            list_topic = api.post("/rest/v1/topics", user.access_token, {{"name", "Lists"}}, rep)
                             .data()[0]["id"];
            json steps = json::array();
            for (const char* title :
                 {"a,b", "c\"d", "x(y)", "e\"f", "back\\slash", "two words", "plain", "c"}) {
                steps.push_back({{"topic_id", list_topic}, {"title", title}});
            }
            QCOMPARE(api.post("/rest/v1/roadmap_items", user.access_token, steps).status, 201);
        }
        const auto reply =
            api.get("/rest/v1/roadmap_items?topic_id=eq." + std::to_string(list_topic) +
                        "&select=title&order=id&title=in." + list.toStdString(),
                    user.access_token);
        QCOMPARE(reply.status, status);
        if (status != 200) {
            QCOMPARE(q(reply.data()["code"]), QStringLiteral("PGRST100"));
            return;
        }
        QStringList got;
        for (const auto& row : reply.data()) {
            got << q(row["title"]);
        }
        QCOMPARE(got, titles);
    }

    // With count=exact, limit 2 at offset 1 of the five steps reports rows 1 to 2 of a total of 5.
    void content_range_and_exact_count() {
        auto reply = api.get(items_path() + "&order=id&limit=2&offset=1", user.access_token,
                             {{"Prefer", "count=exact"}});
        QCOMPARE(q(reply.header("Content-Range")), QStringLiteral("1-2/5"));
        reply = api.get(items_path() + "&title=eq.None", user.access_token);
        // Without a count preference and with no matching rows, both range and total are stars.
        QCOMPARE(q(reply.header("Content-Range")), QStringLiteral("*/*"));
    }

    void select_alias_and_columns() {
        const auto reply = api.get(items_path() + "&select=name:title,item_order&title=eq.Sets",
                                   user.access_token);
        // The raw body is compared, so the alias and the order of keys both matter.
        QCOMPARE(q(reply.body), QStringLiteral(R"([{"name":"Sets","item_order":1}])"));
        // `columns` lets objects with different keys share one insert.
        const auto insert =
            api.post("/rest/v1/roadmap_items?columns=%22topic_id%22,%22title%22", user.access_token,
                     json::array({{{"topic_id", topic}, {"title", "A"}},
                                  {{"topic_id", topic}, {"title", "B"}, {"body", "x"}}}),
                     rep);
        QCOMPARE(insert.status, 201);
        // body is not among the listed columns, so the "x" sent in the second object is dropped
        // and the default empty body is stored.
        QCOMPARE(q(insert.data()[1]["body"]), QString());
        // Deleting A and B returns topic to the five steps the other slots count.
        QCOMPARE(api.del(items_path() + "&title=in.(A,B)", user.access_token).status, 204);
    }

    void patch_and_delete_report_rows() {
        const auto made = api.post("/rest/v1/roadmap_items", user.access_token,
                                   {{"topic_id", topic}, {"title", "Temp"}}, rep);
        const std::string path = "/rest/v1/roadmap_items?id=eq." +
                                 std::to_string(made.data()[0]["id"].get<std::int64_t>());
        // Without a return preference the PATCH answers 204; with one it answers 200 and the row,
        // showing the earlier is_done kept.
        QCOMPARE(api.patch(path, user.access_token, {{"is_done", true}}).status, 204);
        const auto patched = api.patch(path, user.access_token, {{"estimated_minutes", 45}}, rep);
        QCOMPARE(patched.status, 200);
        QCOMPARE(patched.data()[0]["estimated_minutes"].get<int>(), 45);
        QCOMPARE(patched.data()[0]["is_done"].get<bool>(), true);
        // A delete with return=representation answers 200 and the removed row.
        const auto deleted = api.del(path, user.access_token, rep);
        QCOMPARE(deleted.status, 200);
        QCOMPARE(deleted.data().size(), std::size_t(1));
        // Once the row is gone, both a read and a PATCH on it answer an empty array.
        QCOMPARE(q(api.get(path, user.access_token).body), QStringLiteral("[]"));
        QCOMPARE(q(api.patch(path, user.access_token, {{"is_done", false}}, rep).body),
                 QStringLiteral("[]"));
    }

    void deleting_a_topic_cascades() {
        const auto made = api.post("/rest/v1/topics", user.access_token, {{"name", "Gone"}}, rep);
        const auto id = made.data()[0]["id"].get<std::int64_t>();
        const auto step = api.post("/rest/v1/roadmap_items", user.access_token,
                                   {{"topic_id", id}, {"title", "s"}}, rep);
        const auto step_id = step.data()[0]["id"].get<std::int64_t>();
        QCOMPARE(api.post("/rest/v1/comprehension_tasks", user.access_token,
                          {{"item_id", step_id}, {"body", "b"}})
                     .status,
                 201);
        // Deleting the topic also removes its step and that step's task, as the service reads
        // below show.
        QCOMPARE(api.del("/rest/v1/topics?id=eq." + std::to_string(id), user.access_token).status,
                 204);
        QCOMPARE(
            api.service_rows("/rest/v1/roadmap_items?topic_id=eq." + std::to_string(id)).size(),
            std::size_t(0));
        QCOMPARE(
            api.service_rows("/rest/v1/comprehension_tasks?item_id=eq." + std::to_string(step_id))
                .size(),
            std::size_t(0));
    }
};

TARNWICK_TEST(RestTest)
#include "test_rest.moc"
