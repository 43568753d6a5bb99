#pragma once

// Parses PostgREST query parameters (select, filters, and/or trees, order, limit, offset,
// on_conflict, columns) into a checked description. Every column named is checked against
// the table's whitelist here, so the SQL builder only ever sees known identifiers.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick::backend {

struct TableInfo;

enum class FilterOp { eq, neq, gt, gte, lt, lte, like, ilike, is, in };

struct Condition {
    enum class Kind { leaf, all_of, any_of };
    Kind kind = Kind::leaf;
    bool negated = false;
    // leaf
    std::string column;
    FilterOp op = FilterOp::eq;
    std::string value;             // scalar operators; for `is` the lower-case keyword
    std::vector<std::string> list; // `in`
    // all_of / any_of
    std::vector<Condition> children;
};

struct SelectItem {
    std::string column;
    std::string alias; // the key in the answer; the column name when not aliased
};

struct OrderTerm {
    std::string column;
    bool descending = false;
    std::optional<bool> nulls_first;
};

struct RestQuery {
    std::vector<SelectItem> select; // never empty: `*` expands to every column
    std::vector<Condition> where;   // combined with AND
    std::vector<OrderTerm> order;
    std::optional<std::int64_t> limit;
    std::optional<std::int64_t> offset;
    std::vector<std::string> on_conflict;
    std::optional<std::vector<std::string>> columns;
};

// Query parameters as decoded by the HTTP layer (repeated keys allowed).
using QueryParams = std::multimap<std::string, std::string>;

// Throws ApiError: 400 PGRST100 for syntax, 400 42703 for unknown columns,
// 400 PGRST204 for unknown names in `columns`.
RestQuery parse_rest_query(const TableInfo& table, const QueryParams& params);

// The elements of an `in.(…)` list: unquoted, or double-quoted with \" and \\ escapes.
// Throws ApiError (PGRST100) when the list is malformed.
std::vector<std::string> parse_in_list(const std::string& text, const std::string& whole);

} // namespace tarnwick::backend
