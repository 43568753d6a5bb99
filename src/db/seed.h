#pragma once

// Seeding a ready-made roadmap into a user's account, straight through the backend client.
// It makes requests: call it on a worker.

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
// and tasks first when the user has none. An existing topic is left as it is. A first seeding
// takes four requests: the look-up, the topic, every step in one insert, every task in one.
// Failures propagate. A seeding cut short is remembered (in the preferences, by user) and the
// next call for that user finishes it instead of looking the topic up: its writes are keyed,
// so nothing is written twice, even when an answer was lost. More than one topic of that name
// is a failure.
RowId seed_topic(Client& client, const QString& user_id, const SeedTopic& seed);

} // namespace seed

} // namespace tarnwick
