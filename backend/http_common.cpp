/*
 * Turns a parsed Request into what handlers need: decoded query parameters, the apikey gate, the
 * caller's role and claims, and JSON bodies parsed under a nesting limit. Answers go out through
 * send_json, which sets the Response's status, body and JSON Content-Type. resolve_caller reads
 * the token through bearer_token and checks it with jwt::verify at the current clock; with no
 * Authorization header it falls back to the claims stored for the apikey's role. check_apikey is a
 * separate gate that writes its own 401 answer and returns false.
 */
#include "http_common.h"

#include "api_error.h"
#include "context.h"
#include "http_framing.h"
#include "jwt.h"
#include "passwords.h"

namespace tarnwick::backend {
namespace {

// Deepest allowed count of open brackets and braces; the 65th nested opener makes the check fail.
constexpr int kMaxJsonDepth = 64;

// Scans the raw text before any parsing, counting [ and { only outside string literals. Inside a
// string a backslash skips the next character, so an escaped quote does not end the string.
// Example: 65 '[' in a row returns false at the 65th.
bool nesting_within_limit(const std::string& text) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) {
                return false;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

} // namespace

// Splits on '&' first and then on the first '=' of each piece, so "a=b=c" gives key a with value
// "b=c". Empty pieces from "&&" or a trailing '&' are skipped, and a key without '=' gets an empty
// value. Decoding runs after splitting, so an encoded %26 stays inside its value.
std::multimap<std::string, std::string> query_params(const Request& req) {
    std::multimap<std::string, std::string> params;
    const auto question = req.target.find('?');
    if (question == std::string::npos) {
        return params;
    }
    const std::string query = req.target.substr(question + 1);
    std::size_t start = 0;
    // The <= lets the last piece (after the final '&', or the whole query when there is none) be
    // taken; start = end + 1 then passes the size and ends the loop.
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string::npos) {
            end = query.size();
        }
        const std::string pair = query.substr(start, end - start);
        if (!pair.empty()) {
            const auto eq = pair.find('=');
            if (eq == std::string::npos) {
                params.emplace(framing::percent_decode(pair, true), std::string());
            } else {
                params.emplace(framing::percent_decode(pair.substr(0, eq), true),
                               framing::percent_decode(pair.substr(eq + 1), true));
            }
        }
        start = end + 1;
    }
    return params;
}

void send_json(Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    // The replace handler substitutes invalid UTF-8 in strings instead of throwing during dump.
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), kJsonType);
}

bool check_apikey(const Context& ctx, const Request& req, Response& res) {
    if (!req.has_header("apikey")) {
        send_json(res, 401, {{"message", "No API key found in request"}});
        return false;
    }
    const std::string key = req.get_header_value("apikey");
    // Both comparisons run in constant time; a key equal to either signed key passes.
    if (!passwords::constant_time_equal(key, ctx.anon_key) &&
        !passwords::constant_time_equal(key, ctx.service_key)) {
        send_json(res, 401, {{"message", "Invalid API key"}});
        return false;
    }
    return true;
}

std::optional<std::string> bearer_token(const Request& req) {
    if (!req.has_header("Authorization")) {
        return std::nullopt;
    }
    const std::string value = req.get_header_value("Authorization");
    // The value must be longer than the 7-byte prefix, so a bare "Bearer " yields an empty string,
    // as does any other scheme. Only the "Bearer" and "bearer" spellings match.
    if (value.size() > 7 && (value.rfind("Bearer ", 0) == 0 || value.rfind("bearer ", 0) == 0)) {
        auto token = value.substr(7);
        // Extra spaces after the scheme are dropped; trailing spaces stay part of the token.
        while (!token.empty() && token.front() == ' ') {
            token.erase(token.begin());
        }
        return token;
    }
    return std::string();
}

Caller resolve_caller(const Context& ctx, const Request& req) {
    const auto token = bearer_token(req);
    // Without an Authorization header the role comes from the apikey alone; anything but the
    // service key, a missing apikey included, runs as anon. A header of another scheme gives an
    // empty token, which verify reports as invalid.
    if (!token) {
        const bool service =
            passwords::constant_time_equal(req.get_header_value("apikey"), ctx.service_key);
        return service ? Caller{"service_role", ctx.service_claims}
                       : Caller{"anon", ctx.anon_claims};
    }
    const auto verified = jwt::verify(*token, ctx.config.jwt_secret, jwt::now_seconds());
    // Expiry gets its own code, PGRST303; every other non-valid verdict becomes PGRST301.
    if (verified.verdict == jwt::Verdict::expired) {
        throw ApiError(401, "PGRST303", "JWT expired");
    }
    if (verified.verdict != jwt::Verdict::valid) {
        throw ApiError(401, "PGRST301", "JWT could not be decoded or verified");
    }
    Caller caller;
    caller.claims = verified.claims;
    // A token with no role claim runs as anon. Line by line below, the chosen role is written back
    // into the claims, so the returned claims carry it.
    const auto role = caller.claims.value("role", nlohmann::json("anon"));
    if (!role.is_string()) {
        throw ApiError(401, "PGRST301", "JWT role claim is not a string");
    }
    caller.role = role.get<std::string>();
    // Only these three roles are accepted; any other string is refused with 401.
    if (caller.role != "anon" && caller.role != "authenticated" && caller.role != "service_role") {
        throw ApiError(401, "PGRST301", "JWT role is not allowed");
    }
    caller.claims["role"] = caller.role;
    return caller;
}

std::optional<std::string> string_member(const nlohmann::json& body, const char* name) {
    if (!body.is_object()) {
        return std::nullopt;
    }
    auto it = body.find(name);
    if (it == body.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

// The depth scan runs first, so deeply nested input is refused before the recursive parser sees
// it. With exceptions off, bad JSON comes back as a discarded value and is turned into nullopt.
std::optional<nlohmann::json> parse_json_body(const std::string& body) {
    if (!nesting_within_limit(body)) {
        return std::nullopt;
    }
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

// Recurses through objects and arrays, checking each key and each string value; numbers, booleans
// and null cannot hold one.
bool contains_nul(const nlohmann::json& value) {
    if (value.is_string()) {
        return value.get_ref<const std::string&>().find('\0') != std::string::npos;
    }
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (key.find('\0') != std::string::npos || contains_nul(member)) {
                return true;
            }
        }
    } else if (value.is_array()) {
        for (const auto& element : value) {
            if (contains_nul(element)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace tarnwick::backend
