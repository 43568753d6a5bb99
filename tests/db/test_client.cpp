// The backend client against tarnwick-backend on its private PostgreSQL.

#include "db/client.h"
#include "support/test_env.h"
#include "support/test_registry.h"

#include <QByteArray>
#include <QDateTime>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tarnwick;
using nlohmann::json;

namespace {

// Every sign-up and sign-in in this file uses this password, so the wrong-password check below
// needs only a different literal to fail.
const QString PASSWORD = QStringLiteral("correct horse battery");

// Builds a new, signed-out Client on the test backend's URL and anon key. A default-constructed
// Clock is passed through unchanged; the concurrency test passes one that returns a shifted time.
std::unique_ptr<Client> test_client(Client::Clock clock = {}) {
    const auto& env = test::backend_env();
    return std::make_unique<Client>(env.url.toStdString(), env.anon_key.toStdString(),
                                    std::move(clock));
}

// Signs up a fresh account on `client`; returns its user id.
QString sign_up(Client& client, const QString& prefix = QStringLiteral("client")) {
    // The name Ann goes into the user metadata, which sign_up_sign_in_sign_out reads back.
    const AuthResponse response =
        client.auth().sign_up(test::unique_email(prefix), PASSWORD, {{"name", "Ann"}});
    // Callers need the id, and later requests need the client to be signed in, so a response
    // without both is raised as an Error rather than returned.
    if (!response.session || !response.user) {
        throw Error(std::string("the test backend did not return a session at sign-up"));
    }
    return response.user->id;
}

// The same token with its `exp` moved into the past; the signature no longer matches, which
// does not matter because an expired token is refreshed before it is ever sent.
std::string expired_copy(const std::string& token) {
    // A token of the form header.payload.signature is split at its first two dots. The payload is
    // the text between them and is decoded as base64url.
    const auto first = token.find('.');
    const auto second = token.find('.', first + 1);
    const QByteArray payload = QByteArray::fromBase64(
        QByteArray::fromStdString(token.substr(first + 1, second - first - 1)),
        QByteArray::Base64UrlEncoding);
    json claims = json::parse(payload.toStdString());
    // exp becomes two minutes before now. For example, at now = 1000 exp is 880, so the token
    // reads as expired even under a small leeway.
    claims["exp"] = QDateTime::currentSecsSinceEpoch() - 120;
    // It is re-encoded as base64url without '=' padding, the form the other segments use, so the
    // token still splits and decodes the same way.
    const QByteArray encoded =
        QByteArray::fromStdString(claims.dump())
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // substr(0, first + 1) keeps the header and its dot, and substr(second) keeps the second dot
    // and the old signature.
    return token.substr(0, first + 1) + encoded.toStdString() + token.substr(second);
}

} // namespace

// Each slot builds its own clients and signs up new accounts on the live test backend, so no slot
// depends on state left by another.
class TestClient : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sign_up_sign_in_sign_out();
    void rows_round_trip();
    void in_values_round_trip_exactly();
    void failures_data();
    void failures();
    void expired_restored_session_is_refreshed();
    void concurrent_requests_share_one_refresh();
    void server_down_is_a_network_error();
};

// Runs one client through sign-up, user lookup, sign-out, a rejected sign-in, a good sign-in and a
// duplicate sign-up, and checks the local session after each step.
void TestClient::sign_up_sign_in_sign_out() {
    auto client = test_client();
    const QString email = test::unique_email(QStringLiteral("signin"));
    const AuthResponse up = client->auth().sign_up(email, PASSWORD, {{"name", "Ann"}});
    QVERIFY(up.session);
    QCOMPARE(up.user->email, email);
    QCOMPARE(up.user->user_metadata.value("name", ""), std::string("Ann"));
    // expires_at is in epoch seconds and is compared with this machine's clock.
    QVERIFY(up.session->expires_at > QDateTime::currentSecsSinceEpoch());

    const std::optional<AuthUser> me = client->auth().get_user();
    QVERIFY(me);
    QCOMPARE(me->id, up.user->id);

    client->auth().sign_out();
    // After sign_out, get_session and get_user both return empty and do not throw.
    QVERIFY(!client->auth().get_session());
    QVERIFY(!client->auth().get_user());

    try {
        client->auth().sign_in_with_password(email, QStringLiteral("wrong password"));
        QFAIL("a wrong password signed in");
    } catch (const BackendError& error) {
        // The literal is 400L because QCOMPARE needs both sides to have the same type, and
        // status() is compared as a long.
        QCOMPARE(error.status(), 400L);
        QCOMPARE(error.code(), std::string("invalid_credentials"));
        QCOMPARE(error.message(), QStringLiteral("Invalid login credentials"));
    }
    // A rejected sign-in must leave the client signed out, not holding a partial session.
    QVERIFY(!client->auth().get_session());

    const AuthResponse in = client->auth().sign_in_with_password(email, PASSWORD);
    QVERIFY(in.session);
    QCOMPARE(client->auth().get_user()->id, up.user->id);

    try {
        // The client is signed in here, so this also checks that a failed sign-up does not disturb
        // the current session.
        client->auth().sign_up(email, PASSWORD);
        QFAIL("a second account with the same address was created");
    } catch (const BackendError& error) {
        QCOMPARE(error.code(), std::string("user_already_exists"));
        QVERIFY(!error.message().isEmpty());
    }
    // The failed sign-up left the signed-in session alone.
    QCOMPARE(client->auth().get_session()->refresh_token, in.session->refresh_token);
}

// Insert, select, update and delete each return the rows they touched as a JSON array.
void TestClient::rows_round_trip() {
    auto client = test_client();
    const QString user_id = sign_up(*client);

    // The insert returns the stored row with server-filled columns such as id and created_at.
    // category is sent as an explicit null.
    const json inserted = client->from("topics")
                              .insert({{"user_id", user_id},
                                       {"name", "Chemistry"},
                                       {"description", ""},
                                       {"color", "#1A73E8"},
                                       {"category", nullptr}})
                              .execute();
    QCOMPARE(inserted.size(), size_t(1));
    const std::int64_t id = inserted[0]["id"].get<std::int64_t>();
    QVERIFY(inserted[0]["created_at"].is_string());

    json rows = client->from("topics").select("id,name").eq("user_id", user_id).execute();
    // Only id and name are selected, so the whole array can be compared. Key order inside a json
    // object does not affect equality.
    QCOMPARE(rows, json::array({{{"id", id}, {"name", "Chemistry"}}}));

    const json updated =
        client->from("topics").update({{"name", "Organic chemistry"}}).eq("id", id).execute();
    QCOMPARE(updated[0]["name"], json("Organic chemistry"));

    // An update that matches nothing is no error: just no rows.
    QCOMPARE(client->from("topics").update({{"name", "x"}}).eq("id", -1).execute(), json::array());

    // delete_ carries an underscore because delete is a C++ keyword. It returns the removed rows.
    const json removed = client->from("topics").delete_().eq("id", id).execute();
    QCOMPARE(removed[0]["id"], json(id));
    // select() with no columns still runs, and an id that no longer exists gives an empty array,
    // not an error.
    QCOMPARE(client->from("topics").select().eq("id", id).execute(), json::array());
}

// The names contain commas, quotes, parentheses, backslashes, a trailing backslash, outer spaces,
// a colon, the word null, the characters % + & = and non-ASCII bytes. The test checks that both
// the in_ list and eq filters deliver each one unchanged.
void TestClient::in_values_round_trip_exactly() {
    auto client = test_client();
    const QString user_id = sign_up(*client);
    // The two adjacent literals join into one name, so the vector holds 11 names.
    const std::vector<std::string> names = {"a,b",
                                            "say \"hi\"",
                                            "(paren)",
                                            "back\\slash",
                                            "ends with\\",
                                            " padded ",
                                            "key:value",
                                            "null",
                                            "100% +plus&amp=eq.x",
                                            "Gr\xC3\xBC\xC3\x9F"
                                            "e \xE2\x9C\x93",
                                            "plain"};
    json rows = json::array();
    for (const auto& name : names) {
        rows.push_back({{"user_id", user_id}, {"name", name}});
    }
    // A JSON array inserts all rows in one call.
    client->from("topics").insert(rows).execute();

    // Each std::string is converted to a QueryValue for the in_ list.
    std::vector<QueryValue> wanted(names.begin(), names.end());
    const json found =
        client->from("topics").select("name").eq("user_id", user_id).in_("name", wanted).execute();
    // A multiset makes the comparison independent of row order while still catching a lost or
    // duplicated value.
    std::multiset<std::string> got;
    for (const auto& row : found) {
        got.insert(row["name"].get<std::string>());
    }
    QCOMPARE(got, std::multiset<std::string>(names.begin(), names.end()));

    // Each value also reaches the server intact through a scalar filter.
    for (const auto& name : names) {
        const json one =
            client->from("topics").select("name").eq("user_id", user_id).eq("name", name).execute();
        // The name is the failure message, so the value that did not survive shows in the output.
        QVERIFY2(one.size() == 1 && one[0]["name"] == name, name.c_str());
    }
    // An empty in_ list must be accepted and match nothing, not fail the request.
    QCOMPARE(client->from("topics").select().eq("user_id", user_id).in_("name", {}).execute(),
             json::array());
}

// Each row gives the action that should fail, whether to sign in first, and the expected HTTP
// status and backend error code.
void TestClient::failures_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("signed_in");
    QTest::addColumn<long>("status");
    QTest::addColumn<QString>("code");
    QTest::newRow("unknown table") << "table" << true << 404L << "PGRST205";
    QTest::newRow("unknown column") << "column" << true << 400L << "42703";
    QTest::newRow("unparsable value") << "value" << true << 400L << "22P02";
    // This row leaves the client unsigned, and its insert is expected to be refused with 401.
    QTest::newRow("anonymous write") << "anon insert" << false << 401L << "42501";
}

// Dispatches on `what`. Only BackendError is caught, so any other exception escapes and fails the
// row in a different way.
void TestClient::failures() {
    QFETCH(QString, what);
    QFETCH(bool, signed_in);
    QFETCH(long, status);
    QFETCH(QString, code);
    auto client = test_client();
    if (signed_in) {
        sign_up(*client);
    }
    try {
        if (what == QLatin1String("table")) {
            client->from("no_such_table").select().execute();
        } else if (what == QLatin1String("column")) {
            client->from("topics").select("id,no_such_column").execute();
        } else if (what == QLatin1String("value")) {
            client->from("topics").select().eq("id", "not-a-number").execute();
        } else {
            // Any `what` other than the three names above reaches this insert, which sends no
            // user_id.
            client->from("topics").insert({{"name", "x"}}).execute();
        }
        // This line runs only if the request returned normally.
        QFAIL("the request did not fail");
    } catch (const BackendError& error) {
        QCOMPARE(error.status(), status);
        // The code column is a QString, so error.code() is converted before comparing.
        QCOMPARE(QString::fromStdString(error.code()), code);
        QVERIFY(!error.message().isEmpty());
    }
}

// Simulates restoring a saved session on a fresh client after its access token has expired.
void TestClient::expired_restored_session_is_refreshed() {
    auto first = test_client();
    const QString user_id = sign_up(*first);
    const Session saved = *first->auth().get_session();

    auto restored = test_client();
    std::vector<RequestInfo> requests;
    // The observer records each request, so the test can count exactly what set_session sends.
    restored->set_request_observer([&](const RequestInfo& info) { requests.push_back(info); });
    const std::string expired = expired_copy(saved.access_token);
    // With an expired token, set_session makes one request, a refresh at /auth/v1/token, and no
    // user check first.
    const AuthResponse response = restored->auth().set_session(expired, saved.refresh_token);
    QCOMPARE(requests.size(), size_t(1));
    QCOMPARE(requests[0].path, std::string("/auth/v1/token"));
    QVERIFY(response.session);
    // (A token minted in the same second as the original may equal it byte for byte.)
    QVERIFY(response.session->access_token != expired);
    // The new token must be valid for more than a minute from now.
    QVERIFY(response.session->expires_at > QDateTime::currentSecsSinceEpoch() + 60);
    QVERIFY(response.session->refresh_token != saved.refresh_token); // rotated
    QCOMPARE(response.user->id, user_id);
    QCOMPARE(restored->auth().get_user()->id, user_id);
    // A REST read after the restore succeeds, which shows the refreshed token is accepted. It is
    // empty because this account owns no topics.
    QCOMPARE(restored->from("topics").select().eq("user_id", user_id).execute(), json::array());

    // A valid saved token is checked with the service, not refreshed.
    auto again = test_client();
    const Session current = *restored->auth().get_session();
    requests.clear();
    again->set_request_observer([&](const RequestInfo& info) { requests.push_back(info); });
    // With a token that is still valid, set_session makes one request to /auth/v1/user instead of
    // refreshing.
    again->auth().set_session(current.access_token, current.refresh_token);
    QCOMPARE(requests.size(), size_t(1));
    QCOMPARE(requests[0].path, std::string("/auth/v1/user"));
}

void TestClient::concurrent_requests_share_one_refresh() {
    // The clock jumps an hour ahead (as after the machine slept): every thread finds the token
    // about to expire at once. The first refresh puts the clock right again.
    std::atomic<std::int64_t> offset{0};
    // The injected clock adds offset to the real time. offset is atomic because worker threads
    // read it while the observer writes it.
    auto client = test_client([&] { return QDateTime::currentSecsSinceEpoch() + offset.load(); });
    const QString user_id = sign_up(*client);
    const std::string before = client->auth().get_session()->refresh_token;

    std::atomic<int> refreshes{0};
    std::atomic<int> requests{0};
    // Every request is counted, and requests to the token path are also counted as refreshes.
    client->set_request_observer([&](const RequestInfo& info) {
        ++requests;
        if (info.path == "/auth/v1/token") {
            // Hold the refresh back so that every thread finds the stale token meanwhile.
            if (++refreshes == 1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            // Setting offset back to 0 makes the refreshed token look valid again. Without this,
            // each later request would see an expiring token.
            offset = 0;
        }
    });
    // The shift is set only after sign-up, so the initial session is obtained under the real
    // clock.
    offset = 3600;

    constexpr int THREADS = 8;
    constexpr int REQUESTS_EACH = 5;
    std::atomic<int> failures{0};
    // Workers spin on go so that all of them start together and meet the stale token at the same
    // moment.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&] {
            while (!go.load()) {
                std::this_thread::yield();
            }
            for (int i = 0; i < REQUESTS_EACH; ++i) {
                try {
                    client->from("topics").select("id").eq("user_id", user_id).execute();
                } catch (const std::exception&) {
                    // Failures are counted rather than checked with QTest macros inside the
                    // threads, because those macros are meant to run on the test thread.
                    ++failures;
                }
            }
        });
    }
    go = true;
    for (auto& thread : threads) {
        thread.join();
    }

    QCOMPARE(failures.load(), 0);
    QCOMPARE(refreshes.load(), 1);
    // 8 threads × 5 reads give 40 data requests, plus exactly one token request, for 41. A second
    // refresh or a retried read would change this count.
    QCOMPARE(requests.load(), THREADS * REQUESTS_EACH + 1);
    const std::optional<Session> after = client->auth().get_session();
    QVERIFY(after);
    // The refresh token is different after the refresh.
    QVERIFY(after->refresh_token != before);
    QCOMPARE(client->auth().get_user()->id, user_id);
}

// The client points at a local port from closed_port, and the failed connection is expected to
// surface as NetworkError rather than BackendError.
void TestClient::server_down_is_a_network_error() {
    Client client("http://127.0.0.1:" + std::to_string(tarnwick::test::closed_port()),
                  test::backend_env().anon_key.toStdString());
    QVERIFY_THROWS_EXCEPTION(NetworkError, client.from("topics").select().execute());
    QVERIFY_THROWS_EXCEPTION(NetworkError, client.auth().sign_in_with_password(
                                               QStringLiteral("a@example.com"), PASSWORD));
    // Reading the session after the failed calls needs no request and returns empty.
    QVERIFY(!client.auth().get_session()); // signed out needs no network
}

TARNWICK_TEST(TestClient)
#include "test_client.moc"
