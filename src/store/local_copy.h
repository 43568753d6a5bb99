#pragma once

// The store's copy on disk of one user's data: the rows the server last confirmed and the
// changes not yet confirmed (the queue), in one SQLite file per account under the user's data
// directory, readable by the user alone.
//
// One thread of its own owns the connection. Writes are posted and return at once; the thread
// takes everything posted since its last turn and writes it in ONE transaction, so a queued
// change and the confirmed rows it turned into are never on disk half-way. A kill between two
// transactions finds the last one whole (write-ahead log).
//
// A file of another schema version, one SQLite cannot open or check, or one holding a row
// that does not convert is discarded and started empty: it is rebuilt from the server, never
// trusted half-read.

#include "models/records.h"
#include "store/store_data.h"

#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace tarnwick::store {

class LocalCopy {
public:
    // 2: topics carry is_public and copied_from.
    static constexpr int SCHEMA_VERSION = 2;

    // What a copy held when opened.
    struct Saved {
        Data base;
        std::vector<std::pair<std::uint64_t, nlohmann::json>> queue; // by sequence number
        std::map<RowId, RowId> ids;                                  // local id -> real id
        RowId next_local = -1;
        bool has_base = false;  // the server's rows were stored at least once
        bool discarded = false; // a damaged or older file was thrown away
    };

    // The file of `user_id`'s copy.
    static QString path_for(const QString& user_id);
    // Removes a copy and its log files (sign-out, account deletion).
    static void remove(const QString& path);

    // Opens (or creates) the file on the copy's thread and reads it; load() hands the result.
    explicit LocalCopy(QString path);
    // Writes what was posted, then closes.
    ~LocalCopy();
    LocalCopy(const LocalCopy&) = delete;
    LocalCopy& operator=(const LocalCopy&) = delete;

    // What the file held; waits for the read (once, at the start of a session).
    Saved load();

    // A new change, as the queue's next entry.
    void append(std::uint64_t seq, const nlohmann::json& op, RowId next_local);
    // Changes done with (sent, or refused): their entries go, the local ids they made known
    // are kept for the entries still queued, and `base` (when given) replaces the rows.
    void commit(const std::vector<std::uint64_t>& done,
                const std::vector<std::pair<RowId, RowId>>& ids, std::shared_ptr<const Data> base);
    // Waits until everything posted is on disk.
    void flush();

private:
    struct Write {
        std::optional<std::pair<std::uint64_t, std::string>> appended;
        RowId next_local = 0;
        std::vector<std::uint64_t> done;
        std::vector<std::pair<RowId, RowId>> ids;
        std::shared_ptr<const Data> base;
    };
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Write> writes;
        bool loaded = false;
        bool busy = false;
        bool stopping = false;
        Saved saved;
    };
    static void run(const QString& path, const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

} // namespace tarnwick::store
