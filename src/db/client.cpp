/*
 * Implements the backend client. QueryBuilder turns table reads and writes into a query string,
 * headers and a JSON body; AuthClient runs sign-up, sign-in, restore, sign-out and revocation
 * against the auth endpoints; FunctionsClient posts to edge functions. All three fill a
 * Client::Call and pass it to Client::send, which picks the bearer token, merges headers, tells
 * the request observer and performs the HTTP request. The single Session is shared state guarded
 * by m_session_mutex. Refreshes are serialised by m_refresh_mutex and compare refresh tokens, so
 * that concurrent callers end up with the same new session. Non-2xx answers become BackendError
 * through error_from, and bodies that fail to parse or have the wrong shape become unreadable
 * errors.
 */
#include "db/client.h"

#include "config/dotenv.h"
#include "config/settings.h"
#include "models/json_text.h"
#include "net/http.h"

#include <QByteArray>
#include <QDateTime>
#include <QLoggingCategory>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <set>

namespace tarnwick {
namespace {

// Category used only for the informational messages about refused sign-out and revocation
// requests.
Q_LOGGING_CATEGORY(lc_client, "tarnwick.client")

using nlohmann::json;

constexpr const char* AUTH_API_VERSION = "2024-01-01";

// Case-folds byte by byte, so header names such as "Content-Type" and "content-type" compare equal
// in send; the cast to unsigned char keeps bytes above 0x7F from reaching std::tolower as negative
// values.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Percent-encodes everything but the unreserved characters, so that '+', '&', '=', ','
// and quotes reach the server as themselves.
std::string encode(const std::string& text) {
    // Upper-case digits, indexed by each nibble of the byte.
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Works on bytes, so a multi-byte UTF-8 character becomes one %XX triple per byte: for example
    // "a b,c" becomes "a%20b%2Cc", with 0x20 split into hex[2] and hex[0].
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

// An element of in.(...): bare when it cannot be misread, else quoted with \" and \\.
std::string in_element(const std::string& value) {
    // Quotes empty values, values with edge spaces, values containing list or quote syntax, and
    // the literal text null, which would otherwise match SQL NULL rather than the string. For
    // example a,b becomes "a,b", and say "hi" becomes "say \"hi\"". Percent-encoding of the whole
    // list happens later, in query_string.
    const bool needs_quotes = value.empty() || value.front() == ' ' || value.back() == ' ' ||
                              value.find_first_of(",()\":\\\t\r\n") != std::string::npos ||
                              value == "null";
    if (!needs_quotes) {
        return value;
    }
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

std::string dump(const json& value) {
    // Compact output with ensure_ascii off; invalid UTF-8 in strings is replaced with U+FFFD
    // instead of making dump throw.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<json> parse_json(const std::string& body) {
    // With exceptions disabled, a parse failure yields a discarded value instead of throwing, and
    // this becomes nullopt.
    json parsed = json::parse(body, nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

// Returns a pointer into `object`, valid only while that JSON value lives unchanged; nullptr when
// `object` is not an object, the member is absent, or it is not a string.
const std::string* string_member(const json& object, const char* name) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) {
        return nullptr;
    }
    return &it->get_ref<const std::string&>();
}

// The error the service described, with its code and its message (the first of `msg`,
// `message`, `error_description` and `error` present).
BackendError error_from(const http::Response& response) {
    const std::optional<json> body = parse_json(response.body);
    std::string code;
    QString message;
    if (body && body->is_object()) {
        // The first present string member wins, in this order.
        for (const char* name : {"msg", "message", "error_description", "error"}) {
            if (const std::string* text = string_member(*body, name)) {
                message = to_qstring(*text);
                break;
            }
        }
        // The code search runs independently of the message search, so a body whose only member is
        // a string "error" supplies it as both message and code.
        if (const std::string* c = string_member(*body, "error_code")) {
            code = *c;
        } else if (const std::string* c2 = string_member(*body, "code")) {
            code = *c2;
        } else if (const std::string* c3 = string_member(*body, "error")) {
            code = *c3;
        }
    }
    // The header is consulted only when the body gave no code, including when the body was not
    // JSON at all.
    if (code.empty()) {
        code = response.header("x-sb-error-code");
    }
    // Guarantees what() is never empty, for example "The server answered with HTTP status 502."
    if (message.isEmpty()) {
        message = QStringLiteral("The server answered with HTTP status %1.").arg(response.status);
    }
    return BackendError(response.status, code, message);
}

// For 2xx answers whose body is not the expected JSON shape; the code is left empty.
BackendError unreadable(long status) {
    return BackendError(status, std::string(),
                        QStringLiteral("The server sent an answer that could not be read."));
}

bool is_success(long status) {
    return status >= 200 && status < 300;
}

// `exp` of a JWT's payload, without checking the signature (the server does that).
std::optional<std::int64_t> token_expiry(const std::string& token) {
    // A JWT has three dot-separated parts; the payload is the text between the first and second
    // dots. A token with fewer than two dots yields nullopt.
    const auto first = token.find('.');
    const auto second = first == std::string::npos ? first : token.find('.', first + 1);
    if (second == std::string::npos) {
        return std::nullopt;
    }
    // Base64url decoding; AbortOnBase64DecodingErrors makes bad input fail rather than decode
    // partially, and the result converts to false on failure.
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray::fromStdString(token.substr(first + 1, second - first - 1)),
        QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    const std::optional<json> payload = parse_json(decoded.decoded.toStdString());
    if (!payload || !payload->is_object() || !payload->contains("exp") ||
        !(*payload)["exp"].is_number()) {
        return std::nullopt;
    }
    // A fractional exp is truncated by the int64 conversion.
    return (*payload)["exp"].get<std::int64_t>();
}

AuthUser auth_user_from(const json& user, long status) {
    const std::string* id = string_member(user, "id");
    // A user without a non-empty string id counts as an unreadable answer carrying the HTTP status
    // that came with it; email and metadata are optional.
    if (id == nullptr || id->empty()) {
        throw unreadable(status);
    }
    AuthUser out;
    out.id = to_qstring(*id);
    if (const std::string* email = string_member(user, "email")) {
        out.email = to_qstring(*email);
    }
    // Non-object metadata is ignored, so user_metadata keeps its default empty object.
    if (user.contains("user_metadata") && user["user_metadata"].is_object()) {
        out.user_metadata = user["user_metadata"];
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------

BackendError::BackendError(long status, std::string code, const QString& message)
    : Error(message), m_status(status), m_code(std::move(code)) {}

std::string QueryValue::format_float(double value) {
    char buffer[64];
    // std::to_chars without a format gives the shortest text that round-trips, for example 0.1
    // becomes "0.1"; 64 bytes exceeds the longest such text for a double.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// ---------------------------------------------------------------------------------------------

QueryBuilder::QueryBuilder(Client& client, std::string table)
    : m_client(&client), m_table(std::move(table)) {}

QueryBuilder& QueryBuilder::select(const std::string& columns) {
    // An empty column list falls back to all columns.
    m_select = columns.empty() ? std::string("*") : columns;
    return *this;
}

QueryBuilder& QueryBuilder::insert(const json& rows) {
    // Insert and upsert both POST; the PostgREST Prefer header set in execute tells them apart
    // through m_resolution.
    m_method = "POST";
    m_body = rows;
    return *this;
}

QueryBuilder& QueryBuilder::upsert(const json& rows, const std::string& on_conflict,
                                   bool ignore_duplicates) {
    m_method = "POST";
    m_body = rows;
    m_on_conflict = on_conflict;
    // Stored whole and appended to the Prefer header by execute after return=representation.
    m_resolution =
        ignore_duplicates ? "resolution=ignore-duplicates" : "resolution=merge-duplicates";
    return *this;
}

QueryBuilder& QueryBuilder::update(const json& values) {
    m_method = "PATCH";
    m_body = values;
    return *this;
}

QueryBuilder& QueryBuilder::delete_() {
    m_method = "DELETE";
    // A DELETE sends no body, so execute adds neither Content-Type nor a body.
    m_body.reset();
    return *this;
}

QueryBuilder& QueryBuilder::filter(const std::string& column, const std::string& op_and_value) {
    // Filters are kept unencoded in call order; repeated columns produce repeated parameters,
    // which the server combines with AND.
    m_params.emplace_back(column, op_and_value);
    return *this;
}

QueryBuilder& QueryBuilder::eq(const std::string& column, const QueryValue& value) {
    return filter(column, "eq." + value.text());
}
QueryBuilder& QueryBuilder::neq(const std::string& column, const QueryValue& value) {
    return filter(column, "neq." + value.text());
}
QueryBuilder& QueryBuilder::gt(const std::string& column, const QueryValue& value) {
    return filter(column, "gt." + value.text());
}
QueryBuilder& QueryBuilder::gte(const std::string& column, const QueryValue& value) {
    return filter(column, "gte." + value.text());
}
QueryBuilder& QueryBuilder::lt(const std::string& column, const QueryValue& value) {
    return filter(column, "lt." + value.text());
}
QueryBuilder& QueryBuilder::lte(const std::string& column, const QueryValue& value) {
    return filter(column, "lte." + value.text());
}
QueryBuilder& QueryBuilder::like(const std::string& column, const QueryValue& pattern) {
    return filter(column, "like." + pattern.text());
}
QueryBuilder& QueryBuilder::ilike(const std::string& column, const QueryValue& pattern) {
    return filter(column, "ilike." + pattern.text());
}
QueryBuilder& QueryBuilder::is_(const std::string& column, const std::string& value) {
    // The value is appended raw, not through QueryValue, since only keywords are meaningful here.
    return filter(column, "is." + value);
}

QueryBuilder& QueryBuilder::in_(const std::string& column, const std::vector<QueryValue>& values) {
    // An empty vector yields in.() which matches no rows.
    std::string list = "in.(";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) {
            list += ',';
        }
        list += in_element(values[i].text());
    }
    list += ')';
    return filter(column, list);
}

QueryBuilder& QueryBuilder::not_(const std::string& column, const std::string& op,
                                 const QueryValue& value) {
    // For example not_("category", "is", "null") adds category=not.is.null.
    return filter(column, "not." + op + "." + value.text());
}

QueryBuilder& QueryBuilder::order(const std::string& column, bool ascending,
                                  std::optional<bool> nulls_first) {
    // Terms accumulate and are joined with commas by query_string, so earlier calls sort first.
    std::string term = column + (ascending ? ".asc" : ".desc");
    if (nulls_first) {
        term += *nulls_first ? ".nullsfirst" : ".nullslast";
    }
    m_order.push_back(std::move(term));
    return *this;
}

QueryBuilder& QueryBuilder::limit(long long count) {
    // Negative counts are clamped to 0; calling limit twice adds two limit parameters.
    m_params.emplace_back("limit", std::to_string(std::max(0LL, count)));
    return *this;
}

QueryBuilder& QueryBuilder::offset(long long count) {
    m_params.emplace_back("offset", std::to_string(std::max(0LL, count)));
    return *this;
}

std::string QueryBuilder::query_string() const {
    std::vector<std::pair<std::string, std::string>> params;
    // Writes ask for their rows back, so they name the columns to return as reads do.
    params.emplace_back("select", m_select.empty() ? std::string("*") : m_select);
    // The shared-key check runs only for POSTs of two or more rows; single rows, updates and reads
    // never get a columns parameter.
    if (m_method == "POST" && m_body && m_body->is_array() && m_body->size() > 1) {
        // Rows of a bulk write must share their keys unless the columns are named.
        std::set<std::string> keys;
        bool differ = false;
        const json* first = nullptr;
        // Non-object entries are skipped and neither contribute keys nor serve as the reference
        // row.
        for (const auto& row : *m_body) {
            if (!row.is_object()) {
                continue;
            }
            for (const auto& item : row.items()) {
                keys.insert(item.key());
            }
            if (first == nullptr) {
                first = &row;
            } else if (row.size() != first->size()) {
                differ = true;
            } else {
                for (const auto& item : row.items()) {
                    if (!first->contains(item.key())) {
                        differ = true;
                    }
                }
            }
        }
        if (differ) {
            // std::set yields the union of keys sorted and unique, each double-quoted: for the
            // example above the value is "a","b" before encoding.
            std::string columns;
            for (const auto& key : keys) {
                columns += (columns.empty() ? "\"" : ",\"") + key + "\"";
            }
            params.emplace_back("columns", columns);
        }
    }
    // Fixed order: select, columns, on_conflict, the filters and paging in call order, then a
    // single order parameter.
    if (!m_on_conflict.empty()) {
        params.emplace_back("on_conflict", m_on_conflict);
    }
    for (const auto& param : m_params) {
        params.push_back(param);
    }
    if (!m_order.empty()) {
        std::string joined;
        for (const auto& term : m_order) {
            joined += (joined.empty() ? "" : ",") + term;
        }
        params.emplace_back("order", joined);
    }
    std::string query;
    for (const auto& [name, value] : params) {
        if (!query.empty()) {
            query += '&';
        }
        // Both names and values pass through encode, so the stored pieces must not be pre-encoded.
        query += encode(name) + '=' + encode(value);
    }
    return query;
}

json QueryBuilder::execute() {
    Client::Call call;
    call.method = m_method;
    // The table name is percent-encoded as a single path segment.
    call.path = "/rest/v1/" + encode(m_table);
    call.query = query_string();
    call.headers.emplace_back("Accept", "application/json");
    // Reads name the schema with Accept-Profile and every other method with Content-Profile; both
    // always ask for the public schema.
    if (m_method == "GET") {
        call.headers.emplace_back("Accept-Profile", "public");
    } else {
        call.headers.emplace_back("Content-Profile", "public");
        // Every write asks for the affected rows back, with the upsert resolution appended when
        // one was set.
        std::string prefer = "return=representation";
        if (!m_resolution.empty()) {
            prefer += "," + m_resolution;
        }
        call.headers.emplace_back("Prefer", prefer);
    }
    if (m_body) {
        call.headers.emplace_back("Content-Type", "application/json");
        call.body = dump(*m_body);
    }
    // send may refresh the session first and may retry once on an expired-token answer; any
    // non-2xx answer that still results throws here.
    const http::Response response = m_client->send(call);
    if (!is_success(response.status)) {
        throw error_from(response);
    }
    // An empty 2xx body becomes an empty array, so callers can always iterate the result.
    if (response.body.empty()) {
        return json::array();
    }
    std::optional<json> data = parse_json(response.body);
    if (!data) {
        throw unreadable(response.status);
    }
    // A single object, as returned for singular responses, is wrapped into a one-element array so
    // the return is always an array.
    if (data->is_object()) {
        return json::array({std::move(*data)});
    }
    if (!data->is_array()) {
        throw unreadable(response.status);
    }
    return std::move(*data);
}

// ---------------------------------------------------------------------------------------------

Client::Call Client::auth_call(std::string method, std::string path, std::string query) {
    Call call;
    call.method = std::move(method);
    // `path` is appended without encoding, so callers pass fixed endpoint names.
    call.path = "/auth/v1/" + std::move(path);
    call.query = std::move(query);
    // Every auth request carries this API version header.
    call.headers.emplace_back("X-Supabase-Api-Version", AUTH_API_VERSION);
    return call;
}

AuthResponse AuthClient::sign_up(const QString& email, const QString& password, const json& data) {
    Client::Call call = Client::auth_call("POST", "signup");
    // Sign-up authenticates with the project key, not with any current session, so no refresh is
    // attempted beforehand.
    call.with_session = false;
    call.headers.emplace_back("Content-Type", "application/json");
    // Non-object metadata is replaced with {} so the request always carries an object.
    call.body = dump(json{{"email", email},
                          {"password", password},
                          {"data", data.is_object() ? data : json::object()}});
    const http::Response response = m_client->send(call);
    if (!is_success(response.status)) {
        throw error_from(response);
    }
    const std::optional<json> reply = parse_json(response.body);
    if (!reply || !reply->is_object()) {
        throw unreadable(response.status);
    }
    AuthResponse out;
    // With a session the user sits under "user" in the reply; without one the reply itself is the
    // user object. The session is stored but the session observer is not called.
    if (reply->contains("access_token")) {
        Session session = m_client->session_from_reply(*reply);
        out.user = auth_user_from(session.user, response.status);
        out.session = session;
        m_client->store_session(std::move(session));
    } else {
        out.user = auth_user_from(*reply, response.status); // awaiting confirmation
    }
    return out;
}

AuthResponse AuthClient::sign_in_with_password(const QString& email, const QString& password) {
    // The password grant also bypasses the current session; a reply without both tokens throws
    // unreadable from session_from_reply.
    Client::Call call = Client::auth_call("POST", "token", "grant_type=password");
    call.with_session = false;
    call.headers.emplace_back("Content-Type", "application/json");
    call.body = dump(json{{"email", email}, {"password", password}});
    const http::Response response = m_client->send(call);
    if (!is_success(response.status)) {
        throw error_from(response);
    }
    const std::optional<json> reply = parse_json(response.body);
    if (!reply || !reply->is_object()) {
        throw unreadable(response.status);
    }
    Session session = m_client->session_from_reply(*reply);
    AuthResponse out;
    out.user = auth_user_from(session.user, response.status);
    out.session = session;
    // Stores the new session, replacing any previous one, without notifying the session observer.
    m_client->store_session(std::move(session));
    return out;
}

AuthResponse AuthClient::set_session(const std::string& access_token,
                                     const std::string& refresh_token) {
    // The refresh token is checked first, so a pair with both tokens empty reports the missing
    // refresh token.
    if (refresh_token.empty()) {
        throw Error(std::string("the saved session has no refresh token"));
    }
    if (access_token.empty()) {
        throw Error(std::string("the saved session has no access token"));
    }
    const std::optional<std::int64_t> expiry = token_expiry(access_token);
    Session session;
    // Held until the session is adopted and reported, so that a refresh on another thread
    // cannot slip in between and be reported before this older session.
    std::lock_guard refresh_lock(m_client->m_refresh_mutex);
    // The access token is trusted only if its exp lies beyond the refresh margin: with now at
    // 1000, an exp of 1061 is checked with the service, while 1060 or a missing exp goes to
    // refresh.
    if (expiry && *expiry > m_client->now() + Client::REFRESH_MARGIN_SECONDS) {
        Client::Call call = Client::auth_call("GET", "user");
        // An explicit bearer means send neither uses nor refreshes the current session.
        call.bearer = access_token;
        const http::Response response = m_client->send(call);
        if (!is_success(response.status)) {
            throw error_from(response);
        }
        const std::optional<json> user = parse_json(response.body);
        if (!user || !user->is_object()) {
            throw unreadable(response.status);
        }
        // Called only for the exception it throws when the user has no id; the returned value is
        // discarded.
        auth_user_from(*user, response.status); // checks the shape
        session.access_token = access_token;
        session.refresh_token = refresh_token;
        session.expires_at = *expiry;
        session.user = *user;
    } else {
        // Expired, about to expire or unreadable: the refresh token decides.
        session = m_client->refresh_with(refresh_token);
    }
    AuthResponse out;
    // Throws unreadable when the session's user lacks an id, which happens when a refresh reply
    // has no user object; nothing has been stored at that point.
    out.user = auth_user_from(session.user, 200);
    out.session = session;
    // Only after every check has passed does the old session get replaced; the observer is then
    // told while the refresh lock is still held.
    m_client->store_session(session);
    m_client->notify_adopted(session);
    return out;
}

std::optional<Session> AuthClient::get_session() {
    const std::optional<Session> session = m_client->current_session();
    if (!session) {
        return std::nullopt;
    }
    // Fast path without a request when the token lives beyond the margin; otherwise usable_session
    // may refresh, drop the session or return the same one on a transport failure.
    if (session->expires_at > m_client->now() + Client::REFRESH_MARGIN_SECONDS) {
        return session;
    }
    return m_client->usable_session();
}

std::optional<Session> AuthClient::held_session() const {
    return m_client->current_session();
}

std::optional<AuthUser> AuthClient::get_user() {
    const std::optional<Session> session = get_session();
    if (!session) {
        return std::nullopt;
    }
    Client::Call call = Client::auth_call("GET", "user");
    // The bearer is set explicitly from the session just obtained, so send does not refresh again
    // or retry this request.
    call.bearer = session->access_token;
    const http::Response response = m_client->send(call);
    if (!is_success(response.status)) {
        throw error_from(response);
    }
    const std::optional<json> user = parse_json(response.body);
    if (!user || !user->is_object()) {
        throw unreadable(response.status);
    }
    return auth_user_from(*user, response.status);
}

void AuthClient::sign_out() {
    const std::optional<Session> session = m_client->current_session();
    if (!session) {
        return;
    }
    // The local session goes whatever happens below.
    struct Drop {
        Client* client;
        ~Drop() { client->store_session(std::nullopt); }
    } drop{m_client};

    // An expired token could not end the session at the service: refresh it first if we can.
    std::string token = session->access_token;
    try {
        // usable_session returns the current session unchanged when it is fresh, so a refresh
        // request happens only when the token expires within the margin.
        if (const std::optional<Session> usable = m_client->usable_session()) {
            token = usable->access_token;
        }
    } catch (const Error&) {
        // Whatever the refresh says, sign-out goes on with the token we have.
    }
    // scope=global ends every session of the user.
    Client::Call call = Client::auth_call("POST", "logout", "scope=global");
    call.bearer = token;
    const http::Response response = m_client->send(call);
    // A refusal is only logged; the function still returns normally and Drop clears the session.
    if (!is_success(response.status)) {
        // The service refusing the token means the session is over already.
        qCInfo(lc_client, "sign-out answered with HTTP status %ld; the local session is dropped",
               response.status);
    }
}

std::optional<Session> AuthClient::take_session() {
    std::optional<Session> session = m_client->current_session();
    if (session) {
        // Drops by refresh token, so a session another thread installed meanwhile is left in
        // place, while the taken one is still returned.
        m_client->drop_session(session->refresh_token);
    }
    return session;
}

void AuthClient::revoke(const Session& session, bool everywhere) {
    // An expired token could not end the session at the service: a fresh one can. The refresh
    // is never adopted, so the client's own session (maybe a new one by now) stays.
    std::string token = session.access_token;
    // Refreshes only a token that expires within the margin; the fresh session is used for the
    // logout call alone and never stored or reported.
    if (session.expires_at <= m_client->now() + Client::REFRESH_MARGIN_SECONDS) {
        try {
            // refresh_with is called here without m_refresh_mutex.
            token = m_client->refresh_with(session.refresh_token).access_token;
        } catch (const BackendError&) {
            return; // the service no longer knows the session: it is over already
        }
    }
    Client::Call call =
        Client::auth_call("POST", "logout", everywhere ? "scope=global" : "scope=local");
    call.bearer = token;
    const http::Response response = m_client->send(call);
    if (!is_success(response.status)) {
        qCInfo(lc_client, "revoking a session answered with HTTP status %ld", response.status);
    }
}

// ---------------------------------------------------------------------------------------------

json FunctionsClient::invoke(const std::string& name, const Options& options) {
    Client::Call call;
    call.method = "POST";
    // The function name is encoded as a path segment; no query string is sent.
    call.path = "/functions/v1/" + encode(name);
    if (options.body) {
        call.headers.emplace_back("Content-Type", "application/json");
        call.body = dump(*options.body);
    }
    // Caller headers are appended after Content-Type, and send lets each replace a default of the
    // same name, case-insensitively.
    for (const auto& header : options.headers) {
        call.headers.push_back(header);
    }
    const http::Response response = m_client->send(call);
    const std::optional<json> reply =
        response.body.empty() ? std::optional<json>(json()) : parse_json(response.body);
    if (!is_success(response.status)) {
        // Only a string "error" member of a JSON object becomes the message; otherwise the message
        // names the function and status.
        const std::string* error = reply ? string_member(*reply, "error") : nullptr;
        throw BackendError(response.status, std::string(),
                           error != nullptr
                               ? to_qstring(*error)
                               : QStringLiteral("The function %1 failed with HTTP status %2.")
                                     .arg(to_qstring(name))
                                     .arg(response.status));
    }
    return reply ? *reply : json(response.body);
}

// ---------------------------------------------------------------------------------------------

Client::Client(std::string url, std::string key, Clock clock)
    : m_url(std::move(url)), m_key(std::move(key)), m_clock(std::move(clock)) {
    // Checks emptiness before trimming, so a URL of only slashes passes here and ends up empty.
    if (m_url.empty()) {
        throw Error(std::string("SUPABASE_URL not set"));
    }
    if (m_key.empty()) {
        throw Error(std::string("SUPABASE_KEY not set"));
    }
    while (!m_url.empty() && m_url.back() == '/') {
        m_url.pop_back();
    }
    if (!m_clock) {
        m_clock = [] {
            return QDateTime::currentSecsSinceEpoch();
        };
    }
    // Runs on every construction; the HTTP wrapper's initialisation is expected to tolerate
    // repeated calls.
    http::global_init();
}

Client::~Client() = default;

void Client::set_request_observer(RequestObserver observer) {
    // Observers are held in shared_ptrs copied under the lock and called outside it, so replacing
    // an observer during a call does not destroy the one being run.
    auto shared = observer ? std::make_shared<const RequestObserver>(std::move(observer)) : nullptr;
    std::lock_guard lock(m_observer_mutex);
    m_observer = std::move(shared);
}

void Client::set_session_observer(SessionObserver observer) {
    auto shared = observer ? std::make_shared<const SessionObserver>(std::move(observer)) : nullptr;
    std::lock_guard lock(m_observer_mutex);
    m_session_observer = std::move(shared);
}

void Client::notify_adopted(const Session& session) {
    std::shared_ptr<const SessionObserver> observer;
    {
        std::lock_guard lock(m_observer_mutex);
        // Copies the pointer under the lock and calls outside it, so the observer may read the
        // current session without deadlocking on m_observer_mutex.
        observer = m_session_observer;
    }
    if (observer) {
        (*observer)(session);
    }
}

std::int64_t Client::now() const {
    return m_clock();
}

std::optional<Session> Client::current_session() const {
    std::lock_guard lock(m_session_mutex);
    // Returns a copy, so callers can use it after other threads replace or drop the session.
    return m_session;
}

void Client::store_session(std::optional<Session> session) {
    std::lock_guard lock(m_session_mutex);
    m_session = std::move(session);
}

void Client::drop_session(const std::string& refresh_token) {
    std::lock_guard lock(m_session_mutex);
    // A session that another thread put in place meanwhile (a new sign-in) stays.
    if (m_session && m_session->refresh_token == refresh_token) {
        m_session.reset();
    }
}

Session Client::session_from_reply(const json& reply) const {
    const std::string* access = string_member(reply, "access_token");
    const std::string* refresh = string_member(reply, "refresh_token");
    // Both tokens must be non-empty strings; the status 200 is reported because a failure here
    // concerns a successful reply.
    if (access == nullptr || refresh == nullptr || access->empty() || refresh->empty()) {
        throw unreadable(200);
    }
    Session session;
    session.access_token = *access;
    session.refresh_token = *refresh;
    // Expiry precedence: an absolute expires_at, then now plus expires_in (now 1000 with
    // expires_in 3600 gives 4600), then the JWT's exp, else 0, which makes the session look stale
    // on its next use.
    if (reply.contains("expires_at") && reply["expires_at"].is_number()) {
        session.expires_at = reply["expires_at"].get<std::int64_t>();
    } else if (reply.contains("expires_in") && reply["expires_in"].is_number()) {
        session.expires_at = now() + reply["expires_in"].get<std::int64_t>();
    } else {
        session.expires_at = token_expiry(*access).value_or(0);
    }
    // A reply without a user object gets {}, which auth_user_from rejects for want of an id.
    session.user =
        reply.contains("user") && reply["user"].is_object() ? reply["user"] : json::object();
    return session;
}

Session Client::refresh_with(const std::string& refresh_token) {
    Call call = auth_call("POST", "token", "grant_type=refresh_token");
    // The refresh request carries the project key as bearer, so it never recurses into
    // usable_session.
    call.with_session = false;
    call.headers.emplace_back("Content-Type", "application/json");
    call.body = dump(json{{"refresh_token", refresh_token}});
    const http::Response response = send(call);
    if (!is_success(response.status)) {
        throw error_from(response);
    }
    const std::optional<json> reply = parse_json(response.body);
    if (!reply || !reply->is_object()) {
        throw unreadable(response.status);
    }
    return session_from_reply(*reply);
}

std::optional<Session> Client::refresh_session(const std::string& stale_refresh) {
    // One refresh at a time: refresh tokens are single-use, and every thread that found the
    // same stale session must end up with the one new session.
    std::lock_guard refresh_lock(m_refresh_mutex);
    {
        std::lock_guard lock(m_session_mutex);
        if (!m_session) {
            return std::nullopt; // signed out meanwhile
        }
        // Any different session is returned as is, without refreshing it again even if it too is
        // stale.
        if (m_session->refresh_token != stale_refresh) {
            return m_session; // another thread refreshed (or signed in) meanwhile
        }
    }
    try {
        Session fresh = refresh_with(stale_refresh);
        std::optional<Session> in_force;
        bool adopted = false;
        {
            std::lock_guard lock(m_session_mutex);
            // The token is checked again after the request: a sign-out or sign-in during it wins,
            // and the fresh session is discarded and not reported.
            if (m_session && m_session->refresh_token == stale_refresh) {
                m_session = fresh;
                adopted = true;
            }
            in_force = m_session;
        }
        if (adopted) {
            // Still under the refresh lock: observers see the sessions in the order adopted.
            notify_adopted(fresh);
        }
        return in_force;
    } catch (const BackendError& error) {
        // Only these statuses mean the token was refused; other statuses and transport failures
        // keep the session for a later attempt.
        if (error.status() == 400 || error.status() == 401 || error.status() == 403) {
            // The service refused the refresh token: this session can never be used again.
            drop_session(stale_refresh);
        }
        throw;
    }
}

std::optional<Session> Client::usable_session() {
    std::optional<Session> session = current_session();
    // Refreshes only when the token expires within the margin; with no session it returns nullopt
    // without a request.
    if (!session || session->expires_at > now() + REFRESH_MARGIN_SECONDS) {
        return session;
    }
    try {
        return refresh_session(session->refresh_token);
    } catch (const NetworkError&) {
        // For example a token 30 seconds from expiry is inside the margin, so a refresh is tried;
        // if that fails in transport, the old token is still used.
        if (session->expires_at > now()) {
            return session; // not expired yet: worth a try while the refresh is unreachable
        }
        throw;
    }
}

http::Response Client::send(const Call& call) {
    std::optional<Session> session;
    // Bearer precedence: an explicit token, else the usable session's token when with_session is
    // set, else the project key.
    std::string bearer = m_key;
    if (call.bearer) {
        bearer = *call.bearer;
    } else if (call.with_session) {
        // This can perform a refresh request and throw, before the actual request is built.
        session = usable_session();
        if (session) {
            bearer = session->access_token;
        }
    }

    http::Request request;
    request.method = call.method;
    // call.query is appended as already encoded.
    request.url = m_url + call.path;
    if (!call.query.empty()) {
        request.url += '?' + call.query;
    }
    request.headers.emplace_back("apikey", m_key);
    request.headers.emplace_back("Authorization", "Bearer " + bearer);
    for (const auto& header : call.headers) {
        // A header given by the caller replaces a default of the same name.
        const std::string name = lower(header.first);
        std::erase_if(request.headers, [&](const auto& h) { return lower(h.first) == name; });
        request.headers.push_back(header);
    }
    if (call.body) {
        request.body = *call.body;
    }

    std::shared_ptr<const RequestObserver> observer;
    {
        std::lock_guard lock(m_observer_mutex);
        observer = m_observer;
    }
    if (observer) {
        (*observer)(RequestInfo{call.method, call.path});
    }
    // The observer has already been told, so a retried request is reported twice.
    http::Response response = http::perform(request);

    // The server's clock may run ahead of ours: one refresh and one retry on "JWT expired".
    if (session && response.status == 401 && error_from(response).code() == "PGRST303") {
        const std::optional<Session> fresh = refresh_session(session->refresh_token);
        // No retry when the session was signed out or the refresh produced the same token; the 401
        // answer is returned to the caller.
        if (fresh && fresh->access_token != session->access_token) {
            Call retry = call;
            retry.bearer = fresh->access_token;
            return send(retry);
        }
    }
    return response;
}

// ---------------------------------------------------------------------------------------------

namespace {
// Read by the clock of the client that get_client creates; other clients use their own clocks.
std::atomic<std::int64_t> clock_offset{0}; // seconds the process client's clock runs ahead
} // namespace

namespace testing {
void advance_clock(std::int64_t seconds) {
    // Atomic, so it is safe while other threads read the clock; offsets accumulate across calls.
    clock_offset += seconds;
}
void forget_session(Client& client) {
    // Stores nullopt directly, bypassing drop_session's token check and the session observer.
    client.store_session(std::nullopt);
}
} // namespace testing

Client& get_client() {
    static std::mutex mutex;
    // Deliberately never destroyed: the job runner's threads may still use the client
    // while the process exits.
    static Client* client = nullptr;
    // Creation is serialised, so concurrent first calls build only one client; a failure leaves
    // the pointer null and the next call tries again.
    std::lock_guard lock(mutex);
    if (client == nullptr) {
        // The .env file is loaded before the settings are read, on every call until a client
        // exists.
        dotenv::load();
        const std::string url = settings::supabase_url();
        if (url.empty()) {
            throw Error(std::string("SUPABASE_URL not set"));
        }
        const std::string key = settings::supabase_key();
        if (key.empty()) {
            throw Error(std::string("SUPABASE_KEY not set"));
        }
        // The unique_ptr is released at once, so the client is never destroyed.
        client = std::make_unique<Client>(url, key, [] {
                     return QDateTime::currentSecsSinceEpoch() + clock_offset.load();
                 }).release();
    }
    return *client;
}

} // namespace tarnwick
