#pragma once

// Which handler answers a request: the routes, 404 for unknown ones, 405 for methods a
// route does not take, the CORS preflight, and the JSON shapes of answers a handler left
// empty. Knows nothing of sockets; the front calls it on a worker thread.

#include "http_message.h"

namespace tarnwick::backend {

struct Context;

// Answers `req` (its `matches` are filled here). Never throws: a failing handler is
// answered 500.
Response route_request(Context& ctx, Request& req);

} // namespace tarnwick::backend
