#pragma once

// What the store holds of one user, shared by the store and its copy on disk.

#include "models/records.h"

#include <map>
#include <vector>

namespace tarnwick::store {

struct Data {
    std::vector<Topic> topics;                             // by id
    std::map<RowId, std::vector<RoadmapItem>> steps;       // by topic id; by order, then id
    std::map<RowId, ReviewState> reviews;                  // by step id
    std::map<RowId, std::vector<ComprehensionTask>> tasks; // by step id
    std::map<RowId, DailySchedule> schedules;              // by topic id
};

} // namespace tarnwick::store
