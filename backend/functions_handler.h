#pragma once

// /functions/v1/<name>: the local stand-in for the project's edge functions. Only
// delete-account exists.

#include <httplib.h>
#include <string>

namespace tarnwick::backend {

struct Context;

void handle_function(Context& ctx, const httplib::Request& req, httplib::Response& res,
                     const std::string& name);

} // namespace tarnwick::backend
