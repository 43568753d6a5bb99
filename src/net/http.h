#pragma once

// The one HTTP wrapper of the application, over libcurl. Nothing else includes curl.
// Transport failures (no answer at all) throw NetworkError; every HTTP status is returned.

#include "models/error.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::http {

struct Request {
    std::string method = "GET"; // GET, POST, PATCH, DELETE, PUT, HEAD
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers; // sent in this order
    std::string body;                                         // sent when non-empty or method needs it
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds total_timeout{30'000};
};

struct Response {
    long status = 0;
    std::map<std::string, std::string> headers; // names in lower case; last value wins
    std::string body;

    // The header's value, or "" when absent. `name` is matched case-insensitively.
    std::string header(const std::string& name) const;
};

// Performs one request. Thread-safe; call from any thread after global_init().
Response perform(const Request& request);

// Downloads to a file, calling on_progress(received, total) (total 0 when unknown).
// Returns the final response with an empty body.
Response download(const Request& request, const std::string& path,
                  const std::function<void(long long received, long long total)>& on_progress = {});

// curl_global_init, once per process, before any thread makes a request.
void global_init();

} // namespace tarnwick::http
