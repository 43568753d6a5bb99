#pragma once

// HS256 tokens: signing the keys and access tokens, and verifying what clients send.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace tarnwick::backend::jwt {

// Signs `claims` with HS256. Throws std::runtime_error when signing fails.
std::string sign(const nlohmann::json& claims, const std::string& secret);

enum class Verdict { valid, invalid, expired };

struct Verified {
    Verdict verdict = Verdict::invalid;
    nlohmann::json claims; // the payload when valid
};

// Accepts only HS256 tokens with our signature, an `exp` claim, and `exp`/`nbf`/`iat`
// within a 30-second clock skew of `now` (Unix seconds).
Verified verify(const std::string& token, const std::string& secret, std::int64_t now);

std::int64_t now_seconds();

} // namespace tarnwick::backend::jwt
