#pragma once

// /auth/v1: sign-up, password and refresh-token grants, the current user, logout, and the
// admin calls a service-role caller may make on users (read, confirm, delete).

#include "http_message.h"

namespace tarnwick::backend {

struct Context;

void handle_signup(Context& ctx, const Request& req, Response& res);
void handle_token(Context& ctx, const Request& req, Response& res);
void handle_user(Context& ctx, const Request& req, Response& res);
void handle_logout(Context& ctx, const Request& req, Response& res);
void handle_admin_user(Context& ctx, const Request& req, Response& res,
                       const std::string& user_id);

// Shared with the functions handler: is `id` a UUID in canonical text form?
bool is_uuid(const std::string& id);

} // namespace tarnwick::backend
