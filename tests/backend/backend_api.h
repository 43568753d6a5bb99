/*
 * Test helpers for talking to a backend from outside the application. Api builds one cpp-httplib
 * request per call with apikey and bearer headers, and returns a Reply whose body parses into
 * nlohmann json. RawSocket writes bytes straight to the backend's port, and status_of and body_of
 * pick apart what comes back. admin_connection and admin_exec reach the database behind it with
 * libpq, and sign_up, sign_in and refresh wrap the auth endpoints. ExtraBackend starts another
 * backend process on the same database and hands back an Api for it once it reports its address.
 */
#pragma once

// What the backend tests share: a small HTTP client for the test run's tarnwick-backend
// (cpp-httplib, so these tests do not depend on the application's own client), accounts
// made through the real sign-up, and a second backend process for server options the
// shared one does not use.

#include "support/test_env.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QtTest>
#include <arpa/inet.h>
#include <chrono>
#include <httplib.h>
#include <libpq-fe.h>
#include <memory>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tarnwick::test {

using json = nlohmann::json;
using Headers = std::vector<std::pair<std::string, std::string>>;

// One HTTP answer as received. header() returns a stored value for the name, or an empty string
// when the name is absent.
struct Reply {
    int status = 0;
    std::string body;
    httplib::Headers headers;

    // An empty body gives a null json. A body that is not json gives a discarded value instead of
    // throwing, because exceptions are turned off in the parse call.
    json data() const { return body.empty() ? json() : json::parse(body, nullptr, false); }
    std::string header(const char* name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

inline QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// One backend: its address and keys, and plain HTTP calls. Every call sends `apikey`
// (the anon key unless told otherwise); `token` goes into Authorization when not empty.
class Api {
public:
    Api(std::string url, std::string anon, std::string service)
        : anon_key(std::move(anon)), service_key(std::move(service)), url_(std::move(url)) {
        const auto colon = url_.rfind(':');
        host_ = url_.substr(7, colon - 7);
        port_ = std::stoi(url_.substr(colon + 1));
    }

    // Built once, on first use, from the test run's backend environment, and shared by every
    // caller.
    static Api& shared() {
        static Api api(backend_env().url.toStdString(), backend_env().anon_key.toStdString(),
                       backend_env().service_key.toStdString());
        return api;
    }

    Reply call(const std::string& method, const std::string& path, const std::string& token,
               const std::string& body = {}, const Headers& extra = {},
               const std::string& apikey = "<anon>") const {
        // A new client for each call, so no connection is kept between calls; reads wait up to
        // thirty seconds.
        httplib::Client client(host_, port_);
        client.set_read_timeout(30, 0);
        httplib::Headers headers;
        // The "<anon>" default stands for the anon key. Any other non-empty value is sent as
        // given, and an empty one sends no apikey header at all.
        if (apikey == "<anon>") {
            headers.emplace("apikey", anon_key);
        } else if (!apikey.empty()) {
            headers.emplace("apikey", apikey);
        }
        if (!token.empty()) {
            headers.emplace("Authorization", "Bearer " + token);
        }
        // Extra headers are added alongside the ones set above; headers is a multimap, so a name
        // already present is sent twice.
        for (const auto& [name, value] : extra) {
            headers.emplace(name, value);
        }
        httplib::Request req;
        req.method = method;
        req.path = path;
        req.headers = headers;
        req.body = body;
        // JSON becomes the content type only when there is a body and the caller did not set a
        // type through extra.
        if (!body.empty() && !req.has_header("Content-Type")) {
            req.set_header("Content-Type", "application/json");
        }
        auto result = client.send(req);
        // Only a missing reply (no connection, timeout) throws; every HTTP status, errors
        // included, is returned for the test to check.
        if (!result) {
            throw std::runtime_error("no answer from the backend for " + method + " " + path);
        }
        return {result->status, result->body, result->headers};
    }

    Reply get(const std::string& path, const std::string& token, const Headers& extra = {}) const {
        return call("GET", path, token, {}, extra);
    }
    // post and patch send the json dumped to text; get and del send no body and so no content
    // type.
    Reply post(const std::string& path, const std::string& token, const json& body,
               const Headers& extra = {}) const {
        return call("POST", path, token, body.dump(), extra);
    }
    Reply patch(const std::string& path, const std::string& token, const json& body,
                const Headers& extra = {}) const {
        return call("PATCH", path, token, body.dump(), extra);
    }
    Reply del(const std::string& path, const std::string& token, const Headers& extra = {}) const {
        return call("DELETE", path, token, {}, extra);
    }

    // Reads with the service key: what is really in the table, past every policy.
    json service_rows(const std::string& path) const {
        // The service key goes both as bearer token and as apikey; any status other than 200
        // throws with the body.
        const auto reply = call("GET", path, service_key, {}, {}, service_key);
        if (reply.status != 200) {
            throw std::runtime_error("service read failed: " + reply.body);
        }
        return reply.data();
    }

    const std::string& url() const { return url_; }

    // Public so tests can pass either key directly as a token or apikey.
    std::string anon_key, service_key;

private:
    std::string url_, host_;
    int port_ = 0;
};

// A raw TCP connection to a backend, for requests no well-behaved client would send.
class RawSocket {
public:
    // Only the port is taken from the url; the socket always connects to the loopback address.
    explicit RawSocket(const Api& api) {
        const std::string url = api.url();
        const int port = std::stoi(url.substr(url.rfind(':') + 1));
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot connect to the backend");
        }
    }
    ~RawSocket() { ::close(fd_); }
    // Copying is deleted because two copies would close the same descriptor.
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    void send(const std::string& bytes) const {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
            // SIGPIPE that would end the test process.
            const auto n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return; // the server may close early; the answer tells why
            }
            sent += static_cast<std::size_t>(n);
        }
    }

    // Everything the server sends until it closes, or what came within `seconds`.
    std::string receive(int seconds = 20) const {
        std::string data;
        char buffer[4096];
        // One deadline for the whole read: each poll waits only for the time left, so a server
        // that trickles bytes cannot hold it past the given seconds.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd fd{fd_, POLLIN, 0};
            // Returns what has arrived once the deadline has passed, or when poll times out or
            // fails.
            if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
                return data;
            }
            const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
            // Zero means the server closed; that and any error end the read with what came so far.
            if (n <= 0) {
                return data;
            }
            data.append(buffer, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_ = -1;
};

// Reads the three characters after "HTTP/1.1 ": for "HTTP/1.1 431 Request Header Fields Too Large"
// it gives 431. Anything not starting that way, or shorter than twelve characters, gives 0.
inline int status_of(const std::string& answer) {
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) {
        return 0;
    }
    return std::stoi(answer.substr(9, 3));
}

inline json body_of(const std::string& answer) {
    // The body starts after the first blank line. With no blank line the result is null, and a
    // body that is not json gives a discarded value rather than an exception.
    const auto at = answer.find("\r\n\r\n");
    return at == std::string::npos ? json() : json::parse(answer.substr(at + 4), nullptr, false);
}

// An administrator's connection to the test run's database.
inline std::unique_ptr<PGconn, decltype(&PQfinish)> admin_connection() {
    // The connection string lives in a file named database, in the directory of the file that
    // TARNWICK_TEST_BACKEND_ENV names.
    const QString dir = QFileInfo(qEnvironmentVariable("TARNWICK_TEST_BACKEND_ENV")).path();
    QFile file(dir + QStringLiteral("/database"));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("test backend directory incomplete");
    }
    const std::string conninfo = QString::fromUtf8(file.readAll()).trimmed().toStdString();
    // PQfinish as deleter closes the connection whenever the pointer goes, including when the
    // status check below throws.
    std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(conninfo.c_str()), &PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        throw std::runtime_error("cannot reach the test database");
    }
    return conn;
}

inline bool admin_exec(PGconn* conn, const char* sql) {
    // The result is cleared on return. Both a plain command and a query that returns rows count as
    // success.
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn, sql), &PQclear);
    const auto status = PQresultStatus(result.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

struct Account {
    std::string id, email, password, access_token, refresh_token;
};

// Wraps unique_email in std::string form for the raw HTTP helpers.
inline std::string fresh_email(const char* prefix) {
    return unique_email(QString::fromLatin1(prefix)).toStdString();
}

// Signs a new account up (the shared backend confirms at once) and returns its session.
inline Account sign_up(const Api& api, const char* prefix = "user") {
    // Every account gets the same password. A reply without status 200 and an access token throws
    // with the reply body.
    Account account;
    account.email = fresh_email(prefix);
    account.password = "correct horse";
    const auto reply = api.post(
        "/auth/v1/signup", api.anon_key,
        {{"email", account.email}, {"password", account.password}, {"data", {{"name", "Test"}}}});
    const auto body = reply.data();
    if (reply.status != 200 || !body.contains("access_token")) {
        throw std::runtime_error("sign-up failed: " + reply.body);
    }
    account.id = body["user"]["id"];
    account.access_token = body["access_token"];
    account.refresh_token = body["refresh_token"];
    return account;
}

inline Reply sign_in(const Api& api, const std::string& email, const std::string& password,
                     const Headers& extra = {}) {
    // Password grant on the token endpoint; the reply is returned as is, so callers check refusals
    // themselves.
    return api.post("/auth/v1/token?grant_type=password", api.anon_key,
                    {{"email", email}, {"password", password}}, extra);
}

inline Reply refresh(const Api& api, const std::string& refresh_token) {
    // Presents one refresh token and returns the reply, rotated session or refusal alike.
    return api.post("/auth/v1/token?grant_type=refresh_token", api.anon_key,
                    {{"refresh_token", refresh_token}});
}

// A second tarnwick-backend on the test run's database, started with extra options.
class ExtraBackend {
public:
    // Starts the binary named in the backend directory with the shared database, the JWT secret
    // file and a listen address on port 0, then reads its stdout for up to thirty seconds. It
    // counts as ready once LISTENING= appears after SUPABASE_URL= has been seen, and the announced
    // values build api_. If the process ends or the time runs out first, the constructor throws
    // with the process's stderr.
    explicit ExtraBackend(const QStringList& options) {
        const QString dir = QFileInfo(qEnvironmentVariable("TARNWICK_TEST_BACKEND_ENV")).path();
        auto read = [&](const char* name) {
            QFile file(dir + QLatin1Char('/') + QLatin1String(name));
            if (!file.open(QIODevice::ReadOnly)) {
                throw std::runtime_error("test backend directory incomplete");
            }
            return QString::fromUtf8(file.readAll()).trimmed();
        };
        // Its own application name, so a test can reach exactly its database sessions.
        application_name_ = QStringLiteral("tarnwick-extra-%1-%2")
                                .arg(QCoreApplication::applicationPid())
                                .arg(++instances_);
        // The name is appended to the connection string; for example, the second ExtraBackend of a
        // process with id 4242 connects as tarnwick-extra-4242-2.
        const QString database =
            read("database") + QStringLiteral(" application_name=") + application_name_;
        QStringList args{QStringLiteral("--database"),        database,
                         QStringLiteral("--listen"),          QStringLiteral("127.0.0.1:0"),
                         QStringLiteral("--jwt-secret-file"), dir + QStringLiteral("/jwt-secret")};
        args += options;
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(read("binary"), args);
        std::string url, anon, service;
        QByteArray pending;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 30000) {
            // Gives up early only when nothing came within half a second and the process is no
            // longer running.
            if (!process_.waitForReadyRead(500) && process_.state() == QProcess::NotRunning) {
                break;
            }
            pending += process_.readAllStandardOutput();
            // Every pass re-reads all output so far. A line cut across two reads is therefore read
            // again whole once the rest arrives, and a value taken from the partial line is
            // overwritten.
            for (const auto& line : pending.split('\n')) {
                const std::string text = line.trimmed().toStdString();
                if (text.rfind("SUPABASE_URL=", 0) == 0) {
                    url = text.substr(13);
                } else if (text.rfind("SUPABASE_KEY=", 0) == 0) {
                    anon = text.substr(13);
                } else if (text.rfind("SUPABASE_SERVICE_KEY=", 0) == 0) {
                    service = text.substr(21);
                } else if (text.rfind("LISTENING=", 0) == 0 && !url.empty()) {
                    api_ = std::make_unique<Api>(url, anon, service);
                    return;
                }
            }
        }
        throw std::runtime_error("the extra backend did not start: " +
                                 process_.readAllStandardError().toStdString());
    }
    // Asks the process to terminate, and kills it if it has not finished within five seconds.
    ~ExtraBackend() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
    ExtraBackend(const ExtraBackend&) = delete;
    ExtraBackend& operator=(const ExtraBackend&) = delete;

    const Api& api() const { return *api_; }
    // The application name its database sessions carry (pg_stat_activity).
    const QString& application_name() const { return application_name_; }

private:
    // Counts every ExtraBackend built in this process, so names stay distinct even after earlier
    // instances are destroyed.
    static inline int instances_ = 0;
    QString application_name_;
    QProcess process_;
    std::unique_ptr<Api> api_;
};

} // namespace tarnwick::test
