#pragma once

// The steps of a long roadmap for the list benchmarks and their pictures: one topic, titles of
// ordinary length, 15 to 74 minutes each, every third step done.

#include "models/records.h"

#include <vector>

namespace bench {

// `count` steps of topic 1 in order 1, 2, ..., with ids from `first_id` on.
inline std::vector<tarnwick::RoadmapItem> roadmap_steps(int count, tarnwick::RowId first_id = 1) {
    std::vector<tarnwick::RoadmapItem> items;
    items.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        tarnwick::RoadmapItem item;
        item.id = first_id + i;
        item.topic_id = 1;
        item.title = QStringLiteral("Step %1: a title of ordinary length for a roadmap").arg(i + 1);
        item.item_order = i + 1;
        item.estimated_minutes = 15 + i % 60;
        item.is_done = i % 3 == 0;
        items.push_back(item);
    }
    return items;
}

} // namespace bench
