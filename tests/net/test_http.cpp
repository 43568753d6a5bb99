#include "net/http.h"
#include "support/test_env.h"
#include "support/test_registry.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <httplib.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tarnwick;

namespace {

// A loopback server recording what it received.
class Stub {
public:
    // Routes are registered before the listen thread starts, so no request can arrive at a route
    // that is not yet registered.
    Stub() {
        m_server.Get("/hello", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.set_header("X-Reply", "yes");
            res.set_content("hello body", "text/plain");
        });
        m_server.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.status = 201;
            res.set_content(req.body, "application/json");
        });
        m_server.Patch("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.status = 200;
            res.set_content(req.body, "application/json");
        });
        m_server.Delete("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.status = 204;
        });
        // Records nothing, so last() still returns whatever an earlier recording route stored.
        m_server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("{\"message\":\"nope\"}", "application/json");
        });
        m_server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            // Sleeps 600 ms, well past the 150 ms total_timeout in transport_failures, so that
            // request must fail rather than wait for the reply.
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            res.set_content("late", "text/plain");
        });
        m_server.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/hello");
        });
        m_server.Get("/file", [](const httplib::Request&, httplib::Response& res) {
            // 200000 bytes, the figure that download_to_file checks against the file size and the
            // final progress values.
            res.set_content(std::string(200000, 'x'), "application/octet-stream");
        });
        // One request per connection, so that stop() need not wait for idle keep-alives.
        m_server.set_keep_alive_max_count(1);
        // Binds a free port on loopback only; url() builds every address from this port.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Spins until the server is listening, so a test's first request is not refused.
        while (!m_server.is_running()) {
            std::this_thread::yield();
        }
    }
    // stop() must come before join(), because the listen thread only returns from
    // listen_after_bind once the server is stopped.
    ~Stub() {
        m_server.stop();
        m_thread.join();
    }

    std::string url(const char* path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // Returns a copy taken under the lock, because the handlers write m_last on the server's
    // thread.
    httplib::Request last() {
        std::lock_guard lock(m_mutex);
        return m_last;
    }

private:
    void record(const httplib::Request& req) {
        std::lock_guard lock(m_mutex);
        m_last = req;
    }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    httplib::Request m_last;
};

} // namespace

class TestHttp : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { http::global_init(); }

    void methods_data();
    void methods();
    void statuses_and_headers();
    void loopback_is_never_proxied();
    void transport_failures();
    void download_to_file();
};

// Each row gives the method, the request body, the expected status and the expected reply body.
// For example, DELETE sends nothing and expects 204 with an empty reply, because its handler sets
// no content.
void TestHttp::methods_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reply");
    QTest::newRow("POST with a body") << "POST"
                                      << R"({"a":1})" << 201 << R"({"a":1})";
    QTest::newRow("POST without a body") << "POST"
                                         << "" << 201 << "";
    QTest::newRow("PATCH") << "PATCH"
                           << R"({"b":"x"})" << 200 << R"({"b":"x"})";
    QTest::newRow("DELETE") << "DELETE"
                            << "" << 204 << "";
}

void TestHttp::methods() {
    QFETCH(QString, method);
    QFETCH(QString, body);
    QFETCH(int, status);
    QFETCH(QString, reply);
    Stub stub;
    http::Request request;
    request.method = method.toStdString();
    request.url = stub.url("/echo");
    request.body = body.toStdString();
    // The apikey header is checked on the server side below, to show that custom headers pass
    // through unchanged.
    request.headers = {{"Content-Type", "application/json"}, {"apikey", "k"}};
    const http::Response response = http::perform(request);
    QCOMPARE(response.status, long(status));
    QCOMPARE(QString::fromStdString(response.body), reply);
    const httplib::Request seen = stub.last();
    QCOMPARE(QString::fromStdString(seen.method), method);
    QCOMPARE(QString::fromStdString(seen.body), body);
    QCOMPARE(seen.get_header_value("apikey"), std::string("k"));
    // No "Expect: 100-continue" round trip for bodies.
    QVERIFY(!seen.has_header("Expect"));
}

void TestHttp::statuses_and_headers() {
    Stub stub;
    http::Request request;
    request.url = stub.url("/hello");
    http::Response response = http::perform(request);
    QCOMPARE(response.status, 200L);
    QCOMPARE(response.body, std::string("hello body"));
    // The same header is looked up in two different cases, so header lookup must ignore case.
    QCOMPARE(response.header("x-reply"), std::string("yes"));
    QCOMPARE(response.header("X-REPLY"), std::string("yes"));
    QCOMPARE(response.header("absent"), std::string());

    // An HTTP error is an answer, not an exception.
    request.url = stub.url("/missing");
    response = http::perform(request);
    QCOMPARE(response.status, 404L);
    QCOMPARE(response.body, std::string("{\"message\":\"nope\"}"));

    // Reads follow a redirect, with the final answer's headers only.
    request.url = stub.url("/redirect");
    response = http::perform(request);
    QCOMPARE(response.status, 200L);
    QCOMPARE(response.body, std::string("hello body"));
    // An empty location shows that headers from the redirect response were dropped.
    QCOMPARE(response.header("location"), std::string());
}

void TestHttp::loopback_is_never_proxied() {
    Stub stub;
    // A proxy that does not exist: any request sent to it would fail.
    const QByteArray dead_proxy =
        "http://127.0.0.1:" + QByteArray::number(tarnwick::test::closed_port());
    // Both spellings of the variable are set. no_proxy names only an unrelated host, so it does
    // not exempt loopback, and a 200 here means the request skipped the proxy.
    qputenv("http_proxy", dead_proxy);
    qputenv("HTTP_PROXY", dead_proxy);
    qputenv("no_proxy", "example.invalid");
    // The guard unsets the variables even when a QCOMPARE returns early, so later tests do not
    // inherit the dead proxy.
    const auto restore = qScopeGuard([] {
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        qunsetenv("no_proxy");
    });
    http::Request request;
    request.url = stub.url("/hello");
    const http::Response response = http::perform(request);
    QCOMPARE(response.status, 200L);
}

void TestHttp::transport_failures() {
    http::Request refused;
    // A connection refused on a closed port must surface as a NetworkError exception, not as a
    // status code.
    refused.url = "http://127.0.0.1:" + std::to_string(tarnwick::test::closed_port()) + "/";
    QVERIFY_THROWS_EXCEPTION(NetworkError, http::perform(refused));

    Stub stub;
    http::Request slow;
    slow.url = stub.url("/slow");
    slow.total_timeout = std::chrono::milliseconds(150);
    try {
        http::perform(slow);
        QFAIL("a request past its time-out returned");
    } catch (const NetworkError& error) {
        // The timeout error has to carry a readable message.
        QVERIFY(!error.message().isEmpty());
    }

    http::Request bad_scheme;
    bad_scheme.url = "file:///etc/hostname"; // only HTTP(S) is ever spoken
    QVERIFY_THROWS_EXCEPTION(NetworkError, http::perform(bad_scheme));
}

void TestHttp::download_to_file() {
    Stub stub;
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("file.bin")).toStdString();
    http::Request request;
    request.url = stub.url("/file");
    // These are captured by reference and keep the values from the last progress call, which must
    // report the full 200000 of 200000.
    long long last_received = 0;
    long long last_total = 0;
    const http::Response response =
        http::download(request, path, [&](long long received, long long total) {
            last_received = received;
            last_total = total;
        });
    QCOMPARE(response.status, 200L);
    // A download writes the content to the file and leaves the response body empty.
    QVERIFY(response.body.empty());
    QCOMPARE(QFileInfo(QString::fromStdString(path)).size(), 200000);
    QCOMPARE(last_received, 200000LL);
    QCOMPARE(last_total, 200000LL);

    // An error page is not kept as the download.
    request.url = stub.url("/missing");
    QCOMPARE(http::download(request, path).status, 404L);
    // After a 404 nothing is left at the path, even though the earlier download had written a file
    // there.
    QVERIFY(!QFileInfo::exists(QString::fromStdString(path)));

    // A progress callback that throws cancels the transfer; the exception reaches the caller.
    request.url = stub.url("/file");
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             http::download(request, path, [](long long received, long long) {
                                 // Throws on the first call that reports data. The check
                                 // afterwards shows the partial file is removed before the
                                 // exception reaches the caller.
                                 if (received > 0) {
                                     throw std::runtime_error("cancelled");
                                 }
                             }));
    QVERIFY(!QFileInfo::exists(QString::fromStdString(path)));
}

TARNWICK_TEST(TestHttp)
#include "test_http.moc"
