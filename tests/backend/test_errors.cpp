// Bad requests get PostgREST's status and its four-key error body, and change nothing;
// hostile identifiers and values never reach SQL as code.

#include "backend_api.h"
#include "support/test_registry.h"

#include <QMessageAuthenticationCode>
#include <limits>

using namespace tarnwick::test;

namespace {

// An HS256 token over `payload`, signed with `secret` (or with no signature at all).
std::string make_token(const json& header, const json& payload, const std::string& secret) {
    // JWT segments use URL-safe base64 with the trailing '=' padding dropped.
    auto b64 = [](const QByteArray& raw) {
        return raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    const QByteArray signing_input = b64(QByteArray::fromStdString(header.dump())) + '.' +
                                     b64(QByteArray::fromStdString(payload.dump()));
    // An empty secret yields "header.payload." with an empty signature, which is the form the
    // alg-none row needs.
    if (secret.empty()) {
        return QByteArray(signing_input + '.').toStdString();
    }
    // The signature is HMAC-SHA256 over the "header.payload" bytes, keyed by the secret's bytes.
    const QByteArray mac = QMessageAuthenticationCode::hash(
        signing_input, QByteArray::fromStdString(secret), QCryptographicHash::Sha256);
    return QByteArray(signing_input + '.' + b64(mac)).toStdString();
}

std::string test_secret() {
    // path() is the directory of the file named by TARNWICK_TEST_BACKEND_ENV; jwt-secret is read
    // from beside it.
    QFile file(QFileInfo(qEnvironmentVariable("TARNWICK_TEST_BACKEND_ENV")).path() +
               QStringLiteral("/jwt-secret"));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("no secret file");
    }
    // Trimming drops a trailing newline, which would otherwise become part of the HMAC key.
    return file.readAll().trimmed().toStdString();
}

} // namespace

class ErrorsTest : public QObject {
    Q_OBJECT

    Api& api = Api::shared();
    // user makes every request. bystander only owns rows, so the snapshot catches any request that
    // reaches another user's data.
    Account user, bystander;
    std::int64_t topic = 0;
    std::string snapshot_before;

    // Everything both users own, as the service role sees it. Other test programs write to
    // the same database at the same time, so only these two users' rows are compared.
    std::string snapshot() const {
        // A PostgREST in-list over both user ids, e.g. in.(<user id>,<bystander id>).
        const std::string owners = "in.(" + user.id + "," + bystander.id + ")";
        const auto topics = api.service_rows("/rest/v1/topics?user_id=" + owners + "&order=id");
        std::string topic_ids;
        // This builds the comma list of both users' topic ids. initTestCase creates a topic for
        // each user, so the list is not empty during the tests.
        for (const auto& row : topics) {
            topic_ids +=
                (topic_ids.empty() ? "" : ",") + std::to_string(row["id"].get<long long>());
        }
        // Each part is an ordered dump, so two equal strings mean the same rows in the same order.
        // categories is compared whole, which covers rows such as "unknown category" that touch
        // it.
        return topics.dump() +
               api.service_rows("/rest/v1/roadmap_items?topic_id=in.(" + topic_ids + ")&order=id")
                   .dump() +
               api.service_rows("/rest/v1/dismissed_tips?user_id=" + owners + "&order=id").dump() +
               api.service_rows("/rest/v1/categories?order=slug").dump();
    }

private Q_SLOTS:
    // Runs once before every test slot. The dismissed tip "t" is the existing row that the
    // "duplicate key" row and the on_conflict injection row collide with.
    void initTestCase() {
        user = sign_up(api, "errors");
        bystander = sign_up(api, "bystander");
        const auto reply = api.post("/rest/v1/topics", user.access_token, {{"name", "Mine"}},
                                    {{"Prefer", "return=representation"}});
        topic = reply.data()[0]["id"];
        // The bystander's topic gives the snapshot a row that no request by user may change.
        QCOMPARE(api.post("/rest/v1/topics", bystander.access_token, {{"name", "Theirs"}}).status,
                 201);
        QCOMPARE(api.post("/rest/v1/dismissed_tips", user.access_token, {{"tip_id", "t"}}).status,
                 201);
    }

    void error_shapes_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("header"); // "Name: value" or empty
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("code");
        // Keeps each row on one line. code is the expected error code; it is left empty only for
        // "method not allowed", where the test checks just the status and that the body is a JSON
        // object.
        auto row = [](const char* name, const char* method, const char* path, const char* body,
                      const char* header, int status, const char* code) {
            QTest::newRow(name) << QByteArray(method) << QByteArray(path) << QByteArray(body)
                                << QByteArray(header) << status << QByteArray(code);
        };
        row("unknown table", "GET", "/rest/v1/secrets", "", "", 404, "PGRST205");
        row("unknown select column", "GET", "/rest/v1/topics?select=id,foo", "", "", 400, "42703");
        row("unknown filter column", "GET", "/rest/v1/topics?foo=eq.1", "", "", 400, "42703");
        row("unknown operator", "GET", "/rest/v1/topics?id=between.1", "", "", 400, "PGRST100");
        row("filter without operator", "GET", "/rest/v1/topics?id=5", "", "", 400, "PGRST100");
        row("bad is value", "GET", "/rest/v1/topics?id=is.maybe", "", "", 400, "PGRST100");
        row("unclosed in list", "GET", "/rest/v1/topics?id=in.(1,2", "", "", 400, "PGRST100");
        row("bad order modifier", "GET", "/rest/v1/topics?order=id.sideways", "", "", 400,
            "PGRST100");
        row("bad limit", "GET", "/rest/v1/topics?limit=-1", "", "", 400, "PGRST100");
        row("wrong value type", "GET", "/rest/v1/topics?id=eq.abc", "", "", 400, "22P02");
        row("invalid json", "POST", "/rest/v1/topics", "{\"name\":", "", 400, "PGRST102");
        row("scalar json", "POST", "/rest/v1/topics", "42", "", 400, "PGRST102");
        // "owner" is not a column of topics, so the insert fails with PGRST204 rather than a
        // Postgres error.
        row("unknown body column", "POST", "/rest/v1/topics", "{\"name\":\"x\",\"owner\":\"me\"}",
            "", 400, "PGRST204");
        // In a bulk insert every object must carry the same keys; here the second object adds
        // "description".
        row("keys must match", "POST", "/rest/v1/topics",
            "[{\"name\":\"a\"},{\"name\":\"b\",\"description\":\"d\"}]", "", 400, "PGRST102");
        row("wrong body type", "POST", "/rest/v1/roadmap_items",
            "{\"topic_id\":\"ten\",\"title\":\"x\"}", "", 400, "22P02");
        row("not null", "POST", "/rest/v1/topics", "{\"description\":\"no name\"}", "", 400,
            "23502");
        row("check constraint", "POST", "/rest/v1/reminder_settings", "{\"days_of_week\":500}", "",
            400, "23514");
        // An unknown category breaks a reference and yields 409, not 400, as does the duplicate
        // key below.
        row("unknown category", "POST", "/rest/v1/topics",
            "{\"name\":\"x\",\"category\":\"cooking\"}", "", 409, "23503");
        row("duplicate key", "POST", "/rest/v1/dismissed_tips", "{\"tip_id\":\"t\"}", "", 409,
            "23505");
        // on_conflict names a column with no unique key, so the upsert cannot be planned and
        // yields 42P10.
        row("on_conflict without unique key", "POST", "/rest/v1/topics?on_conflict=name",
            "{\"name\":\"x\"}", "Prefer: resolution=merge-duplicates", 400, "42P10");
        row("patch with array", "PATCH", "/rest/v1/topics?id=eq.0", "[{\"name\":\"x\"}]", "", 400,
            "PGRST102");
        row("patch unknown column", "PATCH", "/rest/v1/topics?id=eq.0", "{\"nope\":1}", "", 400,
            "PGRST204");
        // limit is refused on DELETE, so a bounded delete cannot be expressed this way.
        row("limit on delete", "DELETE", "/rest/v1/topics?limit=1", "", "", 400, "PGRST100");
        // Asking for a schema that is not exposed fails with 406 PGRST106, for reads and writes
        // alike.
        row("other schema", "GET", "/rest/v1/topics", "", "Accept-Profile: auth", 406, "PGRST106");
        row("other write schema", "POST", "/rest/v1/topics", "{\"name\":\"x\"}",
            "Content-Profile: private", 406, "PGRST106");
        row("unavailable media type", "GET", "/rest/v1/topics", "", "Accept: text/csv", 406,
            "PGRST107");
        row("method not allowed", "PUT", "/rest/v1/topics", "{\"name\":\"x\"}", "", 405, "");
    }
    void error_shapes() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, header);
        QFETCH(int, status);
        QFETCH(QByteArray, code);
        Headers extra;
        if (!header.isEmpty()) {
            // The header is split at its first colon and the value trimmed. For example, "Prefer:
            // resolution=merge-duplicates" becomes Prefer and resolution=merge-duplicates.
            const auto colon = header.indexOf(':');
            extra.emplace_back(header.left(colon).toStdString(),
                               header.mid(colon + 1).trimmed().toStdString());
        }
        // Taken before the call and compared at the end, so even a refused request must leave both
        // users' rows unchanged.
        const std::string before = snapshot();
        const auto reply = api.call(method.toStdString(), path.toStdString(), user.access_token,
                                    body.toStdString(), extra);
        QCOMPARE(reply.status, status);
        // Error replies must still be served as JSON.
        QVERIFY(q(reply.header("Content-Type")).startsWith(QStringLiteral("application/json")));
        const auto data = reply.data();
        QVERIFY2(data.is_object(), reply.body.c_str());
        if (!code.isEmpty()) {
            // The body has exactly four keys, and each of them must be present.
            QCOMPARE(data.size(), std::size_t(4));
            for (const char* key : {"code", "details", "hint", "message"}) {
                QVERIFY2(data.contains(key), key);
            }
            QCOMPARE(q(data["code"]), QString::fromLatin1(code));
            QVERIFY(data["message"].is_string());
        }
        QCOMPARE(q(snapshot()), q(before));
    }

    void credentials_data() {
        QTest::addColumn<QByteArray>("apikey"); // "anon", "none" or a literal key
        QTest::addColumn<QByteArray>("token");  // "user", "none" or a literal token
        QTest::addColumn<int>("status");
        // Rows with an empty code get the gateway's one-key body; the others expect PostgREST's
        // four-key body.
        QTest::addColumn<QByteArray>("code"); // empty: the one-key body of the gateway
        const std::string secret = test_secret();
        // now is read once, so every token in the table is built against the same clock. claims
        // sets iat two hours back and takes only exp as a parameter.
        const auto now = static_cast<std::int64_t>(QDateTime::currentSecsSinceEpoch());
        const json hs256 = {{"alg", "HS256"}, {"typ", "JWT"}};
        auto claims = [&](std::int64_t exp) {
            return json{{"sub", "00000000-0000-0000-0000-000000000001"},
                        {"role", "authenticated"},
                        {"exp", exp},
                        {"iat", now - 7200}};
        };
        // base is taken by value, so with returns a copy carrying one added or replaced claim.
        auto with = [](json base, const char* name, const json& value) {
            base[name] = value;
            return base;
        };
        auto bytes = [](const std::string& s) {
            return QByteArray::fromStdString(s);
        };
        QTest::newRow("no apikey")
            << QByteArray("none") << QByteArray("user") << 401 << QByteArray();
        QTest::newRow("wrong apikey")
            << QByteArray("sb_wrong") << QByteArray("user") << 401 << QByteArray();
        QTest::newRow("garbage token")
            << QByteArray("anon") << QByteArray("not.a.jwt") << 401 << QByteArray("PGRST301");
        // The token is well formed but signed with a different key, so it must fail as invalid.
        QTest::newRow("forged signature")
            << QByteArray("anon")
            << bytes(make_token(hs256, claims(now + 600), "a-different-secret-of-32-bytes!!"))
            << 401 << QByteArray("PGRST301");
        QTest::newRow("alg none") << QByteArray("anon")
                                  << bytes(make_token({{"alg", "none"}, {"typ", "JWT"}},
                                                      claims(now + 600), ""))
                                  << 401 << QByteArray("PGRST301");
        // An expiry 120 seconds ago gives PGRST303, while 10 seconds ago still gets 200. The
        // allowed skew therefore lies between those two values.
        QTest::newRow("expired") << QByteArray("anon")
                                 << bytes(make_token(hs256, claims(now - 120), secret)) << 401
                                 << QByteArray("PGRST303");
        QTest::newRow("within clock skew")
            << QByteArray("anon") << bytes(make_token(hs256, claims(now - 10), secret)) << 200
            << QByteArray();
        // Far-future expiry times are valid tokens, not arithmetic that wraps to the past.
        QTest::newRow("exp of 1e300")
            << QByteArray("anon")
            << bytes(make_token(hs256,
                                {{"sub", "00000000-0000-0000-0000-000000000001"},
                                 {"role", "authenticated"},
                                 {"exp", 1e300}},
                                secret))
            << 200 << QByteArray();
        // The largest int64 exp must be accepted as a far-future expiry.
        QTest::newRow("exp of the largest int64")
            << QByteArray("anon")
            << bytes(make_token(hs256, claims(std::numeric_limits<std::int64_t>::max()), secret))
            << 200 << QByteArray();
        QTest::newRow("nbf of -1e300")
            << QByteArray("anon")
            << bytes(make_token(hs256, with(claims(now + 600), "nbf", -1e300), secret))
            << 200 << QByteArray();
        // claims(0) is overridden with the text "NaN". A non-numeric exp is refused as invalid
        // (PGRST301), not as expired.
        QTest::newRow("exp of NaN-like text")
            << QByteArray("anon")
            << bytes(make_token(hs256, with(claims(0), "exp", "NaN"), secret)) << 401
            << QByteArray("PGRST301");
        // Without exp the token is refused, even with the service_role claim.
        QTest::newRow("without exp")
            << QByteArray("anon") << bytes(make_token(hs256, {{"role", "service_role"}}, secret))
            << 401 << QByteArray("PGRST301");
        // A validly signed token with a role outside the accepted ones is still refused.
        QTest::newRow("unknown role")
            << QByteArray("anon")
            << bytes(make_token(hs256, {{"role", "postgres"}, {"exp", now + 600}}, secret)) << 401
            << QByteArray("PGRST301");
    }
    void credentials() {
        QFETCH(QByteArray, apikey);
        QFETCH(QByteArray, token);
        QFETCH(int, status);
        QFETCH(QByteArray, code);
        // "anon" and "none" are keywords; any other value is passed on as the literal key.
        const std::string key = apikey == "anon"   ? std::string("<anon>")
                                : apikey == "none" ? std::string()
                                                   : apikey.toStdString();
        // "user" selects the live session from initTestCase; any other value is sent as the bearer
        // exactly as written.
        const std::string bearer = token == "user" ? user.access_token : token.toStdString();
        const auto reply = api.call("GET", "/rest/v1/topics", bearer, {}, {}, key);
        QCOMPARE(reply.status, status);
        // Accepted rows check only the status.
        if (status == 200) {
            return;
        }
        const auto data = reply.data();
        // Gateway refusals have only a message. PostgREST refusals have the four-key body and must
        // also send a WWW-Authenticate header.
        if (code.isEmpty()) {
            QVERIFY(data["message"].is_string());
        } else {
            QCOMPARE(q(data["code"]), QString::fromLatin1(code));
            QCOMPARE(data.size(), std::size_t(4));
            QVERIFY(!reply.header("WWW-Authenticate").empty());
        }
    }

    // Each row hides SQL text in a different place: filter values, in-lists, like patterns, column
    // names, select, order, on_conflict, columns, a body key, the table name and or-trees. The
    // server must either treat it as data or refuse it.
    void injection_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        auto row = [](const char* name, const char* method, const char* path,
                      const char* body = "") {
            QTest::newRow(name) << QByteArray(method) << QByteArray(path) << QByteArray(body);
        };
        row("quote in filter value", "GET", "/rest/v1/topics?name=eq.x%27%20OR%20%271%27=%271");
        row("statement in filter value", "GET",
            "/rest/v1/topics?name=eq.x%27;DELETE%20FROM%20topics;--");
        row("in list element", "GET", "/rest/v1/topics?id=in.(1)%20OR%20true");
        row("quoted in element", "GET",
            "/rest/v1/topics?name=in.(%22x%27)%20OR%20(%271%27=%271%22)");
        row("like value", "GET", "/rest/v1/topics?name=like.%25%27%20OR%20%27a%27=%27a");
        row("column name", "GET", "/rest/v1/topics?name%22%20OR%201=1--=eq.x");
        row("select subquery", "GET",
            "/rest/v1/topics?select=(select%20email%20from%20auth.users)");
        row("select quote", "GET", "/rest/v1/topics?select=id%22,%22user_id");
        row("select cast", "GET", "/rest/v1/topics?select=id::text");
        row("select alias", "GET", "/rest/v1/topics?select=x%22;drop%20table%20topics;--:id");
        row("order by expression", "GET", "/rest/v1/topics?order=(select%201)");
        row("order statement", "GET", "/rest/v1/topics?order=id;DELETE%20FROM%20topics");
        row("order quote", "GET", "/rest/v1/topics?order=id%22%20desc,%22name");
        row("on_conflict clause", "POST",
            "/rest/v1/dismissed_tips?on_conflict=user_id)%20DO%20UPDATE%20SET%20user_id=user_id;--",
            "{\"tip_id\":\"t\"}");
        row("columns list", "POST", "/rest/v1/topics?columns=name%22)%20SELECT%201;--",
            "{\"name\":\"x\"}");
        row("body key", "POST", "/rest/v1/topics",
            "{\"name\\\") VALUES ('x'); DELETE FROM topics; --\":\"x\"}");
        row("table name", "GET", "/rest/v1/topics%3BDELETE%20FROM%20topics");
        row("other user's id in a tree", "GET", "/rest/v1/topics?or=(user_id.neq.x,id.gt.0)");
        row("tree with quoted value", "GET",
            "/rest/v1/topics?or=(name.eq.%22a%27)%20OR%20true--%22,id.eq.0)");
    }
    void injection() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        const std::string before = snapshot();
        // Both Prefer options are sent, so inserts with on_conflict take the upsert path and any
        // accepted write would return its rows.
        const auto reply = api.call(
            method.toStdString(), path.toStdString(), user.access_token, body.toStdString(),
            {{"Prefer", "return=representation,resolution=merge-duplicates"}});
        // Any 5xx fails the row.
        QVERIFY2(reply.status < 500, reply.body.c_str());
        if (reply.status == 200) {
            // An accepted read may only ever show rows of the caller.
            for (const auto& row : reply.data()) {
                // value() falls back to the caller's id when a row has no user_id column, as with
                // select=id. Only a present, different user_id fails.
                QCOMPARE(q(row.value("user_id", user.id)), q(user.id));
            }
        } else {
            // Anything but 200 must be a 4xx. An accepted insert's 201 fails here, and the
            // snapshot must stay equal as well.
            QVERIFY2(reply.status >= 400, reply.body.c_str());
        }
        QCOMPARE(q(snapshot()), q(before));
    }

    void oversized_body_is_refused() {
        // The name alone is 1 MiB plus 10 bytes, so the body is just over 1048576 bytes and must
        // get 413 without inserting anything.
        const std::string huge = "{\"name\":\"" + std::string(1024 * 1024 + 10, 'a') + "\"}";
        const std::string before = snapshot();
        const auto reply = api.call("POST", "/rest/v1/topics", user.access_token, huge);
        QCOMPARE(reply.status, 413);
        QVERIFY(reply.data().is_object());
        QCOMPARE(q(snapshot()), q(before));
    }

    void deeply_nested_json_is_refused() {
        // 200000 levels of nested arrays must be refused as bad JSON with a 400.
        const std::string deep = std::string(200000, '[') + std::string(200000, ']');
        const auto reply = api.call("POST", "/rest/v1/topics", user.access_token, deep);
        QCOMPARE(reply.status, 400);
        QCOMPARE(q(reply.data()["code"]), QStringLiteral("PGRST102"));
    }

    void unknown_routes_answer_json() {
        for (const std::string path :
             {"/", "/rest/v2/topics", "/auth/v1/nothing", "/storage/v1/object"}) {
            const auto reply = api.get(path, user.access_token);
            QCOMPARE(reply.status, 404);
            QVERIFY(reply.data().is_object());
        }
        // The empty token argument sends this request with no user session; a wrong method on an
        // auth route must still answer 405 with a JSON object.
        const auto wrong_method = api.call("DELETE", "/auth/v1/signup", {});
        QCOMPARE(wrong_method.status, 405);
        QVERIFY(wrong_method.data().is_object());
    }
};

TARNWICK_TEST(ErrorsTest)
#include "test_errors.moc"
