#include "database.h"

namespace tarnwick::backend {
namespace {

std::optional<std::string> field(const PGresult* result, int code) {
    const char* value = PQresultErrorField(result, code);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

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

Connection::Connection(const std::string& conninfo, const std::string& user)
    : conn_(nullptr, &PQfinish) {
    std::vector<const char*> keys{"dbname"};
    std::vector<const char*> values{conninfo.c_str()};
    if (!user.empty()) {
        keys.push_back("user");
        values.push_back(user.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    conn_.reset(PQconnectdbParams(keys.data(), values.data(), 1));
    if (PQstatus(conn_.get()) != CONNECTION_OK) {
        throw DbError("08001", connection_message(conn_.get()), std::nullopt, std::nullopt);
    }
    // Requests see UTC timestamps and ISO dates whatever the server's defaults.
    exec_script("SET TimeZone TO 'UTC'; SET DateStyle TO 'ISO'; SET intervalstyle TO 'iso_8601'");
}

Result Connection::exec(const std::string& sql, const std::vector<Param>& params) {
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& param : params) {
        values.push_back(param ? param->c_str() : nullptr);
    }
    PGresult* raw = PQexecParams(conn_.get(), sql.c_str(), static_cast<int>(values.size()), nullptr,
                                 values.data(), nullptr, nullptr, 0);
    Result result(raw);
    const auto status = raw != nullptr ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        return result;
    }
    if (raw == nullptr || PQstatus(conn_.get()) != CONNECTION_OK) {
        throw DbError("08006", connection_message(conn_.get()), std::nullopt, std::nullopt);
    }
    throw DbError(field(raw, PG_DIAG_SQLSTATE).value_or("XX000"),
                  field(raw, PG_DIAG_MESSAGE_PRIMARY).value_or("database error"),
                  field(raw, PG_DIAG_MESSAGE_DETAIL), field(raw, PG_DIAG_MESSAGE_HINT));
}

void Connection::exec_script(const std::string& sql) {
    PGresult* raw = PQexec(conn_.get(), sql.c_str());
    Result result(raw);
    const auto status = raw != nullptr ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY) {
        return;
    }
    if (raw == nullptr || PQstatus(conn_.get()) != CONNECTION_OK) {
        throw DbError("08006", connection_message(conn_.get()), std::nullopt, std::nullopt);
    }
    throw DbError(field(raw, PG_DIAG_SQLSTATE).value_or("XX000"),
                  field(raw, PG_DIAG_MESSAGE_PRIMARY).value_or("database error"),
                  field(raw, PG_DIAG_MESSAGE_DETAIL), field(raw, PG_DIAG_MESSAGE_HINT));
}

bool Connection::in_transaction() const {
    return PQtransactionStatus(conn_.get()) != PQTRANS_IDLE;
}

Pool::Pool(std::string conninfo, std::string user, int size)
    : conninfo_(std::move(conninfo)), user_(std::move(user)), free_slots_(size) {}

Pool::Lease Pool::acquire(std::chrono::milliseconds timeout) {
    std::unique_ptr<Connection> conn;
    {
        std::unique_lock lock(mutex_);
        if (!available_.wait_for(lock, timeout,
                                 [this] { return !idle_.empty() || free_slots_ > 0; })) {
            throw DbError("08000", "no database connection available", std::nullopt, std::nullopt);
        }
        if (!idle_.empty()) {
            conn = std::move(idle_.back());
            idle_.pop_back();
        } else {
            --free_slots_;
        }
    }
    if (conn && !conn->healthy()) {
        conn.reset();
    }
    if (!conn) {
        try {
            conn = std::make_unique<Connection>(conninfo_, user_);
        } catch (...) {
            std::lock_guard lock(mutex_);
            ++free_slots_;
            available_.notify_one();
            throw;
        }
    }
    return Lease(*this, std::move(conn));
}

void Pool::give_back(std::unique_ptr<Connection> conn) {
    if (conn && conn->healthy() && conn->in_transaction()) {
        // A handler left early: never hand a half-done transaction to the next request.
        try {
            conn->exec_script("ROLLBACK");
        } catch (const DbError&) {
            conn.reset();
        }
    }
    std::lock_guard lock(mutex_);
    if (conn && conn->healthy()) {
        idle_.push_back(std::move(conn));
    } else {
        ++free_slots_;
    }
    available_.notify_one();
}

Pool::Lease::~Lease() {
    if (pool_ != nullptr && conn_) {
        pool_->give_back(std::move(conn_));
    }
}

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
