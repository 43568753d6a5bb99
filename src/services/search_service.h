#pragma once

// Ranks the user's topics and roadmap items against a free-text query. Pure and without
// Qt objects beyond strings: it runs on every keystroke over all of the user's items.
//
// Texts are compared case-folded (full Unicode case folding, locale-independent): "ΟΔΥΣΣΕΑΣ"
// matches "οδυσσεας" (the final sigma folds to sigma) and "STRASSE" matches "Straße". There is
// no accent folding: a combining mark (such as the dot that the capital dotted I folds to) must
// appear in the query too.

#include "models/records.h"

#include <QString>
#include <cstddef>
#include <limits>
#include <memory>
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

// The same ranking over texts folded once, for a search on every keystroke: build it when the
// topics and items are handed over (or change), then call search() per query. It copies what it
// needs (Qt strings share their data), so the lists may go away afterwards. Immutable once built:
// copies are cheap and a built index may be read from any thread.
class SearchIndex {
public:
    static constexpr std::size_t NO_LIMIT = std::numeric_limits<std::size_t>::max();

    SearchIndex(); // empty: every search returns nothing
    SearchIndex(const std::vector<Topic>& topics, const std::vector<RoadmapItem>& items);

    // Exactly what search_service::search returns for the same query and lists, in the same
    // order, cut after the first `limit` results.
    std::vector<SearchResult> search(const QString& query, std::size_t limit = NO_LIMIT) const;

    // The number of topics and items that can match (those with an id).
    std::size_t size() const;

private:
    struct Data;
    std::shared_ptr<const Data> m_data;
};

} // namespace tarnwick::search_service
