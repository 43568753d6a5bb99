/*
 * Wraps libpq for the request handlers. Each Connection runs statements in nonblocking pipeline
 * mode under one deadline per call and remembers a prepared statement name for each SQL text. Pool
 * hands connections out through Leases and takes them back when a Lease is destroyed. A call flows
 * from pipeline or exec_script sending, through flush pushing the bytes out, to next_result
 * pulling the answers, with wait_for polling the socket until the deadline. Failures set broken_
 * (and failed_sending_ or timed_out_) before DbError is thrown, and give_back reads those flags to
 * keep the connection idle or free its slot for a new one.
 */
#include "database.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace tarnwick::backend {
namespace {

// Returns the diagnostic field, or nullopt when libpq reports none, so that callers can supply
// their own default with value_or.
std::optional<std::string> field(const PGresult* result, int code) {
    const char* value = PQresultErrorField(result, code);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

// A null conn means libpq could not allocate a connection object at all. Otherwise libpq's message
// loses its trailing newlines and spaces.
std::string connection_message(PGconn* conn) {
    std::string message = conn != nullptr ? PQerrorMessage(conn) : "out of memory";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    return message;
}

} // namespace

DbError::DbError(std::string sqlstate, std::string message, std::optional<std::string> detail,
                 std::optional<std::string> hint)
    : std::runtime_error(message), sqlstate_(std::move(sqlstate)), message_(std::move(message)),
      detail_(std::move(detail)), hint_(std::move(hint)) {}

// Builds the string from pointer and length rather than stopping at the first NUL. libpq gives an
// empty value for SQL NULL, so callers that must tell NULL apart use optional_text.
std::string Result::text(int row, int column) const {
    return std::string(PQgetvalue(result_.get(), row, column),
                       static_cast<size_t>(PQgetlength(result_.get(), row, column)));
}

std::optional<std::string> Result::optional_text(int row, int column) const {
    if (is_null(row, column)) {
        return std::nullopt;
    }
    return text(row, column);
}

Connection::Connection(const std::string& conninfo, const std::string& user, const DbLimits& limits)
    : conn_(nullptr, &PQfinish), limits_(limits) {
    // Requests see UTC timestamps and ISO dates whatever the server's defaults; the
    // statement limit also holds on the server, which cancels a runaway statement itself.
    std::string options = "-c TimeZone=UTC -c DateStyle=ISO -c IntervalStyle=iso_8601";
    // With a zero statement limit no server-side timeout is set, so migrations may run as long as
    // they need.
    if (limits.statement.count() > 0) {
        options += " -c statement_timeout=" + std::to_string(limits.statement.count());
    }
    // Kept in a named string so that its c_str pointer stays valid until PQconnectdbParams has
    // read it; options serves the same purpose.
    const std::string connect_timeout = std::to_string(limits.connect_seconds);
    // The conninfo goes under dbname and expand_dbname is 1, so libpq parses it as a whole
    // connection string, and keys after it, such as user, override what it holds.
    std::vector<const char*> keys{"dbname", "options"};
    std::vector<const char*> values{conninfo.c_str(), options.c_str()};
    if (limits.connect_seconds > 0) {
        keys.push_back("connect_timeout");
        values.push_back(connect_timeout.c_str());
    }
    if (!user.empty()) {
        keys.push_back("user");
        values.push_back(user.c_str());
    }
    // Both arrays must end with a null entry, which is how libpq finds where they stop.
    keys.push_back(nullptr);
    values.push_back(nullptr);
    conn_.reset(PQconnectdbParams(keys.data(), values.data(), 1));
    // A failed attempt still leaves a PGconn in conn_, and conn_ frees it with PQfinish when the
    // throw unwinds the constructor.
    if (PQstatus(conn_.get()) != CONNECTION_OK) {
        throw DbError("08001", connection_message(conn_.get()), std::nullopt, std::nullopt);
    }
    // Nonblocking mode lets flush and wait_for bound every send by the deadline instead of
    // blocking inside libpq.
    PQsetnonblocking(conn_.get(), 1);
}

// Marks the connection broken before throwing, so pipeline and exec_script refuse further use and
// give_back frees the slot instead of keeping the connection.
void Connection::fail(const std::string& message) {
    broken_ = true;
    throw DbError("08006", message, std::nullopt, std::nullopt);
}

Connection::Clock::time_point Connection::deadline() const {
    // There is one deadline per pipeline or script call, not one per wait. For example, a 5000 ms
    // limit gives the whole exchange until now plus 7 s.
    if (limits_.statement.count() <= 0) {
        return Clock::time_point::max();
    }
    // A little past the server's own statement_timeout, so that a slow statement is
    // normally cancelled by the server (57014) and only a silent server runs into this.
    return Clock::now() + limits_.statement + std::chrono::seconds(2);
}

// Always waits for input, and also for output when write is set, so that data arriving from the
// server during a send also ends the wait.
void Connection::wait_for(bool write, Clock::time_point deadline) {
    pollfd fd{PQsocket(conn_.get()), static_cast<short>(POLLIN | (write ? POLLOUT : 0)), 0};
    if (fd.fd < 0) {
        fail(connection_message(conn_.get()));
    }
    while (true) {
        // -1 makes poll wait without end; it is used only when no deadline applies.
        int wait_ms = -1;
        if (deadline != Clock::time_point::max()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                // The request has had its time: a second try would take as long, so this
                // is a time-out (504), not a lost connection that invites a retry.
                timed_out_ = true;
                broken_ = true;
                throw DbError("57014", "canceling statement due to statement timeout", std::nullopt,
                              std::nullopt);
            }
            // Caps one poll at 60 s, after which the loop recomputes what is left. For example,
            // 150 s left polls for 60, then 60, then 30.
            wait_ms = static_cast<int>(std::min<long long>(left.count(), 60000));
        }
        const int ready = ::poll(&fd, 1, wait_ms);
        if (ready > 0) {
            return;
        }
        // A zero return (poll timed out) or EINTR loops back to recheck the deadline.
        if (ready < 0 && errno != EINTR) {
            fail("cannot wait for the database");
        }
    }
}

// PQflush returns 0 when everything is sent, 1 when data remains, and -1 on failure.
void Connection::flush(Clock::time_point deadline) {
    while (true) {
        const int left = PQflush(conn_.get());
        if (left == 0) {
            return;
        }
        if (left < 0) {
            failed_sending_ = true;
            fail(connection_message(conn_.get()));
        }
        wait_for(true, deadline);
        // Read what the server sent meanwhile, or both sides could wait on full buffers.
        if (PQconsumeInput(conn_.get()) == 0) {
            failed_sending_ = true;
            fail(connection_message(conn_.get()));
        }
    }
}

// Waits until libpq holds a complete result. A null return marks the end of the current answer.
PGresult* Connection::next_result(Clock::time_point deadline) {
    while (PQisBusy(conn_.get())) {
        wait_for(false, deadline);
        if (PQconsumeInput(conn_.get()) == 0) {
            fail(connection_message(conn_.get()));
        }
    }
    return PQgetResult(conn_.get());
}

// Runs as a one-step pipeline, so a single statement also uses the prepared-statement cache and
// the same deadline.
Result Connection::exec(const std::string& sql, const std::vector<Param>& params) {
    auto results = pipeline({{sql, params}});
    return std::move(results.front());
}

// Sends every step before reading anything. Each step runs under a known prepared name, is
// prepared now and then run, or is sent unnamed. A sync follows, and the answers are then read in
// exactly the order recorded in expected.
std::vector<Result> Connection::pipeline(const std::vector<Step>& steps) {
    if (broken_) {
        fail("the database connection is broken");
    }
    // Reset on each call, so failed_before_sending describes only this call.
    failed_sending_ = false;
    const auto until = deadline();
    PGconn* conn = conn_.get();
    if (PQenterPipelineMode(conn) != 1) {
        failed_sending_ = true;
        fail(connection_message(conn));
    }
    // What each incoming result answers: a Parse (with the name to remember) or a step.
    struct Expected {
        std::size_t step;
        std::string prepared_name; // non-empty for the answer to a Parse
    };
    std::vector<Expected> expected;
    std::size_t pending_prepares = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        std::vector<const char*> values;
        values.reserve(step.params.size());
        for (const auto& param : step.params) {
            values.push_back(param ? param->c_str() : nullptr);
        }
        const int count = static_cast<int>(values.size());
        int sent = 0;
        // A known text runs the statement this connection prepared earlier.
        if (auto known = prepared_.find(step.sql); known != prepared_.end()) {
            sent = PQsendQueryPrepared(conn, known->second.c_str(), count, values.data(), nullptr,
                                       nullptr, 0);
        } else if (prepared_.size() + pending_prepares < kMaxPrepared &&
                   std::none_of(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(i),
                                [&](const Step& earlier) { return earlier.sql == step.sql; })) {
            // Prepares only while the cache has room, counting the prepares already sent in this
            // call, and only on the text's first occurrence among the steps. A repeated text in
            // the same call goes unnamed, so each text gets at most one Parse and one cache entry.
            ++pending_prepares;
            // Names count up per connection and are never reused, so a new name never meets one
            // already defined on the server.
            const std::string name = "tw" + std::to_string(++prepare_count_);
            sent = PQsendPrepare(conn, name.c_str(), step.sql.c_str(), count, nullptr);
            // The Parse has its own answer, recorded before the execute's to match the order in
            // which the server replies.
            expected.push_back({i, name});
            sent = sent != 0 ? PQsendQueryPrepared(conn, name.c_str(), count, values.data(),
                                                   nullptr, nullptr, 0)
                             : 0;
        } else {
            sent = PQsendQueryParams(conn, step.sql.c_str(), count, nullptr, values.data(), nullptr,
                                     nullptr, 0);
        }
        if (sent == 0) {
            failed_sending_ = true;
            fail(connection_message(conn));
        }
        // Every step, however it was sent, gets one entry for its own result.
        expected.push_back({i, {}});
    }
    // The sync closes the pipeline, and the server answers it with a PGRES_PIPELINE_SYNC result
    // that is read after the loop.
    if (PQpipelineSync(conn) != 1) {
        failed_sending_ = true;
        fail(connection_message(conn));
    }
    flush(until);

    // Indexed by step, so the results come out in step order whatever number of Parse answers came
    // between them.
    std::vector<std::optional<Result>> results(steps.size());
    std::optional<DbError> first_error;
    for (const auto& answer : expected) {
        PGresult* raw = next_result(until);
        if (raw == nullptr) {
            fail(connection_message(conn));
        }
        Result result(raw);
        const auto status = PQresultStatus(raw);
        // Each answer ends with a null result.
        if (PGresult* end = next_result(until); end != nullptr) {
            PQclear(end);
            fail("unexpected answer from the database");
        }
        // Steps after a failure in the same pipeline come back aborted. They are skipped here, and
        // the first error stored below is the one thrown.
        if (status == PGRES_PIPELINE_ABORTED) {
            continue;
        }
        if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE ||
            status == PGRES_NONFATAL_ERROR) {
            // An error while the connection is down counts as a lost connection (08006), not as a
            // statement error.
            if (PQstatus(conn) != CONNECTION_OK) {
                fail(connection_message(conn));
            }
            if (!first_error) {
                // Defaults apply when the server sent no SQLSTATE or message; XX000 is
                // PostgreSQL's internal_error code.
                first_error.emplace(field(raw, PG_DIAG_SQLSTATE).value_or("XX000"),
                                    field(raw, PG_DIAG_MESSAGE_PRIMARY).value_or("database error"),
                                    field(raw, PG_DIAG_MESSAGE_DETAIL),
                                    field(raw, PG_DIAG_MESSAGE_HINT));
            }
            continue;
        }
        // A successful Parse answer only records the name, so a text is cached only once the
        // server has accepted it, and a failed Parse is never cached.
        if (!answer.prepared_name.empty()) {
            prepared_.emplace(steps[answer.step].sql, answer.prepared_name);
        } else {
            // Only step results are measured; this feeds carried_large_row.
            note_row_sizes(raw);
            results[answer.step].emplace(std::move(result));
        }
    }
    // The sync result must come next. Anything else means the answers and expected no longer
    // match.
    PGresult* sync = next_result(until);
    const bool synced = sync != nullptr && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    PQclear(sync);
    if (!synced || PQexitPipelineMode(conn) != 1) {
        fail("unexpected answer from the database");
    }
    // Thrown only after the sync has been consumed and pipeline mode has been left, so the
    // connection can still take the ROLLBACK that give_back sends.
    if (first_error) {
        throw *first_error;
    }
    std::vector<Result> out;
    out.reserve(steps.size());
    for (auto& result : results) {
        // A step with neither a result nor an error means the reply did not match what was sent.
        if (!result) {
            fail("unexpected answer from the database");
        }
        out.push_back(std::move(*result));
    }
    return out;
}

void Connection::note_row_sizes(const PGresult* result) {
    const int columns = PQnfields(result);
    for (int row = 0; row < PQntuples(result); ++row) {
        std::size_t bytes = 0;
        for (int column = 0; column < columns; ++column) {
            bytes += static_cast<std::size_t>(PQgetlength(result, row, column));
        }
        largest_row_ = std::max(largest_row_, bytes);
    }
}

// Uses the simple query protocol, which allows several statements in one string but no parameters.
// Results are read until the null that ends them all.
void Connection::exec_script(const std::string& sql) {
    if (broken_) {
        fail("the database connection is broken");
    }
    failed_sending_ = false;
    const auto until = deadline();
    if (PQsendQuery(conn_.get(), sql.c_str()) == 0) {
        failed_sending_ = true;
        fail(connection_message(conn_.get()));
    }
    flush(until);
    std::optional<DbError> first_error;
    // Keeps reading after an error so that every result is consumed and the connection is ready
    // for the next command.
    while (PGresult* raw = next_result(until)) {
        Result result(raw);
        const auto status = PQresultStatus(raw);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK ||
            status == PGRES_EMPTY_QUERY) {
            continue;
        }
        if (PQstatus(conn_.get()) != CONNECTION_OK) {
            fail(connection_message(conn_.get()));
        }
        if (!first_error) {
            first_error.emplace(field(raw, PG_DIAG_SQLSTATE).value_or("XX000"),
                                field(raw, PG_DIAG_MESSAGE_PRIMARY).value_or("database error"),
                                field(raw, PG_DIAG_MESSAGE_DETAIL),
                                field(raw, PG_DIAG_MESSAGE_HINT));
        }
    }
    if (first_error) {
        throw *first_error;
    }
}

// The pool calls this on an idle connection before handing it out. A poll with zero timeout never
// blocks.
bool Connection::still_connected() {
    if (!healthy()) {
        return false;
    }
    pollfd fd{PQsocket(conn_.get()), POLLIN, 0};
    if (fd.fd < 0) {
        return false;
    }
    if (::poll(&fd, 1, 0) > 0) {
        // An idle connection gets something to read only when the server says goodbye
        // (a restart, an administrator's kill): its FATAL message, then the end of stream.
        broken_ = true;
        return false;
    }
    return true;
}

// Any state other than idle, including an aborted transaction, counts as being in a transaction,
// which makes give_back send a ROLLBACK.
bool Connection::in_transaction() const {
    return PQtransactionStatus(conn_.get()) != PQTRANS_IDLE;
}

// free_slots_ plus idle_.size() plus the connections out on leases stays equal to size.
Pool::Pool(std::string conninfo, std::string user, int size, DbLimits limits)
    : conninfo_(std::move(conninfo)), user_(std::move(user)), limits_(limits), free_slots_(size) {}

Pool::Lease Pool::acquire(std::chrono::milliseconds timeout) {
    std::unique_ptr<Connection> conn;
    {
        // For example, a 5000 ms statement limit waits up to 5 s for a slot; with no limit the
        // wait is 10 s.
        if (timeout.count() <= 0) {
            timeout = limits_.statement.count() > 0 ? limits_.statement
                                                    : std::chrono::milliseconds(10000);
        }
        std::unique_lock lock(mutex_);
        if (!available_.wait_for(lock, timeout,
                                 [this] { return !idle_.empty() || free_slots_ > 0; })) {
            throw DbError("08000", "no database connection available", std::nullopt, std::nullopt);
        }
        // Prefers a connection that already exists. A free slot is taken only when none is idle,
        // and the new connection is then made outside the lock.
        if (!idle_.empty()) {
            conn = std::move(idle_.back());
            idle_.pop_back();
        } else {
            --free_slots_;
        }
    }
    // Checked outside the lock. A closed connection is dropped and replaced on the same slot.
    if (conn && !conn->still_connected()) {
        conn.reset();
    }
    if (!conn) {
        // A failed connect returns its slot and wakes a waiter, so an unreachable server does not
        // use up the slots.
        try {
            conn = std::make_unique<Connection>(conninfo_, user_, limits_);
        } catch (...) {
            std::lock_guard lock(mutex_);
            ++free_slots_;
            available_.notify_one();
            throw;
        }
    }
    return Lease(*this, std::move(conn));
}

// Runs on the thread that returns the connection. The ROLLBACK and any close happen before the
// lock is taken.
void Pool::give_back(std::unique_ptr<Connection> conn) {
    if (conn && conn->healthy() && conn->in_transaction()) {
        // A handler left early: never hand a half-done transaction to the next request.
        try {
            conn->exec_script("ROLLBACK");
        } catch (const DbError&) {
            conn.reset();
        }
    }
    if (conn && conn->carried_large_row()) {
        conn.reset(); // closing it is the only way to give libpq's grown buffer back
    }
    std::lock_guard lock(mutex_);
    // A connection that is not kept gives its slot back instead, so a later acquire makes a fresh
    // one.
    if (conn && conn->healthy()) {
        idle_.push_back(std::move(conn));
    } else {
        ++free_slots_;
    }
    available_.notify_one();
}

// A moved-from Lease holds no connection and gives nothing back.
Pool::Lease::~Lease() {
    if (pool_ != nullptr && conn_) {
        pool_->give_back(std::move(conn_));
    }
}

// Every character other than a double quote passes through unchanged.
std::string quote_ident(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') {
            quoted += '"';
        }
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

} // namespace tarnwick::backend
