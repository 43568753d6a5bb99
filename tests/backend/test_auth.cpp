// The auth endpoints: sign-up in both confirmation modes, sign-in, refresh-token rotation
// with reuse detection, logout scopes, the current user, error shapes and rate limits.

#include "backend_api.h"
#include "support/test_registry.h"

using namespace tarnwick::test;

namespace {

// Exercises the backend's auth endpoints over plain HTTP, mostly on the shared backend through
// Api::shared. Requests carrying the versioned header get the newer error shape, which most checks
// read. Slots that need other server options (no refresh grace, required email confirmation, a
// small auth rate limit) start an ExtraBackend of their own on the same database. The rate-limit
// slots first delete the stored buckets for their limit, because those rows stay in the database
// after a server is gone. Each slot signs up fresh accounts with unique addresses, so no slot
// depends on another's data.
const Headers versioned{{"X-Supabase-Api-Version", "2024-01-01"}};

// Checks the fields every session reply carries: expires_in must be exactly 3600, and expires_at
// must still lie in the future.
void verify_session(const json& session, const std::string& email) {
    QVERIFY(session["access_token"].is_string());
    QVERIFY(session["refresh_token"].is_string());
    QCOMPARE(q(session["token_type"]), QStringLiteral("bearer"));
    QCOMPARE(session["expires_in"].get<int>(), 3600);
    QVERIFY(session["expires_at"].get<std::int64_t>() > QDateTime::currentSecsSinceEpoch());
    QCOMPARE(q(session["user"]["email"]), q(email));
    QCOMPARE(q(session["user"]["aud"]), QStringLiteral("authenticated"));
}

} // namespace

// Slots run against the shared backend unless they start their own; each builds its accounts
// itself.
class AuthTest : public QObject {
    Q_OBJECT

    Api& api = Api::shared();

    // Sends the versioned header, so refusals from /user come back with a string code.
    Reply user_of(const Api& on, const std::string& token) const {
        return on.get("/auth/v1/user", token, versioned);
    }

    // The buckets outlive a server: a test with a small limit starts from full ones.
    static void forget_rate_buckets(int per_minute) {
        auto admin = admin_connection();
        // Bucket keys start with the limit and a slash, so a limit of 3 deletes every bucket
        // matching '3/%' and leaves those of other limits alone.
        const std::string sql = "DELETE FROM auth.rate_limits WHERE bucket LIKE '" +
                                std::to_string(per_minute) + "/%'";
        QVERIFY(admin_exec(admin.get(), sql.c_str()));
    }

private Q_SLOTS:
    void sign_up_gives_a_session() {
        // A mixed-case address must come back lower-cased in the session. The extra fields sent
        // here, including a null code_challenge, must not cause a refusal.
        const std::string email = fresh_email("Mixed.Case");
        const auto reply = api.post("/auth/v1/signup", api.anon_key,
                                    {{"email", email},
                                     {"password", "correct horse"},
                                     {"data", {{"name", "Ann"}}},
                                     {"gotrue_meta_security", json::object()},
                                     {"code_challenge", nullptr}},
                                    versioned);
        QCOMPARE(reply.status, 200);
        const auto session = reply.data();
        verify_session(session, QString::fromStdString(email).toLower().toStdString());
        QCOMPARE(q(session["user"]["user_metadata"]["name"]), QStringLiteral("Ann"));
        QVERIFY(q(session["user"]["created_at"]).endsWith(QLatin1Char('Z')));
        // The access token works at once, for the REST API and for /user.
        const auto me = user_of(api, session["access_token"]);
        QCOMPARE(me.status, 200);
        QCOMPARE(q(me.data()["id"]), q(session["user"]["id"]));
        QCOMPARE(api.get("/rest/v1/topics", session["access_token"]).status, 200);
    }

    void sign_up_refusals_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("code");
        // EMAIL and TAKEN are placeholders that the test function swaps for a fresh address and an
        // already registered one.
        QTest::newRow("weak password") << QByteArray("{\"email\":\"EMAIL\",\"password\":\"12345\"}")
                                       << 422 << QByteArray("weak_password");
        QTest::newRow("empty password") << QByteArray("{\"email\":\"EMAIL\",\"password\":\"\"}")
                                        << 400 << QByteArray("validation_failed");
        QTest::newRow("bad email")
            << QByteArray("{\"email\":\"not-an-address\",\"password\":\"secret12\"}") << 400
            << QByteArray("validation_failed");
        QTest::newRow("duplicate") << QByteArray("{\"email\":\"TAKEN\",\"password\":\"secret12\"}")
                                   << 422 << QByteArray("user_already_exists");
        QTest::newRow("not json") << QByteArray("{email") << 400 << QByteArray("bad_json");
    }
    void sign_up_refusals() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, code);
        // Signed up for every row, though only the duplicate row uses it.
        const Account taken = sign_up(api, "taken");
        body.replace("EMAIL", QByteArray::fromStdString(fresh_email("refused")));
        body.replace("TAKEN", QByteArray::fromStdString(taken.email));
        const auto reply =
            api.call("POST", "/auth/v1/signup", api.anon_key, body.toStdString(), versioned);
        QCOMPARE(reply.status, status);
        QCOMPARE(q(reply.data()["code"]), QString::fromLatin1(code));
        // The same error code is expected both in the body and in the x-sb-error-code header.
        QCOMPARE(q(reply.header("x-sb-error-code")), QString::fromLatin1(code));
        QVERIFY(reply.data()["message"].is_string());
        // Only the five-character password row reaches this check, and its first reason must be
        // the length.
        if (code == "weak_password") {
            QCOMPARE(q(reply.data()["weak_password"]["reasons"][0]), QStringLiteral("length"));
        }
    }

    void password_sign_in_data() {
        QTest::addColumn<bool>("right_password");
        QTest::addColumn<bool>("known_email");
        QTest::addColumn<bool>("api_version");
        // The legacy row leaves out the versioned header and expects the older error shape.
        QTest::newRow("ok") << true << true << true;
        QTest::newRow("wrong password, versioned shape") << false << true << true;
        QTest::newRow("wrong password, legacy shape") << false << true << false;
        QTest::newRow("unknown email") << true << false << true;
    }
    void password_sign_in() {
        QFETCH(bool, right_password);
        QFETCH(bool, known_email);
        QFETCH(bool, api_version);
        const Account account = sign_up(api, "signin");
        // An unknown address must get the same invalid_credentials answer as a wrong password.
        const std::string email = known_email ? account.email : fresh_email("nobody");
        const auto reply = sign_in(api, email, right_password ? account.password : "wrong password",
                                   api_version ? versioned : Headers{});
        if (right_password && known_email) {
            QCOMPARE(reply.status, 200);
            verify_session(reply.data(), account.email);
            QVERIFY(reply.data()["user"]["last_sign_in_at"].is_string());
            return;
        }
        QCOMPARE(reply.status, 400);
        QCOMPARE(q(reply.header("x-sb-error-code")), QStringLiteral("invalid_credentials"));
        const auto body = reply.data();
        // Versioned answers carry code as a string plus message. Legacy ones carry the status
        // number as code, plus error_code and msg.
        if (api_version) {
            QCOMPARE(q(body["code"]), QStringLiteral("invalid_credentials"));
            QCOMPARE(q(body["message"]), QStringLiteral("Invalid login credentials"));
            QCOMPARE(q(reply.header("X-Supabase-Api-Version")), QStringLiteral("2024-01-01"));
        } else {
            QCOMPARE(body["code"].get<int>(), 400);
            QCOMPARE(q(body["error_code"]), QStringLiteral("invalid_credentials"));
            QCOMPARE(q(body["msg"]), QStringLiteral("Invalid login credentials"));
        }
    }

    void refresh_rotates_tokens() {
        const Account account = sign_up(api, "refresh");
        const auto first = refresh(api, account.refresh_token);
        QCOMPARE(first.status, 200);
        const auto session = first.data();
        // Both tokens must change with each refresh while the user stays the same.
        QVERIFY(session["refresh_token"] != account.refresh_token);
        QVERIFY(session["access_token"] != account.access_token);
        QCOMPARE(q(session["user"]["id"]), q(account.id));
        QCOMPARE(user_of(api, session["access_token"]).status, 200);
        // The client lost that answer and tries its old token again: still served, and the
        // chain goes on from the new token.
        const auto again = refresh(api, account.refresh_token);
        QCOMPARE(again.status, 200);
        // The token from the retried answer continues the chain.
        QCOMPARE(refresh(api, again.data()["refresh_token"]).status, 200);
    }

    void refresh_errors() {
        // Three refusals: a token never issued, a body with no refresh_token, and an unsupported
        // grant type.
        const auto unknown = refresh(api, "never-issued");
        QCOMPARE(unknown.status, 400);
        QCOMPARE(q(unknown.data()["error_code"]), QStringLiteral("refresh_token_not_found"));
        const auto missing =
            api.post("/auth/v1/token?grant_type=refresh_token", api.anon_key, json::object());
        QCOMPARE(missing.status, 400);
        QCOMPARE(q(missing.data()["error"]), QStringLiteral("invalid_request"));
        QCOMPARE(q(missing.data()["error_description"]), QStringLiteral("refresh_token required"));
        const auto grant =
            api.post("/auth/v1/token?grant_type=magic", api.anon_key, json::object());
        QCOMPARE(grant.status, 400);
    }

    void reuse_of_an_old_token_revokes_the_family() {
        // No grace period here, so the reuse rule alone decides.
        ExtraBackend strict({QStringLiteral("--refresh-reuse-interval"), QStringLiteral("0")});
        const Account account = sign_up(strict.api(), "reuse");
        // With t1 being the signed-up session's token, two refreshes build the chain t1, t2, t3.
        const auto t2 =
            refresh(strict.api(), account.refresh_token).data()["refresh_token"].get<std::string>();
        const auto t3 = refresh(strict.api(), t2).data()["refresh_token"].get<std::string>();
        // The first token is two generations old: that is theft, not a lost answer.
        const auto reused = refresh(strict.api(), account.refresh_token);
        QCOMPARE(reused.status, 400);
        QCOMPARE(q(reused.data()["error_code"]), QStringLiteral("refresh_token_already_used"));
        QCOMPARE(q(reused.data()["msg"]), QStringLiteral("Invalid Refresh Token: Already Used"));
        // The whole family is gone, the current token included.
        QCOMPARE(refresh(strict.api(), t3).status, 400);
        // Another session of the same user is untouched.
        const auto other = sign_in(strict.api(), account.email, account.password);
        // The refresh token from the new sign-in still rotates.
        QCOMPARE(refresh(strict.api(), other.data()["refresh_token"]).status, 200);
    }

    // A client killed while refreshing saves nothing and presents the same token again at
    // its next start. However often that happens, the answer that finally arrives carries
    // on the session; the saved token, once a generation older than that, is theft.
    void lost_refresh_answers_data() {
        QTest::addColumn<int>("lost");
        QTest::newRow("no lost answer") << 0;
        QTest::newRow("one lost answer") << 1;
        QTest::newRow("two lost answers") << 2;
        QTest::newRow("three lost answers") << 3;
    }
    // Worked case, lost = 2: the saved token is refreshed three times, each with 200. Its third
    // answer is then refreshed once. After that the saved token is refused with
    // refresh_token_already_used, and the newest token is refused too.
    void lost_refresh_answers() {
        QFETCH(int, lost);
        // No grace period: the chain alone decides.
        ExtraBackend strict({QStringLiteral("--refresh-reuse-interval"), QStringLiteral("0")});
        const Api& a = strict.api();
        const Account account = sign_up(a, "lost");
        for (int i = 0; i < lost; ++i) {
            QCOMPARE(refresh(a, account.refresh_token).status, 200); // the answer never arrives
        }
        const auto arrived = refresh(a, account.refresh_token);
        QCOMPARE(arrived.status, 200);
        const auto next = refresh(a, arrived.data()["refresh_token"]);
        QCOMPARE(next.status, 200);
        QCOMPARE(user_of(a, next.data()["access_token"]).status, 200);

        // Someone else presents the old saved token: the whole session ends.
        const auto stolen = refresh(a, account.refresh_token);
        QCOMPARE(stolen.status, 400);
        QCOMPARE(q(stolen.data()["error_code"]), QStringLiteral("refresh_token_already_used"));
        QCOMPARE(refresh(a, next.data()["refresh_token"]).status, 400);
    }

    void two_quick_refreshes_are_tolerated() {
        const Account account = sign_up(api, "twice");
        const auto a = refresh(api, account.refresh_token);
        // Both refreshes present the same token, one right after the other, on the shared backend.
        const auto b = refresh(api, account.refresh_token);
        QCOMPARE(a.status, 200);
        QCOMPARE(b.status, 200);
        // Both answers stay usable: the later one is the active token, the earlier its parent.
        QCOMPARE(refresh(api, a.data()["refresh_token"]).status, 200);
    }

    void logout_scopes_data() {
        QTest::addColumn<QByteArray>("scope");
        QTest::addColumn<bool>("this_session_alive");
        QTest::addColumn<bool>("other_session_alive");
        // The two flags say which sessions must still work after the first one logs out with that
        // scope; an empty scope sends no query string.
        QTest::newRow("default is global") << QByteArray() << false << false;
        QTest::newRow("global") << QByteArray("global") << false << false;
        QTest::newRow("local") << QByteArray("local") << false << true;
        QTest::newRow("others") << QByteArray("others") << true << false;
    }
    void logout_scopes() {
        QFETCH(QByteArray, scope);
        QFETCH(bool, this_session_alive);
        QFETCH(bool, other_session_alive);
        const Account account = sign_up(api, "logout");
        // A second session of the same user, opened by signing in again.
        const auto second = sign_in(api, account.email, account.password).data();
        const std::string path =
            "/auth/v1/logout" + (scope.isEmpty() ? std::string() : "?scope=" + scope.toStdString());
        const auto reply = api.call("POST", path, account.access_token);
        QCOMPARE(reply.status, 204);
        QVERIFY(reply.body.empty());

        const auto mine = user_of(api, account.access_token);
        // An ended session answers 403 with session_not_found on /user, and its refresh token
        // gives 400.
        QCOMPARE(mine.status, this_session_alive ? 200 : 403);
        if (!this_session_alive) {
            QCOMPARE(q(mine.data()["code"]), QStringLiteral("session_not_found"));
        }
        QCOMPARE(user_of(api, second["access_token"]).status, other_session_alive ? 200 : 403);
        QCOMPARE(refresh(api, account.refresh_token).status, this_session_alive ? 200 : 400);
        QCOMPARE(refresh(api, second["refresh_token"]).status, other_session_alive ? 200 : 400);
        // REST stays stateless: the access token itself is valid until it expires.
        QCOMPARE(api.get("/rest/v1/topics", account.access_token).status, 200);
    }

    void user_endpoint_refusals() {
        // An empty token sends no Authorization header at all.
        auto none = api.call("GET", "/auth/v1/user", {}, {}, versioned);
        QCOMPARE(none.status, 401);
        QCOMPARE(q(none.data()["code"]), QStringLiteral("no_authorization"));
        auto bad = user_of(api, "abc.def.ghi");
        QCOMPARE(bad.status, 403);
        QCOMPARE(q(bad.data()["code"]), QStringLiteral("bad_jwt"));
        // The anon key is a valid token, but of nobody.
        QCOMPARE(user_of(api, api.anon_key).status, 403);
        QCOMPARE(api.call("POST", "/auth/v1/logout", {}).status, 401);
        // An unknown logout scope is refused with 400 even with a valid token.
        QCOMPARE(
            api.call("POST", "/auth/v1/logout?scope=everything", sign_up(api, "scope").access_token)
                .status,
            400);
    }

    void confirmation_mode() {
        // A server that requires confirmation: sign-up returns only the user, with one identity
        // and a confirmation timestamp, and no session.
        ExtraBackend confirming({QStringLiteral("--require-email-confirmation")});
        const Api& c = confirming.api();
        const std::string email = fresh_email("confirm");
        const auto reply =
            c.post("/auth/v1/signup", c.anon_key, {{"email", email}, {"password", "secret12"}});
        QCOMPARE(reply.status, 200);
        const auto user = reply.data();
        QVERIFY(!user.contains("access_token"));
        QCOMPARE(q(user["email"]), q(email));
        QVERIFY(user["confirmation_sent_at"].is_string());
        QCOMPARE(user["identities"].size(), std::size_t(1));

        // Before confirmation, even the right password gets email_not_confirmed.
        const auto early = sign_in(c, email, "secret12", versioned);
        QCOMPARE(early.status, 400);
        QCOMPARE(q(early.data()["code"]), QStringLiteral("email_not_confirmed"));

        // The service role confirms the address (as a mail link would).
        const auto confirm = c.call("PUT", "/auth/v1/admin/users/" + user["id"].get<std::string>(),
                                    c.service_key, json{{"email_confirm", true}}.dump());
        // After the service role's update, the same password signs in.
        QCOMPARE(confirm.status, 200);
        QCOMPARE(sign_in(c, email, "secret12").status, 200);

        // Signing up again with a confirmed address reveals nothing: a plausible user
        // without identities, and the real account keeps its password.
        const auto again = c.post("/auth/v1/signup", c.anon_key,
                                  {{"email", email}, {"password", "other-password"}});
        QCOMPARE(again.status, 200);
        QCOMPARE(again.data()["identities"].size(), std::size_t(0));
        // The returned id differs from the real account's, and the password sent with it does not
        // replace the stored one.
        QVERIFY(again.data()["id"] != user["id"]);
        QCOMPARE(sign_in(c, email, "secret12").status, 200);
        QCOMPARE(sign_in(c, email, "other-password").status, 400);
        // Admin calls are for the service role only.
        QCOMPARE(c.call("GET", "/auth/v1/admin/users/" + user["id"].get<std::string>(), c.anon_key)
                     .status,
                 403);
    }

    void auth_requests_are_rate_limited() {
        // Starting from empty buckets for a limit of 3, five failed sign-ins must give three 400s
        // and exactly two 429s.
        forget_rate_buckets(3);
        ExtraBackend limited({QStringLiteral("--auth-rate-limit"), QStringLiteral("3")});
        const Api& l = limited.api();
        int refused = 0;
        for (int i = 0; i < 5; ++i) {
            const auto reply = sign_in(l, "nobody@example.com", "whatever", versioned);
            if (reply.status == 429) {
                ++refused;
                QCOMPARE(q(reply.data()["code"]), QStringLiteral("over_request_rate_limit"));
            } else {
                QCOMPARE(reply.status, 400);
            }
        }
        QCOMPARE(refused, 2);
        // Sign-up from the same client is then refused as well, so the allowance covers more than
        // the token endpoint.
        QCOMPARE(l.post("/auth/v1/signup", l.anon_key,
                        {{"email", fresh_email("limited")}, {"password", "secret12"}})
                     .status,
                 429);
        // Other endpoints are not counted.
        QCOMPARE(l.get("/rest/v1/categories", {}).status, 200);
    }

    // The limit is kept in the database for every server on it: two servers let through
    // what one would, not twice as much.
    void rate_limit_is_shared_by_servers() {
        forget_rate_buckets(3);
        ExtraBackend first({QStringLiteral("--auth-rate-limit"), QStringLiteral("3")});
        ExtraBackend second({QStringLiteral("--auth-rate-limit"), QStringLiteral("3")});
        QList<int> statuses;
        for (int i = 0; i < 6; ++i) {
            // Attempts alternate between the servers, even ones on first and odd ones on second.
            // The fourth, the first past the shared limit of three, is the first refused.
            const Api& on = i % 2 == 0 ? first.api() : second.api();
            statuses.append(sign_in(on, "nobody@example.com", "whatever").status);
        }
        QCOMPARE(statuses, (QList<int>{400, 400, 400, 429, 429, 429}));
    }

    // Only the socket names the client: a header claiming another address, new on every
    // attempt, does not buy another allowance.
    void headers_cannot_name_the_client_data() {
        QTest::addColumn<QByteArray>("header");
        for (const char* header : {"X-Forwarded-For", "X-Real-IP", "Forwarded", "X-Client-IP",
                                   "X-Tarnwick-Peer", "True-Client-IP"}) {
            QTest::newRow(header) << QByteArray(header);
        }
    }
    void headers_cannot_name_the_client() {
        QFETCH(QByteArray, header);
        forget_rate_buckets(3);
        ExtraBackend limited({QStringLiteral("--auth-rate-limit"), QStringLiteral("3")});
        const Api& l = limited.api();
        QList<int> statuses;
        for (int i = 0; i < 5; ++i) {
            const std::string address = "203.0.113." + std::to_string(10 + i);
            const std::string value =
                header == "Forwarded" ? "for=" + address : address;
            statuses.append(
                sign_in(l, "nobody@example.com", "whatever", {{header.toStdString(), value}})
                    .status);
        }
        // The same pattern as with no such header: three answered, the next two refused.
        QCOMPARE(statuses, (QList<int>{400, 400, 400, 429, 429}));
    }
};

TARNWICK_TEST(AuthTest)
#include "test_auth.moc"
