/*
 * Relays TCP connections from a loopback listener to the backend's port, so a test can slow, hold,
 * cut or refuse traffic. The accept thread wraps each client in a shared Link and starts serve(),
 * which connects upstream, pumps client bytes upward itself and starts a second thread that pumps
 * answers back. Every pump reads the shared mode, delay and cut budget under m_mutex and waits on
 * m_changed while held. Only the upward pump counts requests. Pumps end when sockets are shut, and
 * the last Link owner closes the descriptors.
 */
#include "support/backend_relay.h"

#include <QUrl>
#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnwick::test {
namespace {

using Clock = std::chrono::steady_clock;

// Counts the complete HTTP requests in a client's byte stream.
class RequestCounter {
public:
    // Returns how many requests ended inside this chunk; the head and body state carries across
    // calls, so a request split over several recv() chunks counts once, on the chunk that ends it.
    int feed(const char* data, std::size_t size) {
        int complete = 0;
        while (size > 0) {
            if (m_body_left > 0) {
                const std::size_t take = std::min<std::size_t>(size, m_body_left);
                m_body_left -= take;
                data += take;
                size -= take;
                complete += m_body_left == 0 ? 1 : 0;
                continue;
            }
            const std::size_t before = m_head.size();
            m_head.append(data, size);
            const std::size_t end = m_head.find("\r\n\r\n");
            if (end == std::string::npos) {
                return complete; // all consumed into the head
            }
            // Only this chunk's bytes up to the blank line belong to the head: with 10 bytes held
            // before and the terminator starting at 12, used is 16 - 10 = 6, and the rest is body
            // or the next request.
            const std::size_t used = end + 4 - before;
            data += used;
            size -= used;
            m_body_left = content_length(m_head.substr(0, end));
            m_head.clear();
            complete += m_body_left == 0 ? 1 : 0;
        }
        return complete;
    }

private:
    static std::size_t content_length(std::string head) {
        std::transform(head.begin(), head.end(), head.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // The leading CRLF keeps the request line from matching, 17 is the length of the searched
        // text, and stoull skips spaces before the number.
        const std::size_t at = head.find("\r\ncontent-length:");
        if (at == std::string::npos) {
            return 0;
        }
        return static_cast<std::size_t>(std::stoull(head.substr(at + 17)));
    }

    std::string m_head;
    std::size_t m_body_left = 0;
};

// Shutdown, not close: a pump blocked in recv() wakes with 0, while the descriptor stays open
// until ~Link closes it once.
void cut(int fd) {
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
    }
}

bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL makes a write to a vanished peer fail here instead of raising SIGPIPE.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace

// Owned jointly by serve() and both pumps, with only weak references in m_links; drop_answer is
// atomic because the upward pump sets it and the downward pump reads it without the mutex.
struct BackendRelay::Link {
    int client = -1;
    int upstream = -1;
    std::atomic<bool> drop_answer{false}; // its request was the one cut
    ~Link() {
        if (client >= 0) {
            ::close(client);
        }
        if (upstream >= 0) {
            ::close(upstream);
        }
    }
    void close_both() {
        cut(client);
        cut(upstream);
    }
};

BackendRelay::BackendRelay(const QString& upstream_url) {
    m_upstream_port = static_cast<std::uint16_t>(QUrl(upstream_url).port());
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname() then reads back.
    address.sin_port = 0;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 64) != 0 || ::pipe(m_wake) != 0) {
        throw std::runtime_error("the relay could not listen on loopback");
    }
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_accept_thread = std::thread([this] { accept_loop(); });
}

BackendRelay::~BackendRelay() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    const char byte = 0;
    // The byte wakes the accept thread's poll(); joining it first means no serve thread starts
    // after the thread list is swapped out below.
    [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
    m_accept_thread.join();
    cut_all_links();
    std::vector<std::thread> threads;
    {
        const std::lock_guard lock(m_threads_mutex);
        threads.swap(m_threads);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ::close(m_listener);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

QString BackendRelay::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void BackendRelay::pass() {
    {
        const std::lock_guard lock(m_mutex);
        m_mode = Mode::Pass;
        m_cut_budget = -1;
    }
    m_changed.notify_all();
}

void BackendRelay::hold() {
    const std::lock_guard lock(m_mutex);
    m_mode = Mode::Hold;
}

void BackendRelay::refuse() {
    {
        const std::lock_guard lock(m_mutex);
        m_mode = Mode::Refuse;
    }
    m_changed.notify_all();
    cut_all_links();
}

void BackendRelay::cut_after(int requests) {
    {
        const std::lock_guard lock(m_mutex);
        m_mode = Mode::Pass;
        // cut_after(2) lets two requests through (budget 2, then 1, then 0) and cuts the third;
        // cut_after(0) cuts the next one.
        m_cut_budget = requests;
        m_cut = false;
    }
    m_changed.notify_all();
}

void BackendRelay::set_delay(int ms) {
    const std::lock_guard lock(m_mutex);
    m_delay_ms = ms;
}

BackendRelay::Mode BackendRelay::mode() const {
    const std::lock_guard lock(m_mutex);
    return m_mode;
}

int BackendRelay::forwarded() const {
    const std::lock_guard lock(m_mutex);
    return m_forwarded;
}

bool BackendRelay::has_cut() const {
    const std::lock_guard lock(m_mutex);
    return m_cut;
}

void BackendRelay::cut_all_links() {
    // Strong references taken under the lock keep each Link, and so its descriptors, alive while
    // shut outside it.
    std::vector<std::shared_ptr<Link>> links;
    {
        const std::lock_guard lock(m_mutex);
        for (const std::weak_ptr<Link>& weak : m_links) {
            if (auto link = weak.lock()) {
                links.push_back(std::move(link));
            }
        }
    }
    for (const auto& link : links) {
        link->close_both();
    }
}

void BackendRelay::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            continue;
        }
        if (fds[1].revents != 0) {
            return;
        }
        const int client = ::accept(m_listener, nullptr, nullptr);
        if (client < 0) {
            continue;
        }
        // Made before the mode check, so refusing only has to drop it: ~Link then closes the
        // accepted client.
        auto link = std::make_shared<Link>();
        link->client = client;
        {
            const std::lock_guard lock(m_mutex);
            if (m_mode == Mode::Refuse || m_stopping) {
                continue; // the link's end closes the connection
            }
            m_links.erase(std::remove_if(m_links.begin(), m_links.end(),
                                         [](const std::weak_ptr<Link>& weak) {
                                             return weak.expired();
                                         }),
                          m_links.end());
            m_links.push_back(link);
        }
        const std::lock_guard lock(m_threads_mutex);
        m_threads.emplace_back([this, link] { serve(link); });
    }
}

void BackendRelay::serve(std::shared_ptr<Link> link) {
    link->upstream = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(m_upstream_port);
    if (::connect(link->upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        link->close_both();
        return;
    }
    {
        const std::lock_guard lock(m_threads_mutex);
        m_threads.emplace_back([this, link] { pump(link, false); });
    }
    // This thread carries client bytes upward; the new one carries answers back.
    pump(link, true);
}

void BackendRelay::pump(std::shared_ptr<Link> link, bool upward) {
    const int from = upward ? link->client : link->upstream;
    const int to = upward ? link->upstream : link->client;
    RequestCounter counter;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::recv(from, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        // The delay runs from arrival, or from release after a hold, so sleep_until does not add
        // time already spent waiting.
        auto ready = Clock::now();
        int delay_ms = 0;
        {
            std::unique_lock lock(m_mutex);
            if (m_mode == Mode::Hold) {
                m_changed.wait(lock, [this] { return m_mode != Mode::Hold || m_stopping; });
                ready = Clock::now();
            }
            if (m_mode == Mode::Refuse || m_stopping) {
                break;
            }
            delay_ms = m_delay_ms;
        }
        // The upward pump set this after forwarding the cut request, so the answer is discarded
        // and the link shut.
        if (!upward && link->drop_answer.load()) {
            break; // the backend has answered the cut request: the answer is lost
        }
        if (delay_ms > 0) {
            std::this_thread::sleep_until(ready + std::chrono::milliseconds(delay_ms));
        }
        if (!send_all(to, buffer, static_cast<std::size_t>(got))) {
            break;
        }
        if (!upward) {
            continue;
        }
        const int complete = counter.feed(buffer, static_cast<std::size_t>(got));
        const std::lock_guard lock(m_mutex);
        // One chunk may end several requests; each is charged in turn, and the one found at budget
        // 0 becomes the cut.
        for (int i = 0; i < complete; ++i) {
            ++m_forwarded;
            if (m_cut_budget == 0) {
                m_cut_budget = -1;
                m_cut = true;
                // Refuse stops every pump at its next chunk and makes accept_loop close new
                // clients; open links are not shut here.
                m_mode = Mode::Refuse;
                link->drop_answer = true;
            } else if (m_cut_budget > 0) {
                --m_cut_budget;
            }
        }
    }
    // Shutting both ends makes the other direction's recv() return, so both pumps of a link end
    // together.
    link->close_both();
}

} // namespace tarnwick::test
