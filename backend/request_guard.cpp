/*
 * Relays bytes between a client socket and a connection to the HTTP library in one poll loop, and
 * opens that library connection only once a first head has passed. Client bytes go through `take`,
 * which splits them into heads and bodies: check_head checks and rewrites each head before it is
 * queued for the library, and body bytes are queued as they arrive. A refusal puts a JSON error in
 * place of the library's answer and stops all forwarding. Before each poll the loop checks
 * deadlines for an unfinished request, an unread answer and a connection that has sent nothing,
 * and it stops reading a source while the buffer it fills is over kBufferLimit.
 */
#include "request_guard.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace tarnwick::backend {
namespace {

using Clock = std::chrono::steady_clock;

// How much either direction buffers before it stops reading its source.
constexpr std::size_t kBufferLimit = 256 * 1024;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The default case supplies the text for 431, the only other status the guard sends.
const char* reason(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Request Header Fields Too Large";
    }
}

// The answer the guard gives itself, in the shapes the handlers use, and a closed
// connection after it.
std::string refusal(int status, const GuardLimits& limits) {
    nlohmann::json body;
    if (status == 413) {
        body = {{"code", "PGRST413"},
                {"details", "The request body is larger than " +
                                std::to_string(limits.max_body_bytes / 1024) + " KiB"},
                {"hint", nullptr},
                {"message", "Payload Too Large"}};
    } else {
        const char* error = status == 503   ? "unavailable"
                            : status == 408 ? "request_timeout"
                            : status == 411 ? "length_required"
                            : status == 400 ? "bad_request"
                                            : "request_header_fields_too_large";
        body = {{"code", status}, {"error", error}, {"message", reason(status)}};
    }
    const std::string text = body.dump();
    return "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
           "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
           std::to_string(text.size()) +
           "\r\nConnection: close\r\nAccess-Control-Allow-Origin: *\r\n\r\n" + text;
}

// Both sockets must be non-blocking so that read_some and write_some return on EAGAIN instead of
// stalling the poll loop.
void set_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Writes what it can of `pending` to `fd`; false when the other side is gone.
bool write_some(int fd, std::string& pending) {
    // Keeps sending until the socket would block; the bytes already sent are erased, so the next
    // call resumes where this one stopped.
    while (!pending.empty()) {
        const auto n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
        if (n > 0) {
            pending.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return false;
    }
    return true;
}

// Reads what is there into `into`; returns false at end of stream or on error.
bool read_some(int fd, std::string& into) {
    // Returns after the first successful read, so one poll wakeup reads at most 16384 bytes from a
    // socket. A return of 0 (end of stream) falls through to false.
    char buffer[16384];
    while (true) {
        const auto n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        return false;
    }
}

} // namespace

// The head must include its blank line. Parsing stops at the first empty line, so anything after
// it is ignored here.
HeadVerdict check_head(const std::string& head, const std::string& peer,
                       const GuardLimits& limits) {
    HeadVerdict verdict;
    // The size is checked before splitting, so an oversized head costs no parsing.
    if (head.size() > limits.max_head_bytes) {
        verdict.status = 431;
        return verdict;
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < head.size()) {
        auto end = head.find('\n', start);
        if (end == std::string::npos) {
            end = head.size();
        }
        std::string line = head.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        start = end + 1;
        if (line.empty()) {
            break; // the end of the head
        }
        lines.push_back(std::move(line));
    }
    if (lines.empty()) {
        verdict.status = 400;
        return verdict;
    }
    // The first line is the request line, so a head with 101 lines holds 100 headers and passes
    // the default limit.
    if (lines.size() - 1 > limits.max_header_count) {
        verdict.status = 431;
        return verdict;
    }
    const std::string& request_line = lines.front();
    // With no space in the request line, find returns npos and the whole line becomes the method.
    const std::string method = request_line.substr(0, request_line.find(' '));
    std::optional<std::size_t> length;
    std::string out = request_line + "\r\n";
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto colon = lines[i].find(':');
        if (colon == std::string::npos) {
            verdict.status = 400;
            return verdict;
        }
        const std::string name = lower(trim(lines[i].substr(0, colon)));
        const std::string value = trim(lines[i].substr(colon + 1));
        // A client-sent copy of the peer header is dropped; the true one is appended at the end.
        if (name == lower(kPeerHeader)) {
            continue; // only the guard says where a request came from
        }
        // Any transfer coding other than identity, chunked included, is refused, because body_left
        // can only count bytes given by Content-Length.
        if (name == "transfer-encoding" && lower(value) != "identity") {
            verdict.status = 411;
            return verdict;
        }
        if (name == "content-length") {
            // At most 18 digits keeps stoull within range, since 10^18 is below 2^64, so it cannot
            // throw.
            if (value.empty() || value.size() > 18 ||
                !std::all_of(value.begin(), value.end(),
                             [](unsigned char c) { return std::isdigit(c); })) {
                verdict.status = 400;
                return verdict;
            }
            const std::size_t declared = std::stoull(value);
            // Repeated Content-Length headers are allowed only when they agree; "5" and "7" give
            // 400.
            if (length && *length != declared) {
                verdict.status = 400;
                return verdict;
            }
            length = declared;
        }
        // Header lines pass on as received; only the peer header is removed.
        out += lines[i] + "\r\n";
    }
    if (length && *length > limits.max_body_bytes) {
        verdict.status = 413;
        return verdict;
    }
    // The library gets an explicit zero length, so it does not wait for a body that the guard will
    // never forward.
    if (!length && (method == "POST" || method == "PUT" || method == "PATCH")) {
        out += "Content-Length: 0\r\n"; // no body announced: an empty one
    }
    out += std::string(kPeerHeader) + ": " + peer + "\r\n\r\n";
    verdict.head = std::move(out);
    // This is the exact number of bytes `take` forwards before it looks for the next head.
    verdict.body = length.value_or(0);
    return verdict;
}

void relay_guarded(int client, const std::function<int()>& connect_inner, const std::string& peer,
                   const GuardLimits& limits) {
    set_nonblocking(client);
    int inner = -1; // connected once a whole head has come: slow clients cost no worker there
    // This deadline is set once, at accept, and counts only while the connection is idle.
    Clock::time_point idle_deadline = Clock::now() + limits.request_timeout;

    std::string head; // the head being read
    std::size_t body_left = 0;
    bool in_request = false; // a request has begun and is not read to its end yet
    Clock::time_point request_deadline{};
    std::string to_inner, to_client;
    Clock::time_point write_deadline{};
    bool client_done = false, inner_done = false, inner_shut = false, refused = false;

    // Takes the client's bytes apart into heads and bodies.
    auto take = [&](std::string data) {
        // `data` may end partway through a head or a body, or hold several requests; `at` marks
        // how far it has been consumed.
        std::size_t at = 0;
        while (at < data.size() && !refused) {
            if (!in_request) {
                in_request = true;
                // A request's clock starts at its first byte, whether that byte belongs to a head
                // or to a body continued from an earlier read.
                request_deadline = Clock::now() + limits.request_timeout;
            }
            if (body_left > 0) {
                const std::size_t n = std::min(body_left, data.size() - at);
                to_inner.append(data, at, n);
                at += n;
                body_left -= n;
                if (body_left == 0) {
                    in_request = false;
                }
                continue;
            }
            const std::size_t before = head.size();
            // All the remaining bytes go into `head`; the resize below cuts off whatever follows
            // the terminator, and `at` brings those bytes back in on the next pass.
            head.append(data, at, std::string::npos);
            // Starting 3 bytes back finds a terminator split across reads: with 10 bytes held
            // before, the search starts at 7.
            const auto end = head.find("\r\n\r\n", before >= 3 ? before - 3 : 0);
            if (end == std::string::npos) {
                if (head.size() > limits.max_head_bytes) {
                    to_client += refusal(431, limits);
                    refused = true;
                }
                return;
            }
            // With before = 10 and the terminator found at 12, used = 12 + 4 - 10 = 6 bytes of
            // this read.
            const std::size_t used = end + 4 - before; // bytes of `data` in this head
            head.resize(end + 4);
            at += used;
            auto verdict = check_head(head, peer, limits);
            // The head is cleared before the verdict is used, so the next request starts with an
            // empty head.
            head.clear();
            if (verdict.status != 0) {
                to_client += refusal(verdict.status, limits);
                refused = true;
                return;
            }
            to_inner += verdict.head;
            body_left = verdict.body;
            if (body_left == 0) {
                in_request = false;
            }
        }
    };

    while (true) {
        // The library is connected only once a checked head is queued; a failed connect is
        // answered with 503.
        if (inner < 0 && !to_inner.empty() && !refused) {
            inner = connect_inner();
            if (inner < 0) {
                to_client += refusal(503, limits);
                refused = true;
            } else {
                set_nonblocking(inner);
            }
        }
        if (refused) {
            // Nothing more goes to the library; what it still sends is dropped.
            inner_done = true;
            to_inner.clear();
        }
        // When the library was never connected, the relay ends as soon as the client has closed
        // and every answer byte is written.
        if (client_done && inner < 0 && to_client.empty()) {
            break;
        }
        // Half-closing only after to_inner is empty makes sure the library receives every
        // forwarded byte first.
        if (client_done && inner >= 0 && to_inner.empty() && !inner_shut) {
            ::shutdown(inner, SHUT_WR); // the library sees the client's end of stream
            inner_shut = true;
        }
        // Once the library side is finished and its last bytes are delivered, the relay ends even
        // if the client is still open.
        if (inner_done && to_client.empty()) {
            break;
        }
        const auto now = Clock::now();
        // The wait is the earliest of the deadlines that apply: the request's while one is open,
        // the write deadline while answer bytes are pending, and the idle deadline otherwise.
        Clock::time_point deadline = Clock::time_point::max();
        if (in_request) {
            deadline = request_deadline;
        }
        if (!to_client.empty()) {
            deadline = std::min(deadline, write_deadline);
        }
        // Idle is possible only before a library connection exists, so the idle limit applies only
        // to a connection's first request.
        const bool idle = !in_request && to_client.empty() && to_inner.empty() && inner < 0;
        if (idle) {
            deadline = std::min(deadline, idle_deadline);
        }
        if (deadline <= now) {
            if (idle) {
                break; // connected, then said nothing
            }
            // A passed write deadline with bytes still unsent drops the client; otherwise the
            // request deadline has passed and the client is answered 408.
            if (!to_client.empty() && write_deadline <= now) {
                break; // the client takes no answer: give up on it
            }
            to_client += refusal(408, limits);
            refused = true;
            in_request = false;
            // The 408 itself gets a fresh full timeout to be taken.
            write_deadline = now + limits.request_timeout;
            continue;
        }
        pollfd fds[2]{};
        fds[0].fd = client;
        // Reading from the client pauses after a refusal, after end of stream, or while 256 KiB
        // already wait for the library; the library side is throttled by to_client the same way.
        fds[0].events = static_cast<short>(
            (!client_done && !refused && to_inner.size() < kBufferLimit ? POLLIN : 0) |
            (!to_client.empty() ? POLLOUT : 0));
        fds[1].fd = inner; // poll skips it while negative
        fds[1].events =
            static_cast<short>((!inner_done && to_client.size() < kBufferLimit ? POLLIN : 0) |
                               (!inner_done && !to_inner.empty() ? POLLOUT : 0));
        int wait_ms = -1;
        if (deadline != Clock::time_point::max()) {
            // One millisecond is added because the cast rounds down: 2.7 ms left gives 2 + 1 = 3,
            // so poll does not wake before the deadline.
            wait_ms = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1);
        }
        // With no events requested on either side nothing can progress, and poll would otherwise
        // block forever.
        if (fds[0].events == 0 && fds[1].events == 0) {
            break;
        }
        const int ready = ::poll(fds, 2, wait_ms);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // Hangups and errors are handled as reads: read_some then returns false and marks the
        // library side done.
        if (inner >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            const bool was_empty = to_client.empty();
            if (!read_some(inner, to_client)) {
                inner_done = true;
            }
            // The write deadline starts when answer bytes first appear, not while the library is
            // still working on them.
            if (was_empty && !to_client.empty()) {
                write_deadline = Clock::now() + limits.request_timeout;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            std::string data;
            if (!read_some(client, data)) {
                client_done = true;
            }
            if (!data.empty()) {
                take(std::move(data));
                // The refusal just queued by `take` gets a full timeout to be delivered.
                if (refused) {
                    write_deadline = Clock::now() + limits.request_timeout;
                }
            }
        }
        if (!to_client.empty() && (fds[0].revents & POLLOUT)) {
            const std::size_t before = to_client.size();
            if (!write_some(client, to_client)) {
                break;
            }
            // Any progress renews the write deadline, so a slow but steady reader keeps its
            // connection.
            if (to_client.size() < before) {
                write_deadline = Clock::now() + limits.request_timeout;
            }
        }
        if (inner >= 0 && !to_inner.empty() && (fds[1].revents & POLLOUT)) {
            if (!write_some(inner, to_inner)) {
                inner_done = true;
            }
        }
    }
    // Only the library connection is closed here; the caller still owns `client`.
    if (inner >= 0) {
        ::close(inner);
    }
}

} // namespace tarnwick::backend
