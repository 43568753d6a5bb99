#pragma once

// The HTTP front: an asynchronous HTTP/1.1 server (Boost.Beast over Boost.Asio).
//
// - A few I/O threads read and write every connection; handlers run on a bounded pool of
//   workers, so a slow database makes requests wait in a queue, never the I/O.
// - One parser decides where a request ends. Its framing is strict: CRLF line ends, field
//   names without blanks, one Content-Length, no chunked body (411), never chunked and a
//   length together. Head and body limits are the parser's (431, 413).
// - A request must arrive, and its answer be taken, within the request time-out (408 or
//   closed); an idle connection is closed after it; a connection lives at most a fixed
//   time; connections per peer are capped.
// - Pipelined requests are answered one after another, in order.
// - The client's address comes from the socket alone.

#include "context.h"

#include <memory>
#include <string>

namespace tarnwick::backend {

class Server {
public:
    explicit Server(Context& ctx);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds HOST:PORT (PORT 0 picks a free one); returns the bound port or -1.
    int bind(const std::string& host, int port);
    // Serves until stop(); returns false when serving failed.
    bool serve();
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace tarnwick::backend
