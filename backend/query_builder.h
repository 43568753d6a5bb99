#pragma once

// Turns a checked RestQuery into one SQL statement in PostgREST's shape: a CTE doing the
// work and an outer SELECT answering (row count, inserted count, JSON array[, first row]
// [, exact total]). Identifiers come from the whitelist and are quoted; every value is a
// bound parameter.

#include "database.h"
#include "postgrest_parser.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick::backend {

struct Statement {
    std::string sql;
    std::vector<Param> params;
};

// Result columns of every statement: 0 row count, 1 rows inserted (writes), 2 JSON array
// text, 3 first row as JSON text (or NULL), 4 exact total (or NULL).

// A select answers whole when the array fits in `max_bytes`; past them its columns 2 and 3
// are NULL, and the client gets the answer `cut` makes instead: the rows up to the last
// that fits, with column 5 counting the rows left out (column 3 is then the first row even
// when it alone is too large). Cutting makes each row's JSON on its own, which costs more,
// so only an answer known to be too large is cut.
Statement build_select(const TableInfo& table, const RestQuery& query, bool exact_count,
                       std::int64_t max_bytes, bool cut);

enum class Resolution { none, merge_duplicates, ignore_duplicates };

// `body` is a JSON array of objects; `columns` are the keys to insert.
Statement build_insert(const TableInfo& table, const RestQuery& query,
                       const std::vector<std::string>& columns, const std::string& body,
                       Resolution resolution, bool representation);

// `body` is one JSON object; `columns` are its keys (at least one).
Statement build_update(const TableInfo& table, const RestQuery& query,
                       const std::vector<std::string>& columns, const std::string& body,
                       bool representation);

Statement build_delete(const TableInfo& table, const RestQuery& query, bool representation);

} // namespace tarnwick::backend
