// The account service and manual sync when the backend cannot be reached or fails: a saved
// session that could not be checked is kept for the next start, one the service refuses is
// deleted, and a sync that cannot reach the backend fails instead of reporting no changes.
// A small local server plays the backend; it answers with the status a case sets, and the
// last cases run after it has gone.

#include "db/client.h"
#include "services/auth.h"
#include "services/sync_service.h"
#include "support/test_env.h"
#include "support/test_registry.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <atomic>
#include <httplib.h>
#include <memory>
#include <thread>

using namespace tarnwick;
using nlohmann::json;

namespace {

const char* USER_ID = "7a1d2c3b-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

std::string base64url(const std::string& text) {
    return QByteArray::fromStdString(text)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

// An access token the client can read the expiry of; the stub never checks the signature.
std::string access_token(std::int64_t expires_at) {
    return base64url(R"({"alg":"HS256","typ":"JWT"})") + '.' +
           base64url(json{{"sub", USER_ID}, {"exp", expires_at}}.dump()) + ".signature";
}

QByteArray session_file(std::int64_t expires_at) {
    return QByteArray::fromStdString(json{
        {"access_token", access_token(expires_at)},
        {"refresh_token",
         "saved-refresh"}}.dump());
}

class StubBackend {
public:
    StubBackend() {
        const json user{{"id", USER_ID},
                        {"aud", "authenticated"},
                        {"role", "authenticated"},
                        {"email", "bo@example.com"},
                        {"user_metadata", json::object()}};
        m_server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response& res) {
            const int status = m_failure.load();
            if (status == 0) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            res.status = status;
            res.set_content(json{{"code", status}, {"msg", "The stub says no"}}.dump(),
                            "application/json");
            return httplib::Server::HandlerResponse::Handled;
        });
        m_server.Post("/auth/v1/token", [user](const httplib::Request&, httplib::Response& res) {
            const auto expires_at = QDateTime::currentSecsSinceEpoch() + 3600;
            const json session{{"access_token", access_token(expires_at)},
                               {"token_type", "bearer"},
                               {"expires_in", 3600},
                               {"expires_at", expires_at},
                               {"refresh_token", "r-" + std::to_string(expires_at)},
                               {"user", user}};
            res.set_content(session.dump(), "application/json");
        });
        m_server.Get("/auth/v1/user", [user](const httplib::Request&, httplib::Response& res) {
            res.set_content(user.dump(), "application/json");
        });
        m_server.Post("/auth/v1/logout",
                      [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
        m_server.Get("/rest/v1/users", [](const httplib::Request&, httplib::Response& res) {
            const json row{{"id", USER_ID}, {"email", "bo@example.com"}, {"name", "Bo"}};
            res.set_content(json::array({row}).dump(), "application/json");
        });
        const auto accept_write = [](const httplib::Request&, httplib::Response& res) {
            res.status = 201;
            res.set_content("[]", "application/json");
        };
        m_server.Post("/rest/v1/sync_history", accept_write);
        m_server.Patch("/rest/v1/users", accept_write);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) {
            std::this_thread::yield();
        }
    }
    ~StubBackend() { stop(); }

    // Every request is answered with `status` (0: answered normally).
    void fail_with(int status) { m_failure = status; }
    void stop() {
        m_server.stop();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    int port() const { return m_port; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<int> m_failure{0};
};

void write_session_file(const QByteArray& content) {
    QFile file(auth::session_file_path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

class TestAuthOffline : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<StubBackend> m_backend;
    std::unique_ptr<test::ScopedHome> m_home;

    // A start of the app with `content` saved: whether the file is still there afterwards.
    static bool restore_keeps(const QByteArray& content) {
        write_session_file(content);
        auth::testing::simulate_restart();
        const bool signed_in = auth::current_user().has_value();
        return !signed_in && QFile::exists(auth::session_file_path());
    }

private Q_SLOTS:
    void initTestCase() {
        // The process client is made once: it talks to this stub for the whole class.
        m_backend = std::make_unique<StubBackend>();
        qputenv("SUPABASE_URL",
                QByteArray("http://127.0.0.1:") + QByteArray::number(m_backend->port()));
        qputenv("SUPABASE_KEY", "stub-anon-key");
    }

    void init() { m_home = std::make_unique<test::ScopedHome>(); }
    void cleanup() {
        m_backend->fail_with(0);
        tarnwick::testing::forget_session(get_client());
        m_home.reset();
    }

    // A live access token is checked with the service, an expired one refreshed: either way
    // only a refusal (4xx) shows the tokens are no good.
    void restore_when_the_service_fails_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("expired");
        QTest::addColumn<bool>("kept");
        QTest::newRow("unavailable, live token") << 503 << false << true;
        QTest::newRow("unavailable, expired token") << 503 << true << true;
        QTest::newRow("server error, live token") << 500 << false << true;
        QTest::newRow("bad gateway, expired token") << 502 << true << true;
        QTest::newRow("too many requests, expired token") << 429 << true << true;
        QTest::newRow("refused, live token") << 401 << false << false;
        QTest::newRow("refused, expired token") << 400 << true << false;
        QTest::newRow("forbidden, live token") << 403 << false << false;
    }
    void restore_when_the_service_fails() {
        QFETCH(int, status);
        QFETCH(bool, expired);
        QFETCH(bool, kept);
        const auto now = QDateTime::currentSecsSinceEpoch();
        m_backend->fail_with(status);
        QCOMPARE(restore_keeps(session_file(expired ? now - 60 : now + 3600)), kept);
    }

    // From here on the stub is gone.
    void sync_that_cannot_reach_the_backend_fails() {
        auth::sign_in(QStringLiteral("bo@example.com"), QStringLiteral("secret123"));
        QVERIFY(get_client().auth().held_session().has_value());
        m_backend->stop();
        QList<int> progress;
        QVERIFY_THROWS_EXCEPTION(
            NetworkError,
            sync_service::sync_now(QStringLiteral("Desktop"), [&](int v) { progress.append(v); }));
        QVERIFY(!progress.contains(100)); // never reported as a finished sync
    }

    void restore_when_the_service_is_unreachable_data() {
        QTest::addColumn<bool>("expired");
        QTest::newRow("live token") << false;
        QTest::newRow("expired token") << true;
    }
    void restore_when_the_service_is_unreachable() {
        QFETCH(bool, expired);
        const auto now = QDateTime::currentSecsSinceEpoch();
        QVERIFY(restore_keeps(session_file(expired ? now - 60 : now + 3600)));
    }
};

TARNWICK_TEST(TestAuthOffline)
#include "test_auth_offline.moc"
