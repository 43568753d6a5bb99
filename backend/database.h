#pragma once

// libpq in one place: connections, results, database errors with their SQLSTATE, and the
// fixed-size pool the request handlers borrow connections from.
//
// Every exchange with the server is bounded in time, and statements go out in libpq's
// pipeline mode: a request's BEGIN, settings, statement and COMMIT travel in one round
// trip. Each connection prepares a statement text once and reuses it afterwards.

#include <chrono>
#include <condition_variable>
#include <libpq-fe.h>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarnwick::backend {

// An error reported by PostgreSQL (or by libpq for a lost connection: SQLSTATE 08006).
class DbError : public std::runtime_error {
public:
    DbError(std::string sqlstate, std::string message, std::optional<std::string> detail,
            std::optional<std::string> hint);

    const std::string& sqlstate() const { return sqlstate_; }
    const std::string& message() const { return message_; }
    const std::optional<std::string>& detail() const { return detail_; }
    const std::optional<std::string>& hint() const { return hint_; }

private:
    std::string sqlstate_, message_;
    std::optional<std::string> detail_, hint_;
};

// A parameter: a text value or SQL NULL.
using Param = std::optional<std::string>;

class Result {
public:
    explicit Result(PGresult* result) : result_(result, &PQclear) {}

    int rows() const { return PQntuples(result_.get()); }
    int columns() const { return PQnfields(result_.get()); }
    bool is_null(int row, int column) const { return PQgetisnull(result_.get(), row, column); }
    std::string text(int row, int column) const;
    std::optional<std::string> optional_text(int row, int column) const;

private:
    std::unique_ptr<PGresult, decltype(&PQclear)> result_;
};

// How long the server may take. Zero means no bound (migrations at start-up).
struct DbLimits {
    int connect_seconds = 0;
    std::chrono::milliseconds statement{0};
};

// One statement of a pipeline.
struct Step {
    std::string sql;
    std::vector<Param> params;
};

class Connection {
public:
    // Throws DbError (08001) when the server cannot be reached or refuses the login.
    // `user` overrides the conninfo's user when given.
    explicit Connection(const std::string& conninfo, const std::string& user = {},
                        const DbLimits& limits = {});

    // One statement with bound text parameters; throws DbError on failure.
    Result exec(const std::string& sql, const std::vector<Param>& params = {});
    // The steps and a sync in one round trip; one result per step. Throws the DbError of
    // the first step that failed (the steps after it were skipped by the server).
    std::vector<Result> pipeline(const std::vector<Step>& steps);
    // Several statements without parameters (migrations).
    void exec_script(const std::string& sql);

    bool healthy() const { return !broken_ && PQstatus(conn_.get()) == CONNECTION_OK; }
    bool in_transaction() const;
    // Looks at the socket without waiting: false when the server has closed the
    // connection (a restart, an administrator's kill) since its last use.
    bool still_connected();
    // True after a failure while sending: the server got no complete request.
    bool failed_before_sending() const { return failed_sending_; }
    // True after the server let a deadline pass: a second try would only wait again.
    bool timed_out() const { return timed_out_; }

    // True once a row of more than kKeptRowBytes came through: libpq's input buffer grew to
    // hold it and never shrinks, so the pool closes such a connection rather than keep it.
    bool carried_large_row() const { return largest_row_ > kKeptRowBytes; }

    // How many distinct statement texts a connection keeps prepared.
    static constexpr std::size_t kMaxPrepared = 256;
    static constexpr std::size_t kKeptRowBytes = 1024 * 1024;

private:
    using Clock = std::chrono::steady_clock;
    [[noreturn]] void fail(const std::string& message);
    void wait_for(bool write, Clock::time_point deadline);
    void flush(Clock::time_point deadline);
    PGresult* next_result(Clock::time_point deadline);
    Clock::time_point deadline() const;
    void note_row_sizes(const PGresult* result);

    std::unique_ptr<PGconn, decltype(&PQfinish)> conn_;
    DbLimits limits_;
    std::unordered_map<std::string, std::string> prepared_; // SQL text -> statement name
    std::size_t prepare_count_ = 0;                         // names are tw1, tw2, ...: never reused
    std::size_t largest_row_ = 0;                           // bytes of values, the largest row
    bool broken_ = false;
    bool failed_sending_ = false;
    bool timed_out_ = false;
};

// A fixed number of connections, made lazily; a broken one, or one that carried a large
// row, is replaced on next use.
class Pool {
public:
    Pool(std::string conninfo, std::string user, int size, DbLimits limits = {});

    class Lease {
    public:
        Lease(Pool& pool, std::unique_ptr<Connection> conn)
            : pool_(&pool), conn_(std::move(conn)) {}
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Connection& operator*() { return *conn_; }
        Connection* operator->() { return conn_.get(); }

    private:
        Pool* pool_;
        std::unique_ptr<Connection> conn_;
    };

    // Waits up to `timeout` (the statement limit when zero) for a free slot; throws
    // DbError (08000) on time-out. An idle connection the server has closed is replaced.
    Lease acquire(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

private:
    void give_back(std::unique_ptr<Connection> conn);

    std::string conninfo_, user_;
    DbLimits limits_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<Connection>> idle_;
    int free_slots_;
};

// Quotes an identifier for SQL ("a""b"). Identifiers come from the catalog; this is belt
// and braces.
std::string quote_ident(const std::string& name);

} // namespace tarnwick::backend
