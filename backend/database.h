#pragma once

// libpq in one place: connections, results, database errors with their SQLSTATE, and the
// fixed-size pool the request handlers borrow connections from.

#include <chrono>
#include <condition_variable>
#include <libpq-fe.h>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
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
    bool is_null(int row, int column) const { return PQgetisnull(result_.get(), row, column); }
    std::string text(int row, int column) const;
    std::optional<std::string> optional_text(int row, int column) const;

private:
    std::unique_ptr<PGresult, decltype(&PQclear)> result_;
};

class Connection {
public:
    // Throws DbError (08001) when the server cannot be reached or refuses the login.
    // `user` overrides the conninfo's user when given.
    explicit Connection(const std::string& conninfo, const std::string& user = {});

    // One statement with bound text parameters; throws DbError on failure.
    Result exec(const std::string& sql, const std::vector<Param>& params = {});
    // Several statements without parameters (migrations).
    void exec_script(const std::string& sql);

    bool healthy() const { return PQstatus(conn_.get()) == CONNECTION_OK; }
    bool in_transaction() const;

private:
    std::unique_ptr<PGconn, decltype(&PQfinish)> conn_;
};

// A fixed number of connections, made lazily; a broken one is replaced on next use.
class Pool {
public:
    Pool(std::string conninfo, std::string user, int size);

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

    // Waits up to `timeout` for a free slot; throws DbError (PGRST003-like 08000) on time-out.
    Lease acquire(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    void give_back(std::unique_ptr<Connection> conn);

    std::string conninfo_, user_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<Connection>> idle_;
    int free_slots_;
};

// Quotes an identifier for SQL ("a""b"). Identifiers come from the catalog; this is belt
// and braces.
std::string quote_ident(const std::string& name);

} // namespace tarnwick::backend
