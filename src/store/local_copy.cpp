/*
 * Keeps one user's data in an SQLite file, with all file work on a thread of its own. The
 * LocalCopy constructor starts run(), which opens the file through Db, reads it with read() into a
 * Saved and hands that over under the shared mutex; load() waits for the hand-over. append() and
 * commit() only push a Write onto the shared deque and wake the thread. The thread takes the whole
 * deque at once and writes it in one transaction, and write_base replaces the four row tables when
 * a batch carries new rows. flush() and the destructor wait on the same condition variable.
 * Unusable marks any failure that makes the file be deleted and started empty.
 */
#include "store/local_copy.h"

#include "models/json_text.h"
#include "models/rows.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnwick::store {

using nlohmann::json;

namespace {

// A copy that cannot be trusted: it is thrown away and started again.
class Unusable : public Error {
public:
    // run() catches only this type to discard the file, and read() turns every other
    // std::exception into it, so a malformed row leads to a discard as well.
    explicit Unusable(const std::string& what) : Error("local copy: " + what) {}
};

// Each row table keeps the server's JSON row as text under the key it is read back by. Tasks are
// keyed by n, which SQLite assigns in insertion order, so reading by n gives back the order
// write_base wrote them in. Schedules are keyed by topic, so there is one per topic.
const char* const SCHEMA = R"(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE topics(id INTEGER PRIMARY KEY, row TEXT NOT NULL);
CREATE TABLE steps(id INTEGER PRIMARY KEY, row TEXT NOT NULL);
CREATE TABLE tasks(n INTEGER PRIMARY KEY, row TEXT NOT NULL);
CREATE TABLE schedules(topic_id INTEGER PRIMARY KEY, row TEXT NOT NULL);
CREATE TABLE queue(seq INTEGER PRIMARY KEY, op TEXT NOT NULL);
CREATE TABLE ids(local INTEGER PRIMARY KEY, real INTEGER NOT NULL);
)";

// Owns one connection and closes it on destruction; copying is deleted so that the handle is
// closed exactly once.
class Db {
public:
    // The file is made with open() first, so sqlite3_open_v2, which is given READWRITE without
    // CREATE, always finds it. fchmod also narrows the mode of a file that already existed with a
    // wider one.
    explicit Db(const QString& path) {
        const QByteArray name = QFile::encodeName(path);
        // Created readable by the user alone before SQLite opens it; its log files take the
        // same mode.
        const int fd = ::open(name.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            throw Unusable("cannot create the file");
        }
        ::fchmod(fd, 0600);
        ::close(fd);
        if (sqlite3_open_v2(name.constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            throw Unusable("cannot open");
        }
        // A lock held by another connection to the same file is waited on for up to 2000 ms before
        // a statement fails as busy.
        sqlite3_busy_timeout(m_db, 2000);
    }
    ~Db() { sqlite3_close(m_db); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Runs one or more statements separated by semicolons. An error becomes Unusable: during
    // opening that discards the file, and inside run()'s write loop it is caught as std::exception
    // and rolled back.
    void exec(const char* sql) {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw Unusable(sqlite3_errmsg(m_db));
        }
    }
    sqlite3* handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
};

// A prepared statement on the connection. Bind indexes start at 1 and the binders chain, so a row
// is written as bind(...).bind(...).run().
class Statement {
public:
    Statement(const Db& db, const char* sql) : m_db(db.handle()) {
        if (sqlite3_prepare_v2(m_db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            throw Unusable(sqlite3_errmsg(m_db));
        }
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value) {
        sqlite3_bind_int64(m_stmt, index, value);
        return *this;
    }
    // SQLITE_TRANSIENT makes SQLite take its own copy of the text, so the string may go before the
    // statement runs.
    Statement& bind(int index, const std::string& text) {
        sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    // True while a row is there to read.
    bool step() {
        // Any result other than a row or the end, such as a busy or full-disk error, throws
        // Unusable.
        const int result = sqlite3_step(m_stmt);
        if (result == SQLITE_ROW) {
            return true;
        }
        if (result != SQLITE_DONE) {
            throw Unusable(sqlite3_errmsg(m_db));
        }
        return false;
    }
    // Executes once and then resets the statement with its bindings cleared, ready for the next
    // row. The result of step() is dropped, so this suits statements that return no rows.
    void run() {
        step();
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    // A NULL column yields an empty string. The byte count is taken, so embedded zero bytes are
    // kept.
    std::string text(int column) const {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return data ? std::string(data,
                                  static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)))
                    : std::string();
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// Passing false as the third argument makes a parse error yield a discarded value instead of an
// exception. That value, and anything that is not an object, counts as a damaged copy.
json parse(const std::string& text) {
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) {
        throw Unusable("a row does not parse");
    }
    return value;
}

// An absent text is stored as JSON null, the form the row converters read as no value.
json optional_text(const std::optional<QString>& text) {
    return text ? json(to_std(*text)) : json(nullptr);
}

// Rows in the server's shape, so that reading them back is the server's conversion.
json topic_row(const Topic& topic) {
    // A missing id is stored as 0. rows::to_topic reads these keys back in read().
    return {{"id", topic.id.value_or(0)},
            {"name", to_std(topic.name)},
            {"description", to_std(topic.description)},
            {"color", to_std(topic.color)},
            {"category", optional_text(topic.category)},
            {"is_public", topic.is_public},
            {"copied_from", optional_text(topic.copied_from)},
            {"created_at", to_std(topic.created_at)}};
}

// A step's review fields live in its own row and stay null until a review sets them. read() splits
// that one row back into a RoadmapItem and a ReviewState. The next review date is written in ISO
// 8601 form.
json step_row(const RoadmapItem& item, const ReviewState* review) {
    json row{{"id", item.id.value_or(0)},     {"topic_id", item.topic_id},
             {"title", to_std(item.title)},   {"body", to_std(item.body)},
             {"item_order", item.item_order}, {"estimated_minutes", item.estimated_minutes},
             {"is_done", item.is_done},       {"created_at", to_std(item.created_at)},
             {"ease_factor", nullptr},        {"interval_days", nullptr},
             {"next_review_date", nullptr}};
    if (review != nullptr) {
        if (review->ease_factor) {
            row["ease_factor"] = *review->ease_factor;
        }
        if (review->interval_days) {
            row["interval_days"] = *review->interval_days;
        }
        if (review->next_review_date) {
            row["next_review_date"] = to_std(review->next_review_date->toString(Qt::ISODate));
        }
    }
    return row;
}

// The task's own id is stored as 0 when it has none; stored_id turns that back into no id.
json task_row(const ComprehensionTask& task) {
    return {{"id", task.id.value_or(0)},
            {"item_id", task.item_id},
            {"body", to_std(task.body)},
            {"task_type", to_std(task.task_type)},
            {"created_at", to_std(task.created_at)}};
}

// The schedule's own id is stored as 0 when absent. The table key is the topic id, not this id.
json schedule_row(const DailySchedule& schedule) {
    return {{"id", schedule.id.value_or(0)},
            {"topic_id", schedule.topic_id},
            {"minutes_per_day", schedule.minutes_per_day},
            {"notify_time", to_std(schedule.notify_time)}};
}

// Only 0, the value the row writers put for a missing id, becomes no id; every other id passes
// unchanged.
std::optional<RowId> stored_id(const std::optional<RowId>& id) {
    return id && *id != 0 ? id : std::nullopt;
}

// Reads a copy; throws Unusable for anything that does not add up.
LocalCopy::Saved read(Db& db) {
    LocalCopy::Saved saved;
    {
        Statement version(db, "PRAGMA user_version");
        version.step();
        const std::int64_t found = version.integer(0);
        if (found == 0) {
            Statement tables(db, "SELECT count(*) FROM sqlite_master");
            tables.step();
            // Version 0 with tables present is a file this code did not lay out, so it is
            // discarded.
            if (tables.integer(0) != 0) {
                throw Unusable("no schema version");
            }
            db.exec("BEGIN");
            db.exec(SCHEMA);
            db.exec(("PRAGMA user_version = " + std::to_string(LocalCopy::SCHEMA_VERSION)).c_str());
            db.exec("COMMIT");
            return saved;
        }
        // Any other version, older or newer, is discarded rather than converted.
        if (found != LocalCopy::SCHEMA_VERSION) {
            throw Unusable("another schema version");
        }
    }
    {
        // quick_check returns a single row reading ok when it finds no problem; any other first
        // row, or no row, discards the copy.
        Statement check(db, "PRAGMA quick_check");
        if (!check.step() || check.text(0) != "ok") {
            throw Unusable("the integrity check failed");
        }
    }
    try {
        Statement meta(db, "SELECT key, value FROM meta");
        while (meta.step()) {
            // Unknown meta keys are skipped. A next_local that std::stoll cannot parse throws, and
            // the catch below turns that into Unusable.
            if (meta.text(0) == "next_local") {
                saved.next_local = std::stoll(meta.text(1));
            } else if (meta.text(0) == "has_base") {
                saved.has_base = meta.text(1) == "1";
            }
        }
        Statement topics(db, "SELECT row FROM topics ORDER BY id");
        while (topics.step()) {
            Topic topic = rows::to_topic(parse(topics.text(0)));
            // Each topic gets an empty step list first, so that the steps read next can check that
            // their topic exists, and a topic without steps still has an entry.
            saved.base.steps[topic.id.value_or(0)];
            saved.base.topics.push_back(std::move(topic));
        }
        Statement steps(db, "SELECT row FROM steps ORDER BY id");
        while (steps.step()) {
            const json row = parse(steps.text(0));
            const RoadmapItem item = rows::to_roadmap_item(row);
            // A step whose topic_id names no stored topic rejects the whole copy rather than
            // dropping the step.
            const auto topic = saved.base.steps.find(item.topic_id);
            if (topic == saved.base.steps.end()) {
                throw Unusable("a step without its topic");
            }
            topic->second.push_back(item);
            // The review state comes from the same row, keyed by the step's id.
            saved.base.reviews.emplace(item.id.value_or(0), rows::to_review_state(row));
        }
        // Rows come back by id; each list is then ordered by item_order, ties by id, the order the
        // store keeps. For example, ids 7 at order 2 and 9 at order 1 end as 9, then 7.
        for (auto& [topic_id, list] : saved.base.steps) {
            std::stable_sort(list.begin(), list.end(),
                             [](const RoadmapItem& a, const RoadmapItem& b) {
                                 if (a.item_order != b.item_order) {
                                     return a.item_order < b.item_order;
                                 }
                                 return a.id.value_or(0) < b.id.value_or(0);
                             });
        }
        Statement tasks(db, "SELECT row FROM tasks ORDER BY n");
        while (tasks.step()) {
            ComprehensionTask task = rows::to_comprehension_task(parse(tasks.text(0)));
            task.id = stored_id(task.id);
            saved.base.tasks[task.item_id].push_back(std::move(task));
        }
        Statement schedules(db, "SELECT row FROM schedules ORDER BY topic_id");
        while (schedules.step()) {
            DailySchedule schedule = rows::to_daily_schedule(parse(schedules.text(0)));
            schedule.id = stored_id(schedule.id);
            // Keyed by topic, so a later row for the same topic replaces an earlier one.
            saved.base.schedules.insert_or_assign(schedule.topic_id, schedule);
        }
        Statement queue(db, "SELECT seq, op FROM queue ORDER BY seq");
        while (queue.step()) {
            // The unsigned sequence number was written as a signed 64-bit value and is cast back
            // here.
            saved.queue.emplace_back(static_cast<std::uint64_t>(queue.integer(0)),
                                     parse(queue.text(1)));
        }
        Statement ids(db, "SELECT local, real FROM ids");
        while (ids.step()) {
            saved.ids.emplace(ids.integer(0), ids.integer(1));
        }
    } catch (const Unusable&) {
        throw;
    } catch (const std::exception& e) {
        throw Unusable(e.what()); // a row of the wrong shape, a number that does not parse
    }
    return saved;
}

// Replaces the confirmed rows wholesale: the four tables are emptied and refilled from base inside
// the transaction run() already opened, so a failure rolls the old rows back. The queue and ids
// tables are left alone. has_base is set even for an empty base, so the next start shows an empty
// roadmap as loaded.
void write_base(Db& db, const Data& base) {
    db.exec("DELETE FROM topics; DELETE FROM steps; DELETE FROM tasks; DELETE FROM schedules;");
    Statement topic(db, "INSERT INTO topics(id, row) VALUES(?, ?)");
    for (const Topic& t : base.topics) {
        topic.bind(1, t.id.value_or(0)).bind(2, topic_row(t).dump()).run();
    }
    // INSERT OR REPLACE means that two steps with the same id leave only the last one written.
    Statement step(db, "INSERT OR REPLACE INTO steps(id, row) VALUES(?, ?)");
    for (const auto& [topic_id, list] : base.steps) {
        for (const RoadmapItem& item : list) {
            const auto review = base.reviews.find(item.id.value_or(0));
            step.bind(1, item.id.value_or(0))
                .bind(
                    2,
                    step_row(item, review == base.reviews.end() ? nullptr : &review->second).dump())
                .run();
        }
    }
    // No key is bound, so SQLite assigns n in the order of base.tasks, item by item and then in
    // list order; read() restores that order.
    Statement task(db, "INSERT INTO tasks(row) VALUES(?)");
    for (const auto& [item_id, list] : base.tasks) {
        for (const ComprehensionTask& t : list) {
            task.bind(1, task_row(t).dump()).run();
        }
    }
    Statement schedule(db, "INSERT OR REPLACE INTO schedules(topic_id, row) VALUES(?, ?)");
    for (const auto& [topic_id, s] : base.schedules) {
        schedule.bind(1, topic_id).bind(2, schedule_row(s).dump()).run();
    }
    db.exec("INSERT OR REPLACE INTO meta(key, value) VALUES('has_base', '1')");
}

} // namespace

// Ids of 1 to 64 ASCII letters, digits or hyphens name the file directly, so abc-123 gives
// copy-abc-123.sqlite. Any other id, such as one holding a slash or a dot, is replaced by its
// SHA-256 as 64 hex characters, so the name stays inside the directory.
QString LocalCopy::path_for(const QString& user_id) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9-]{1,64}$"));
    const QString name =
        plain.match(user_id).hasMatch()
            ? user_id
            : QString::fromLatin1(
                  QCryptographicHash::hash(user_id.toUtf8(), QCryptographicHash::Sha256).toHex());
    return QDir::homePath() + QStringLiteral("/.local/share/tarnwick/copy-%1.sqlite").arg(name);
}

// WAL mode leaves -wal and -shm files next to the database, and a rollback journal may be left as
// well; all of them go. QFile::remove on a missing file only returns false.
void LocalCopy::remove(const QString& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        QFile::remove(path + QLatin1String(suffix));
    }
}

// The thread holds its own reference to Shared, so the state stays alive for as long as run() uses
// it.
LocalCopy::LocalCopy(QString path) : m_shared(std::make_shared<Shared>()) {
    m_thread = std::thread([path = std::move(path), shared = m_shared] { run(path, shared); });
}

// stopping is set under the mutex, so the thread cannot miss the wake-up between testing its
// condition and starting to wait.
LocalCopy::~LocalCopy() {
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->stopping = true;
        m_shared->wake.notify_all();
    }
    m_thread.join(); // what was posted is written first: local, bounded work
}

// The saved data is moved out, so a second call returns an empty Saved.
LocalCopy::Saved LocalCopy::load() {
    std::unique_lock lock(m_shared->mutex);
    m_shared->wake.wait(lock, [this] { return m_shared->loaded; });
    return std::move(m_shared->saved);
}

// The op is serialised here on the caller's thread, so the caller's json may change or go right
// after the call. next_local is the first local id not yet handed out; it is stored with the entry
// so that a restart never hands out one of the entry's ids again.
void LocalCopy::append(std::uint64_t seq, const json& op, RowId next_local) {
    Write write;
    write.appended.emplace(seq, op.dump());
    write.next_local = next_local;
    const std::lock_guard lock(m_shared->mutex);
    m_shared->writes.push_back(std::move(write));
    m_shared->wake.notify_all();
}

// base is shared, not copied. The writer thread only reads it, and it writes only the latest base
// of a batch.
void LocalCopy::commit(const std::vector<std::uint64_t>& done,
                       const std::vector<std::pair<RowId, RowId>>& ids,
                       std::shared_ptr<const Data> base) {
    Write write;
    write.done = done;
    write.ids = ids;
    write.base = std::move(base);
    const std::lock_guard lock(m_shared->mutex);
    m_shared->writes.push_back(std::move(write));
    m_shared->wake.notify_all();
}

// busy covers a batch that the thread has taken out of the deque but not yet committed. Waiting
// for an empty deque alone would return while that batch is still being written.
void LocalCopy::flush() {
    std::unique_lock lock(m_shared->mutex);
    m_shared->wake.wait(lock, [this] { return m_shared->writes.empty() && !m_shared->busy; });
}

// The parent directory is created first, since Db's open() does not create directories.
void LocalCopy::run(const QString& path, const std::shared_ptr<Shared>& shared) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    std::unique_ptr<Db> db;
    Saved saved;
    bool discarded = false;
    // At most two attempts are made: a first failure deletes the file and its logs and tries a
    // fresh file. If that also fails, db stays null; posted writes are still taken and dropped, so
    // flush() and the destructor return, but nothing is stored.
    for (int attempt = 0; attempt < 2 && !db; ++attempt) {
        try {
            db = std::make_unique<Db>(path);
            db->exec("PRAGMA journal_mode=WAL");
            db->exec("PRAGMA synchronous=NORMAL");
            saved = read(*db);
        } catch (const Unusable&) {
            db.reset();
            remove(path);
            saved = Saved();
            discarded = true;
        }
    }
    // Set when either attempt failed, even when the second succeeded, so load() tells the caller
    // that an earlier file was lost.
    saved.discarded = discarded;
    {
        const std::lock_guard lock(shared->mutex);
        shared->saved = std::move(saved);
        shared->loaded = true;
        shared->wake.notify_all();
    }
    std::unique_lock lock(shared->mutex);
    for (;;) {
        // The loop stops only once stopping is set and the deque is empty, so everything posted
        // before destruction is written first.
        shared->wake.wait(lock, [&] { return shared->stopping || !shared->writes.empty(); });
        if (shared->writes.empty()) {
            break; // stopping, and everything is written
        }
        // The whole deque is taken and the lock is released before any disk work, so append() and
        // commit() never wait for a transaction.
        std::deque<Write> writes = std::exchange(shared->writes, {});
        shared->busy = true;
        lock.unlock();
        if (db) {
            try {
                // IMMEDIATE takes the write lock when the transaction begins, so the wait allowed
                // by the busy timeout happens here, before any row is written.
                db->exec("BEGIN IMMEDIATE");
                Statement append(*db, "INSERT OR REPLACE INTO queue(seq, op) VALUES(?, ?)");
                Statement remove_done(*db, "DELETE FROM queue WHERE seq = ?");
                Statement id(*db, "INSERT OR REPLACE INTO ids(local, real) VALUES(?, ?)");
                Statement next(*db,
                               "INSERT OR REPLACE INTO meta(key, value) VALUES('next_local', ?)");
                std::shared_ptr<const Data> base;
                for (const Write& write : writes) {
                    if (write.appended) {
                        append.bind(1, static_cast<std::int64_t>(write.appended->first))
                            .bind(2, write.appended->second)
                            .run();
                        // next_local is rewritten with each appended entry; the last one in the
                        // batch is what remains stored.
                        next.bind(1, std::to_string(write.next_local)).run();
                    }
                    for (const std::uint64_t seq : write.done) {
                        remove_done.bind(1, static_cast<std::int64_t>(seq)).run();
                    }
                    for (const auto& [local, real] : write.ids) {
                        id.bind(1, local).bind(2, real).run();
                    }
                    if (write.base) {
                        base = write.base; // only the latest rows are worth writing
                    }
                }
                // The rows are written after the batch's queue changes and in the same
                // transaction, so an entry's removal and the rows holding its result commit
                // together.
                if (base) {
                    write_base(*db, *base);
                }
                // Local ids matter only to changes still queued.
                db->exec("DELETE FROM ids WHERE NOT EXISTS (SELECT 1 FROM queue)");
                db->exec("COMMIT");
            } catch (const std::exception&) {
                // A full disk or a file gone: memory and the server still hold everything;
                // the next start reads what was written before.
                sqlite3_exec(db->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
            }
        }
        // busy is cleared and waiters are woken even after a rollback, so flush() returns either
        // way.
        lock.lock();
        shared->busy = false;
        shared->wake.notify_all();
    }
}

} // namespace tarnwick::store
