/*
 * Serves requests on a table. It checks the API key, resolves the caller, looks up the table,
 * reads the Accept, Prefer and profile headers, parses the query, and builds one SQL statement
 * that `run` executes. `run` sends BEGIN, the per-request session settings, the statement and
 * usually COMMIT over one pooled connection, then reads a fixed row of result columns into an
 * Outcome. Reads are capped by max_rows and max_answer_bytes and answered with Content-Range;
 * POST, PATCH and DELETE turn the outcome and the Prefer header into 200, 201 or 204. ApiError and
 * DbError both end in a JSON error answer, with database states mapped to statuses by
 * status_for_sqlstate.
 */
#include "rest_handler.h"

#include "api_error.h"
#include "context.h"
#include "http_common.h"
#include "postgrest_parser.h"
#include "query_builder.h"

#include <algorithm>
#include <set>

namespace tarnwick::backend {
namespace {

constexpr const char* kObjectType = "application/vnd.pgrst.object+json";

// Holds the Prefer header as parsed, plus the recognised entries in the order they first appeared,
// for echoing back in Preference-Applied.
struct Preferences {
    bool representation = false;
    Resolution resolution = Resolution::none;
    bool exact_count = false;
    std::vector<std::string> applied;
};

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Always returns at least one part: "" gives {""}, and "a,,b" gives "a", "" and "b", each trimmed.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto at = text.find(separator, start);
        parts.push_back(trim(text.substr(start, at - start)));
        if (at == std::string::npos) {
            break;
        }
        start = at + 1;
    }
    return parts;
}

// Every Prefer header is read, and a later entry overrides an earlier one, so
// "return=representation, return=minimal" ends up minimal while both names are reported as
// applied.
Preferences read_preferences(const Request& req) {
    Preferences prefs;
    const auto range = req.headers.equal_range("Prefer");
    for (auto it = range.first; it != range.second; ++it) {
        for (const auto& pref : split(it->second, ',')) {
            if (pref == "return=representation") {
                prefs.representation = true;
            } else if (pref == "return=minimal") {
                prefs.representation = false;
            } else if (pref == "resolution=merge-duplicates") {
                prefs.resolution = Resolution::merge_duplicates;
            } else if (pref == "resolution=ignore-duplicates") {
                prefs.resolution = Resolution::ignore_duplicates;
            } else if (pref == "count=exact") {
                prefs.exact_count = true;
            } else {
                continue; // unknown preferences are ignored
            }
            if (std::find(prefs.applied.begin(), prefs.applied.end(), pref) ==
                prefs.applied.end()) {
                prefs.applied.push_back(pref);
            }
        }
    }
    return prefs;
}

// True for the single-object media type; throws 406 PGRST107 for types we cannot produce.
bool wants_single_object(const Request& req) {
    if (!req.has_header("Accept")) {
        return false;
    }
    const std::string accept = req.get_header_value("Accept");
    bool json = false;
    // Parameters after ';' are ignored. The single-object type wins wherever it appears in the
    // list.
    for (const auto& item : split(accept, ',')) {
        const std::string type = trim(item.substr(0, item.find(';')));
        if (type == kObjectType) {
            return true;
        }
        // An empty entry, such as one from a trailing comma, counts as JSON.
        if (type.empty() || type == "application/json" || type == "*/*" ||
            type == "application/*") {
            json = true;
        }
    }
    if (!json) {
        throw ApiError(406, "PGRST107", "None of these media types are available: " + accept);
    }
    return false;
}

// A profile header is allowed only when it is absent or exactly "public".
void check_profile(const Request& req, const char* header) {
    if (req.has_header(header) && req.get_header_value(header) != "public") {
        throw ApiError(406, "PGRST106", "The schema must be one of the following: public");
    }
}

// Names are lowercased, so repeated or differently cased headers land on one key and the last one
// read wins.
std::string request_headers_json(const Request& req) {
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& [name, value] : req.headers) {
        std::string key = name;
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Credentials stay out of the database session.
        if (key == "authorization" || key == "apikey" || key == "cookie" ||
            key == "x-tarnwick-peer") {
            continue;
        }
        headers[key] = value;
    }
    // Invalid UTF-8 in a header value is replaced rather than making the dump throw.
    return headers.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One row of the statement's result: rows affected or returned, rows inserted, the JSON array, the
// first row alone, the total count, and the cut count when present.
struct Outcome {
    long long rows = 0;
    long long inserted = 0;
    std::string array;
    std::optional<std::string> first;
    std::optional<std::string> total;
    long long left_out = 0; // rows a select left out to stay under the byte cap
    bool over_cap = false;  // a whole select would pass the byte cap
};

// The third argument of set_config is true, so every setting lasts only until the transaction
// ends.
constexpr const char* kSettingsSql = "SELECT set_config('search_path', 'public, extensions', true),"
                                     " set_config('role', $1, true),"
                                     " set_config('request.jwt.claims', $2, true),"
                                     " set_config('request.method', $3, true),"
                                     " set_config('request.path', $4, true),"
                                     " set_config('request.headers', $5, true)";

// Runs `st` in one transaction as the caller: BEGIN, the settings, the statement and COMMIT
// go out together in one round trip. A singular write that does not touch exactly one row
// is rolled back and refused; it waits for the row count before it commits. A request
// whose connection turned out to be dead is run once more on a fresh one when it cannot
// have reached the database (or only read).
Outcome run(Context& ctx, const Request& req, const Caller& caller, const Statement& st,
            bool read_only, bool singular) {
    // A singular write keeps its transaction open, so it can still be rolled back once the row
    // count is known.
    const bool decide_after = singular && !read_only;
    std::vector<Step> steps{
        {read_only ? "BEGIN ISOLATION LEVEL READ COMMITTED READ ONLY"
                   : "BEGIN ISOLATION LEVEL READ COMMITTED",
         {}},
        {kSettingsSql,
         {caller.role, caller.claims.dump(), req.method, req.path, request_headers_json(req)}},
        {st.sql, st.params}};
    if (!decide_after) {
        steps.push_back({"COMMIT", {}});
    }
    for (int attempt = 0;; ++attempt) {
        auto lease = ctx.pool.acquire();
        Connection& conn = *lease;
        try {
            const auto results = conn.pipeline(steps);
            // Index 2 is the statement's result; BEGIN and the settings come before it.
            const Result& result = results[2];
            Outcome out;
            out.rows = std::stoll(result.text(0, 0));
            out.inserted = std::stoll(result.text(0, 1));
            const auto array = result.optional_text(0, 2);
            // A null array column means the whole select would pass the byte cap.
            out.over_cap = !array;
            out.array = array.value_or(std::string());
            out.first = result.optional_text(0, 3);
            out.total = result.optional_text(0, 4);
            if (result.columns() > 5) {
                out.left_out = std::stoll(result.text(0, 5));
            }
            // Rows cut by the byte cap still count, so one row that was left out still satisfies a
            // singular read (0 + 1 = 1).
            if (const long long matched = out.rows + out.left_out; singular && matched != 1) {
                if (decide_after) {
                    conn.exec("ROLLBACK");
                }
                throw ApiError(406, "PGRST116", "Cannot coerce the result to a single JSON object",
                               "The result contains " + std::to_string(matched) + " rows");
            }
            if (decide_after) {
                conn.exec("COMMIT");
            }
            return out;
        } catch (const DbError& error) {
            // Only a lost connection is retried, and only once. A retry happens when the request
            // did not time out and either only read or never reached the server, so a write is
            // never applied twice.
            const bool lost = error.sqlstate() == "08006";
            if (lost && attempt == 0 && !conn.timed_out() &&
                (read_only || conn.failed_before_sending())) {
                continue;
            }
            throw;
        }
    }
}

// The body of POST: a JSON object or an array of objects, and the columns to write.
std::pair<nlohmann::json, std::vector<std::string>>
insert_rows(const TableInfo& table, const RestQuery& query, const std::string& body) {
    auto parsed = parse_json_body(body);
    if (!parsed || !(parsed->is_object() || parsed->is_array())) {
        throw ApiError(400, "PGRST102", "Empty or invalid json");
    }
    if (contains_nul(*parsed)) {
        throw ApiError(400, "22P05", "unsupported Unicode escape sequence",
                       "\\u0000 cannot be converted to text.");
    }
    // A single object becomes a one-element array, so the insert builder always receives an array.
    nlohmann::json rows = parsed->is_object() ? nlohmann::json::array({*parsed}) : *parsed;
    std::vector<std::string> columns;
    if (query.columns) {
        columns = *query.columns;
    }
    std::optional<std::set<std::string>> first_keys;
    for (const auto& row : rows) {
        if (!row.is_object()) {
            throw ApiError(400, "PGRST102", "Empty or invalid json");
        }
        std::set<std::string> keys;
        for (const auto& [key, value] : row.items()) {
            keys.insert(key);
        }
        // With an explicit columns parameter, rows may carry different keys; their key sets are
        // not compared.
        if (query.columns) {
            continue;
        }
        if (!first_keys) {
            first_keys = keys;
        } else if (keys != *first_keys) {
            throw ApiError(400, "PGRST102", "All object keys must match");
        }
    }
    // The columns come from a std::set, so they are in sorted order, not in the order of the JSON
    // keys.
    if (!query.columns && first_keys) {
        columns.assign(first_keys->begin(), first_keys->end());
    }
    // Every column is checked against the catalog before any SQL is built.
    for (const auto& column : columns) {
        if (!table.has_column(column)) {
            throw ApiError(400, "PGRST204",
                           "Could not find the '" + column + "' column of '" + table.name +
                               "' in the schema cache");
        }
    }
    return {std::move(rows), std::move(columns)};
}

void send_rows(Response& res, int status, const Outcome& out, bool singular) {
    res.status = status;
    if (singular) {
        // A singular answer with no first row sends the literal null.
        res.set_content(out.first.value_or("null"), std::string(kObjectType) + "; charset=utf-8");
    } else {
        res.set_content(out.array, kJsonType);
    }
}

void set_preference_applied(Response& res, const Preferences& prefs) {
    if (prefs.applied.empty()) {
        return;
    }
    std::string value;
    for (const auto& pref : prefs.applied) {
        value += (value.empty() ? "" : ", ") + pref;
    }
    res.set_header("Preference-Applied", value);
}

void send_error(Response& res, const ApiError& error) {
    send_json(res, error.status(), error.postgrest_body());
    if (error.status() == 401) {
        res.set_header("WWW-Authenticate",
                       error.code() == "PGRST303"
                           ? "Bearer error=\"invalid_token\", error_description=\"JWT expired\""
                           : "Bearer");
    }
}

} // namespace

// Order matters: exact states such as 23505 and 42501 are matched before the catch-all classes 2
// and 4 below, so 23505 gives 409, not 400.
int status_for_sqlstate(const std::string& s, bool anon) {
    // 40: a deadlock or serialization failure; running the request again may succeed.
    if (s.rfind("08", 0) == 0 || s.rfind("53", 0) == 0 || s.rfind("40", 0) == 0) {
        return 503;
    }
    if (s.rfind("0L", 0) == 0 || s.rfind("0P", 0) == 0 || s.rfind("28", 0) == 0) {
        return 403;
    }
    if (s == "23503" || s == "23505") {
        return 409;
    }
    if (s == "25006") {
        return 405;
    }
    if (s == "42883" || s == "42P01") {
        return 404;
    }
    if (s == "42P17") {
        return 500;
    }
    if (s == "42501") {
        return anon ? 401 : 403;
    }
    if (s == "57014") {
        return 504;
    }
    // Program limits: too many columns asked for, a value too large for its index.
    if (s.rfind("54", 0) == 0) {
        return 400;
    }
    // What remains of classes 2 and 4, and raised exceptions (P0001), are treated as errors in the
    // request itself.
    if (s == "P0001" || s.rfind("2", 0) == 0 || s.rfind("4", 0) == 0) {
        return 400;
    }
    return 500;
}

// The database's own message, detail and hint reach the client only for states outside classes 08
// and 40.
ApiError rest_error_for(const DbError& error, bool anon) {
    const std::string& s = error.sqlstate();
    const int status = status_for_sqlstate(s, anon);
    // Connection failures and lost conflicts carry server internals (socket paths,
    // process ids) in their texts: those stay in the server.
    if (s == "08000") {
        return ApiError(status, "PGRST003", "Timed out acquiring connection from connection pool.");
    }
    if (s.rfind("08", 0) == 0) {
        return ApiError(status, "PGRST001", "Database client error. Retrying the connection.");
    }
    if (s == "40P01") {
        return ApiError(status, s, "deadlock detected", std::nullopt,
                        "The request lost a conflict with another one; send it again.");
    }
    if (s.rfind("40", 0) == 0) {
        return ApiError(status, s, "could not serialize access due to concurrent update",
                        std::nullopt,
                        "The request lost a conflict with another one; send it again.");
    }
    return ApiError(status, s, error.message(), error.detail(), error.hint());
}

void handle_rest(Context& ctx, const Request& req, Response& res, const std::string& table_name) {
    if (!check_apikey(ctx, req, res)) {
        return;
    }
    // The caller counts as anon until resolve_caller succeeds, so a permission error raised before
    // that maps to 401.
    bool anon = true;
    try {
        const Caller caller = resolve_caller(ctx, req);
        anon = caller.role == "anon";
        const TableInfo* table = ctx.catalog.table(table_name);
        if (table == nullptr) {
            throw ApiError(404, "PGRST205",
                           "Could not find the table 'public." + table_name +
                               "' in the schema cache");
        }
        const bool read = req.method == "GET" || req.method == "HEAD";
        check_profile(req, "Accept-Profile");
        if (!read) {
            check_profile(req, "Content-Profile");
        }
        const bool singular = wants_single_object(req);
        const Preferences prefs = read_preferences(req);
        const auto params = query_params(req);
        for (const auto& [key, value] : params) {
            // A NUL in any parameter is refused before the query parser sees it.
            if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos) {
                throw ApiError(400, "PGRST100", "failed to parse filter (NUL character)");
            }
        }
        RestQuery query = parse_rest_query(*table, params);
        if (!read && (query.limit || query.offset)) {
            throw ApiError(400, "PGRST100",
                           "failed to parse limit parameter (limit and offset apply to reads)");
        }

        if (read) {
            // One answer holds at most max_rows rows; Content-Range tells the client which,
            // and it pages on with offset.
            const std::int64_t cap = ctx.config.max_rows;
            // A missing limit or one above max_rows is replaced by max_rows.
            if (!query.limit || *query.limit > cap) {
                query.limit = cap;
            }
            // Nor more than max_answer_bytes: an answer past them is read again, cut before
            // the first row that would pass them; when even that row would, the client must
            // ask for fewer columns.
            const auto max_bytes = ctx.config.max_answer_bytes;
            // The first select runs without cutting; only when it reports over_cap is the select
            // built again with cutting on, so a normal read costs one round trip.
            auto out = run(ctx, req, caller,
                           build_select(*table, query, prefs.exact_count, max_bytes, false), true,
                           singular);
            if (out.over_cap) {
                out = run(ctx, req, caller,
                          build_select(*table, query, prefs.exact_count, max_bytes, true), true,
                          singular);
            }
            // No row fit and at least one was cut, which means even the first row alone exceeds
            // max_answer_bytes.
            if (out.rows == 0 && out.left_out > 0) {
                throw ApiError(400, "54000",
                               "The answer would exceed the limit of " + std::to_string(max_bytes) +
                                   " bytes",
                               "An answer with only its first row would take " +
                                   std::to_string(out.first.value_or("").size() + 2) + " bytes",
                               "Select fewer columns");
            }
            const long long from = query.offset.value_or(0);
            const std::string total = out.total.value_or("*");
            res.set_header("Content-Range",
                           out.rows == 0 ? "*/" + total
                                         : std::to_string(from) + "-" +
                                               std::to_string(from + out.rows - 1) + "/" + total);
            set_preference_applied(res, prefs);
            send_rows(res, 200, out, singular);
            return;
        }

        // A singular answer needs the written row, so it forces a representation even without
        // return=representation.
        const bool representation = prefs.representation || singular;
        if (req.method == "POST") {
            auto [rows, columns] = insert_rows(*table, query, req.body);
            // A resolution needs a conflict target: either on_conflict or the table's primary key.
            if (prefs.resolution != Resolution::none && query.on_conflict.empty() &&
                table->primary_key.empty()) {
                throw ApiError(400, "42P10",
                               "there is no unique or exclusion constraint matching the ON "
                               "CONFLICT specification");
            }
            Outcome out;
            // An empty array runs no SQL; a plural request gets [], and a singular one gets 406.
            if (!rows.empty()) {
                out = run(ctx, req, caller,
                          build_insert(*table, query, columns, rows.dump(), prefs.resolution,
                                       representation),
                          false, singular);
            } else if (singular) {
                throw ApiError(406, "PGRST116", "Cannot coerce the result to a single JSON object",
                               "The result contains 0 rows");
            } else {
                out.array = "[]";
            }
            // A merge-duplicates upsert that inserted nothing and touched at least one row updated
            // only existing rows, and is answered 200 instead of 201.
            const bool all_updates = prefs.resolution == Resolution::merge_duplicates &&
                                     out.rows > 0 && out.inserted == 0;
            res.set_header("Content-Range", "*/*");
            set_preference_applied(res, prefs);
            if (representation) {
                send_rows(res, all_updates ? 200 : 201, out, singular);
            } else {
                res.status = all_updates ? 200 : 201;
            }
            return;
        }

        Outcome out;
        if (req.method == "PATCH") {
            auto body = parse_json_body(req.body);
            if (!body || !body->is_object()) {
                throw ApiError(400, "PGRST102", "Empty or invalid json");
            }
            if (contains_nul(*body)) {
                throw ApiError(400, "22P05", "unsupported Unicode escape sequence",
                               "\\u0000 cannot be converted to text.");
            }
            std::vector<std::string> columns;
            for (const auto& [key, value] : body->items()) {
                if (!table->has_column(key)) {
                    throw ApiError(400, "PGRST204",
                                   "Could not find the '" + key + "' column of '" + table->name +
                                       "' in the schema cache");
                }
                columns.push_back(key);
            }
            // An empty PATCH object changes nothing, so no statement runs.
            if (columns.empty()) {
                // Nothing to change: answer as an update that matched nothing would.
                if (singular) {
                    throw ApiError(406, "PGRST116",
                                   "Cannot coerce the result to a single JSON object",
                                   "The result contains 0 rows");
                }
                out.array = "[]";
            } else {
                out = run(ctx, req, caller,
                          build_update(*table, query, columns, body->dump(), representation), false,
                          singular);
            }
        } else if (req.method == "DELETE") {
            out =
                run(ctx, req, caller, build_delete(*table, query, representation), false, singular);
        } else {
            // Any other method is answered 405 directly, without going through the catch blocks.
            send_json(res, 405,
                      ApiError(405, "PGRST117", "Unsupported HTTP method: " + req.method)
                          .postgrest_body());
            return;
        }
        set_preference_applied(res, prefs);
        if (representation) {
            send_rows(res, 200, out, singular);
        } else {
            // Without a representation, a write answers 204 with no body.
            res.status = 204;
        }
    } catch (const ApiError& error) {
        send_error(res, error);
    } catch (const DbError& error) {
        send_error(res, rest_error_for(error, anon));
        // Unavailable states (classes 08, 40 and 53) tell the client to try again after one
        // second.
        if (res.status == 503) {
            res.set_header("Retry-After", "1");
        }
    }
}

} // namespace tarnwick::backend
