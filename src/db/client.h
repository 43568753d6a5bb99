#pragma once

// The backend client: the Supabase protocol subset over the one HTTP wrapper.
//
//   auto rows = get_client().from("topics").select("*").eq("user_id", id).order("id").execute();
//   get_client().auth().sign_in_with_password(email, password);
//   get_client().functions().invoke("delete-account");
//
// Every request carries `apikey` and `Authorization: Bearer` (the session's access token
// when signed in, else the key). A session whose access token expires within a minute is
// refreshed before it is used, once, however many threads ask at the same moment; every
// session the client adopts from a restore or a refresh is handed to the session observer, so
// that it can be saved (refresh tokens are single-use). All
// operations are safe to call from any thread. HTTP failures throw BackendError; transport
// failures throw NetworkError. Messages never carry tokens, passwords or keys.

#include "models/error.h"
#include "models/json_text.h"

#include <QString>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick {

namespace http {
struct Response;
}

// A failed request that the backend answered: HTTP status, the service's error code
// (a SQLSTATE, a PGRST code or an auth code such as "invalid_credentials"; "" when none)
// and the service's message, which is what() and what the sign-in dialog shows.
class BackendError : public Error {
public:
    BackendError(long status, std::string code, const QString& message);

    long status() const { return m_status; }
    const std::string& code() const { return m_code; }

private:
    long m_status;
    std::string m_code;
};

// A signed-in session. Tokens are secrets: never log or show them.
struct Session {
    std::string access_token;
    std::string refresh_token;
    std::int64_t expires_at = 0; // Unix seconds
    nlohmann::json user;         // the service's user object ({} when unknown)
};

// The authentication service's user (not the `users` row).
struct AuthUser {
    QString id; // UUID
    QString email;
    nlohmann::json user_metadata = nlohmann::json::object();
};

// Answer of sign-up and sign-in: sign-up without a session means the account awaits
// e-mail confirmation; sign-in always has both.
struct AuthResponse {
    std::optional<Session> session;
    std::optional<AuthUser> user;
};

// One value of a filter; built implicitly from text, integers, booleans and floating point.
class QueryValue {
public:
    QueryValue(const QString& text) : m_text(text.toStdString()) {}
    QueryValue(const char* text) : m_text(text) {}
    QueryValue(const std::string& text) : m_text(text) {}
    QueryValue(bool value) : m_text(value ? "true" : "false") {}
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) QueryValue(T value)
        : m_text(std::to_string(value)) {}
    template <std::floating_point T> QueryValue(T value) : m_text(format_float(value)) {}

    const std::string& text() const { return m_text; }

private:
    static std::string format_float(double value);
    std::string m_text;
};

class Client;

// A PostgREST request under construction. Obtained from Client::from(); each call adds to
// the request and returns the builder, and execute() sends it.
class QueryBuilder {
public:
    // Columns to read (or to return from a write): "*" or "id,title".
    QueryBuilder& select(const std::string& columns = "*");

    // Writes. They ask for the affected rows back (return=representation).
    QueryBuilder& insert(const nlohmann::json& rows);
    // Insert or, on a conflict over `on_conflict` ("user_id" or "user_id,tip_id"; empty: the
    // primary key), update the given columns; ignore_duplicates leaves the existing row.
    QueryBuilder& upsert(const nlohmann::json& rows, const std::string& on_conflict = {},
                         bool ignore_duplicates = false);
    QueryBuilder& update(const nlohmann::json& values);
    QueryBuilder& delete_();

    // Filters, combined with AND. Values are percent-encoded; in_() quotes fully.
    QueryBuilder& eq(const std::string& column, const QueryValue& value);
    QueryBuilder& neq(const std::string& column, const QueryValue& value);
    QueryBuilder& gt(const std::string& column, const QueryValue& value);
    QueryBuilder& gte(const std::string& column, const QueryValue& value);
    QueryBuilder& lt(const std::string& column, const QueryValue& value);
    QueryBuilder& lte(const std::string& column, const QueryValue& value);
    QueryBuilder& like(const std::string& column, const QueryValue& pattern);  // '*' is '%'
    QueryBuilder& ilike(const std::string& column, const QueryValue& pattern); // '*' is '%'
    // `is` with "null", "not_null", "true", "false" or "unknown".
    QueryBuilder& is_(const std::string& column, const std::string& value);
    // One of the values; an empty list matches nothing.
    QueryBuilder& in_(const std::string& column, const std::vector<QueryValue>& values);
    // Negates one operator: not_("category", "is", "null").
    QueryBuilder& not_(const std::string& column, const std::string& op, const QueryValue& value);

    // Sorting (in the order added), paging.
    QueryBuilder& order(const std::string& column, bool ascending = true,
                        std::optional<bool> nulls_first = std::nullopt);
    QueryBuilder& limit(long long count);
    QueryBuilder& offset(long long count);

    // Sends the request. Returns the rows as a JSON array: the matching rows of a read,
    // the affected rows of a write ([] when the service returned no body).
    nlohmann::json execute();

    // The query string as it would be sent (without the leading '?'), for tests and logs:
    // it holds values but never credentials.
    std::string query_string() const;

private:
    friend class Client;
    QueryBuilder(Client& client, std::string table);
    QueryBuilder& filter(const std::string& column, const std::string& op_and_value);

    Client* m_client;
    std::string m_table;
    std::string m_method = "GET";
    std::string m_select;
    std::vector<std::pair<std::string, std::string>> m_params; // unencoded name, value
    std::vector<std::string> m_order;
    std::optional<nlohmann::json> m_body;
    std::string m_on_conflict;
    std::string m_resolution;
};

// The authentication calls (Client::auth()).
class AuthClient {
public:
    // Creates an account with user metadata `data` (e.g. {"name": "Ann"}). With a session in
    // the answer it becomes the client's session; without one the account awaits
    // confirmation and the answer holds only the user.
    AuthResponse sign_up(const QString& email, const QString& password,
                         const nlohmann::json& data = nlohmann::json::object());
    AuthResponse sign_in_with_password(const QString& email, const QString& password);

    // Adopts tokens saved by an earlier run: a still-valid access token is checked with the
    // service, an expired one is refreshed. Throws (and keeps the previous session) when the
    // service refuses the tokens or the refresh token is empty.
    AuthResponse set_session(const std::string& access_token, const std::string& refresh_token);

    // The current session, refreshed first when it expires soon; absent when signed out.
    std::optional<Session> get_session();

    // The session held now, exactly as it is: never refreshed, never a request.
    std::optional<Session> held_session() const;

    // The service's user for the current session; absent when signed out.
    std::optional<AuthUser> get_user();

    // Ends the session at the service (its refusals are ignored) and drops it locally. The
    // local session is dropped even when the request fails; the transport failure propagates.
    void sign_out();

    // Sign-out in two halves, for callers that must not wait for the service: take_session()
    // drops the session here at once, without a request, and hands it back; revoke() then ends
    // that session at the service (its refusals are ignored; a transport failure propagates),
    // whatever session the client holds by then. `everywhere` ends every session of the user,
    // as sign_out() does; otherwise only this one.
    std::optional<Session> take_session();
    void revoke(const Session& session, bool everywhere);

private:
    friend class Client;
    explicit AuthClient(Client& client) : m_client(&client) {}
    Client* m_client;
};

// Edge functions (Client::functions()).
class FunctionsClient {
public:
    struct Options {
        std::vector<std::pair<std::string, std::string>> headers; // replace defaults by name
        std::optional<nlohmann::json> body;                       // none: no body, no type
    };

    // POST <url>/functions/v1/<name>. Returns the reply parsed as JSON (a non-JSON reply as
    // a JSON string, an empty one as null). A non-2xx answer throws BackendError with the
    // body's `error` member as message.
    nlohmann::json invoke(const std::string& name, const Options& options);
    nlohmann::json invoke(const std::string& name) { return invoke(name, Options{}); }

private:
    friend class Client;
    explicit FunctionsClient(Client& client) : m_client(&client) {}
    Client* m_client;
};

// Seen by the request observer: never headers, bodies or query values.
struct RequestInfo {
    std::string method; // "GET", "POST", ...
    std::string path;   // "/rest/v1/topics", "/auth/v1/token", ...
};
using RequestObserver = std::function<void(const RequestInfo&)>;

// Sees each session the client adopts by AuthClient::set_session() or by a refresh, in the
// order adopted. Called with no lock of the client's held except the one that serialises
// refreshes: it must not refresh itself (reading the current session is fine).
using SessionObserver = std::function<void(const Session&)>;

class Client;

namespace testing {
// Moves the clock of the process's client (get_client()) by `seconds` (forward when
// positive), so that its tokens look stale.
void advance_clock(std::int64_t seconds);
// Forgets the client's session in memory only, as the end of the process would: the service
// is not told and no observer is called.
void forget_session(Client& client);
} // namespace testing

class Client {
public:
    // Unix seconds; injectable so tests can make a session look stale.
    using Clock = std::function<std::int64_t()>;

    // `url` is the project's base address (a trailing '/' is ignored), `key` its anon key.
    // Throws Error("SUPABASE_URL not set" / "SUPABASE_KEY not set") when one is empty.
    Client(std::string url, std::string key, Clock clock = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    QueryBuilder from(const std::string& table) { return QueryBuilder(*this, table); }
    AuthClient& auth() { return m_auth; }
    FunctionsClient& functions() { return m_functions; }

    const std::string& url() const { return m_url; }

    // Called before every request is sent, on the calling thread. For tests: counting
    // requests. Replaces any earlier observer; an empty function removes it.
    void set_request_observer(RequestObserver observer);

    // Called with each session adopted by a restore or a refresh (not by a sign-in or a
    // sign-up, whose callers decide whether to keep it). Replaces any earlier observer.
    void set_session_observer(SessionObserver observer);

    // Seconds before expiry at which an access token is refreshed ahead of use.
    static constexpr std::int64_t REFRESH_MARGIN_SECONDS = 60;

private:
    friend class QueryBuilder;
    friend class AuthClient;
    friend class FunctionsClient;
    friend void testing::forget_session(Client& client);

    struct Call {
        std::string method;
        std::string path;  // from the base address, starting with '/'
        std::string query; // encoded, without '?'
        std::vector<std::pair<std::string, std::string>> headers;
        std::optional<std::string> body;
        bool with_session = true;          // Bearer is the session's token (after refresh-ahead)
        std::optional<std::string> bearer; // explicit token, overrides the session
    };
    static Call auth_call(std::string method, std::string path, std::string query = {});
    http::Response send(const Call& call);
    // The session to use now, refreshed first when it expires soon; none when signed out.
    std::optional<Session> usable_session();
    // Refreshes the session whose refresh token is `stale_refresh`, unless another thread
    // already did; returns the session in force afterwards. A refusal drops the session.
    std::optional<Session> refresh_session(const std::string& stale_refresh);
    // One refresh request; the caller holds m_refresh_mutex.
    Session refresh_with(const std::string& refresh_token);
    Session session_from_reply(const nlohmann::json& reply) const;
    void store_session(std::optional<Session> session);
    // Hands an adopted session to the session observer.
    void notify_adopted(const Session& session);
    // Drops the session if it still is the one with this refresh token.
    void drop_session(const std::string& refresh_token);
    std::optional<Session> current_session() const;
    std::int64_t now() const;

    std::string m_url;
    std::string m_key;
    Clock m_clock;
    AuthClient m_auth{*this};
    FunctionsClient m_functions{*this};

    mutable std::mutex m_session_mutex; // guards m_session, held briefly
    std::optional<Session> m_session;
    std::mutex m_refresh_mutex; // serialises refreshes: refresh tokens are single-use
    mutable std::mutex m_observer_mutex;
    std::shared_ptr<const RequestObserver> m_observer;
    std::shared_ptr<const SessionObserver> m_session_observer; // guarded by m_observer_mutex
};

// The process's one client, created on first use from SUPABASE_URL and SUPABASE_KEY (after
// the .env file has been loaded). While either is empty this throws Error("SUPABASE_URL not
// set") or Error("SUPABASE_KEY not set"), the address tested first, on every call.
Client& get_client();

} // namespace tarnwick
