// Tokens as clients send them, and tokens validly signed over any claims: verification
// gives a verdict and never misbehaves, whatever numbers the claims hold.

#include "../jwt.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace tarnwick::backend;

namespace {
const std::string secret = "a-secret-of-at-least-thirty-two-bytes";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::int64_t now = 1700000000;
    if (data[0] & 1) {
        // The claims are ours to choose: sign them, then verify as a request would.
        auto claims = nlohmann::json::parse(text, nullptr, false);
        if (!claims.is_object()) {
            return 0;
        }
        std::string token;
        try {
            token = jwt::sign(claims, secret);
        } catch (const std::exception&) {
            return 0;
        }
        jwt::verify(token, secret, now);
    } else {
        jwt::verify(text, secret, now);
    }
    return 0;
}
