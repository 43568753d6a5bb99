#pragma once

// A scripted HTTP server on 127.0.0.1 for service tests: it answers each path from a queue
// of replies (the last one repeats), records every request, and stops with the object.

#include <QString>
#include <chrono>
#include <deque>
#include <httplib.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tarnwick::test {

struct StubReply {
    StubReply(int status_code, std::string text, std::string type = "application/json")
        : status(status_code), body(std::move(text)), content_type(std::move(type)) {}

    int status;
    std::string body;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    int delay_ms = 0; // the answer waits this long, as a slow service's does
};

struct RecordedRequest {
    std::string method;
    std::string path;
    httplib::Headers headers;
    std::string body;

    std::string header(const std::string& name) const {
        const auto found = headers.find(name); // httplib compares names case-insensitively
        return found == headers.end() ? std::string() : found->second;
    }
};

class HttpStub {
public:
    HttpStub() {
        const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
            answer(request, response);
        };
        // One request per connection, so stopping never waits for an idle keep-alive.
        m_server.set_keep_alive_max_count(1);
        m_server.Get(".*", handler);
        m_server.Post(".*", handler);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) {
            std::this_thread::yield();
        }
    }
    ~HttpStub() {
        m_server.stop();
        m_thread.join();
    }
    HttpStub(const HttpStub&) = delete;
    HttpStub& operator=(const HttpStub&) = delete;

    QString url(const QString& path = QString()) const {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_port) + path;
    }

    // Replies for `path`, in order; the last one keeps answering.
    void reply(const std::string& path, StubReply reply) {
        std::lock_guard lock(m_mutex);
        m_replies[path].push_back(std::move(reply));
    }

    std::vector<RecordedRequest> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void answer(const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(m_mutex);
        m_requests.push_back({request.method, request.path, request.headers, request.body});
        auto& queue = m_replies[request.path];
        if (queue.empty()) {
            response.status = 404;
            response.set_content("{}", "application/json");
            return;
        }
        const StubReply reply = queue.front();
        if (queue.size() > 1) {
            queue.pop_front();
        }
        lock.unlock();
        if (reply.delay_ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.delay_ms));
        }
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers) {
            response.set_header(name, value);
        }
        response.set_content(reply.body, reply.content_type);
    }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::map<std::string, std::deque<StubReply>> m_replies;
    std::vector<RecordedRequest> m_requests;
};

// Sets an environment variable for the scope, restoring the old value after.
class ScopedEnv {
public:
    // A null value unsets the variable for the scope.
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
    ~ScopedEnv() {
        if (m_had) {
            qputenv(m_name, m_old);
        } else {
            qunsetenv(m_name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace tarnwick::test
