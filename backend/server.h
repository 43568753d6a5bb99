#pragma once

// The HTTP server: routes, body limit, JSON answers for unknown routes and methods.

#include "context.h"

#include <httplib.h>
#include <memory>

namespace tarnwick::backend {

class Server {
public:
    explicit Server(Context& ctx);

    // Binds HOST:PORT (PORT 0 picks a free one); returns the bound port or -1.
    int bind(const std::string& host, int port);
    // Serves until stop(); returns false when serving failed.
    bool serve();
    void stop();

private:
    Context& ctx_;
    httplib::Server http_;
};

} // namespace tarnwick::backend
