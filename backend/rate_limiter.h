#pragma once

// A token bucket per client address: `per_minute` requests, refilled evenly.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tarnwick::backend {

class RateLimiter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit RateLimiter(int per_minute, Clock clock = &std::chrono::steady_clock::now);

    // True when `client` may make one more request now (and counts it).
    bool allow(const std::string& client);

private:
    struct Bucket {
        double tokens;
        std::chrono::steady_clock::time_point last;
    };

    double capacity_;
    double per_second_;
    Clock clock_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

} // namespace tarnwick::backend
