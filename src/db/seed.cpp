#include "db/seed.h"

#include "config/preferences.h"
#include "db/client.h"
#include "models/error.h"
#include "models/json_text.h"

#include <QUuid>
#include <nlohmann/json.hpp>
#include <set>

namespace tarnwick::seed {
namespace {

using nlohmann::json;

// The preferences member that remembers, per user id, the key of a seeding that has not
// finished yet.
constexpr const char* UNFINISHED = "unfinished_seeds";

// The id of the one row of an answer: the row found, or the row an insert returned.
RowId single_row_id(const json& rows, const char* table) {
    if (!rows.is_array() || rows.size() != 1 || !rows[0].is_object() || !rows[0].contains("id") ||
        !rows[0]["id"].is_number_integer()) {
        throw Error(QStringLiteral("the backend's answer for %1 holds no row id")
                        .arg(QLatin1String(table)));
    }
    return rows[0]["id"].get<RowId>();
}

std::optional<QString> unfinished_key(const QString& user_id) {
    const nlohmann::ordered_json all = preferences::read().value(UNFINISHED, nlohmann::ordered_json());
    const std::string id = to_std(user_id);
    if (!all.is_object() || !all.contains(id) || !all[id].is_string()) {
        return std::nullopt;
    }
    return to_qstring(all[id].get<std::string>());
}

void set_unfinished_key(const QString& user_id, const std::optional<QString>& key) {
    nlohmann::ordered_json all = preferences::read().value(UNFINISHED, nlohmann::ordered_json());
    if (!all.is_object()) {
        all = nlohmann::ordered_json::object();
    }
    if (key) {
        all[to_std(user_id)] = to_std(*key);
    } else {
        all.erase(to_std(user_id));
    }
    preferences::set_member(UNFINISHED, all);
}

// A step's key follows from the seeding's key, so that a resumed seeding sends the same keys.
std::string step_key(const QUuid& seeding, int order) {
    return to_std(QUuid::createUuidV5(seeding, QStringLiteral("step %1").arg(order))
                      .toString(QUuid::WithoutBraces));
}

// Writes the seed under `key`. Every write is keyed or checked first, so running it again after
// any failure adds only what is missing.
RowId write(Client& client, const QString& user_id, const SeedTopic& seed, const QString& key) {
    const json topic_row{{"user_id", to_std(user_id)},
                         {"name", seed.name},
                         {"description", seed.description},
                         {"color", seed.color.isEmpty() ? QStringLiteral("#1A73E8") : seed.color},
                         {"client_key", to_std(key)}};
    json topic = client.from("topics").upsert(topic_row, "client_key", true).execute();
    if (!topic.is_array() || topic.empty()) { // made by an earlier, interrupted run
        topic = client.from("topics").select("id").eq("client_key", to_std(key)).execute();
    }
    const RowId topic_id = single_row_id(topic, "topics");

    const QUuid seeding(key);
    json steps = json::array();
    std::vector<QueryValue> step_keys;
    for (const SeedItem& item : seed.items) {
        steps.push_back({{"topic_id", topic_id},
                         {"title", item.title},
                         {"body", item.body},
                         {"item_order", item.order},
                         {"estimated_minutes", item.estimated_minutes},
                         {"client_key", step_key(seeding, item.order)}});
        step_keys.emplace_back(step_key(seeding, item.order));
    }
    // A first run gets every step back from its insert; a resumed one reads what is there.
    const json inserted = steps.empty() ? json::array()
                                        : client.from("roadmap_items")
                                              .upsert(steps, "client_key", true)
                                              .execute();
    const bool fresh = inserted.is_array() && inserted.size() == steps.size();
    std::map<std::string, RowId> step_ids; // by key
    const auto note_ids = [&step_ids](const json& rows) {
        for (const json& row : rows) {
            step_ids[row.at("client_key").get<std::string>()] = row.at("id").get<RowId>();
        }
    };
    if (fresh) {
        note_ids(inserted);
    } else {
        note_ids(client.from("roadmap_items")
                     .select("id,client_key")
                     .in_("client_key", step_keys)
                     .execute());
    }

    // Tasks carry no key: a resumed run leaves alone the steps that have one already.
    std::set<RowId> with_task;
    if (!fresh && !step_ids.empty()) {
        std::vector<QueryValue> ids;
        for (const auto& [step, id] : step_ids) {
            ids.emplace_back(id);
        }
        for (const json& row :
             client.from("comprehension_tasks").select("item_id").in_("item_id", ids).execute()) {
            with_task.insert(row.at("item_id").get<RowId>());
        }
    }
    json tasks = json::array();
    for (const SeedItem& item : seed.items) {
        const auto id = step_ids.find(step_key(seeding, item.order));
        if (!item.task.isEmpty() && id != step_ids.end() && !with_task.contains(id->second)) {
            tasks.push_back({{"item_id", id->second}, {"body", item.task}});
        }
    }
    if (!tasks.empty()) {
        client.from("comprehension_tasks").insert(tasks).execute();
    }
    return topic_id;
}

} // namespace

RowId seed_topic(Client& client, const QString& user_id, const SeedTopic& seed) {
    std::optional<QString> key = unfinished_key(user_id);
    if (!key) {
        const json found = client.from("topics")
                               .select("id")
                               .eq("user_id", user_id)
                               .eq("name", seed.name)
                               .execute();
        if (found.size() > 1) {
            throw Error(QStringLiteral("more than one topic is named \"%1\"").arg(seed.name));
        }
        if (found.size() == 1) {
            return single_row_id(found, "topics");
        }
        // Remembered before the first write: whatever happens next, the next call finishes
        // this seeding instead of finding a part of it by its name.
        key = QUuid::createUuid().toString(QUuid::WithoutBraces);
        set_unfinished_key(user_id, key);
    }
    const RowId topic_id = write(client, user_id, seed, *key);
    set_unfinished_key(user_id, std::nullopt);
    return topic_id;
}

} // namespace tarnwick::seed
