#pragma once

// A TCP relay on a loopback port in front of the test backend, to play a slow, silent or
// failing network. It runs on threads of its own (plain sockets, no event loop), so the code
// under test may block or not; every setting may be changed from any thread at any time.
//
//   BackendRelay relay(backend_env().url);
//   qputenv("SUPABASE_URL", relay.url().toUtf8());
//   relay.set_delay(150);   // each chunk waits 150 ms in either direction
//   relay.hold();           // accept and read, but forward nothing until pass()
//   relay.cut_after(2);     // 2 requests answered; the 3rd reaches the backend, its answer is
//                           // lost and the connection cut; then every connection is refused
//   relay.pass();           // back to relaying (held bytes go on in order)
//
// Requests are counted from the client's side as HTTP/1.1 messages (headers, then a body of
// Content-Length bytes), which is what libcurl sends.

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tarnwick::test {

class BackendRelay {
public:
    enum class Mode { Pass, Hold, Refuse };

    // `upstream_url`: http://127.0.0.1:PORT of the backend.
    explicit BackendRelay(const QString& upstream_url);
    ~BackendRelay();
    BackendRelay(const BackendRelay&) = delete;
    BackendRelay& operator=(const BackendRelay&) = delete;

    QString url() const;

    // Relays everything (the default); bytes held meanwhile go on, in order.
    void pass();
    // Reads what arrives but forwards nothing either way, as a hung server does.
    void hold();
    // Accepts and closes every new connection and cuts the open ones, as a stopped server.
    void refuse();
    // Lets `requests` more requests through with their answers; the one after reaches the
    // backend but its answer is dropped, its connection cut, and the relay then refuses.
    void cut_after(int requests);
    // Each chunk waits `ms` milliseconds in each direction (0: none).
    void set_delay(int ms);

    Mode mode() const;
    // Requests forwarded to the backend so far (complete ones).
    int forwarded() const;
    // Whether a cut_after() has cut its request.
    bool has_cut() const;

private:
    struct Link;
    void accept_loop();
    void serve(std::shared_ptr<Link> link);
    void pump(std::shared_ptr<Link> link, bool upward);
    void cut_all_links();

    int m_listener = -1;
    int m_wake[2] = {-1, -1}; // a pipe that ends the accept loop
    std::uint16_t m_port = 0;
    std::uint16_t m_upstream_port = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    Mode m_mode = Mode::Pass;
    int m_delay_ms = 0;
    int m_cut_budget = -1; // requests still to let through before the cut; -1: no cut armed
    bool m_cut = false;
    int m_forwarded = 0;
    bool m_stopping = false;
    std::vector<std::weak_ptr<Link>> m_links;

    std::thread m_accept_thread;
    std::mutex m_threads_mutex;
    std::vector<std::thread> m_threads;
};

} // namespace tarnwick::test
