// Query strings of REST requests against a table like the app's: the parser either
// describes the query or throws ApiError, nothing else.

#include "../api_error.h"
#include "../postgrest_parser.h"
#include "../schema_catalog.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace tarnwick::backend;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const TableInfo table{"roadmap_items",
                                 {"id", "topic_id", "title", "notes", "item_order", "is_done",
                                  "created_at"},
                                 {"id"},
                                 {{"id"}, {"topic_id", "item_order"}}};
    // The input is key=value pairs separated by '&', already decoded as the HTTP layer does.
    const std::string text(reinterpret_cast<const char*>(data), size);
    QueryParams params;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('&', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string pair = text.substr(start, end - start);
        const auto eq = pair.find('=');
        params.emplace(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
        start = end + 1;
    }
    try {
        const auto query = parse_rest_query(table, params);
        if (query.select.empty()) {
            __builtin_trap();
        }
    } catch (const ApiError&) {
    }
    return 0;
}
