/*
 * Turns PostgREST-style query parameters into a RestQuery for one table. parse_rest_query walks
 * the parameters and routes each key: select, order, limit, offset, on_conflict and columns go to
 * their own parsers, and/or trees go through parse_tree_items, and every other key goes to
 * parse_leaf as a filter on the column of that name. split_top_level underlies each
 * comma-separated parameter, and parse_in_list serves in-lists both at top level and inside trees.
 * Syntax problems become 400 PGRST100 through parse_error, and each column name passes
 * require_column or has_column before it is stored.
 */
#include "postgrest_parser.h"

#include "api_error.h"
#include "schema_catalog.h"

#include <algorithm>
#include <cctype>

namespace tarnwick::backend {
namespace {

// Nesting limit for and/or groups: the top-level group counts as depth 1, so at most 16 levels are
// accepted, which also bounds the recursion of parse_tree_items.
constexpr int kMaxTreeDepth = 16;

ApiError parse_error(const std::string& what, const std::string& text) {
    return ApiError(400, "PGRST100", "failed to parse " + what + " (" + text + ")");
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void require_column(const TableInfo& table, const std::string& column) {
    if (!table.has_column(column)) {
        throw ApiError(400, "42703", "column " + table.name + "." + column + " does not exist");
    }
}

// Splits at commas that are outside parentheses and double quotes.
std::vector<std::string> split_top_level(const std::string& text, const std::string& what) {
    std::vector<std::string> parts;
    std::string current;
    int depth = 0;
    bool quoted = false;
    // Example: a,b(c,d),"x,y" gives a, b(c,d) and "x,y"; quotes and parentheses stay in the parts
    // for the callers to read. An empty text gives one empty part, which every caller rejects.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            current += c;
            // Inside quotes a backslash copies its follower too, so an escaped quote does not end
            // the quoted stretch.
            if (c == '\\' && i + 1 < text.size()) {
                current += text[++i];
            } else if (c == '"') {
                quoted = false;
            }
            continue;
        }
        if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth < 0) {
                throw parse_error(what, text);
            }
        } else if (c == ',' && depth == 0) {
            parts.push_back(current);
            current.clear();
            continue;
        }
        current += c;
    }
    if (quoted || depth != 0) {
        throw parse_error(what, text);
    }
    parts.push_back(current);
    return parts;
}

std::optional<FilterOp> op_named(const std::string& name) {
    static const std::map<std::string, FilterOp> ops{
        {"eq", FilterOp::eq},     {"neq", FilterOp::neq},     {"gt", FilterOp::gt},
        {"gte", FilterOp::gte},   {"lt", FilterOp::lt},       {"lte", FilterOp::lte},
        {"like", FilterOp::like}, {"ilike", FilterOp::ilike}, {"is", FilterOp::is},
        {"in", FilterOp::in}};
    auto it = ops.find(name);
    if (it == ops.end()) {
        return std::nullopt;
    }
    return it->second;
}

// A double-quoted value inside a logic tree: strips the quotes and the escapes.
std::string unquote_tree_value(const std::string& value, const std::string& whole) {
    if (value.size() < 2 || value.front() != '"') {
        return value;
    }
    if (value.back() != '"') {
        throw parse_error("logic tree", whole);
    }
    std::string out;
    // The loop stops before the closing quote, and a backslash is dropped while its follower is
    // kept, so "a\"b" gives a"b. A backslash right before the closing quote stays as a plain
    // character.
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == '\\' && i + 2 < value.size()) {
            ++i;
        }
        out += value[i];
    }
    return out;
}

// `[not.]op.value` for `column`; `in_tree` values may be double-quoted.
Condition parse_leaf(const TableInfo& table, const std::string& column, const std::string& operand,
                     bool in_tree, const std::string& whole) {
    Condition cond;
    cond.column = column;
    std::string rest = operand;
    // Negation comes before the operator: for not.eq.5 the remaining text is eq.5.
    if (rest.rfind("not.", 0) == 0) {
        cond.negated = true;
        rest = rest.substr(4);
    }
    // Only the first dot ends the operator name, so eq.1.5 keeps 1.5 as the value.
    const auto dot = rest.find('.');
    if (dot == std::string::npos) {
        throw parse_error("filter", whole);
    }
    const auto op = op_named(rest.substr(0, dot));
    if (!op) {
        throw parse_error("filter", whole);
    }
    cond.op = *op;
    std::string value = rest.substr(dot + 1);
    switch (cond.op) {
    case FilterOp::is: {
        static const std::vector<std::string> keywords{"null", "not_null", "true", "false",
                                                       "unknown"};
        // Lower-casing comes before the check, so is.NULL is accepted and stored as null, the form
        // the SQL builder matches.
        value = lower(value);
        if (std::find(keywords.begin(), keywords.end(), value) == keywords.end()) {
            throw parse_error("filter", whole);
        }
        cond.value = value;
        break;
    }
    case FilterOp::in:
        if (value.size() < 2 || value.front() != '(' || value.back() != ')') {
            throw parse_error("filter", whole);
        }
        // The parentheses are stripped and the inside goes to parse_in_list, so in.(a,b) yields a
        // and b, and in.() yields an empty list.
        cond.list = parse_in_list(value.substr(1, value.size() - 2), whole);
        break;
    case FilterOp::like:
    case FilterOp::ilike:
        value = in_tree ? unquote_tree_value(value, whole) : value;
        // * is the client-side wildcard and becomes SQL's %, so ilike.*son* is stored as %son%. In
        // a tree the quotes are removed first, so a quoted * is converted too.
        std::replace(value.begin(), value.end(), '*', '%');
        cond.value = value;
        break;
    default:
        cond.value = in_tree ? unquote_tree_value(value, whole) : value;
        break;
    }
    // The column is checked only after the operand parses, so a bad operator on an unknown column
    // reports PGRST100, not 42703.
    require_column(table, column);
    return cond;
}

// `and(…)` / `or(…)` bodies: comma-separated `col.op.value`, `and(…)`, `or(…)`, `not.` forms.
std::vector<Condition> parse_tree_items(const TableInfo& table, const std::string& body,
                                        const std::string& whole, int depth) {
    if (depth > kMaxTreeDepth) {
        throw parse_error("logic tree", whole);
    }
    std::vector<Condition> items;
    for (const auto& raw : split_top_level(body, "logic tree")) {
        std::string item = trim(raw);
        bool negated = false;
        // not. is peeled off only in front of a group; for a leaf it follows the column
        // (col.not.eq.1) and parse_leaf handles it.
        if (item.rfind("not.", 0) == 0 &&
            (item.rfind("not.and(", 0) == 0 || item.rfind("not.or(", 0) == 0)) {
            negated = true;
            item = item.substr(4);
        }
        const bool is_and = item.rfind("and(", 0) == 0;
        const bool is_or = item.rfind("or(", 0) == 0;
        // A group needs its closing parenthesis as the last character; split_top_level has already
        // checked the balance. The body passed on drops the name, the '(' and the final ')'.
        if ((is_and || is_or) && item.back() == ')') {
            Condition group;
            group.kind = is_and ? Condition::Kind::all_of : Condition::Kind::any_of;
            group.negated = negated;
            const auto open = item.find('(');
            group.children = parse_tree_items(table, item.substr(open + 1, item.size() - open - 2),
                                              whole, depth + 1);
            items.push_back(std::move(group));
            continue;
        }
        // A leaf with no dot, or a dot first, lacks a column name; otherwise the text before the
        // first dot is the column and the rest is the operand.
        const auto dot = item.find('.');
        if (dot == std::string::npos || dot == 0) {
            throw parse_error("logic tree", whole);
        }
        items.push_back(parse_leaf(table, item.substr(0, dot), item.substr(dot + 1), true, whole));
    }
    return items;
}

std::int64_t parse_count(const std::string& name, const std::string& text) {
    // Digits only, at most 18 of them: 999999999999999999 is below the int64 maximum, so stoll
    // cannot overflow. Signs, spaces and empty values are rejected.
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        throw parse_error(name + " parameter", text);
    }
    return std::stoll(text);
}

std::vector<SelectItem> parse_select(const TableInfo& table, const std::string& text) {
    std::vector<SelectItem> items;
    if (trim(text).empty()) {
        throw parse_error("select parameter", text);
    }
    for (const auto& raw : split_top_level(text, "select parameter")) {
        const std::string item = trim(raw);
        // * expands in the table's column order, each column aliased to itself. It may be mixed
        // with other items, so *,id lists id twice.
        if (item == "*") {
            for (const auto& column : table.columns) {
                items.push_back({column, column});
            }
            continue;
        }
        std::string alias, column = item;
        // The first single colon splits alias:column, so title:name reads column name into key
        // title. A colon that starts :: is a cast, not an alias.
        if (const auto colon = item.find(':');
            colon != std::string::npos && item.compare(colon, 2, "::") != 0) {
            alias = trim(item.substr(0, colon));
            column = trim(item.substr(colon + 1));
        }
        // Embedded resources, casts and JSON paths are outside what this server offers.
        const bool plain = !column.empty() &&
                           std::all_of(column.begin(), column.end(),
                                       [](unsigned char c) { return std::isalnum(c) || c == '_'; });
        const bool plain_alias = std::all_of(alias.begin(), alias.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '_';
        });
        // Parentheses, a cast, a JSON arrow or a non-plain alias is a syntax error. Other odd
        // column text falls through to require_column and is reported as an unknown column.
        if (!plain || !plain_alias) {
            if (column.find('(') != std::string::npos || !plain_alias ||
                column.find("::") != std::string::npos || column.find("->") != std::string::npos) {
                throw parse_error("select parameter", text);
            }
        }
        require_column(table, column);
        items.push_back({column, alias.empty() ? column : alias});
    }
    return items;
}

std::vector<OrderTerm> parse_order(const TableInfo& table, const std::string& text) {
    std::vector<OrderTerm> terms;
    for (const auto& raw : split_top_level(text, "order")) {
        const std::string item = trim(raw);
        std::vector<std::string> pieces;
        std::size_t start = 0;
        // Splits the item at every dot: name.desc.nullslast gives name, desc and nullslast.
        for (std::size_t dot = item.find('.'); dot != std::string::npos;
             dot = item.find('.', start)) {
            pieces.push_back(item.substr(start, dot - start));
            start = dot + 1;
        }
        pieces.push_back(item.substr(start));
        // An empty column name, as left by a trailing comma, or more than two modifiers is
        // rejected.
        if (pieces.empty() || pieces[0].empty() || pieces.size() > 3) {
            throw parse_error("order", text);
        }
        OrderTerm term;
        term.column = pieces[0];
        bool direction_seen = false;
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            const auto& modifier = pieces[i];
            // A direction may only come right after the column, so name.nullsfirst.desc fails
            // while name.desc.nullsfirst passes. A second nulls modifier fails because nulls_first
            // already holds a value.
            if ((modifier == "asc" || modifier == "desc") && !direction_seen && i == 1) {
                term.descending = modifier == "desc";
                direction_seen = true;
            } else if ((modifier == "nullsfirst" || modifier == "nullslast") && !term.nulls_first) {
                term.nulls_first = modifier == "nullsfirst";
            } else {
                throw parse_error("order", text);
            }
        }
        require_column(table, term.column);
        terms.push_back(std::move(term));
    }
    return terms;
}

std::vector<std::string> parse_name_list(const TableInfo& table, const std::string& text,
                                         bool columns_param) {
    std::vector<std::string> names;
    for (const auto& raw : split_top_level(text, columns_param ? "columns" : "on_conflict")) {
        std::string name = trim(raw);
        // Surrounding double quotes are removed; no escapes are processed.
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
            name = name.substr(1, name.size() - 2);
        }
        if (name.empty()) {
            throw parse_error(columns_param ? "columns" : "on_conflict", text);
        }
        // Unknown names differ by parameter: columns reports PGRST204 in schema-cache wording, and
        // on_conflict goes through require_column for 42703.
        if (!table.has_column(name)) {
            if (columns_param) {
                throw ApiError(400, "PGRST204",
                               "Could not find the '" + name + "' column of '" + table.name +
                                   "' in the schema cache");
            }
            require_column(table, name);
        }
        names.push_back(name);
    }
    return names;
}

} // namespace

std::vector<std::string> parse_in_list(const std::string& text, const std::string& whole) {
    std::vector<std::string> elements;
    // An empty list has no elements, not one empty element.
    if (text.empty()) {
        return elements;
    }
    std::size_t i = 0;
    while (true) {
        std::string element;
        bool done = false;
        if (i < text.size() && text[i] == '"') {
            // A quoted value: backslash escapes, and it must end at a comma or the end.
            std::size_t j = i + 1;
            bool closed = false;
            while (j < text.size()) {
                const char c = text[j++];
                if (c == '\\' && j < text.size()) {
                    element += text[j++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    element += c;
                }
            }
            // The quoted reading is kept only when the closing quote is followed by a comma or the
            // end. For "ab"c the element is cleared and i is unchanged, so the bare loop rereads
            // "ab"c with its quotes.
            if (closed && (j == text.size() || text[j] == ',')) {
                i = j;
                done = true;
            } else {
                element.clear(); // read it again as a bare value
            }
        }
        if (!done) {
            // A bare value runs to the next comma and may hold double quotes and '('
            // (clients quote only values with commas or parentheses); never ')'.
            while (i < text.size() && text[i] != ',') {
                if (text[i] == ')') {
                    throw parse_error("filter", whole);
                }
                element += text[i++];
            }
        }
        elements.push_back(std::move(element));
        if (i >= text.size()) {
            break;
        }
        ++i; // the comma
        // A trailing comma means one more, empty element: a, gives a and an empty string.
        if (i == text.size()) {
            elements.emplace_back();
            break;
        }
    }
    return elements;
}

RestQuery parse_rest_query(const TableInfo& table, const QueryParams& params) {
    RestQuery query;
    bool select_seen = false;
    // Keys come in sorted order, and repeated keys in insertion order. A repeated select, limit or
    // offset keeps the last value, while repeated order terms and filters accumulate.
    for (const auto& [key, value] : params) {
        if (key == "select") {
            query.select = parse_select(table, value);
            select_seen = true;
        } else if (key == "order") {
            auto terms = parse_order(table, value);
            query.order.insert(query.order.end(), terms.begin(), terms.end());
        } else if (key == "limit") {
            query.limit = parse_count("limit", value);
        } else if (key == "offset") {
            query.offset = parse_count("offset", value);
        } else if (key == "on_conflict") {
            query.on_conflict = parse_name_list(table, value, false);
        } else if (key == "columns") {
            query.columns = parse_name_list(table, value, true);
        } else if (key == "and" || key == "or" || key == "not.and" || key == "not.or") {
            const std::string whole = key + "=" + value;
            if (value.size() < 2 || value.front() != '(' || value.back() != ')') {
                throw parse_error("logic tree", whole);
            }
            Condition group;
            group.kind = key.ends_with("and") ? Condition::Kind::all_of : Condition::Kind::any_of;
            group.negated = key.rfind("not.", 0) == 0;
            group.children = parse_tree_items(table, value.substr(1, value.size() - 2), whole, 1);
            query.where.push_back(std::move(group));
        } else {
            // Any other key is a column filter; only the value is quoted in a parse error.
            query.where.push_back(parse_leaf(table, key, value, false, value));
        }
    }
    // Without select every column is returned under its own name, which keeps select non-empty.
    if (!select_seen) {
        for (const auto& column : table.columns) {
            query.select.push_back({column, column});
        }
    }
    return query;
}

} // namespace tarnwick::backend
