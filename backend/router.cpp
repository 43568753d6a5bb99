/*
 * Maps a request to a handler by trying an ordered table of regular expressions against the whole
 * path and taking the first one that matches. dispatch answers unknown methods with 405. It
 * answers every OPTIONS preflight for a path starting with '/' with 204 and CORS headers, without
 * looking at the routes. It checks HEAD as if it were GET. route_request wraps dispatch: it turns
 * any exception into a 500 JSON body, fills in 200 for a status no handler set, gives an empty
 * error answer a JSON body, and adds the CORS origin header to every answer.
 */
#include "router.h"

#include "api_error.h"
#include "auth_handler.h"
#include "context.h"
#include "functions_handler.h"
#include "http_common.h"
#include "rest_handler.h"

#include <cstdio>
#include <functional>
#include <regex>
#include <set>

namespace tarnwick::backend {
namespace {

using Handler = std::function<void(Context&, const Request&, Response&)>;

// The pattern must match the whole path, since regex_match is used; its capture groups become
// req.matches for the handler.
struct Route {
    std::regex pattern;
    std::set<std::string> methods;
    Handler handler;
};

void method_not_allowed(const Request& req, Response& res) {
    send_json(res, 405,
              {{"code", 405},
               {"error", "method_not_allowed"},
               {"message", "Method " + req.method + " is not allowed on " + req.path}});
}

// Built once on first call; a function-local static is initialised once even under concurrent
// calls. Order matters: a table name made only of letters, digits and underscores hits the first
// route, so the catch-all below only receives names such as "my-table" or "a/b".
const std::vector<Route>& routes() {
    static const std::vector<Route> table{
        {std::regex(R"(/rest/v1/([A-Za-z0-9_]+))"),
         {"GET", "POST", "PATCH", "DELETE"},
         [](Context& ctx, const Request& req, Response& res) {
             // Group 1 is the table name, already limited to [A-Za-z0-9_]+.
             handle_rest(ctx, req, res, req.matches[1]);
         }},
        {std::regex(R"(/rest/v1/(.+))"),
         {"GET", "POST", "PATCH", "DELETE"},
         [](Context& ctx, const Request& req, Response& res) {
             // The key is checked first, so only a caller that passes check_apikey learns that the
             // table is unknown.
             if (!check_apikey(ctx, req, res)) {
                 return;
             }
             // The echoed name is cut to 64 characters, so a 300-character path still yields a
             // message of bounded length.
             const ApiError error(404, "PGRST205",
                                  "Could not find the table 'public." +
                                      req.matches[1].substr(0, 64) + "' in the schema cache");
             send_json(res, 404, error.postgrest_body());
         }},
        {std::regex("/auth/v1/signup"), {"POST"}, handle_signup},
        {std::regex("/auth/v1/token"), {"POST"}, handle_token},
        {std::regex("/auth/v1/user"), {"GET"}, handle_user},
        {std::regex("/auth/v1/logout"), {"POST"}, handle_logout},
        {std::regex(R"(/auth/v1/admin/users/([^/]+))"),
         {"GET", "PUT", "DELETE"},
         [](Context& ctx, const Request& req, Response& res) {
             // [^/]+ takes exactly one segment, so "/auth/v1/admin/users/a/b" matches no route and
             // gets 404.
             handle_admin_user(ctx, req, res, req.matches[1]);
         }},
        {std::regex("/auth/v1/health"),
         {"GET"},
         [](Context&, const Request&, Response& res) {
             // Answers without any key check.
             send_json(res, 200, {{"name", "tarnwick-backend"}, {"description", "auth"}});
         }},
        {std::regex(R"(/functions/v1/([A-Za-z0-9_-]+))"),
         {"POST", "GET", "PUT", "PATCH", "DELETE"},
         [](Context& ctx, const Request& req, Response& res) {
             // Function names may also contain '-', unlike table names.
             handle_function(ctx, req, res, req.matches[1]);
         }},
    };
    return table;
}

void dispatch(Context& ctx, Request& req, Response& res) {
    static const std::set<std::string> known{"GET",    "POST",    "PUT", "PATCH",
                                             "DELETE", "OPTIONS", "HEAD"};
    // This runs before any route is tried, so an unknown method gets 405 even on a path that has
    // no route.
    if (known.count(req.method) == 0) {
        method_not_allowed(req, res);
        return;
    }
    if (req.method == "OPTIONS") {
        // Any path starting with '/' gets 204 here, whether or not a route exists for it.
        if (req.path.empty() || req.path.front() != '/') {
            send_json(res, 404,
                      {{"code", 404}, {"error", "not_found"}, {"message", "No route " + req.path}});
            return;
        }
        res.status = 204;
        res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
        res.set_header("Access-Control-Allow-Headers",
                       "authorization, apikey, content-type, prefer, accept-profile, "
                       "content-profile, x-client-info, x-supabase-api-version");
        return;
    }
    // Every route that takes GET therefore also takes HEAD; the handler still sees req.method as
    // "HEAD".
    const std::string method = req.method == "HEAD" ? "GET" : req.method;
    for (const auto& route : routes()) {
        std::smatch match;
        if (!std::regex_match(req.path, match, route.pattern)) {
            continue;
        }
        // The first pattern that matches decides the answer: if it refuses the method, the answer
        // is 405, and later routes are not tried.
        req.matches.assign(match.begin(), match.end());
        if (route.methods.count(method) == 0) {
            method_not_allowed(req, res);
            return;
        }
        route.handler(ctx, req, res);
        return;
    }
    // No pattern matched the path.
    send_json(res, 404,
              {{"code", 404}, {"error", "not_found"}, {"message", "No route " + req.path}});
}

} // namespace

Response route_request(Context& ctx, Request& req) {
    Response res;
    bool failed = false;
    try {
        dispatch(ctx, req, res);
    } catch (const std::exception& e) {
        // Messages of our own exceptions never carry tokens or passwords.
        std::fprintf(stderr, "tarnwick-backend: request failed: %s\n", e.what());
        failed = true;
    } catch (...) {
        std::fprintf(stderr, "tarnwick-backend: request failed: unknown\n");
        failed = true;
    }
    if (failed) {
        // Headers or body that the handler set before throwing are discarded, so the client sees
        // only the generic 500.
        res = Response();
        send_json(res, 500,
                  {{"code", "XX000"},
                   {"details", nullptr},
                   {"hint", nullptr},
                   {"message", "internal server error"}});
    } else if (res.status == -1) {
        res.status = 200;
    } else if (res.status >= 400 && res.body.empty()) {
        send_json(res, res.status, {{"code", res.status}, {"message", "Bad request"}});
    }
    // Added to every answer, including the 500 and the 405 and 404 answers.
    res.set_header("Access-Control-Allow-Origin", "*");
    return res;
}

} // namespace tarnwick::backend
