/*
 * Builds the table whitelist from two catalog queries on one connection. The first reads every
 * live column of the public schema's ordinary tables, partitioned tables and views, in column
 * order. The second reads each unique index that has no predicate and no expression columns, with
 * its column names. The column rows create the table entries. Index rows for tables without an
 * entry are skipped. Lookups return a pointer into the map, or null for an unknown name.
 */
#include "schema_catalog.h"

#include "database.h"

#include <algorithm>
#include <sstream>

namespace tarnwick::backend {

bool TableInfo::has_column(const std::string& column) const {
    return std::find(columns.begin(), columns.end(), column) != columns.end();
}

SchemaCatalog SchemaCatalog::load(Connection& conn) {
    SchemaCatalog catalog;
    const auto columns = conn.exec(
        "SELECT c.relname, a.attname FROM pg_class c"
        " JOIN pg_namespace n ON n.oid = c.relnamespace"
        " JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped"
        " WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p', 'v')"
        " ORDER BY c.relname, a.attnum");
    for (int row = 0; row < columns.rows(); ++row) {
        // operator[] creates the entry on the table's first column; later rows for the same name
        // append to it.
        auto& table = catalog.tables_[columns.text(row, 0)];
        table.name = columns.text(row, 0);
        table.columns.push_back(columns.text(row, 1));
    }
    // Unique, non-partial indexes on plain columns: the targets ON CONFLICT can infer.
    const auto keys = conn.exec(
        "SELECT c.relname, i.indisprimary,"
        " array_to_string(array(SELECT a.attname FROM unnest(i.indkey) WITH ORDINALITY k(num, pos)"
        "   JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum = k.num ORDER BY k.pos), ',')"
        " FROM pg_index i"
        " JOIN pg_class c ON c.oid = i.indrelid"
        " JOIN pg_namespace n ON n.oid = c.relnamespace"
        " WHERE n.nspname = 'public' AND i.indisunique AND i.indpred IS NULL"
        "   AND i.indexprs IS NULL");
    for (int row = 0; row < keys.rows(); ++row) {
        auto it = catalog.tables_.find(keys.text(row, 0));
        if (it == catalog.tables_.end()) {
            continue;
        }
        std::vector<std::string> names;
        // The query joins the indexed column names with ',' in index order; they are split back
        // into a list here.
        std::stringstream list(keys.text(row, 2));
        for (std::string name; std::getline(list, name, ',');) {
            names.push_back(name);
        }
        // PostgreSQL renders a true boolean as "t". A primary key is stored both as primary_key
        // and as one of the unique_keys.
        if (keys.text(row, 1) == "t") {
            it->second.primary_key = names;
        }
        // Stored as a set, so a later conflict target matches regardless of column order.
        it->second.unique_keys.emplace_back(names.begin(), names.end());
    }
    return catalog;
}

const TableInfo* SchemaCatalog::table(const std::string& name) const {
    auto it = tables_.find(name);
    // The pointer refers to a node of the std::map; adding other tables does not invalidate it.
    return it == tables_.end() ? nullptr : &it->second;
}

void SchemaCatalog::add(TableInfo table) {
    // The name is copied first, so the key does not depend on reading table.name in the same
    // statement that moves table away.
    auto name = table.name;
    tables_[name] = std::move(table);
}

} // namespace tarnwick::backend
