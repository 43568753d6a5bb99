#include "server.h"

#include "api_error.h"
#include "auth_handler.h"
#include "functions_handler.h"
#include "http_common.h"
#include "rest_handler.h"

#include <cstdio>
#include <cstdlib>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace tarnwick::backend {
namespace {

constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

void method_not_allowed(const httplib::Request& req, httplib::Response& res) {
    send_json(res, 405,
              {{"code", 405},
               {"error", "method_not_allowed"},
               {"message", "Method " + req.method + " is not allowed on " + req.path}});
}

} // namespace

Server::Server(Context& ctx) : ctx_(ctx) {
    const int workers = ctx.config.workers;
    http_.new_task_queue = [workers] {
        return new httplib::ThreadPool(workers);
    };
    limits_.request_timeout = std::chrono::seconds(ctx.config.request_timeout_seconds);
    limits_.max_body_bytes = kMaxBodyBytes;
    http_.set_payload_max_length(kMaxBodyBytes);
    http_.set_keep_alive_max_count(1000);
    // The guard keeps the time limits; the library's own only catch what slips past it.
    http_.set_read_timeout(ctx.config.request_timeout_seconds + 5, 0);
    http_.set_write_timeout(ctx.config.request_timeout_seconds + 5, 0);

    // One pattern, every method: known methods go to `handler`, the rest get a 405.
    auto route = [this](const std::string& pattern, const std::set<std::string>& methods,
                        std::function<void(const httplib::Request&, httplib::Response&)> handler) {
        auto dispatch = [methods, handler](const httplib::Request& req, httplib::Response& res) {
            const std::string method = req.method == "HEAD" ? "GET" : req.method;
            if (methods.count(method) == 0) {
                method_not_allowed(req, res);
                return;
            }
            handler(req, res);
        };
        http_.Get(pattern, dispatch);
        http_.Post(pattern, dispatch);
        http_.Put(pattern, dispatch);
        http_.Patch(pattern, dispatch);
        http_.Delete(pattern, dispatch);
    };

    route(R"(/rest/v1/([A-Za-z0-9_]+))", {"GET", "POST", "PATCH", "DELETE"},
          [this](const httplib::Request& req, httplib::Response& res) {
              handle_rest(ctx_, req, res, req.matches[1]);
          });
    route(R"(/rest/v1/(.+))", {"GET", "POST", "PATCH", "DELETE"},
          [this](const httplib::Request& req, httplib::Response& res) {
              if (!check_apikey(ctx_, req, res)) {
                  return;
              }
              const ApiError error(404, "PGRST205",
                                   "Could not find the table 'public." +
                                       std::string(req.matches[1]).substr(0, 64) +
                                       "' in the schema cache");
              send_json(res, 404, error.postgrest_body());
          });
    route("/auth/v1/signup", {"POST"}, [this](const httplib::Request& req, httplib::Response& res) {
        handle_signup(ctx_, req, res);
    });
    route("/auth/v1/token", {"POST"}, [this](const httplib::Request& req, httplib::Response& res) {
        handle_token(ctx_, req, res);
    });
    route("/auth/v1/user", {"GET"}, [this](const httplib::Request& req, httplib::Response& res) {
        handle_user(ctx_, req, res);
    });
    route("/auth/v1/logout", {"POST"}, [this](const httplib::Request& req, httplib::Response& res) {
        handle_logout(ctx_, req, res);
    });
    route(R"(/auth/v1/admin/users/([^/]+))", {"GET", "PUT", "DELETE"},
          [this](const httplib::Request& req, httplib::Response& res) {
              handle_admin_user(ctx_, req, res, req.matches[1]);
          });
    route("/auth/v1/health", {"GET"}, [](const httplib::Request&, httplib::Response& res) {
        send_json(res, 200, {{"name", "tarnwick-backend"}, {"description", "auth"}});
    });
    route(R"(/functions/v1/([A-Za-z0-9_-]+))", {"POST", "GET", "PUT", "PATCH", "DELETE"},
          [this](const httplib::Request& req, httplib::Response& res) {
              handle_function(ctx_, req, res, req.matches[1]);
          });

    http_.Options(R"(/.*)", [](const httplib::Request&, httplib::Response& res) {
        res.status = 204;
        res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
        res.set_header("Access-Control-Allow-Headers",
                       "authorization, apikey, content-type, prefer, accept-profile, "
                       "content-profile, x-client-info, x-supabase-api-version");
    });

    http_.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        res.set_header("Access-Control-Allow-Origin", "*");
    });

    // Everything that got no answer of its own: unknown routes, unknown methods, bodies
    // over the limit. Answers we wrote ourselves are left alone.
    http_.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request& req,
                                                                    httplib::Response& res) {
        if (!res.body.empty()) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        if (res.status == 413) {
            send_json(res, 413,
                      ApiError(413, "PGRST413", "Payload Too Large",
                               "The request body is larger than 1 MiB")
                          .postgrest_body());
        } else if (res.status == 404) {
            send_json(res, 404,
                      {{"code", 404}, {"error", "not_found"}, {"message", "No route " + req.path}});
        } else if (res.status == 400 && req.method != "GET" && req.method != "POST" &&
                   req.method != "PUT" && req.method != "PATCH" && req.method != "DELETE" &&
                   req.method != "OPTIONS" && req.method != "HEAD") {
            method_not_allowed(req, res);
        } else {
            send_json(res, res.status, {{"code", res.status}, {"message", "Bad request"}});
        }
        return httplib::Server::HandlerResponse::Handled;
    }));

    http_.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
            std::string what = "unknown";
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
            }
            // Messages of our own exceptions never carry tokens or passwords.
            std::fprintf(stderr, "tarnwick-backend: request failed: %s\n", what.c_str());
            send_json(res, 500,
                      {{"code", "XX000"},
                       {"details", nullptr},
                       {"hint", nullptr},
                       {"message", "internal server error"}});
        });
}

Server::~Server() {
    if (listener_ >= 0) {
        ::close(listener_);
    }
    if (!library_socket_.empty()) {
        ::unlink(library_socket_.c_str());
    }
    if (!private_dir_.empty()) {
        ::rmdir(private_dir_.c_str());
    }
}

int Server::bind(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        return -1;
    }
    for (auto* at = found; at != nullptr && listener_ < 0; at = at->ai_next) {
        const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) {
            continue;
        }
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, at->ai_addr, at->ai_addrlen) == 0 && ::listen(fd, 1024) == 0) {
            listener_ = fd;
        } else {
            ::close(fd);
        }
    }
    ::freeaddrinfo(found);
    if (listener_ < 0) {
        return -1;
    }
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &size);
    const int bound_port = bound.ss_family == AF_INET6
                               ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                               : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir_template =
        std::string(runtime != nullptr && runtime[0] != '\0' ? runtime : "/tmp") +
        "/tarnwick-backend-XXXXXX";
    if (::mkdtemp(dir_template.data()) == nullptr) {
        return -1;
    }
    private_dir_ = dir_template; // mkdtemp makes it 0700
    library_socket_ = private_dir_ + "/http.sock";
    http_.set_address_family(AF_UNIX);
    if (!http_.bind_to_port(library_socket_, 80)) {
        return -1;
    }
    return bound_port;
}

int Server::connect_library() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", library_socket_.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void Server::serve_connection(int client) {
    std::string peer = "unknown";
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getpeername(client, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        char name[NI_MAXHOST];
        if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), size, name, sizeof name, nullptr,
                          0, NI_NUMERICHOST) == 0) {
            peer = name;
        }
    }
    // Small JSON answers must not wait for delayed ACKs.
    const int yes = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    relay_guarded(
        client, [this] { return connect_library(); }, peer, limits_);
    // Read on a little before closing: a client still sending a refused body then gets to
    // read the answer instead of a reset connection.
    ::shutdown(client, SHUT_WR);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::size_t drained = 0;
    char sink[16384];
    while (drained < 4 * kMaxBodyBytes) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        pollfd fd{client, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        const auto n = ::recv(client, sink, sizeof sink, 0);
        if (n <= 0) {
            break;
        }
        drained += static_cast<std::size_t>(n);
    }
    ::close(client);
}

bool Server::serve() {
    if (listener_ < 0) {
        return false;
    }
    std::thread library([this] { http_.listen_after_bind(); });
    {
        // Each open connection holds a guard worker; the accept queue holds the rest.
        httplib::ThreadPool guards(static_cast<std::size_t>(ctx_.config.workers));
        while (!stopping_) {
            pollfd fd{listener_, POLLIN, 0};
            if (::poll(&fd, 1, 200) <= 0) {
                continue;
            }
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                continue;
            }
            guards.enqueue([this, client] { serve_connection(client); });
        }
        guards.shutdown();
    }
    http_.stop();
    library.join();
    return true;
}

void Server::stop() {
    stopping_ = true;
    http_.stop();
}

} // namespace tarnwick::backend
