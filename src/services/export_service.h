#pragma once

// Renders a snapshot of the user's progress (topics with their steps) as Markdown or PDF.

#include "models/records.h"

#include <QString>
#include <map>
#include <vector>

namespace tarnwick::export_service {

// Steps per topic id; a topic without an id is looked up under 0.
using ItemsByTopic = std::map<RowId, std::vector<RoadmapItem>>;

// Blocking: every topic of the signed-in user with its steps in their order, read from the
// server. Throws tarnwick::Error when the read fails.
struct Snapshot {
    std::vector<Topic> topics;
    ItemsByTopic items;
};
Snapshot read_snapshot();

inline constexpr const char* PDF_TITLE = "Tarnwick \u2014 Learning Progress";

// One section per topic, joined by "---" lines; "" for no topics; no final line feed. A step's
// notes follow its line as a quote ("  > " before each of their lines).
QString export_markdown(const std::vector<Topic>& topics, const ItemsByTopic& items);

// Writes an A4 PDF report to `path`, replacing an existing file only once the new one is
// complete. Throws tarnwick::Error when the document cannot be written.
void export_pdf(const std::vector<Topic>& topics, const ItemsByTopic& items, const QString& path);

} // namespace tarnwick::export_service
