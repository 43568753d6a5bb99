#pragma once

// The whitelist of tables and columns the REST API may name, read once from the database
// catalog after the migrations ran. Nothing else ever reaches SQL as an identifier.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnwick::backend {

class Connection;

struct TableInfo {
    std::string name;
    std::vector<std::string> columns; // in table order
    std::vector<std::string> primary_key;
    std::vector<std::set<std::string>> unique_keys; // every usable ON CONFLICT target

    bool has_column(const std::string& column) const;
};

class SchemaCatalog {
public:
    // Reads the tables of the public schema.
    static SchemaCatalog load(Connection& conn);

    const TableInfo* table(const std::string& name) const;

    // For tests and tools: builds a catalog from known tables.
    void add(TableInfo table);

private:
    std::map<std::string, TableInfo> tables_;
};

} // namespace tarnwick::backend
