#pragma once

// Ranks the user's topics and roadmap items against a free-text query. Pure and without
// Qt objects beyond strings: it runs on every keystroke over all of the user's items.

#include "models/records.h"

#include <QString>
#include <vector>

namespace tarnwick {

// One ranked match.
struct SearchResult {
    QString kind; // "topic" or "item"
    RowId id = 0;
    RowId topic_id = 0;
    QString title;
    QString subtitle;
    QString color;
};

} // namespace tarnwick

namespace tarnwick::search_service {

// All matches, best first: exact, prefix, substring of the title/name, then of the
// body/description; ties by lower-cased title in code-point order, then topics before items
// in their given order.
std::vector<SearchResult> search(const QString& query, const std::vector<Topic>& topics,
                                 const std::vector<RoadmapItem>& items);

} // namespace tarnwick::search_service
