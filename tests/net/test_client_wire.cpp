// The client's side of the protocol, against a loopback stub that answers whatever the test
// tells it to: headers, encoding, error shapes, refresh-ahead. The same client against the
// real backend is in tests/db.

#include "db/client.h"
#include "support/test_registry.h"

#include <QByteArray>
#include <QDateTime>
#include <httplib.h>
#include <map>
#include <mutex>
#include <thread>

using namespace tarnwick;
using nlohmann::json;

namespace {

// One captured request. httplib decodes params, so tests compare plain values and not their
// percent-encoded form.
struct Seen {
    std::string method;
    std::string path;
    httplib::Params params; // decoded
    httplib::Headers headers;
    std::string body;
};

// The defaults give a 200 JSON reply with no body; headers holds extra response headers such as an
// error-code header.
struct Reply {
    Reply(int status_ = 200, std::string body_ = {}) : status(status_), body(std::move(body_)) {}
    int status;
    std::string body;
    std::string content_type = "application/json";
    httplib::Headers headers;
};

// A loopback HTTP server on its own thread. It records every request and answers from a table
// keyed by method and path.
class Stub {
public:
    Stub() {
        // The handler runs on the server thread, while reply(), seen() and last() run on the test
        // thread; m_mutex guards m_seen and m_replies between them.
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            m_seen.push_back(Seen{req.method, req.path, req.params, req.headers, req.body});
            Reply reply;
            // The key has the form "GET /rest/v1/topics". The query string is not part of path, so
            // one reply serves a route whatever its parameters.
            const auto it = m_replies.find(req.method + " " + req.path);
            if (it != m_replies.end()) {
                reply = it->second;
            } else {
                reply.status = 404;
                reply.body = R"({"message":"no such route in the stub"})";
            }
            res.status = reply.status;
            for (const auto& [name, value] : reply.headers) {
                res.set_header(name.c_str(), value);
            }
            // An empty body sets no content at all, so a reply like the 204 for DELETE goes out
            // without a body or content type.
            if (!reply.body.empty()) {
                res.set_content(reply.body, reply.content_type.c_str());
            }
        };
        // The regex matches every path, so all four methods reach the same handler.
        const char* any = R"(/.*)";
        m_server.Get(any, handler);
        m_server.Post(any, handler);
        m_server.Patch(any, handler);
        m_server.Delete(any, handler);
        // Each connection serves one request and is then closed by the server.
        m_server.set_keep_alive_max_count(1);
        // Binding before the thread starts lets url() return the chosen free port as soon as the
        // constructor finishes.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Spinning until the server runs keeps the first request from being refused because
        // listening has not begun yet.
        while (!m_server.is_running()) {
            std::this_thread::yield();
        }
    }
    // stop() must come before join(): listen_after_bind only returns once the server is stopped,
    // so joining first would block forever.
    ~Stub() {
        m_server.stop();
        m_thread.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    // A route can be replaced mid-test, which the auth tests use to answer sign-in and refresh
    // differently.
    void reply(const std::string& route, Reply reply) {
        std::lock_guard lock(m_mutex);
        m_replies[route] = std::move(reply);
    }
    // Returns a copy taken under the lock, so the server thread can keep appending safely.
    std::vector<Seen> seen() {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    // back() on an empty vector is undefined, so call this only after at least one request has
    // been made.
    Seen last() {
        std::lock_guard lock(m_mutex);
        return m_seen.back();
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::map<std::string, Reply> m_replies;
    std::vector<Seen> m_seen;
};

// An unsigned token with the given expiry: the client reads `exp` and never the signature.
std::string token_expiring_at(std::int64_t exp, const std::string& tag) {
    // JWT segments use base64url without padding.
    const auto b64 = [](const std::string& text) {
        return QByteArray::fromStdString(text)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
            .toStdString();
    };
    // The result has the shape header.payload.sig; the signature is a fixed placeholder.
    return b64(R"({"alg":"HS256","typ":"JWT"})") + "." +
           b64(json{{"exp", exp}, {"sub", "u-1"}, {"tag", tag}}.dump()) + ".sig";
}

// Builds a token-endpoint answer. Each test passes the same instant for expires_at as for the
// token's exp.
std::string session_body(const std::string& access, const std::string& refresh,
                         std::int64_t expires_at) {
    return json{{"access_token", access},   {"token_type", "bearer"},
                {"expires_in", 3600},       {"expires_at", expires_at},
                {"refresh_token", refresh}, {"user", {{"id", "u-1"}, {"email", "ann@example.com"}}}}
        .dump();
}

// The "<absent>" sentinel makes a missing header show as a readable mismatch in QCOMPARE.
std::string header_of(const httplib::Headers& headers, const char* name) {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string("<absent>") : it->second;
}

// Wall-clock seconds, the same unit as exp and expires_at.
std::int64_t now() {
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

class TestClientWire : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each slot creates its own Stub and Client, so no replies, recorded requests or sessions
    // carry over between tests.
    void headers_and_encoding();
    void in_list_quoting();
    void writes();
    void errors_data();
    void errors();
    void sign_in_and_refresh_ahead();
    void expired_token_retried_once();
    void refused_refresh_drops_session();
    void sign_out_ignores_refusal();
    void functions();
};

void TestClientWire::headers_and_encoding() {
    Stub stub;
    stub.reply("GET /rest/v1/topics", {200, R"([{"id":1}])"});
    // The base URL ends in a slash, yet the recorded path has none doubled.
    Client client(stub.url() + "/", "anon-key");
    std::vector<RequestInfo> observed;
    client.set_request_observer([&](const RequestInfo& info) { observed.push_back(info); });

    // The eq value contains +, &, =, space and %. Because params are decoded, getting them back
    // exactly proves the client percent-encodes each one; in particular + is not left to be read
    // back as a space.
    const json rows = client.from("topics")
                          .select("id,name")
                          .eq("name", QStringLiteral("a+b&c=d %"))
                          .gt("created_at", "2024-05-01T10:00:00+00:00")
                          .is_("category", "null")
                          .order("item_order")
                          .order("id", false, true)
                          .limit(5)
                          .execute();
    QCOMPARE(rows, json::parse(R"([{"id":1}])"));

    const Seen seen = stub.last();
    QCOMPARE(seen.method, std::string("GET"));
    QCOMPARE(seen.path, std::string("/rest/v1/topics"));
    const auto param = [&](const char* name) {
        const auto it = seen.params.find(name);
        return it == seen.params.end() ? std::string("<absent>") : it->second;
    };
    QCOMPARE(param("select"), std::string("id,name"));
    QCOMPARE(param("name"), std::string("eq.a+b&c=d %"));
    QCOMPARE(param("created_at"), std::string("gt.2024-05-01T10:00:00+00:00"));
    QCOMPARE(param("category"), std::string("is.null"));
    // Successive order() calls join with commas. order("id", false, true) yields
    // id.desc.nullsfirst, while a bare column defaults to ascending.
    QCOMPARE(param("order"), std::string("item_order.asc,id.desc.nullsfirst"));
    QCOMPARE(param("limit"), std::string("5"));
    // Signed out: the key is both apikey and bearer.
    QCOMPARE(header_of(seen.headers, "apikey"), "anon-key");
    QCOMPARE(header_of(seen.headers, "Authorization"), "Bearer anon-key");

    // The observer sees method and path, nothing else.
    QCOMPARE(observed.size(), size_t(1));
    QCOMPARE(observed[0].method, std::string("GET"));
    QCOMPARE(observed[0].path, std::string("/rest/v1/topics"));
}

void TestClientWire::in_list_quoting() {
    Stub stub;
    stub.reply("GET /rest/v1/topics", {200, "[]"});
    Client client(stub.url(), "k");
    // Values containing a comma, quote, parenthesis, backslash, colon or edge spaces, and the
    // empty string and the word null, are sent double-quoted with quote and backslash escaped by a
    // backslash. "plain" and the number 42 go bare.
    client.from("topics")
        .select()
        .in_("name",
             {"plain", "a,b", "say \"hi\"", "(x)", "back\\slash", " pad ", "", "k:v", "null", 42})
        .execute();
    const auto value = stub.last().params.find("name")->second;
    const std::string expected =
        R"q(in.(plain,"a,b","say \"hi\"","(x)","back\\slash"," pad ","","k:v","null",42))q";
    QCOMPARE(value, expected);

    // An empty list is sent as such: it matches nothing.
    client.from("topics").select().in_("id", {}).execute();
    // The empty list still becomes a parameter, in.(), rather than being dropped.
    QCOMPARE(stub.last().params.find("id")->second, std::string("in.()"));
}

void TestClientWire::writes() {
    Stub stub;
    stub.reply("POST /rest/v1/reminder_settings", {201, R"([{"id":3,"count":6}])"});
    stub.reply("PATCH /rest/v1/roadmap_items", {200, "[]"});
    stub.reply("DELETE /rest/v1/topics", {204, ""});
    stub.reply("POST /rest/v1/progress", {201, R"({"id":9})"});
    Client client(stub.url(), "k");

    // An upsert with a conflict column sends on_conflict and asks the server to merge duplicates
    // and return the rows.
    const json upserted = client.from("reminder_settings")
                              .upsert(json::array({{{"user_id", "u"}, {"count", 6}}}), "user_id")
                              .execute();
    QCOMPARE(upserted[0]["id"], json(3));
    Seen seen = stub.last();
    QCOMPARE(seen.params.find("on_conflict")->second, std::string("user_id"));
    QCOMPARE(header_of(seen.headers, "Prefer"),
             "return=representation,resolution=merge-duplicates");
    QCOMPARE(header_of(seen.headers, "Content-Type"), "application/json");
    QCOMPARE(json::parse(seen.body), json::parse(R"([{"user_id":"u","count":6}])"));

    // Update goes out as PATCH with the filter as a query parameter and only return=representation
    // in Prefer.
    QCOMPARE(client.from("roadmap_items").update({{"is_done", true}}).eq("id", 12).execute(),
             json::array());
    seen = stub.last();
    QCOMPARE(seen.method, std::string("PATCH"));
    QCOMPARE(seen.params.find("id")->second, std::string("eq.12"));
    QCOMPARE(header_of(seen.headers, "Prefer"), "return=representation");

    // The 204 reply has no body, and the client still returns an empty array.
    QCOMPARE(client.from("topics").delete_().eq("id", 4).execute(), json::array());
    QCOMPARE(stub.last().method, std::string("DELETE"));

    // Rows with different keys name their columns, so missing keys take the defaults.
    client.from("progress")
        .insert(json::array({{{"item_id", 1}}, {{"item_id", 2}, {"date_read", "2024-05-01"}}}))
        .execute();
    // columns is the union of keys across all rows, each double-quoted; here that gives
    // "date_read" before "item_id".
    QCOMPARE(stub.last().params.find("columns")->second, std::string(R"("date_read","item_id")"));
    // A single object in the answer still reads as a list of rows.
    QCOMPARE(client.from("progress").insert({{"item_id", 1}}).execute(),
             json::parse(R"([{"id":9}])"));
}

// Each row gives a status, a body and an optional x-sb-error-code header, plus the code and
// message the resulting BackendError must carry.
void TestClientWire::errors_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("error_header");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QString>("message");

    // code and message are read directly from the body.
    QTest::newRow("PostgREST error")
        << 409
        << QByteArray(R"({"code":"23505","details":null,"hint":null,"message":"duplicate key"})")
        << QByteArray() << QByteArray("23505") << "duplicate key";
    QTest::newRow("auth, versioned shape")
        << 400
        << QByteArray(R"({"code":"invalid_credentials","message":"Invalid login credentials"})")
        << QByteArray() << QByteArray("invalid_credentials") << "Invalid login credentials";
    // When code is numeric it is the HTTP status, so error_code supplies the code, and msg is
    // preferred over message.
    QTest::newRow("auth, legacy shape: msg first, code is the status")
        << 400
        << QByteArray(
               R"({"code":400,"error_code":"invalid_credentials","msg":"Invalid login credentials","message":"other"})")
        << QByteArray() << QByteArray("invalid_credentials") << "Invalid login credentials";
    // error supplies the code and error_description the message.
    QTest::newRow("OAuth shape")
        << 400
        << QByteArray(R"({"error":"invalid_request","error_description":"refresh_token required"})")
        << QByteArray() << QByteArray("invalid_request") << "refresh_token required";
    // With no code in the body, the code comes from the x-sb-error-code response header.
    QTest::newRow("code only in the header")
        << 429 << QByteArray(R"({"message":"slow down"})") << QByteArray("over_request_rate_limit")
        << QByteArray("over_request_rate_limit") << "slow down";
    // The body is not JSON, so code is empty and the message falls back to one naming the status.
    QTest::newRow("5xx that is not JSON")
        << 502 << QByteArray("<html>Bad gateway</html>") << QByteArray() << QByteArray()
        << "The server answered with HTTP status 502.";
    // A success status does not stop an unreadable body from throwing BackendError, and status()
    // still reports 200.
    QTest::newRow("2xx that is not JSON")
        << 200 << QByteArray("<html>portal</html>") << QByteArray() << QByteArray()
        << "The server sent an answer that could not be read.";
    // 42 parses as JSON but is neither rows nor an object, so it is treated like unreadable text.
    QTest::newRow("2xx of the wrong shape")
        << 200 << QByteArray("42") << QByteArray() << QByteArray()
        << "The server sent an answer that could not be read.";
}

void TestClientWire::errors() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, error_header);
    QFETCH(QByteArray, code);
    QFETCH(QString, message);
    Stub stub;
    Reply reply{status, body.toStdString()};
    // The header is added only for the row that carries one.
    if (!error_header.isEmpty()) {
        reply.headers.emplace("x-sb-error-code", error_header.toStdString());
    }
    stub.reply("GET /rest/v1/topics", reply);
    Client client(stub.url(), "k");
    try {
        client.from("topics").select().execute();
        QFAIL("the request did not fail");
    } catch (const BackendError& error) {
        QCOMPARE(error.status(), long(status));
        QCOMPARE(QByteArray::fromStdString(error.code()), code);
        QCOMPARE(error.message(), message);
    }
}

void TestClientWire::sign_in_and_refresh_ahead() {
    Stub stub;
    // The first token has 30 s left: under the refresh margin, so it is refreshed before use.
    const std::string short_token = token_expiring_at(now() + 30, "short");
    const std::string long_token = token_expiring_at(now() + 3600, "long");
    stub.reply("POST /auth/v1/token", {200, session_body(short_token, "r1", now() + 30)});
    stub.reply("GET /rest/v1/topics", {200, "[]"});
    Client client(stub.url(), "k");
    // Sign-in posts to /auth/v1/token with grant_type=password and the credentials as a JSON body.
    const AuthResponse signed_in = client.auth().sign_in_with_password(
        QStringLiteral("ann@example.com"), QStringLiteral("correct horse"));
    QVERIFY(signed_in.session);
    QCOMPARE(signed_in.user->id, QStringLiteral("u-1"));
    Seen seen = stub.last();
    QCOMPARE(seen.params.find("grant_type")->second, std::string("password"));
    QCOMPARE(json::parse(seen.body),
             json::parse(R"({"email":"ann@example.com","password":"correct horse"})"));

    // The refresh answer is swapped in before the select, because that select is what triggers the
    // refresh of the short token.
    stub.reply("POST /auth/v1/token", {200, session_body(long_token, "r2", now() + 3600)});
    client.from("topics").select().execute();
    const std::vector<Seen> all = stub.seen();
    // The three requests are sign-in, refresh, and the GET that carries the refreshed token.
    QCOMPARE(all.size(), size_t(3));
    QCOMPARE(all[1].params.find("grant_type")->second, std::string("refresh_token"));
    QCOMPARE(json::parse(all[1].body), json::parse(R"({"refresh_token":"r1"})"));
    QCOMPARE(header_of(all[2].headers, "Authorization"), "Bearer " + long_token);
    // The stored session now holds the refresh token from the refresh answer.
    QCOMPARE(client.auth().get_session()->refresh_token, std::string("r2"));

    // Fresh now: no further refresh.
    client.from("topics").select().execute();
    QCOMPARE(stub.seen().size(), size_t(4));
}

void TestClientWire::expired_token_retried_once() {
    Stub stub;
    // Both tokens have well over the refresh margin left, so only the 401 can cause the refresh
    // here.
    const std::string first = token_expiring_at(now() + 3600, "first");
    const std::string second = token_expiring_at(now() + 7200, "second");
    stub.reply("POST /auth/v1/token", {200, session_body(first, "r1", now() + 3600)});
    Client client(stub.url(), "k");
    client.auth().sign_in_with_password(QStringLiteral("a@b.c"), QStringLiteral("pw"));
    // The server's clock runs ahead: it finds the token expired although ours does not.
    stub.reply("GET /rest/v1/topics",
               {401, R"({"code":"PGRST303","details":null,"hint":null,"message":"JWT expired"})"});
    stub.reply("POST /auth/v1/token", {200, session_body(second, "r2", now() + 7200)});
    // The retried GET gets the same 401, so its error reaches the caller instead of starting
    // another refresh.
    QVERIFY_THROWS_EXCEPTION(BackendError, client.from("topics").select().execute());
    const std::vector<Seen> all = stub.seen();
    // GET, refresh, GET again with the new token, and no loop after that.
    QCOMPARE(all.size(), size_t(4));
    // all[0] is the sign-in, all[1] the first GET, all[2] the refresh and all[3] the retry.
    QCOMPARE(all[2].path, std::string("/auth/v1/token"));
    QCOMPARE(header_of(all[3].headers, "Authorization"), "Bearer " + second);
}

void TestClientWire::refused_refresh_drops_session() {
    Stub stub;
    // Five seconds left is under the margin that the 30-second token in sign_in_and_refresh_ahead
    // already fell below, so the next get_session refreshes.
    stub.reply("POST /auth/v1/token",
               {200, session_body(token_expiring_at(now() + 5, "t"), "r1", now() + 5)});
    Client client(stub.url(), "k");
    client.auth().sign_in_with_password(QStringLiteral("a@b.c"), QStringLiteral("pw"));
    stub.reply(
        "POST /auth/v1/token",
        {400,
         R"({"code":"refresh_token_not_found","message":"Invalid Refresh Token: Refresh Token Not Found"})"});
    try {
        // get_session itself performs the refresh, so the refusal surfaces from this call with the
        // server's code.
        client.auth().get_session();
        QFAIL("a refused refresh was not reported");
    } catch (const BackendError& error) {
        QCOMPARE(error.code(), std::string("refresh_token_not_found"));
    }
    QVERIFY(!client.auth().get_session()); // signed out, and later requests go as anon
    stub.reply("GET /rest/v1/topics", {200, "[]"});
    client.from("topics").select().execute();
    // Signed out, the anon key is sent as the bearer again.
    QCOMPARE(header_of(stub.last().headers, "Authorization"), "Bearer k");

    // Tokens the service refuses at set_session leave the client as it was.
    stub.reply("GET /auth/v1/user", {403, R"({"code":"session_not_found","message":"gone"})"});
    // set_session checks the tokens with GET /auth/v1/user; the 403 makes it throw and leaves the
    // client signed out.
    QVERIFY_THROWS_EXCEPTION(BackendError,
                             client.auth().set_session(token_expiring_at(now() + 3600, "x"), "r9"));
    QVERIFY(!client.auth().get_session());
    // An empty refresh token is refused with the base Error type.
    QVERIFY_THROWS_EXCEPTION(Error,
                             client.auth().set_session(token_expiring_at(now() + 3600, "x"), ""));
}

void TestClientWire::sign_out_ignores_refusal() {
    Stub stub;
    const std::string token = token_expiring_at(now() + 3600, "t");
    stub.reply("POST /auth/v1/token", {200, session_body(token, "r1", now() + 3600)});
    // The logout route refuses, yet sign_out must neither throw nor keep the local session.
    stub.reply("POST /auth/v1/logout", {403, R"({"code":"session_not_found","message":"x"})"});
    Client client(stub.url(), "k");
    client.auth().sign_in_with_password(QStringLiteral("a@b.c"), QStringLiteral("pw"));
    client.auth().sign_out();
    const Seen seen = stub.last();
    // Logout is sent with scope=global and the signed-in token as bearer, before the local session
    // is cleared.
    QCOMPARE(seen.params.find("scope")->second, std::string("global"));
    QCOMPARE(header_of(seen.headers, "Authorization"), "Bearer " + token);
    QVERIFY(!client.auth().get_session());
    QVERIFY(!client.auth().get_user());
}

void TestClientWire::functions() {
    Stub stub;
    stub.reply("POST /functions/v1/delete-account", {200, R"({"deleted":true})"});
    Client client(stub.url(), "k");
    FunctionsClient::Options options;
    // A header given in the options replaces the Authorization the client would otherwise send.
    options.headers = {{"Authorization", "Bearer explicit"}};
    QCOMPARE(client.functions().invoke("delete-account", options),
             json::parse(R"({"deleted":true})"));
    Seen seen = stub.last();
    QCOMPARE(header_of(seen.headers, "Authorization"), "Bearer explicit");
    QVERIFY(!seen.headers.count("Content-Type")); // no body, no content type
    QVERIFY(seen.body.empty());

    // For a failed function call, the message is taken from the body's error field.
    stub.reply("POST /functions/v1/delete-account", {500, R"({"error":"could not delete"})"});
    try {
        client.functions().invoke("delete-account");
        QFAIL("a failed function call was not reported");
    } catch (const BackendError& error) {
        QCOMPARE(error.status(), 500L);
        QCOMPARE(error.message(), QStringLiteral("could not delete"));
    }
}

TARNWICK_TEST(TestClientWire)
#include "test_client_wire.moc"
