/*
 * Runs each embedded SQL file not yet recorded inside one transaction held under a
 * transaction-scoped advisory lock, so a second server starting at once blocks until the first
 * one's transaction ends. Each file runs under a savepoint and its name goes into
 * tarnwick_meta.applied_migrations before the release. Any failure rolls the whole transaction
 * back, so no file stays half applied or recorded without having run.
 */
#include "migrations.h"

#include "database.h"

namespace tarnwick::backend::migrations {

std::vector<std::string> apply(Connection& admin) {
    std::vector<std::string> applied;
    admin.exec_script("BEGIN");
    try {
        // One server at a time applies; the others wait here and then find nothing to do.
        admin.exec_script("SELECT pg_advisory_xact_lock(7358210412)");
        admin.exec_script("CREATE SCHEMA IF NOT EXISTS tarnwick_meta;"
                          "REVOKE ALL ON SCHEMA tarnwick_meta FROM PUBLIC;"
                          "CREATE TABLE IF NOT EXISTS tarnwick_meta.applied_migrations ("
                          " name text PRIMARY KEY,"
                          " applied_at timestamptz NOT NULL DEFAULT now())");
        for (const auto& file : embedded_sql()) {
            const auto done = admin.exec(
                "SELECT 1 FROM tarnwick_meta.applied_migrations WHERE name = $1", {file.name});
            if (done.rows() > 0) {
                continue;
            }
            admin.exec_script("SAVEPOINT migration");
            try {
                admin.exec_script(file.text);
            } catch (const DbError& error) {
                // Prefixes the file name so the failing migration is named, keeping sqlstate,
                // detail and hint.
                throw DbError(error.sqlstate(), std::string(file.name) + ": " + error.message(),
                              error.detail(), error.hint());
            }
            admin.exec("INSERT INTO tarnwick_meta.applied_migrations (name) VALUES ($1)",
                       {file.name});
            admin.exec_script("RELEASE SAVEPOINT migration");
            applied.emplace_back(file.name);
        }
        admin.exec_script("COMMIT");
    } catch (...) {
        try {
            admin.exec_script("ROLLBACK");
        } catch (const DbError&) {
        }
        throw;
    }
    return applied;
}

} // namespace tarnwick::backend::migrations
