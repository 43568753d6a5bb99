#pragma once

// The guard in front of the HTTP library: every connection's bytes pass through it, and it
// holds each request to limits the library itself does not keep.
//
// - A request (head and body) must arrive within `request_timeout` from its first byte,
//   and its answer must be taken within the same time; a slow client is answered 408 or
//   dropped instead of holding a worker indefinitely.
// - The head may have at most `max_header_count` lines and `max_head_bytes` bytes (431).
// - A declared body over `max_body_bytes` is refused (413) before a byte of it is read.
// - A body-carrying method without Content-Length has an empty body.
// - Chunked request bodies are not accepted (411).
// - The client's address travels to the handlers in the X-Tarnwick-Peer header, which a
//   client cannot set itself.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace tarnwick::backend {

struct GuardLimits {
    std::chrono::milliseconds request_timeout{10000};
    std::size_t max_head_bytes = 64 * 1024;
    std::size_t max_header_count = 100;
    std::size_t max_body_bytes = 1024 * 1024;
};

inline constexpr const char* kPeerHeader = "X-Tarnwick-Peer";

// Relays between the client socket and a connection to the library (made by
// `connect_inner` when the first request has fully arrived) until either side is done.
// Closes the library connection, not the client's. `peer` is the client's address.
void relay_guarded(int client, const std::function<int()>& connect_inner, const std::string& peer,
                   const GuardLimits& limits);

// What the guard decides about one request head (exposed for tests of the rules).
struct HeadVerdict {
    int status = 0;       // 0: pass on; else the status to answer with
    std::string head;     // the head to pass on (rewritten), when status is 0
    std::size_t body = 0; // body bytes that follow
};
HeadVerdict check_head(const std::string& head, const std::string& peer, const GuardLimits& limits);

} // namespace tarnwick::backend
