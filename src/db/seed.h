#pragma once

// Seeding a ready-made roadmap into a user's account, straight through the backend client.

#include "models/records.h"

#include <QString>
#include <vector>

namespace tarnwick {

class Client;

// One step of a seed roadmap. An empty task inserts no task for the step.
struct SeedItem {
    QString title;
    QString body;
    int order = 0;
    int estimated_minutes = 30;
    QString task;
};

// A seed roadmap. An empty description is written as "", an empty colour as "#1A73E8".
struct SeedTopic {
    QString name;
    QString description;
    QString color;
    std::vector<SeedItem> items;
};

namespace seed {

// Returns the id of `user_id`'s topic named `seed.name`, inserting the topic with its steps
// and tasks first when the user has none. An existing topic is left as it is. Every insert is
// its own request, made after the previous one succeeded; failures propagate, and a failure
// part-way leaves what was inserted so far. More than one topic of that name is a failure.
RowId seed_topic(Client& client, const QString& user_id, const SeedTopic& seed);

} // namespace seed

} // namespace tarnwick
