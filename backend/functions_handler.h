#pragma once

// /functions/v1/<name>: the local stand-in for the project's edge functions. Only
// delete-account exists.

#include "http_message.h"
#include <string>

namespace tarnwick::backend {

struct Context;

void handle_function(Context& ctx, const Request& req, Response& res,
                     const std::string& name);

} // namespace tarnwick::backend
