#pragma once

// Small pieces every handler uses: JSON answers, the apikey gate, the bearer token, and
// the role and claims a request runs with.

#include "http_message.h"
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tarnwick::backend {

struct Context;

inline constexpr const char* kJsonType = "application/json; charset=utf-8";

void send_json(Response& res, int status, const nlohmann::json& body);

// Checks `apikey` against the anon and service keys. On failure answers 401 and returns
// false.
bool check_apikey(const Context& ctx, const Request& req, Response& res);

// The token of `Authorization: Bearer <token>`; absent when the header is missing.
// An Authorization header of another scheme yields an empty string.
std::optional<std::string> bearer_token(const Request& req);

// Who a REST request runs as.
struct Caller {
    std::string role;      // anon, authenticated or service_role
    nlohmann::json claims; // put in request.jwt.claims
};

// From the bearer token, or the apikey's own role without one. Throws ApiError 401
// (PGRST301 invalid, PGRST303 expired) for a bad token.
Caller resolve_caller(const Context& ctx, const Request& req);

// The query string's parameters, form-decoded (`+` is a space). Taken from the request
// target alone: a form-encoded body never turns into parameters.
std::multimap<std::string, std::string> query_params(const Request& req);

// The first value of a JSON body member when it is a string.
std::optional<std::string> string_member(const nlohmann::json& body, const char* name);

// JSON parsing with a nesting limit, so hostile bodies cannot exhaust the stack.
std::optional<nlohmann::json> parse_json_body(const std::string& body);

// True when a string or key anywhere in `value` holds a NUL character: the database's
// text cannot, and a C string would silently end there.
bool contains_nul(const nlohmann::json& value);

} // namespace tarnwick::backend
