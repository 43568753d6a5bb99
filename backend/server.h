#pragma once

// The HTTP server: routes, body limit, JSON answers for unknown routes and methods, and
// the request guard between the clients and the HTTP library.

#include "context.h"
#include "request_guard.h"

#include <atomic>
#include <httplib.h>
#include <memory>

namespace tarnwick::backend {

class Server {
public:
    explicit Server(Context& ctx);
    ~Server();

    // Binds HOST:PORT (PORT 0 picks a free one); returns the bound port or -1.
    int bind(const std::string& host, int port);
    // Serves until stop(); returns false when serving failed.
    bool serve();
    void stop();

private:
    void serve_connection(int client);
    int connect_library() const;

    Context& ctx_;
    // The HTTP library listens only on a socket in a private directory; clients reach it
    // through the guard's listener.
    httplib::Server http_;
    GuardLimits limits_;
    int listener_ = -1;
    std::string private_dir_, library_socket_;
    std::atomic<bool> stopping_{false};
};

} // namespace tarnwick::backend
