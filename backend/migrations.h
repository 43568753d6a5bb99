#pragma once

// Applies the local-only SQL and the project's migrations, each once, in name order,
// recording what ran in tarnwick_meta.applied_migrations.

#include <string>
#include <vector>

namespace tarnwick::backend {

class Connection;

struct EmbeddedSql {
    const char* name; // "local/0001_….sql" or "supabase/0001_….sql"
    const char* text;
};

const std::vector<EmbeddedSql>& embedded_sql();

namespace migrations {

// Returns the names applied by this call. Safe when several servers start at once.
std::vector<std::string> apply(Connection& admin);

} // namespace migrations

} // namespace tarnwick::backend
