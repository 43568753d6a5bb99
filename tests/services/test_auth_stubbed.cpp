// The account service's answers to replies a healthy test backend never gives: an account
// awaiting e-mail confirmation, a deletion the function declines, and a service that is gone
// when the user signs out. A small local server plays the backend.

#include "db/client.h"
#include "services/auth.h"
#include "support/test_env.h"
#include "support/test_registry.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <thread>

using namespace tarnwick;
using nlohmann::json;

namespace {

// The same id is the access token's subject, the signed-in user and the only row of the users
// table, so every reply describes one account.
const char* USER_ID = "5f0c3b8e-1d2a-4c55-9a77-0e2b8d1f6a10";

// Base64url without padding, the encoding of each JWT segment; the client reads the token's expiry
// from the middle segment.
std::string base64url(const std::string& text) {
    return QByteArray::fromStdString(text)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        .toStdString();
}

// A cpp-httplib server on loopback with fixed replies, serving from its own thread and keeping a
// list of each request's method and path so a case can check which endpoints the service called.
class StubBackend {
public:
    StubBackend() {
        // Read once, when the stub is built: every sign-in in the class gets the same session,
        // whose access token expires an hour after that moment.
        const auto now = QDateTime::currentSecsSinceEpoch();
        const json user{{"id", USER_ID},
                        {"aud", "authenticated"},
                        {"role", "authenticated"},
                        {"email", "ann@example.com"},
                        {"user_metadata", {{"name", "Ann"}}}};
        // Only the header and payload matter; the signature segment is fixed text.
        const std::string access = base64url(R"({"alg":"HS256","typ":"JWT"})") + '.' +
                                   base64url(json{{"sub", USER_ID}, {"exp", now + 3600}}.dump()) +
                                   ".signature";
        const json session{{"access_token", access}, {"token_type", "bearer"},
                           {"expires_in", 3600},     {"expires_at", now + 3600},
                           {"refresh_token", "r1"},  {"user", user}};

        // Recorded before routing, so a request is on the list by the time its answer is sent.
        m_server.set_pre_routing_handler(
            [this](const httplib::Request& request, httplib::Response&) {
                const std::lock_guard lock(m_mutex);
                m_paths.append(QString::fromStdString(request.method + ' ' + request.path));
                return httplib::Server::HandlerResponse::Unhandled;
            });
        // A user object with no access token, the reply these cases use for an account still
        // awaiting e-mail confirmation.
        m_server.Post("/auth/v1/signup", [user](const httplib::Request&, httplib::Response& res) {
            res.set_content(user.dump(), "application/json"); // no session: confirm first
        });
        m_server.Post("/auth/v1/token", [session](const httplib::Request&, httplib::Response& res) {
            res.set_content(session.dump(), "application/json");
        });
        m_server.Get("/auth/v1/user", [user](const httplib::Request&, httplib::Response& res) {
            res.set_content(user.dump(), "application/json");
        });
        m_server.Post("/auth/v1/logout",
                      [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
        m_server.Get("/rest/v1/users", [](const httplib::Request&, httplib::Response& res) {
            const json row{{"id", USER_ID}, {"email", "ann@example.com"}, {"name", "Ann"}};
            res.set_content(json::array({row}).dump(), "application/json");
        });
        const auto accept_write = [](const httplib::Request&, httplib::Response& res) {
            res.status = 201;
            res.set_content("[]", "application/json");
        };
        m_server.Post("/rest/v1/sync_history", accept_write);
        m_server.Patch("/rest/v1/users", accept_write);
        // A 200 reply whose body declines, so the refusal has to be read from `deleted`, not from
        // the status.
        m_server.Post("/functions/v1/delete-account",
                      [](const httplib::Request&, httplib::Response& res) {
                          res.set_content(R"({"deleted":false})", "application/json");
                      });
        // Binding before the thread starts makes port() valid as soon as the constructor returns,
        // and the wait keeps the first request from coming before the server is running.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) {
            std::this_thread::yield();
        }
    }
    ~StubBackend() { stop(); }

    // The joinable check lets the destructor call this again after a case has already stopped the
    // stub.
    void stop() {
        m_server.stop();
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    int port() const { return m_port; }
    // A copy taken under the lock, since the server thread appends to the list while a case reads
    // it.
    QStringList requests() const {
        const std::lock_guard lock(m_mutex);
        return m_paths;
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    QStringList m_paths;
};

} // namespace

class TestAuthStubbed : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<StubBackend> m_backend;
    std::unique_ptr<test::ScopedHome> m_home;

private Q_SLOTS:
    void initTestCase() {
        // The process client is made once: it talks to this stub for the whole class.
        m_backend = std::make_unique<StubBackend>();
        qputenv("SUPABASE_URL",
                QByteArray("http://127.0.0.1:") + QByteArray::number(m_backend->port()));
        qputenv("SUPABASE_KEY", "stub-anon-key");
    }

    void init() { m_home = std::make_unique<test::ScopedHome>(); }
    // The request list is never cleared, so the `/rest/v1/` check below only sees the sign-up's
    // own requests because Qt runs the cases in declaration order and that one comes first.
    void cleanup() { m_home.reset(); }

    void sign_up_awaiting_confirmation_saves_nothing() {
        const std::optional<User> user = auth::sign_up(
            QStringLiteral("ann@example.com"), QStringLiteral("secret123"), QStringLiteral("Ann"));
        // No user when the reply carries no session, and neither a file nor an in-memory session
        // may be left.
        QVERIFY(!user.has_value());
        QVERIFY(!QFile::exists(auth::session_file_path()));
        QVERIFY(!get_client().auth().get_session().has_value());
        // With no session, no profile row may be read or written.
        for (const QString& request : m_backend->requests()) {
            QVERIFY2(!request.contains(QStringLiteral("/rest/v1/")), qPrintable(request));
        }
    }

    void declined_deletion_keeps_the_session() {
        auth::sign_in(QStringLiteral("ann@example.com"), QStringLiteral("secret123"));
        QVERIFY(QFile::exists(auth::session_file_path()));
        // False when the function answers `deleted: false`; the account and its saved session are
        // left as they were.
        QVERIFY(!auth::delete_account());
        QVERIFY(
            m_backend->requests().contains(QStringLiteral("POST /functions/v1/delete-account")));
        QVERIFY(QFile::exists(auth::session_file_path()));
        QVERIFY(get_client().auth().get_session().has_value());
    }

    // Last: it takes the stub down.
    void sign_out_with_the_service_gone_still_removes_the_file() {
        auth::sign_in(QStringLiteral("ann@example.com"), QStringLiteral("secret123"));
        QVERIFY(QFile::exists(auth::session_file_path()));
        // Later requests are refused at connection, so sign_out throws, but the local file must
        // still be gone afterwards.
        m_backend->stop();
        QVERIFY_THROWS_EXCEPTION(NetworkError, auth::sign_out());
        QVERIFY(!QFile::exists(auth::session_file_path()));
    }
};

TARNWICK_TEST(TestAuthStubbed)
#include "test_auth_stubbed.moc"
