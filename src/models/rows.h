#pragma once

// Row-to-record conversion, the only place where records are built from backend rows.
//
// Rules: `id` and the required fields must be present and non-null; any other field that
// is missing or null takes its default; timestamps are taken as text; booleans take the
// truth of the value; unknown columns are ignored. A row that breaks these rules (a missing
// required field, a value of the wrong type) throws tarnwick::Error naming table and field.

#include "models/error.h"
#include "models/records.h"

#include <nlohmann/json.hpp>
#include <vector>

namespace tarnwick::rows {

Topic to_topic(const nlohmann::json& row);
RoadmapItem to_roadmap_item(const nlohmann::json& row);
// A `roadmap_items` row with at least id, topic_id, title, is_done and the three
// spaced-repetition columns; a null column is absent, a date that does not parse is a failure.
ReviewState to_review_state(const nlohmann::json& row);
DailySchedule to_daily_schedule(const nlohmann::json& row);
ReminderSettings to_reminder_settings(const nlohmann::json& row);
Progress to_progress(const nlohmann::json& row);
ComprehensionTask to_comprehension_task(const nlohmann::json& row);
User to_user(const nlohmann::json& row);
PublicRoadmap to_public_roadmap(const nlohmann::json& row);
PublicStep to_public_step(const nlohmann::json& row);

// Converts every element of a JSON array with one of the functions above, e.g.
// `rows::to_list(data, rows::to_topic)`. A non-array throws tarnwick::Error.
template <typename Convert>
auto to_list(const nlohmann::json& data, Convert convert)
    -> std::vector<decltype(convert(nlohmann::json{}))> {
    if (!data.is_array()) {
        throw Error(std::string("expected a list of rows from the backend"));
    }
    std::vector<decltype(convert(nlohmann::json{}))> out;
    out.reserve(data.size());
    for (const auto& row : data) {
        out.push_back(convert(row));
    }
    return out;
}

} // namespace tarnwick::rows
