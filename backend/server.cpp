#include "server.h"

#include "api_error.h"
#include "auth_handler.h"
#include "functions_handler.h"
#include "http_common.h"
#include "rest_handler.h"

#include <cstdio>
#include <set>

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
    http_.set_payload_max_length(kMaxBodyBytes);
    // Small JSON answers must not wait for delayed ACKs.
    http_.set_tcp_nodelay(true);
    http_.set_read_timeout(30, 0);
    http_.set_write_timeout(30, 0);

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

int Server::bind(const std::string& host, int port) {
    if (port == 0) {
        return http_.bind_to_any_port(host);
    }
    return http_.bind_to_port(host, port) ? port : -1;
}

bool Server::serve() {
    return http_.listen_after_bind();
}

void Server::stop() {
    http_.stop();
}

} // namespace tarnwick::backend
