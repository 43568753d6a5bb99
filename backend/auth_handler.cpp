/*
 * Serves the auth endpoints: sign-up, the password and refresh-token grants, reading the signed-in
 * user, logout, and admin reads, confirmations and deletes of users. Each public handler runs its
 * work inside guarded, which checks the API key first and turns AuthError, OAuthError and DbError
 * thrown inside into JSON answers. Database work goes through as_service, which runs one READ
 * COMMITTED transaction as service_role on a pooled connection. User rows are selected with
 * user_columns and decoded by read_user, whose positions must stay in step. Sessions come from
 * start_session or refresh_grant: each stores a hashed refresh token and signs an access token
 * through session_json.
 */
#include "auth_handler.h"

#include "context.h"
#include "http_common.h"
#include "jwt.h"
#include "passwords.h"

#include <algorithm>
#include <cctype>

namespace tarnwick::backend {
namespace {

// Lifetime of an access token in seconds; session_json uses it for both the exp claim and the
// expires_in field.
constexpr std::int64_t kAccessTokenSeconds = 3600;
// Counted in bytes through password.size(), so a multibyte character counts as several. The
// weak_password message spells out 6 in its text, so that text has to change along with this
// value.
constexpr std::size_t kMinPasswordLength = 6;
// Checked at sign-up and at the password grant, before any hashing or verifying happens.
constexpr std::size_t kMaxPasswordBytes = 1024;
// Compared against the length of metadata.dump(), the compact serialised JSON. Sign-up rejects
// larger metadata, and session_json leaves larger stored metadata out of the token.
constexpr std::size_t kMaxUserMetadataBytes = 2048;

// Thrown inside the handlers; rendered in the versioned or the legacy shape.
struct AuthError {
    int status;
    std::string code;
    std::string message;
    // Keys merged into the top level of the error body after the base keys, so a key here with the
    // same name replaces a base one.
    nlohmann::json extra = nlohmann::json::object();
};

// An OAuth-style error ({"error","error_description"}).
struct OAuthError {
    int status;
    std::string error;
    std::string description;
};

// The shape depends only on whether the X-Supabase-Api-Version header is present. The versioned
// shape has a string code and a message, and the header is echoed back. The legacy shape puts the
// numeric status in "code", the string code in "error_code" and the text in "msg". x-sb-error-code
// is set in both cases.
void send_auth_error(const Request& req, Response& res, const AuthError& e) {
    nlohmann::json body;
    if (req.has_header("X-Supabase-Api-Version")) {
        body = {{"code", e.code}, {"message", e.message}};
        res.set_header("X-Supabase-Api-Version", req.get_header_value("X-Supabase-Api-Version"));
    } else {
        body = {{"code", e.status}, {"error_code", e.code}, {"msg", e.message}};
    }
    for (const auto& [key, value] : e.extra.items()) {
        body[key] = value;
    }
    res.set_header("x-sb-error-code", e.code);
    send_json(res, e.status, body);
}

// Timestamps the way the auth service writes them: RFC 3339 in UTC with a Z.
std::string ts(const char* column) {
    // Builds SQL text, not a value: the column name is pasted in unquoted, so only fixed column
    // names may be passed. A NULL column stays NULL, which read_user then reads as an empty
    // optional. The format gives six fractional-second digits followed by a literal Z.
    return std::string("to_char(") + column +
           " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.US\"Z\"')";
}

// Built once, on first use, as a function-local static. Positions are 0 id, 1 email, 2 and 3 the
// metadata texts, 4 to 8 the formatted timestamps and 9 encrypted_password; read_user reads by
// exactly these positions.
const std::string& user_columns() {
    static const std::string columns =
        "id::text, email, raw_app_meta_data::text, raw_user_meta_data::text, " +
        ts("email_confirmed_at") + ", " + ts("confirmation_sent_at") + ", " +
        ts("last_sign_in_at") + ", " + ts("created_at") + ", " + ts("updated_at") +
        ", encrypted_password";
    return columns;
}

// The optional fields match the timestamps that can be NULL. password_hash is carried so the
// password grant can verify it; user_json never outputs it.
struct UserRow {
    std::string id, email;
    nlohmann::json app_metadata, user_metadata;
    std::optional<std::string> confirmed_at, confirmation_sent_at, last_sign_in_at;
    std::string created_at, updated_at;
    std::string password_hash;
};

UserRow read_user(const Result& r, int row) {
    UserRow user;
    user.id = r.text(row, 0);
    user.email = r.text(row, 1);
    // Both metadata columns arrive as jsonb cast to text and are parsed back into JSON objects
    // here.
    user.app_metadata = nlohmann::json::parse(r.text(row, 2));
    user.user_metadata = nlohmann::json::parse(r.text(row, 3));
    user.confirmed_at = r.optional_text(row, 4);
    user.confirmation_sent_at = r.optional_text(row, 5);
    user.last_sign_in_at = r.optional_text(row, 6);
    user.created_at = r.text(row, 7);
    user.updated_at = r.text(row, 8);
    user.password_hash = r.text(row, 9);
    return user;
}

nlohmann::json opt(const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// With with_identity false the identities array is empty; the decoy sign-up answer uses this. The
// single email identity reuses the user id for identity_id, id, user_id and sub, and
// email_verified follows whether confirmed_at is set.
nlohmann::json user_json(const UserRow& user, bool with_identity = true) {
    nlohmann::json identities = nlohmann::json::array();
    if (with_identity) {
        identities.push_back({{"identity_id", user.id},
                              {"id", user.id},
                              {"user_id", user.id},
                              {"identity_data",
                               {{"email", user.email},
                                {"email_verified", user.confirmed_at.has_value()},
                                {"phone_verified", false},
                                {"sub", user.id}}},
                              {"provider", "email"},
                              {"last_sign_in_at", opt(user.last_sign_in_at)},
                              {"created_at", user.created_at},
                              {"updated_at", user.updated_at},
                              {"email", user.email}});
    }
    nlohmann::json json = {{"id", user.id},
                           {"aud", "authenticated"},
                           {"role", "authenticated"},
                           {"email", user.email},
                           {"email_confirmed_at", opt(user.confirmed_at)},
                           {"phone", ""},
                           {"confirmed_at", opt(user.confirmed_at)},
                           {"last_sign_in_at", opt(user.last_sign_in_at)},
                           {"app_metadata", user.app_metadata},
                           {"user_metadata", user.user_metadata},
                           {"identities", identities},
                           {"created_at", user.created_at},
                           {"updated_at", user.updated_at},
                           {"is_anonymous", false}};
    // Added only when set, so the key is missing altogether rather than null when no confirmation
    // was sent.
    if (user.confirmation_sent_at) {
        json["confirmation_sent_at"] = *user.confirmation_sent_at;
    }
    return json;
}

// Runs `work` in one transaction as service_role; commits when it returns.
template <class Work> auto as_service(Context& ctx, Work&& work) {
    auto lease = ctx.pool.acquire();
    Connection& conn = *lease;
    // SET LOCAL limits the role change to this transaction, so the pooled connection does not keep
    // service_role once the transaction ends.
    conn.exec_script("BEGIN ISOLATION LEVEL READ COMMITTED; SET LOCAL ROLE service_role");
    auto result = work(conn);
    conn.exec_script("COMMIT");
    return result;
}

// The match ignores case on both sides, so a stored address in any case is found by its lowercased
// form. Only the first row is used.
std::optional<UserRow> find_user_by_email(Connection& conn, const std::string& email) {
    const auto r = conn.exec(
        "SELECT " + user_columns() + " FROM auth.users WHERE lower(email) = lower($1)", {email});
    if (r.rows() == 0) {
        return std::nullopt;
    }
    return read_user(r, 0);
}

// The id is cast to uuid inside SQL. Text that is not a UUID makes the database raise a data
// exception, which guarded turns into a 400. Callers that take ids from outside check is_uuid
// first.
std::optional<UserRow> find_user_by_id(Connection& conn, const std::string& id) {
    const auto r =
        conn.exec("SELECT " + user_columns() + " FROM auth.users WHERE id = $1::uuid", {id});
    if (r.rows() == 0) {
        return std::nullopt;
    }
    return read_user(r, 0);
}

// Only the SHA-256 hex of the token is stored; the plain token is returned once, to go to the
// client. parent_hash is empty for a new session and is the presented token's hash when
// refreshing.
std::string new_refresh_token(Connection& conn, const std::string& user_id,
                              const std::string& session_id,
                              const std::optional<std::string>& parent_hash) {
    const std::string token = passwords::random_token(32);
    conn.exec("INSERT INTO auth.refresh_tokens (token_hash, parent_hash, user_id, session_id)"
              " VALUES ($1, $2, $3::uuid, $4::uuid)",
              {passwords::sha256_hex(token), parent_hash, user_id, session_id});
    return token;
}

nlohmann::json session_json(Context& ctx, const UserRow& user, const std::string& session_id,
                            const std::string& refresh_token) {
    // Example: now 1000 gives exp and expires_at 4600 and expires_in 3600.
    const auto now = jwt::now_seconds();
    const auto expires_at = now + kAccessTokenSeconds;
    const nlohmann::json claims = {
        {"iss", ctx.issuer},
        {"sub", user.id},
        {"aud", "authenticated"},
        {"exp", expires_at},
        {"iat", now},
        {"email", user.email},
        {"phone", ""},
        {"app_metadata", user.app_metadata},
        // Metadata stored before its size was bounded stays out of the token.
        {"user_metadata", user.user_metadata.dump().size() <= kMaxUserMetadataBytes
                              ? user.user_metadata
                              : nlohmann::json::object()},
        {"role", "authenticated"},
        {"aal", "aal1"},
        {"amr", nlohmann::json::array({{{"method", "password"}, {"timestamp", now}}})},
        {"session_id", session_id},
        {"is_anonymous", false},
        // Every issued token is distinct, even two within the same second.
        {"jti", passwords::random_token(16)}};
    // Signed with the configured secret. The answer embeds the full user, including its identity.
    return {{"access_token", jwt::sign(claims, ctx.config.jwt_secret)},
            {"token_type", "bearer"},
            {"expires_in", kAccessTokenSeconds},
            {"expires_at", expires_at},
            {"refresh_token", refresh_token},
            {"user", user_json(user)}};
}

// A new session for `user_id`; returns the session JSON with fresh tokens.
nlohmann::json start_session(Context& ctx, const std::string& user_id) {
    // The user row is updated before it is read back, so the answer carries the new
    // last_sign_in_at. The session id returned by the insert feeds both the refresh-token row and
    // the session_id claim.
    return as_service(ctx, [&](Connection& conn) {
        conn.exec("UPDATE auth.users SET last_sign_in_at = now(), updated_at = now()"
                  " WHERE id = $1::uuid",
                  {user_id});
        const auto session = conn.exec(
            "INSERT INTO auth.sessions (user_id) VALUES ($1::uuid) RETURNING id::text", {user_id});
        const std::string session_id = session.text(0, 0);
        const std::string refresh = new_refresh_token(conn, user_id, session_id, std::nullopt);
        const auto user = find_user_by_id(conn, user_id);
        return session_json(ctx, *user, session_id, refresh);
    });
}

// An empty body counts as {}. A body that parses but is not an object, such as an array or a
// number, is rejected like one that does not parse.
nlohmann::json parse_body_or_throw(const Request& req) {
    auto body = parse_json_body(req.body.empty() ? std::string("{}") : req.body);
    if (!body || !body->is_object()) {
        throw AuthError{400, "bad_json", "Could not parse request body as JSON"};
    }
    if (contains_nul(*body)) {
        throw AuthError{400, "validation_failed", "Text may not contain NUL characters"};
    }
    return *body;
}

// Something@something.tld without blanks: the same loose check the auth service makes.
bool valid_email(const std::string& email) {
    if (email.size() > 255 || email.find_first_of(" \t\r\n") != std::string::npos) {
        return false;
    }
    const auto at = email.find('@');
    if (at == 0 || at == std::string::npos || email.find('@', at + 1) != std::string::npos) {
        return false;
    }
    const auto dot = email.rfind('.');
    return dot != std::string::npos && dot > at + 1 && dot + 1 < email.size();
}

std::string normalise_email(std::string email) {
    const auto first = email.find_first_not_of(" \t");
    const auto last = email.find_last_not_of(" \t");
    email = first == std::string::npos ? std::string() : email.substr(first, last - first + 1);
    std::transform(email.begin(), email.end(), email.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return email;
}

void check_rate(Context& ctx, const Request& req) {
    // The socket's peer alone names the client: no header a client sends counts. The
    // buckets live in the database, shared by every server on it.
    const bool allowed = as_service(ctx, [&](Connection& conn) {
        // The database function answers with a boolean, which comes back as the text "t" or "f".
        // It runs in its own committed transaction, so a token is spent even when the request
        // fails later.
        return conn
                   .exec("SELECT auth.take_rate_token($1, $2::int)",
                         {req.remote_addr, std::to_string(ctx.config.auth_requests_per_minute)})
                   .text(0, 0) == "t";
    });
    if (!allowed) {
        throw AuthError{429, "over_request_rate_limit", "Request rate limit reached"};
    }
}

// The verified claims of the bearer token, for endpoints that need a signed-in user.
nlohmann::json require_user_token(Context& ctx, const Request& req) {
    // An expired token gets its own message; every other verdict that is not valid shares one
    // message. A sub that is not a UUID is rejected here, so the later $1::uuid casts on sub
    // cannot fail.
    const auto token = bearer_token(req);
    if (!token || token->empty()) {
        throw AuthError{401, "no_authorization", "This endpoint requires a valid Bearer token"};
    }
    const auto verified = jwt::verify(*token, ctx.config.jwt_secret, jwt::now_seconds());
    if (verified.verdict == jwt::Verdict::expired) {
        throw AuthError{403, "bad_jwt",
                        "invalid JWT: unable to parse or verify signature, token "
                        "has invalid claims: token is expired"};
    }
    if (verified.verdict != jwt::Verdict::valid) {
        throw AuthError{403, "bad_jwt",
                        "invalid JWT: unable to parse or verify signature, signature is invalid"};
    }
    const auto sub = string_member(verified.claims, "sub");
    if (!sub || !is_uuid(*sub)) {
        throw AuthError{403, "bad_jwt", "invalid claim: missing sub claim"};
    }
    return verified.claims;
}

// When check_apikey reports false, the body never runs. Only AuthError, OAuthError and DbError are
// turned into answers here; other exception types leave this function.
template <class Handler>
void guarded(Context& ctx, const Request& req, Response& res, Handler&& body) {
    if (!check_apikey(ctx, req, res)) {
        return;
    }
    try {
        body();
    } catch (const AuthError& e) {
        send_auth_error(req, res, e);
    } catch (const OAuthError& e) {
        send_json(res, e.status, {{"error", e.error}, {"error_description", e.description}});
    } catch (const DbError& e) {
        const std::string& s = e.sqlstate();
        // rfind(prefix, 0) == 0 tests whether the SQLSTATE starts with that two-character class.
        // For example, 22001 (value too long) gives 400, 40P01 (deadlock) gives 503 with
        // Retry-After, and 23505 gives 500 unless the handler caught it first.
        if (s.rfind("22", 0) == 0 || s.rfind("54", 0) == 0) {
            // A value the database will not store (too long, not valid text).
            send_auth_error(
                req, res, AuthError{400, "validation_failed", "A value of the request is invalid"});
            return;
        }
        // Lost connections and lost conflicts (deadlocks) may well work on a second try.
        const bool unavailable =
            s.rfind("08", 0) == 0 || s.rfind("40", 0) == 0 || s.rfind("53", 0) == 0;
        send_auth_error(req, res,
                        AuthError{unavailable ? 503 : 500, "unexpected_failure",
                                  unavailable ? "Database unavailable" : "Database error"});
        if (unavailable) {
            res.set_header("Retry-After", "1");
        }
    }
}

// The presented token's row is locked FOR UPDATE, so two refreshes of the same token take turns.
// Failures are returned inside Outcome, not thrown, so that as_service still commits. Without
// this, the revocation of a whole session on reuse would be lost.
nlohmann::json refresh_grant(Context& ctx, const std::string& token) {
    const std::string hash = passwords::sha256_hex(token);
    struct Outcome {
        std::optional<AuthError> error;
        nlohmann::json session;
    };
    const Outcome outcome = as_service(ctx, [&](Connection& conn) -> Outcome {
        // The fourth column tells whether the row was updated within the reuse window. With a
        // window of 0, the comparison with a zero interval is false, so recent never allows reuse.
        const auto found = conn.exec("SELECT revoked, session_id::text, user_id::text,"
                                     " now() - updated_at < make_interval(secs => $2::int)"
                                     " FROM auth.refresh_tokens WHERE token_hash = $1 FOR UPDATE",
                                     {hash, std::to_string(ctx.config.refresh_reuse_seconds)});
        if (found.rows() == 0) {
            return {AuthError{400, "refresh_token_not_found",
                              "Invalid Refresh Token: Refresh Token Not Found"},
                    {}};
        }
        const bool revoked = found.text(0, 0) == "t";
        const std::string session_id = found.text(0, 1);
        const std::string user_id = found.text(0, 2);
        const bool recent = found.text(0, 3) == "t";
        // Normally the presented token is the one retired. In the lost-answer case below, the
        // session's active token is retired in its place.
        std::string retired = hash;
        if (revoked) {
            // Allowed only for a client that lost the answer of its last refresh: the token is
            // the parent of the session's active one, or it was rotated a moment ago. The
            // active token is retired in its place and the new one is again a child of the
            // presented token, so any number of lost answers in a row stays a lost answer.
            // Any other reuse smells of theft.
            const auto active = conn.exec(
                "SELECT token_hash, parent_hash = $2 FROM auth.refresh_tokens"
                " WHERE session_id = $1::uuid AND NOT revoked ORDER BY id DESC LIMIT 1 FOR UPDATE",
                {session_id, hash});
            // Trace: A is refreshed, so A is revoked and B is created with parent A. The answer is
            // lost and A is sent again: B's parent is A, so B is retired and C is created, again
            // with parent A. If B is then presented, C's parent is not B, so it passes only while
            // B is recent; otherwise every token of the session is revoked.
            const bool child_of_this = active.rows() > 0 && active.text(0, 1) == "t";
            if (active.rows() == 0 || !(child_of_this || recent)) {
                conn.exec("UPDATE auth.refresh_tokens SET revoked = true, updated_at = now()"
                          " WHERE session_id = $1::uuid",
                          {session_id});
                return {AuthError{400, "refresh_token_already_used",
                                  "Invalid Refresh Token: Already Used"},
                        {}};
            }
            retired = active.text(0, 0);
        }
        conn.exec("UPDATE auth.refresh_tokens SET revoked = true, updated_at = now()"
                  " WHERE token_hash = $1",
                  {retired});
        conn.exec("UPDATE auth.sessions SET updated_at = now() WHERE id = $1::uuid", {session_id});
        // The parent is always the presented hash, even when another token was retired. This is
        // what lets a repeated lost answer match child_of_this again.
        const std::string fresh = new_refresh_token(conn, user_id, session_id, hash);
        const auto user = find_user_by_id(conn, user_id);
        // Covers a user deleted after the token was issued. The updates above are still committed.
        if (!user) {
            return {AuthError{400, "refresh_token_not_found",
                              "Invalid Refresh Token: Refresh Token Not Found"},
                    {}};
        }
        return {std::nullopt, session_json(ctx, *user, session_id, fresh)};
    });
    if (outcome.error) {
        // Thrown only after as_service has committed.
        throw *outcome.error;
    }
    return outcome.session;
}

} // namespace

// Needs exactly 36 characters, with dashes at positions 8, 13, 18 and 23 and hex digits of either
// case everywhere else. For example, "123e4567-e89b-12d3-a456-426614174000" passes. Version and
// variant digits are not checked.
bool is_uuid(const std::string& id) {
    if (id.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < id.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? id[i] != '-' : !std::isxdigit(static_cast<unsigned char>(id[i]))) {
            return false;
        }
    }
    return true;
}

void handle_signup(Context& ctx, const Request& req, Response& res) {
    guarded(ctx, req, res, [&] {
        // The rate check runs before any parsing, so malformed requests also spend a token.
        check_rate(ctx, req);
        const auto body = parse_body_or_throw(req);
        const std::string email = normalise_email(string_member(body, "email").value_or(""));
        const std::string password = string_member(body, "password").value_or("");
        if (!valid_email(email)) {
            throw AuthError{400, "validation_failed",
                            "Unable to validate email address: invalid format"};
        }
        if (password.empty()) {
            throw AuthError{400, "validation_failed", "Signup requires a valid password"};
        }
        // The order sets the answers: a bad email wins over password problems, an empty password
        // is a 400, and a short one is a 422 whose extra field adds weak_password.reasons.
        if (password.size() < kMinPasswordLength) {
            throw AuthError{422,
                            "weak_password",
                            "Password should be at least 6 characters.",
                            {{"weak_password", {{"reasons", {"length"}}}}}};
        }
        if (password.size() > kMaxPasswordBytes) {
            throw AuthError{422, "validation_failed", "Password is too long"};
        }
        nlohmann::json metadata = nlohmann::json::object();
        // data is used only when it is an object; any other type is silently replaced by an empty
        // object.
        if (auto it = body.find("data"); it != body.end() && it->is_object()) {
            metadata = *it;
        }
        // The metadata travels in every access token: a large one would make tokens too
        // big for the request headers that carry them.
        if (metadata.dump().size() > kMaxUserMetadataBytes) {
            throw AuthError{422, "validation_failed", "User metadata is too large"};
        }
        const bool confirm = ctx.config.require_email_confirmation;

        // The lookup and the insert below run in separate transactions. A sign-up of the same
        // address in between shows up as a unique violation, 23505, which is caught below.
        const auto existing =
            as_service(ctx, [&](Connection& conn) { return find_user_by_email(conn, email); });
        if (existing) {
            if (!confirm) {
                throw AuthError{422, "user_already_exists", "User already registered"};
            }
            if (existing->confirmed_at) {
                // Answer like a fresh sign-up so the reply does not tell whether the
                // address has an account.
                UserRow fake = *existing;
                // The decoy keeps the stored email and timestamps but takes a fresh random id and
                // the submitted metadata. It drops the confirmation and sign-in times, and
                // user_json(fake, false) leaves the identities empty.
                fake.id = as_service(ctx, [](Connection& conn) {
                    return conn.exec("SELECT gen_random_uuid()::text").text(0, 0);
                });
                fake.user_metadata = metadata;
                fake.confirmed_at.reset();
                fake.last_sign_in_at.reset();
                send_json(res, 200, user_json(fake, false));
                return;
            }
            // An existing unconfirmed account only gets a new confirmation_sent_at. The submitted
            // password and metadata are not stored, and the existing user is returned.
            const auto user = as_service(ctx, [&](Connection& conn) {
                conn.exec("UPDATE auth.users SET confirmation_sent_at = now() WHERE id = $1::uuid",
                          {existing->id});
                return *find_user_by_id(conn, existing->id);
            });
            send_json(res, 200, user_json(user));
            return;
        }

        // The password is hashed before the transaction opens, so the hashing does not happen
        // while a pooled connection is held.
        const std::string hash = passwords::hash(password);
        std::optional<UserRow> created;
        try {
            created = as_service(ctx, [&](Connection& conn) {
                // $4 is the text "true" or "false". With confirmation, email_confirmed_at is NULL
                // and confirmation_sent_at is now(). Without it, the user is confirmed at once and
                // confirmation_sent_at stays NULL.
                const auto r = conn.exec(
                    "INSERT INTO auth.users (email, encrypted_password, raw_user_meta_data,"
                    " email_confirmed_at, confirmation_sent_at)"
                    " VALUES ($1, $2, $3::jsonb, CASE WHEN $4 THEN NULL ELSE now() END,"
                    " CASE WHEN $4 THEN now() END) RETURNING id::text",
                    {email, hash, metadata.dump(), confirm ? "true" : "false"});
                return find_user_by_id(conn, r.text(0, 0));
            });
        } catch (const DbError& e) {
            if (e.sqlstate() == "23505") {
                throw AuthError{422, "user_already_exists", "User already registered"};
            }
            throw;
        }
        // With confirmation required, the user is returned without a session; otherwise the new
        // user is signed in straight away.
        if (confirm) {
            send_json(res, 200, user_json(*created));
            return;
        }
        send_json(res, 200, start_session(ctx, created->id));
    });
}

void handle_token(Context& ctx, const Request& req, Response& res) {
    guarded(ctx, req, res, [&] {
        check_rate(ctx, req);
        const auto params = query_params(req);
        const auto grant_it = params.find("grant_type");
        // grant_type is read from the query string, not from the body.
        const std::string grant = grant_it == params.end() ? std::string() : grant_it->second;
        if (grant == "password") {
            const auto body = parse_body_or_throw(req);
            const std::string email = normalise_email(string_member(body, "email").value_or(""));
            const std::string password = string_member(body, "password").value_or("");
            // Empty or overlong input gets the same answer as a wrong password, so the reply does
            // not show which check failed.
            if (email.empty() || password.empty() || password.size() > kMaxPasswordBytes) {
                throw AuthError{400, "invalid_credentials", "Invalid login credentials"};
            }
            const auto user =
                as_service(ctx, [&](Connection& conn) { return find_user_by_email(conn, email); });
            if (!user) {
                // The unknown-address path also runs a password check, as the known-address path
                // does at verify.
                passwords::verify_dummy(password);
                throw AuthError{400, "invalid_credentials", "Invalid login credentials"};
            }
            if (!passwords::verify(user->password_hash, password)) {
                throw AuthError{400, "invalid_credentials", "Invalid login credentials"};
            }
            // Checked only after the password matched, so email_not_confirmed is told only to a
            // caller who knows the password.
            if (!user->confirmed_at) {
                throw AuthError{400, "email_not_confirmed", "Email not confirmed"};
            }
            send_json(res, 200, start_session(ctx, user->id));
        } else if (grant == "refresh_token") {
            const auto body = parse_body_or_throw(req);
            const auto token = string_member(body, "refresh_token");
            // Problems with the refresh grant use the OAuth shape, not the auth-error shape.
            if (!token || token->empty()) {
                throw OAuthError{400, "invalid_request", "refresh_token required"};
            }
            send_json(res, 200, refresh_grant(ctx, *token));
        } else {
            throw OAuthError{400, "unsupported_grant_type",
                             "unsupported_grant_type: only password and refresh_token"};
        }
    });
}

void handle_user(Context& ctx, const Request& req, Response& res) {
    guarded(ctx, req, res, [&] {
        const auto claims = require_user_token(ctx, req);
        // require_user_token has already checked that sub is a UUID string, so get<std::string>
        // and the uuid casts succeed.
        const std::string sub = claims["sub"].get<std::string>();
        const auto session_id = string_member(claims, "session_id");
        struct Found {
            std::optional<UserRow> user;
            bool session_alive = true;
        };
        const Found found = as_service(ctx, [&](Connection& conn) {
            Found f;
            f.user = find_user_by_id(conn, sub);
            // A token without a session_id claim passes this check. A session_id that is not a
            // UUID counts as dead, and the && skips the query that would fail on the cast.
            if (session_id) {
                f.session_alive =
                    is_uuid(*session_id) &&
                    conn.exec("SELECT 1 FROM auth.sessions WHERE id = $1::uuid AND user_id = "
                              "$2::uuid",
                              {*session_id, sub})
                            .rows() > 0;
            }
            return f;
        });
        if (!found.user) {
            throw AuthError{403, "user_not_found", "User from sub claim in JWT does not exist"};
        }
        if (!found.session_alive) {
            throw AuthError{403, "session_not_found",
                            "Session from session_id claim in JWT does not exist"};
        }
        send_json(res, 200, user_json(*found.user));
    });
}

void handle_logout(Context& ctx, const Request& req, Response& res) {
    guarded(ctx, req, res, [&] {
        const auto params = query_params(req);
        const auto scope_it = params.find("scope");
        const std::string scope =
            scope_it == params.end() ? std::string("global") : scope_it->second;
        // The scope is checked before the token. The echoed value is cut to 32 characters.
        if (scope != "global" && scope != "local" && scope != "others") {
            throw AuthError{400, "validation_failed",
                            "Unsupported logout scope \"" + scope.substr(0, 32) + "\""};
        }
        const auto claims = require_user_token(ctx, req);
        const std::string sub = claims["sub"].get<std::string>();
        const std::string session_id =
            string_member(claims, "session_id").value_or("00000000-0000-0000-0000-000000000000");
        if (!is_uuid(session_id)) {
            throw AuthError{403, "bad_jwt", "invalid claim: session_id"};
        }
        // The lambda returns 0 only because as_service needs a value to return.
        as_service(ctx, [&](Connection& conn) {
            if (scope == "global") {
                conn.exec("DELETE FROM auth.sessions WHERE user_id = $1::uuid", {sub});
            } else if (scope == "local") {
                conn.exec("DELETE FROM auth.sessions WHERE user_id = $1::uuid AND id = $2::uuid",
                          {sub, session_id});
            } else {
                conn.exec("DELETE FROM auth.sessions WHERE user_id = $1::uuid AND id <> $2::uuid",
                          {sub, session_id});
            }
            return 0;
        });
        // Answers 204 with no body, whether or not any session was deleted.
        res.status = 204;
    });
}

void handle_admin_user(Context& ctx, const Request& req, Response& res,
                       const std::string& user_id) {
    guarded(ctx, req, res, [&] {
        const auto token = bearer_token(req);
        // The token is verified before checking whether it is empty. The checks below still give
        // missing or empty tokens the 401 first.
        const auto verified = token ? jwt::verify(*token, ctx.config.jwt_secret, jwt::now_seconds())
                                    : jwt::Verified{};
        if (!token || token->empty()) {
            throw AuthError{401, "no_authorization", "This endpoint requires a valid Bearer token"};
        }
        if (verified.verdict != jwt::Verdict::valid) {
            throw AuthError{403, "bad_jwt", "invalid JWT: unable to parse or verify signature"};
        }
        // Only a valid token whose role claim is exactly service_role may use these calls.
        if (string_member(verified.claims, "role") != std::optional<std::string>("service_role")) {
            throw AuthError{403, "not_admin", "User not allowed"};
        }
        // An id that is not a UUID is answered as an unknown user before any query runs, which
        // keeps the uuid casts below from failing.
        if (!is_uuid(user_id)) {
            throw AuthError{404, "user_not_found", "User not found"};
        }
        if (req.method == "GET") {
            const auto user =
                as_service(ctx, [&](Connection& conn) { return find_user_by_id(conn, user_id); });
            if (!user) {
                throw AuthError{404, "user_not_found", "User not found"};
            }
            send_json(res, 200, user_json(*user));
        } else if (req.method == "PUT") {
            const auto body = parse_body_or_throw(req);
            const auto flag = body.find("email_confirm");
            // email_confirm may be absent, null or a boolean. Only true confirms; coalesce keeps
            // an earlier confirmation time. Any other PUT just returns the user unchanged.
            if (flag != body.end() && !flag->is_boolean() && !flag->is_null()) {
                throw AuthError{400, "validation_failed", "email_confirm must be a boolean"};
            }
            const bool confirm = flag != body.end() && *flag == true;
            const auto user = as_service(ctx, [&](Connection& conn) {
                if (confirm) {
                    conn.exec("UPDATE auth.users SET email_confirmed_at = coalesce("
                              "email_confirmed_at, now()), updated_at = now() WHERE id = $1::uuid",
                              {user_id});
                }
                return find_user_by_id(conn, user_id);
            });
            if (!user) {
                throw AuthError{404, "user_not_found", "User not found"};
            }
            send_json(res, 200, user_json(*user));
        } else if (req.method == "DELETE") {
            // RETURNING id makes rows() count the deleted users: 0 means no such user.
            const auto deleted = as_service(ctx, [&](Connection& conn) {
                return conn
                    .exec("DELETE FROM auth.users WHERE id = $1::uuid RETURNING id", {user_id})
                    .rows();
            });
            if (deleted == 0) {
                throw AuthError{404, "user_not_found", "User not found"};
            }
            send_json(res, 200, nlohmann::json::object());
        } else {
            throw AuthError{405, "method_not_allowed", "Method not allowed"};
        }
    });
}

} // namespace tarnwick::backend
