#include "db/seed.h"

#include "db/client.h"
#include "models/error.h"
#include "models/json_text.h"

#include <nlohmann/json.hpp>

namespace tarnwick::seed {
namespace {

using nlohmann::json;

// The id of the one row of an answer: the row found, or the row an insert returned.
RowId single_row_id(const json& rows, const char* table) {
    if (!rows.is_array() || rows.size() != 1 || !rows[0].is_object() || !rows[0].contains("id") ||
        !rows[0]["id"].is_number_integer()) {
        throw Error(QStringLiteral("the backend's answer for %1 holds no row id")
                        .arg(QLatin1String(table)));
    }
    return rows[0]["id"].get<RowId>();
}

} // namespace

RowId seed_topic(Client& client, const QString& user_id, const SeedTopic& seed) {
    const json found =
        client.from("topics").select("id").eq("user_id", user_id).eq("name", seed.name).execute();
    if (found.size() > 1) {
        throw Error(QStringLiteral("more than one topic is named \"%1\"").arg(seed.name));
    }
    if (found.size() == 1) {
        return single_row_id(found, "topics");
    }

    const RowId topic_id = single_row_id(
        client.from("topics")
            .insert(json{{"user_id", user_id},
                         {"name", seed.name},
                         {"description", seed.description},
                         {"color", seed.color.isEmpty() ? QStringLiteral("#1A73E8") : seed.color}})
            .execute(),
        "topics");

    for (const SeedItem& item : seed.items) {
        const RowId item_id =
            single_row_id(client.from("roadmap_items")
                              .insert(json{{"topic_id", topic_id},
                                           {"title", item.title},
                                           {"body", item.body},
                                           {"item_order", item.order},
                                           {"estimated_minutes", item.estimated_minutes}})
                              .execute(),
                          "roadmap_items");
        if (!item.task.isEmpty()) {
            client.from("comprehension_tasks")
                .insert(json{{"item_id", item_id}, {"body", item.task}})
                .execute();
        }
    }
    return topic_id;
}

} // namespace tarnwick::seed
