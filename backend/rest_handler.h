#pragma once

// /rest/v1/<table>: the PostgREST subset. Each request is one transaction run as the
// token's role with its claims set, so the database's row-level security decides what
// the caller may see and change.

#include "http_message.h"
#include <string>

namespace tarnwick::backend {

struct Context;
class DbError;

void handle_rest(Context& ctx, const Request& req, Response& res,
                 const std::string& table);

// SQLSTATE -> HTTP status as PostgREST maps it; 42501 depends on whether the caller is anon.
int status_for_sqlstate(const std::string& sqlstate, bool anon);

// The REST answer for a database error: status, code and texts safe to show a client.
class ApiError;
ApiError rest_error_for(const DbError& error, bool anon);

} // namespace tarnwick::backend
