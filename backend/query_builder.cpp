/*
 * Turns a checked RestQuery into one parameterized SQL statement. A Builder is threaded through
 * each build function: bind appends a value and returns its $n placeholder, and take hands the
 * list over with the finished text. condition_sql and where_sql render filters, and select_list
 * and column_list render quoted identifier lists. The writes wrap their INSERT, UPDATE or DELETE
 * in a CTE named _src, and write_answer summarizes its rows.
 */
#include "query_builder.h"

#include "schema_catalog.h"

namespace tarnwick::backend {
namespace {

// Placeholders are numbered in bind order from $1. A placeholder's text may appear several times
// in the SQL without binding again.
class Builder {
public:
    std::string bind(std::string value) {
        params_.emplace_back(std::move(value));
        return "$" + std::to_string(params_.size());
    }
    // Moves the parameters out, so it is called once, after the SQL text is complete.
    std::vector<Param> take() { return std::move(params_); }

private:
    std::vector<Param> params_;
};

std::string qualified(const TableInfo& table) {
    return "\"public\"." + quote_ident(table.name);
}

std::string column_ref(const TableInfo& table, const std::string& column) {
    return quote_ident(table.name) + "." + quote_ident(column);
}

// Children render recursively, each in parentheses, so mixed AND/OR levels keep their grouping.
// Negation wraps the finished expression in NOT (...).
std::string condition_sql(const TableInfo& table, const Condition& cond, Builder& b) {
    std::string sql;
    if (cond.kind != Condition::Kind::leaf) {
        const char* joiner = cond.kind == Condition::Kind::all_of ? " AND " : " OR ";
        // An empty group renders as the identity of its joiner: TRUE for all_of, FALSE for any_of.
        if (cond.children.empty()) {
            sql = cond.kind == Condition::Kind::all_of ? "TRUE" : "FALSE";
        }
        for (std::size_t i = 0; i < cond.children.size(); ++i) {
            if (i > 0) {
                sql += joiner;
            }
            sql += "(" + condition_sql(table, cond.children[i], b) + ")";
        }
    } else {
        const std::string col = column_ref(table, cond.column);
        switch (cond.op) {
        case FilterOp::eq:
            sql = col + " = " + b.bind(cond.value);
            break;
        case FilterOp::neq:
            sql = col + " <> " + b.bind(cond.value);
            break;
        case FilterOp::gt:
            sql = col + " > " + b.bind(cond.value);
            break;
        case FilterOp::gte:
            sql = col + " >= " + b.bind(cond.value);
            break;
        case FilterOp::lt:
            sql = col + " < " + b.bind(cond.value);
            break;
        case FilterOp::lte:
            sql = col + " <= " + b.bind(cond.value);
            break;
        case FilterOp::like:
            sql = col + " LIKE " + b.bind(cond.value);
            break;
        case FilterOp::ilike:
            sql = col + " ILIKE " + b.bind(cond.value);
            break;
        case FilterOp::is:
            // is binds no value; anything not matching the first four keywords renders as IS
            // UNKNOWN.
            if (cond.value == "null") {
                sql = col + " IS NULL";
            } else if (cond.value == "not_null") {
                sql = col + " IS NOT NULL";
            } else if (cond.value == "true") {
                sql = col + " IS TRUE";
            } else if (cond.value == "false") {
                sql = col + " IS FALSE";
            } else {
                sql = col + " IS UNKNOWN";
            }
            break;
        case FilterOp::in:
            // in.() becomes FALSE, since SQL has no empty IN list. For in.(a,b) two values are
            // bound, giving IN ($1, $2) when nothing was bound before.
            if (cond.list.empty()) {
                sql = "FALSE";
            } else {
                sql = col + " IN (";
                for (std::size_t i = 0; i < cond.list.size(); ++i) {
                    sql += (i > 0 ? ", " : "") + b.bind(cond.list[i]);
                }
                sql += ")";
            }
            break;
        }
    }
    return cond.negated ? "NOT (" + sql + ")" : sql;
}

std::string where_sql(const TableInfo& table, const RestQuery& query, Builder& b) {
    // With no conditions the result is empty, so callers can append it unconditionally. Otherwise
    // top-level conditions are ANDed, each in parentheses.
    if (query.where.empty()) {
        return {};
    }
    std::string sql = " WHERE ";
    for (std::size_t i = 0; i < query.where.size(); ++i) {
        if (i > 0) {
            sql += " AND ";
        }
        sql += "(" + condition_sql(table, query.where[i], b) + ")";
    }
    return sql;
}

// source names the row source: the quoted table name for selects, _src for write answers. Each
// column is emitted under its alias.
std::string select_list(const std::vector<SelectItem>& items, const std::string& source) {
    std::string sql;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            sql += ", ";
        }
        sql += source + "." + quote_ident(items[i].column) + " AS " + quote_ident(items[i].alias);
    }
    return sql;
}

std::string column_list(const std::vector<std::string>& columns, const std::string& prefix = {}) {
    std::string sql;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        sql += (i > 0 ? ", " : "") + prefix + quote_ident(columns[i]);
    }
    return sql;
}

// The outer SELECT shared by every write: counts, rows as JSON, the first row.
std::string write_answer(const RestQuery& query, bool representation) {
    // Without representation the array is a literal [] and the first row NULL, so no row data is
    // read from _src.
    std::string rows = "'[]'::text, NULL::text";
    if (representation) {
        // json_agg over no rows is NULL, hence coalesce to [] for the array, while the first row
        // then stays NULL.
        rows = "(SELECT coalesce(json_agg(_r), '[]')::text FROM (SELECT " +
               select_list(query.select, "_src") +
               " FROM _src) _r), "
               "(SELECT (json_agg(_r) -> 0)::text FROM (SELECT " +
               select_list(query.select, "_src") + " FROM _src) _r)";
    }
    // Column 1 counts rows whose RETURNING set _inserted; column 4, the exact total, is NULL for
    // every write.
    return " SELECT (SELECT count(*) FROM _src), "
           "(SELECT count(*) FROM _src WHERE _src._inserted), " +
           rows + ", NULL::bigint";
}

} // namespace

Statement build_select(const TableInfo& table, const RestQuery& query, bool exact_count,
                       std::int64_t max_bytes, bool cut) {
    Builder b;
    // The WHERE text and its bindings are made once. The exact-count subquery reuses the same
    // text, so both refer to the same placeholders.
    const std::string where = where_sql(table, query, b);
    std::string inner = "SELECT " + select_list(query.select, quote_ident(table.name)) + " FROM " +
                        qualified(table) + where;
    if (!query.order.empty()) {
        inner += " ORDER BY ";
        for (std::size_t i = 0; i < query.order.size(); ++i) {
            const auto& term = query.order[i];
            inner += (i > 0 ? ", " : "") + column_ref(table, term.column) +
                     (term.descending ? " DESC" : " ASC");
            if (term.nulls_first) {
                inner += *term.nulls_first ? " NULLS FIRST" : " NULLS LAST";
            }
        }
    }
    if (query.limit) {
        // Limit and offset are bound as text and cast to bigint in SQL.
        inner += " LIMIT " + b.bind(std::to_string(*query.limit)) + "::bigint";
    }
    if (query.offset) {
        inner += " OFFSET " + b.bind(std::to_string(*query.offset)) + "::bigint";
    }
    std::string total = "NULL::bigint";
    if (exact_count) {
        total = "(SELECT count(*) FROM " + qualified(table) + where + ")";
    }
    // The byte cap is bound after every other value, and both size checks use this one
    // placeholder.
    const std::string cap = b.bind(std::to_string(max_bytes));
    Statement st;
    // Whole mode measures the single aggregated array with octet_length and nulls columns 2 and 3
    // when it exceeds the cap, still reporting the count and total. Cut mode sums each row's size
    // plus 4, minus 2: rows of 10 and 20 bytes give 12 and 36, the lengths of [r1] and [r1, \n
    // r2]. There, column 3 takes the first row without a size check.
    if (!cut) {
        st.sql = "SELECT _a.n, 0::bigint, CASE WHEN octet_length(_a.j) <= " + cap +
                 "::bigint THEN _a.j END, CASE WHEN octet_length(_a.j) <= " + cap +
                 "::bigint THEN _a.f END, _a.t FROM (SELECT count(*) AS n, coalesce(json_agg(_t), "
                 "'[]')::text AS j, (json_agg(_t) -> 0)::text AS f, " +
                 total + " AS t FROM (" + inner + ") _t) _a";
        st.params = b.take();
        return st;
    }
    // Each row is turned into JSON once; a running sum of the sizes (with json_agg's ", \n "
    // between rows and the brackets) marks the rows that fit under the byte cap. Past the
    // first row that does not fit none does, so the answer is cut at a row boundary.
    st.sql = "SELECT count(*) FILTER (WHERE _c._fits), 0::bigint, '[' || "
             "coalesce(string_agg(_c._j, E', \n ') FILTER (WHERE _c._fits), '') || ']', "
             "min(_c._j) FILTER (WHERE _c._n = 1), " +
             total +
             ", count(*) FILTER (WHERE NOT _c._fits) FROM (SELECT _s._j, row_number() OVER _w "
             "AS _n, sum(octet_length(_s._j) + 4) OVER _w - 2 <= " +
             cap + "::bigint AS _fits FROM (SELECT row_to_json(_t)::text AS _j FROM (" + inner +
             ") _t) _s WINDOW _w AS (ROWS UNBOUNDED PRECEDING)) _c";
    st.params = b.take();
    return st;
}

Statement build_insert(const TableInfo& table, const RestQuery& query,
                       const std::vector<std::string>& columns, const std::string& body,
                       Resolution resolution, bool representation) {
    Builder b;
    // The body is bound first, so it is always $1.
    const std::string body_param = b.bind(body);
    std::string sql = "WITH _src AS (INSERT INTO " + qualified(table);
    if (columns.empty()) {
        // With no columns each array element becomes one row of defaults: a SELECT with an empty
        // target list yields one empty row per element.
        sql += " SELECT FROM json_array_elements(" + body_param + "::json) _body";
    } else {
        // json_populate_recordset reads each object into the table's row type, so keys match
        // columns by name and only the listed columns are copied.
        sql += " (" + column_list(columns) + ") SELECT " + column_list(columns, "_body.") +
               " FROM json_populate_recordset(NULL::" + qualified(table) + ", " + body_param +
               "::json) _body";
    }
    if (resolution != Resolution::none) {
        // The conflict target is on_conflict when given, otherwise the table's primary key.
        const auto& target = query.on_conflict.empty() ? table.primary_key : query.on_conflict;
        sql += " ON CONFLICT (" + column_list(target) + ")";
        // Without columns there is nothing to SET, so even a merge falls back to DO NOTHING. Rows
        // skipped that way are not returned and are missing from the counts.
        if (resolution == Resolution::ignore_duplicates || columns.empty()) {
            sql += " DO NOTHING";
        } else {
            sql += " DO UPDATE SET ";
            for (std::size_t i = 0; i < columns.size(); ++i) {
                sql += (i > 0 ? ", " : "") + quote_ident(columns[i]) + " = EXCLUDED." +
                       quote_ident(columns[i]);
            }
        }
    }
    // RETURNING 1 keeps a minimal insert free of SELECT policies; an upsert must tell its
    // inserts from its updates, and representation needs the rows.
    if (representation) {
        // xmax = 0 holds for a freshly inserted row and not for one rewritten by ON CONFLICT DO
        // UPDATE, so column 1 counts only real inserts.
        sql += " RETURNING " + quote_ident(table.name) + ".*, (xmax = 0) AS _inserted)";
    } else if (resolution != Resolution::none) {
        sql += " RETURNING (xmax = 0) AS _inserted)";
    } else {
        // A plain insert only inserts, so every returned row counts as inserted.
        sql += " RETURNING TRUE AS _inserted)";
    }
    sql += write_answer(query, representation);
    return {sql, b.take()};
}

Statement build_update(const TableInfo& table, const RestQuery& query,
                       const std::vector<std::string>& columns, const std::string& body,
                       bool representation) {
    Builder b;
    const std::string body_param = b.bind(body);
    std::string sql = "WITH _src AS (UPDATE " + qualified(table) + " SET ";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        sql +=
            (i > 0 ? ", " : "") + quote_ident(columns[i]) + " = _body." + quote_ident(columns[i]);
    }
    // The one JSON object becomes the single record _body that feeds the SET list. The filters'
    // placeholders follow the body's $1.
    sql += " FROM json_populate_record(NULL::" + qualified(table) + ", " + body_param +
           "::json) _body" + where_sql(table, query, b);
    // Updates return FALSE for _inserted, so column 1 is always 0.
    sql += representation ? " RETURNING " + quote_ident(table.name) + ".*, FALSE AS _inserted)"
                          : " RETURNING FALSE AS _inserted)";
    sql += write_answer(query, representation);
    return {sql, b.take()};
}

Statement build_delete(const TableInfo& table, const RestQuery& query, bool representation) {
    Builder b;
    // No body is bound here, so filter placeholders start at $1. With no filters where_sql adds no
    // WHERE clause.
    std::string sql = "WITH _src AS (DELETE FROM " + qualified(table) + where_sql(table, query, b);
    sql += representation ? " RETURNING " + quote_ident(table.name) + ".*, FALSE AS _inserted)"
                          : " RETURNING FALSE AS _inserted)";
    sql += write_answer(query, representation);
    return {sql, b.take()};
}

} // namespace tarnwick::backend
