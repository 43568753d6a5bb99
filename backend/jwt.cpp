/*
 * Wraps libjwt for HS256 tokens: sign turns a JSON claims object into a signed compact token, and
 * verify decodes one with the shared secret and then checks its time claims against the caller's
 * clock. libjwt handles and strings are held by unique_ptrs with jwt_free and std::free deleters,
 * so each return after they are taken releases them. numeric_claim reads exp, nbf and iat as
 * clamped integers and throws on non-numbers; verify catches that and reports the token invalid.
 */
#include "jwt.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <jwt.h>
#include <memory>
#include <stdexcept>

namespace tarnwick::backend::jwt {
namespace {

// Allowed clock difference: nbf and iat may be up to 30 seconds ahead of now, exp up to 30 seconds
// behind.
constexpr std::int64_t kSkewSeconds = 30;
// Times beyond this many seconds from the epoch (millions of years) are taken as this far:
// every comparison then stays inside int64 whatever a signed token claims.
constexpr std::int64_t kFarSeconds = std::int64_t(1) << 53;

struct JwtFree {
    void operator()(jwt_t* token) const { jwt_free(token); }
};
struct CharFree {
    void operator()(char* text) const { std::free(text); }
};

// Returns false when the claim is absent; throws for a non-number or NaN. Floats are clamped, then
// truncated toward zero (1900000000.7 gives 1900000000, infinities become plus or minus
// kFarSeconds); unsigned values above the cap become kFarSeconds; signed ones are clamped both
// ways.
bool numeric_claim(const nlohmann::json& claims, const char* name, std::int64_t& out) {
    auto it = claims.find(name);
    if (it == claims.end()) {
        return false;
    }
    if (!it->is_number()) {
        throw std::invalid_argument("claim is not a number");
    }
    if (it->is_number_float()) {
        const double value = it->get<double>();
        if (std::isnan(value)) {
            throw std::invalid_argument("claim is not a number");
        }
        out = static_cast<std::int64_t>(
            std::clamp(value, -static_cast<double>(kFarSeconds), static_cast<double>(kFarSeconds)));
    } else if (it->is_number_unsigned()) {
        out = static_cast<std::int64_t>(
            std::min(it->get<std::uint64_t>(), static_cast<std::uint64_t>(kFarSeconds)));
    } else {
        out = std::clamp(it->get<std::int64_t>(), -kFarSeconds, kFarSeconds);
    }
    return true;
}

} // namespace

std::string sign(const nlohmann::json& claims, const std::string& secret) {
    jwt_t* raw = nullptr;
    if (jwt_new(&raw) != 0) {
        throw std::runtime_error("cannot create token");
    }
    std::unique_ptr<jwt_t, JwtFree> token(raw);
    // The claims go in as their JSON text; if adding them or setting the algorithm and key fails,
    // nothing is encoded and runtime_error is thrown.
    if (jwt_add_grants_json(token.get(), claims.dump().c_str()) != 0 ||
        jwt_set_alg(token.get(), JWT_ALG_HS256,
                    reinterpret_cast<const unsigned char*>(secret.data()),
                    static_cast<int>(secret.size())) != 0) {
        throw std::runtime_error("cannot sign token");
    }
    std::unique_ptr<char, CharFree> encoded(jwt_encode_str(token.get()));
    if (!encoded) {
        throw std::runtime_error("cannot encode token");
    }
    return std::string(encoded.get());
}

Verified verify(const std::string& token, const std::string& secret, std::int64_t now) {
    Verified result;
    // Empty tokens and ones over 16 KiB are refused before libjwt sees them, keeping the default
    // invalid verdict.
    if (token.empty() || token.size() > 16 * 1024) {
        return result;
    }
    jwt_t* raw = nullptr;
    // jwt_decode checks the signature against the secret; on failure any handle it did set is
    // freed here before returning invalid.
    if (jwt_decode(&raw, token.c_str(), reinterpret_cast<const unsigned char*>(secret.data()),
                   static_cast<int>(secret.size())) != 0 ||
        raw == nullptr) {
        if (raw != nullptr) {
            jwt_free(raw);
        }
        return result;
    }
    std::unique_ptr<jwt_t, JwtFree> decoded(raw);
    // The algorithm is pinned: a token announcing anything but HS256 is refused outright.
    if (jwt_get_alg(decoded.get()) != JWT_ALG_HS256) {
        return result;
    }
    std::unique_ptr<char, CharFree> grants(jwt_get_grants_json(decoded.get(), nullptr));
    if (!grants) {
        return result;
    }
    try {
        // parse throws on malformed grants; the catch below maps that to invalid.
        auto claims = nlohmann::json::parse(grants.get());
        if (!claims.is_object()) {
            return result;
        }
        std::int64_t exp = 0, nbf = 0, iat = 0;
        // A token without exp is invalid rather than valid forever.
        if (!numeric_claim(claims, "exp", exp)) {
            return result;
        }
        // nbf and iat are checked only when present, and a time past now + 30 makes the token
        // invalid, not expired. With now = 1700000000, nbf = 1700000031 fails and 1700000030
        // passes.
        if (numeric_claim(claims, "nbf", nbf) && nbf > now + kSkewSeconds) {
            return result;
        }
        if (numeric_claim(claims, "iat", iat) && iat > now + kSkewSeconds) {
            return result;
        }
        // Checked last, so a token both not yet valid and expired reports invalid. With now =
        // 1700000000, exp = 1699999969 is expired and 1699999970 is still valid.
        if (exp < now - kSkewSeconds) {
            result.verdict = Verdict::expired;
            return result;
        }
        result.verdict = Verdict::valid;
        result.claims = std::move(claims);
    } catch (const std::exception&) {
        result.verdict = Verdict::invalid;
    }
    return result;
}

// Wall-clock Unix seconds, the now that resolve_caller passes to verify.
std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace tarnwick::backend::jwt
