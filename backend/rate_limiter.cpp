/*
 * Keeps one token bucket per client key in a map guarded by a mutex. Each call refills the bucket
 * by the seconds elapsed times per_minute / 60, caps it at per_minute, then spends one token when
 * at least one is there.
 */
#include "rate_limiter.h"

#include <algorithm>

namespace tarnwick::backend {

RateLimiter::RateLimiter(int per_minute, Clock clock)
    : capacity_(per_minute), per_second_(per_minute / 60.0), clock_(std::move(clock)) {}

bool RateLimiter::allow(const std::string& client) {
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    // Forget idle clients now and then so the map cannot grow without bound.
    if (buckets_.size() > 10000) {
        std::erase_if(buckets_, [&](const auto& entry) {
            return now - entry.second.last > std::chrono::minutes(2);
        });
    }
    auto [it, inserted] = buckets_.try_emplace(client, Bucket{capacity_, now});
    auto& bucket = it->second;
    if (!inserted) {
        const std::chrono::duration<double> elapsed = now - bucket.last;
        // With per_minute 60, 1.5 s of quiet adds 1.5 tokens, and the total never passes 60.
        bucket.tokens = std::min(capacity_, bucket.tokens + elapsed.count() * per_second_);
        bucket.last = now;
    }
    if (bucket.tokens < 1.0) {
        return false;
    }
    bucket.tokens -= 1.0;
    return true;
}

} // namespace tarnwick::backend
