/*
 * Serves the functions endpoint. After the API key check it knows one name, delete-account, and
 * accepts it only by POST. delete_account verifies the bearer JWT locally. Then, in one
 * transaction as service_role, it locks the session row named by the token's session_id and
 * deletes the user, so a token whose session has ended gets a 401.
 */
#include "functions_handler.h"

#include "auth_handler.h"
#include "context.h"
#include "http_common.h"
#include "jwt.h"

namespace tarnwick::backend {
namespace {

// Every token failure gets the same body, so the answer does not reveal which check failed.
void invalid_jwt(Response& res) {
    send_json(res, 401, {{"code", 401}, {"message", "Invalid JWT"}});
}

// Deletes the caller's account: the token must be a live user session. The foreign keys
// cascade from auth.users through every table, so one DELETE removes all of it.
void delete_account(Context& ctx, const Request& req, Response& res) {
    const auto token = bearer_token(req);
    if (!token || token->empty()) {
        send_json(res, 401, {{"code", 401}, {"message", "Missing authorization header"}});
        return;
    }
    // Refuses tokens that fail verification, and any role other than authenticated, such as the
    // anon or service key.
    const auto verified = jwt::verify(*token, ctx.config.jwt_secret, jwt::now_seconds());
    if (verified.verdict != jwt::Verdict::valid ||
        string_member(verified.claims, "role") != std::optional<std::string>("authenticated")) {
        invalid_jwt(res);
        return;
    }
    const auto sub = string_member(verified.claims, "sub");
    const auto session_id = string_member(verified.claims, "session_id");
    // Both claims are checked as UUIDs before SQL casts them with ::uuid, so a malformed claim
    // gives a 401 rather than a database error.
    if (!sub || !is_uuid(*sub) || !session_id || !is_uuid(*session_id)) {
        invalid_jwt(res);
        return;
    }
    try {
        auto lease = ctx.pool.acquire();
        Connection& conn = *lease;
        // The lease returns the connection when it leaves scope. If a return or exception leaves
        // the transaction open, give_back rolls it back.
        conn.exec_script("BEGIN ISOLATION LEVEL READ COMMITTED; SET LOCAL ROLE service_role");
        // FOR UPDATE holds the session row until COMMIT, so another transaction cannot remove the
        // session between this check and the DELETE.
        const auto live = conn.exec(
            "SELECT 1 FROM auth.sessions WHERE id = $1::uuid AND user_id = $2::uuid FOR UPDATE",
            {*session_id, *sub});
        if (live.rows() == 0) {
            conn.exec_script("ROLLBACK");
            invalid_jwt(res);
            return;
        }
        conn.exec("DELETE FROM auth.users WHERE id = $1::uuid", {*sub});
        conn.exec_script("COMMIT");
    } catch (const DbError& e) {
        // SQLSTATE class 08 (connection errors, including the pool's 08000) maps to 503; every
        // other error maps to 500.
        const bool unavailable = e.sqlstate().rfind("08", 0) == 0;
        send_json(res, unavailable ? 503 : 500,
                  {{"error", unavailable ? "database unavailable" : "account deletion failed"}});
        return;
    }
    send_json(res, 200, {{"deleted", true}});
}

} // namespace

void handle_function(Context& ctx, const Request& req, Response& res,
                     const std::string& name) {
    if (!check_apikey(ctx, req, res)) {
        return;
    }
    if (name != "delete-account") {
        send_json(res, 404,
                  {{"code", "NOT_FOUND"}, {"message", "Requested function was not found"}});
        return;
    }
    if (req.method != "POST") {
        send_json(res, 405, {{"error", "Method not allowed"}});
        return;
    }
    delete_account(ctx, req, res);
}

} // namespace tarnwick::backend
