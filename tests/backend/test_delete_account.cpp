// The delete-account function: the caller's account and every row that belonged to it
// disappear, nobody else loses anything, and only a live user session may ask.

#include "backend_api.h"
#include "support/test_registry.h"

using namespace tarnwick::test;

namespace {

// Sent with inserts whose generated id is needed. With return=representation the reply body holds
// the created rows, so fill can read the new id from data()[0]["id"].
const Headers rep{{"Prefer", "return=representation"}};

// Gives `account` a row in every table; returns the ids of its topic and step.
std::pair<std::int64_t, std::int64_t> fill(const Api& api, const Account& account) {
    // Every insert below goes through the account's own access token, never a service key.
    const auto& t = account.access_token;
    // The topic comes first because roadmap_items needs its id. The item's id then keys the
    // progress and comprehension_tasks rows.
    const std::int64_t topic = api.post("/rest/v1/topics", t, {{"name", "T"}}, rep).data()[0]["id"];
    const std::int64_t item =
        api.post("/rest/v1/roadmap_items", t, {{"topic_id", topic}, {"title", "S"}}, rep)
            .data()[0]["id"];
    // The remaining seven tables each get one row. Three of them point at the topic or item just
    // made; the others carry only user-level values.
    const std::vector<std::pair<std::string, json>> rows{
        {"daily_schedules", {{"topic_id", topic}}},
        {"reminder_settings", {{"user_id", account.id}}},
        {"progress", {{"item_id", item}}},
        {"comprehension_tasks", {{"item_id", item}, {"body", "B"}}},
        {"users", {{"id", account.id}, {"email", account.email}}},
        {"sync_history", {{"device", "Desktop"}}},
        {"dismissed_tips", {{"tip_id", "x"}}}};
    // These posts send no Prefer header, so only the status is checked. Any status other than 201
    // aborts the test with the table's name, rather than surfacing later as a wrong count.
    for (const auto& [table, body] : rows) {
        if (api.post("/rest/v1/" + table, t, body).status != 201) {
            throw std::runtime_error("could not fill " + table);
        }
    }
    // owned_rows needs these ids to find rows in tables that reference the topic or item instead
    // of a user id.
    return {topic, item};
}

// Rows of the account in each table, counted past every policy.
std::map<std::string, std::size_t> owned_rows(const Api& api, const std::string& user_id,
                                              std::int64_t topic, std::int64_t item) {
    // Tables with no user column are matched through the ids from fill. For example, roadmap_items
    // uses topic_id=eq.<topic> and progress uses item_id=eq.<item>.
    const auto t = std::to_string(topic), i = std::to_string(item);
    const std::map<std::string, std::string> filters{{"topics", "user_id=eq." + user_id},
                                                     {"roadmap_items", "topic_id=eq." + t},
                                                     {"daily_schedules", "topic_id=eq." + t},
                                                     {"reminder_settings", "user_id=eq." + user_id},
                                                     {"progress", "item_id=eq." + i},
                                                     {"comprehension_tasks", "item_id=eq." + i},
                                                     {"users", "id=eq." + user_id},
                                                     {"sync_history", "user_id=eq." + user_id},
                                                     {"dismissed_tips", "user_id=eq." + user_id}};
    // The result is keyed by table name, so two results compare table by table. The same nine keys
    // appear on every call.
    std::map<std::string, std::size_t> counts;
    for (const auto& [table, filter] : filters) {
        // The count is the length of the returned row array. fill makes exactly one row per table:
        // two before its loop and seven in it. Every count is therefore 1 until the account is
        // deleted.
        counts[table] = api.service_rows("/rest/v1/" + table + "?" + filter).size();
    }
    return counts;
}

} // namespace

// A Qt Test class: each private slot is a test, and a slot ending in _data supplies the rows for
// the slot of the same name.
class DeleteAccountTest : public QObject {
    Q_OBJECT

    Api& api = Api::shared();

private Q_SLOTS:
    // Both accounts are filled the same way, so the deletion of one can be checked against the
    // other staying untouched.
    void deletes_everything_of_the_caller_only() {
        const Account leaving = sign_up(api, "leaving");
        const Account staying = sign_up(api, "staying");
        const auto [topic, item] = fill(api, leaving);
        const auto [their_topic, their_item] = fill(api, staying);
        for (const auto& [table, count] : owned_rows(api, leaving.id, topic, item)) {
            QVERIFY2(count == 1, table.c_str());
        }
        // The other account's counts are taken after both fills but before the delete. The whole
        // map is compared again after the call.
        const auto before = owned_rows(api, staying.id, their_topic, their_item);

        // The call carries no body. Only the bearer token decides which account is removed.
        const auto reply = api.call("POST", "/functions/v1/delete-account", leaving.access_token);
        QCOMPARE(reply.status, 200);
        QCOMPARE(q(reply.body), QStringLiteral("{\"deleted\":true}"));

        // Every table, including users and topics, must drop from 1 to 0 for the deleted account.
        for (const auto& [table, count] : owned_rows(api, leaving.id, topic, item)) {
            QVERIFY2(count == 0, table.c_str());
        }
        QCOMPARE(owned_rows(api, staying.id, their_topic, their_item), before);

        // The account itself is gone: no sign-in, no user behind the old token.
        QCOMPARE(sign_in(api, leaving.email, leaving.password).status, 400);
        const auto user = api.get("/auth/v1/user", leaving.access_token);
        // The old access token still gets an answer from the auth endpoint. The test expects 403
        // with user_not_found rather than 401 there.
        QCOMPARE(user.status, 403);
        QCOMPARE(q(user.data()["error_code"]), QStringLiteral("user_not_found"));
        // The refresh token must stop working too, so the deleted session cannot be renewed.
        QCOMPARE(refresh(api, leaving.refresh_token).status, 400);
        // Asking twice finds no live session.
        QCOMPARE(api.call("POST", "/functions/v1/delete-account", leaving.access_token).status,
                 401);
    }

    // The anon key and the service key are expected to be refused with the same message as a
    // malformed token. Only a user session may delete.
    void refusals_data() {
        QTest::addColumn<QByteArray>("token"); // "none", "anon", "service", "logged-out" or literal
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("no token") << QByteArray("none")
                                  << QByteArray("Missing authorization header");
        QTest::newRow("garbage") << QByteArray("x.y.z") << QByteArray("Invalid JWT");
        QTest::newRow("anon key") << QByteArray("anon") << QByteArray("Invalid JWT");
        QTest::newRow("service key") << QByteArray("service") << QByteArray("Invalid JWT");
        QTest::newRow("logged-out session")
            << QByteArray("logged-out") << QByteArray("Invalid JWT");
    }
    // Each row signs up a fresh account. The final sign-in then proves the refused call removed
    // nothing.
    void refusals() {
        QFETCH(QByteArray, token);
        QFETCH(QByteArray, message);
        const Account account = sign_up(api, "refused");
        std::string bearer = token.toStdString();
        // An empty bearer is the "no token" case; its expected message is the missing-header one.
        if (token == "none") {
            bearer.clear();
        } else if (token == "anon") {
            bearer = api.anon_key;
        } else if (token == "service") {
            bearer = api.service_key;
        } else if (token == "logged-out") {
            bearer = account.access_token;
            // Logout must succeed first, so the token is known to be logged out rather than still
            // live.
            QCOMPARE(api.call("POST", "/auth/v1/logout", bearer).status, 204);
        }
        const auto reply = api.call("POST", "/functions/v1/delete-account", bearer);
        QCOMPARE(reply.status, 401);
        // The body's numeric code mirrors the HTTP status.
        QCOMPARE(reply.data()["code"].get<int>(), 401);
        QCOMPARE(q(reply.data()["message"]), QString::fromLatin1(message));
        // The account is still there.
        QCOMPARE(sign_in(api, account.email, account.password).status, 200);
    }

    // delete-account is the only function route. An unknown name gives 404, and GET on
    // delete-account gives 405.
    void other_functions_do_not_exist() {
        const Account account = sign_up(api, "functions");
        QCOMPARE(api.call("POST", "/functions/v1/hello", account.access_token).status, 404);
        QCOMPARE(api.call("GET", "/functions/v1/delete-account", account.access_token).status, 405);
        // A successful sign-in shows the GET attempt did not delete the account.
        QCOMPARE(sign_in(api, account.email, account.password).status, 200);
    }
};

TARNWICK_TEST(DeleteAccountTest)
#include "test_delete_account.moc"
