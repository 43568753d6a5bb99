/*
 * Reads and writes a signed-in user's learning data through the backend query client from
 * get_client(): topics, roadmap items and their review state, daily schedules, reminder settings,
 * progress, comprehension tasks, users, sync records and dismissed tips. Each public function
 * builds a query chain, executes it and turns the returned JSON rows into model structs with the
 * rows:: converters. The anonymous-namespace helpers hold the shared rules: how many rows a read
 * or write may yield, who the current user is, and how to walk every page of a large read. Reads
 * tied to the user filter on current_user_id or on the user's topic ids. Writes that return a
 * record either use the row the backend sends back or re-read it by its key.
 */
#include "db/repository.h"

#include "db/client.h"
#include "models/error.h"
#include "models/json_text.h"
#include "models/rows.h"

#include <QDateTime>
#include <nlohmann/json.hpp>

namespace tarnwick::repository {
namespace {

using nlohmann::json;

// The task_type value that get_comprehension_tasks_by_item_ids keeps; tasks of any other type are
// dropped from its map.
const QString COMPREHENSION = QStringLiteral("comprehension");

// Sends an absent optional as JSON null rather than leaving the key out, so an update with
// category nullopt writes "category": null and clears the column.
json nullable(const std::optional<QString>& text) {
    return text ? json(*text) : json(nullptr);
}

// The row of an "at most one" read: none gives absent, more than one is a failure.
template <typename Convert>
auto at_most_one(const json& rows, Convert convert, const char* table)
    -> std::optional<decltype(convert(json{}))> {
    if (!rows.is_array()) {
        // A non-array answer is not treated as "no rows": it throws, so a malformed response is
        // never mistaken for an absent record.
        throw Error(QStringLiteral("expected a list of %1 rows from the backend")
                        .arg(QLatin1String(table)));
    }
    if (rows.empty()) {
        return std::nullopt;
    }
    if (rows.size() > 1) {
        // For example, two daily_schedules rows for one topic_id throw here rather than silently
        // picking one.
        throw Error(QStringLiteral("expected at most one %1 row, the backend returned %2")
                        .arg(QLatin1String(table))
                        .arg(rows.size()));
    }
    return convert(rows.front());
}

// The row a write returned (return=representation).
template <typename Convert>
auto returned_row(const json& rows, Convert convert, const char* table) {
    // Only the first row is converted; a write of one row is expected to return exactly that row.
    if (!rows.is_array() || rows.empty()) {
        throw Error(QStringLiteral("the backend returned no %1 row for the write")
                        .arg(QLatin1String(table)));
    }
    return convert(rows.front());
}

// The value a write then re-read must find.
template <typename T> T found(std::optional<T> record, const char* what, const QString& key) {
    // Turns the optional of an at_most_one re-read into a required value, throwing "<what> <key>
    // not found" when the row is not visible after the write.
    if (!record) {
        throw Error(QStringLiteral("%1 %2 not found").arg(QLatin1String(what), key));
    }
    return std::move(*record);
}

QString current_user_id(Client& client) {
    const std::optional<AuthUser> user = client.auth().get_user();
    // An empty id counts as signed out too, so no owner filter or insert is ever built with an
    // empty user_id.
    if (!user || user->id.isEmpty()) {
        throw Error(std::string("Not signed in"));
    }
    return user->id;
}

std::vector<Topic> topics_of(Client& client, const QString& user_id) {
    // Ordered by id so the topic id list, and any page walk built on it, sees the same order on
    // every call.
    return rows::to_list(
        client.from("topics").select("*").eq("user_id", user_id).order("id").execute(),
        rows::to_topic);
}

std::vector<QueryValue> ids_of(const std::vector<Topic>& topics) {
    std::vector<QueryValue> ids;
    ids.reserve(topics.size());
    for (const Topic& topic : topics) {
        // A topic without an id contributes 0 to the filter list.
        ids.emplace_back(topic.id.value_or(0));
    }
    return ids;
}

// Every row a read matches, PAGE_SIZE rows a request. `shape` adds the columns, filters and a
// total order to the query of one page. A hosted project answers at most its "max rows", which
// may be fewer than asked for, so only an empty page ends the walk.
template <typename Shape, typename Convert>
auto all_pages(Client& client, const std::string& table, Shape shape, Convert convert)
    -> decltype(rows::to_list(json{}, convert)) {
    decltype(rows::to_list(json{}, convert)) all;
    for (;;) {
        // A new builder each iteration lets shape apply its filters once per request instead of
        // stacking them on one query.
        QueryBuilder query = client.from(table);
        shape(query);
        auto page = rows::to_list(
            query.limit(PAGE_SIZE).offset(static_cast<long long>(all.size())).execute(), convert);
        if (page.empty()) {
            return all;
        }
        all.insert(all.end(), std::make_move_iterator(page.begin()),
                   std::make_move_iterator(page.end()));
    }
}

} // namespace

// ---- Topics

Topic create_topic(const QString& name, const QString& description, const QString& color,
                   const std::optional<QString>& category) {
    Client& client = get_client();
    // Sign-in is checked before the insert, and the new row carries the current user as owner.
    const QString user_id = current_user_id(client);
    return returned_row(client.from("topics")
                            .insert(json{{"user_id", user_id},
                                         {"name", name},
                                         {"description", description},
                                         {"color", color},
                                         {"category", nullable(category)}})
                            .execute(),
                        rows::to_topic, "topics");
}

std::vector<Topic> get_all_topics() {
    Client& client = get_client();
    return topics_of(client, current_user_id(client));
}

// No user filter here: which topics this read can see is left to the backend's row security.
std::optional<Topic> get_topic_by_id(RowId topic_id) {
    return at_most_one(get_client().from("topics").select("*").eq("id", topic_id).execute(),
                       rows::to_topic, "topics");
}

Topic update_topic(RowId topic_id, const QString& name, const QString& description,
                   const QString& color, const std::optional<QString>& category) {
    const json changed = get_client()
                             .from("topics")
                             .update(json{{"name", name},
                                          {"description", description},
                                          {"color", color},
                                          {"category", nullable(category)}})
                             .eq("id", topic_id)
                             .execute();
    // Row security hides other users' rows from writes without an error; re-reading a
    // readable topic of someone else would then pass off an unchanged row as the result.
    if (changed.empty()) {
        throw Error(QStringLiteral("topic %1 not found").arg(topic_id));
    }
    // The result comes from a re-read through at_most_one, so a row that vanished between the
    // write and the read throws through found.
    return found(get_topic_by_id(topic_id), "topic", QString::number(topic_id));
}

void delete_topic(RowId topic_id) {
    // Affected rows are not checked, so deleting an unknown or unreadable id returns quietly.
    get_client().from("topics").delete_().eq("id", topic_id).execute();
}

// ---- Roadmap items

RoadmapItem create_roadmap_item(RowId topic_id, const QString& title, const QString& body,
                                int item_order, int estimated_minutes) {
    return returned_row(get_client()
                            .from("roadmap_items")
                            .insert(json{{"topic_id", topic_id},
                                         {"title", title},
                                         {"body", body},
                                         {"item_order", item_order},
                                         {"estimated_minutes", estimated_minutes}})
                            .execute(),
                        rows::to_roadmap_item, "roadmap_items");
}

std::vector<RoadmapItem> get_all_items() {
    Client& client = get_client();
    const std::vector<Topic> topics = topics_of(client, current_user_id(client));
    // A user with no topics gets an empty list without a request; an empty topic_id filter could
    // only match nothing.
    if (topics.empty()) {
        return {};
    }
    // Rows are sorted by item_order, with id breaking ties, so equal order values still come back
    // in a stable sequence.
    return rows::to_list(client.from("roadmap_items")
                             .select("*")
                             .in_("topic_id", ids_of(topics))
                             .order("item_order")
                             .order("id")
                             .execute(),
                         rows::to_roadmap_item);
}

std::vector<RoadmapItem> get_items_by_topic(RowId topic_id) {
    return rows::to_list(get_client()
                             .from("roadmap_items")
                             .select("*")
                             .eq("topic_id", topic_id)
                             .order("item_order")
                             .order("id")
                             .execute(),
                         rows::to_roadmap_item);
}

std::optional<RoadmapItem> get_item_by_id(RowId item_id) {
    return at_most_one(get_client().from("roadmap_items").select("*").eq("id", item_id).execute(),
                       rows::to_roadmap_item, "roadmap_items");
}

void update_item_done(RowId item_id, bool is_done) {
    // Unlike update_roadmap_item, the update's result is ignored, so a row the user cannot write
    // goes unnoticed.
    get_client()
        .from("roadmap_items")
        .update(json{{"is_done", is_done}})
        .eq("id", item_id)
        .execute();
}

RoadmapItem update_roadmap_item(RowId item_id, const QString& title, const QString& body,
                                int estimated_minutes) {
    const json changed =
        get_client()
            .from("roadmap_items")
            .update(
                json{{"title", title}, {"body", body}, {"estimated_minutes", estimated_minutes}})
            .eq("id", item_id)
            .execute();
    // As for topics: a step the user may read but not write must not come back as "saved".
    if (changed.empty()) {
        throw Error(QStringLiteral("roadmap item %1 not found").arg(item_id));
    }
    return found(get_item_by_id(item_id), "roadmap item", QString::number(item_id));
}

void update_item_order(RowId item_id, int new_order) {
    // Only this one row is renumbered; keeping sibling items' item_order values distinct is left
    // to the caller.
    get_client()
        .from("roadmap_items")
        .update(json{{"item_order", new_order}})
        .eq("id", item_id)
        .execute();
}

void update_item_sr(RowId item_id, double ease_factor, int interval_days,
                    const QString& next_review_date) {
    // get_due_reviews compares next_review_date against an ISO yyyy-MM-dd day with lte.
    get_client()
        .from("roadmap_items")
        .update(json{{"ease_factor", ease_factor},
                     {"interval_days", interval_days},
                     {"next_review_date", next_review_date}})
        .eq("id", item_id)
        .execute();
}

namespace {
// Shared by both review reads, so rows::to_review_state always receives the same column set.
const char* const REVIEW_COLUMNS =
    "id,topic_id,title,is_done,ease_factor,interval_days,next_review_date";
} // namespace

std::optional<ReviewState> get_review_state(RowId item_id) {
    return at_most_one(
        get_client().from("roadmap_items").select(REVIEW_COLUMNS).eq("id", item_id).execute(),
        rows::to_review_state, "roadmap_items");
}

// An item is due when it is done and its next_review_date falls on or before day. The read walks
// all pages, because one user's due set can exceed a single answer.
std::vector<ReviewState> get_due_reviews(const QDate& day) {
    Client& client = get_client();
    const std::vector<Topic> topics = topics_of(client, current_user_id(client));
    if (topics.empty()) {
        return {};
    }
    const std::vector<QueryValue> topic_ids = ids_of(topics);
    // The bound is inclusive: an item scheduled exactly on day is due.
    const QString last_day = day.toString(Qt::ISODate);
    return all_pages(
        client, "roadmap_items",
        [&](QueryBuilder& query) {
            query.select(REVIEW_COLUMNS)
                .in_("topic_id", topic_ids)
                .eq("is_done", true)
                .lte("next_review_date", last_day)
                .order("next_review_date")
                .order("id");
        },
        rows::to_review_state);
}

void clear_item_sr(RowId item_id) {
    // Nulling all three fields together keeps an item from holding a partial review state.
    get_client()
        .from("roadmap_items")
        .update(json{
            {"ease_factor", nullptr}, {"interval_days", nullptr}, {"next_review_date", nullptr}})
        .eq("id", item_id)
        .execute();
}

void delete_roadmap_item(RowId item_id) {
    get_client().from("roadmap_items").delete_().eq("id", item_id).execute();
}

// ---- Daily schedules

DailySchedule upsert_schedule(RowId topic_id, int minutes_per_day, const QString& notify_time) {
    // The conflict key is topic_id, so each topic keeps at most one schedule row and a second call
    // overwrites the first.
    get_client()
        .from("daily_schedules")
        .upsert(json{{"topic_id", topic_id},
                     {"minutes_per_day", minutes_per_day},
                     {"notify_time", notify_time}},
                "topic_id")
        .execute();
    // The upsert's own response is not used; the stored row is re-read by topic_id.
    return found(get_schedule_by_topic(topic_id), "schedule of topic", QString::number(topic_id));
}

std::optional<DailySchedule> get_schedule_by_topic(RowId topic_id) {
    return at_most_one(
        get_client().from("daily_schedules").select("*").eq("topic_id", topic_id).execute(),
        rows::to_daily_schedule, "daily_schedules");
}

void delete_schedule(RowId topic_id) {
    get_client().from("daily_schedules").delete_().eq("topic_id", topic_id).execute();
}

// ---- Reminder settings

std::optional<ReminderSettings> get_reminder_settings() {
    Client& client = get_client();
    const QString user_id = current_user_id(client);
    return at_most_one(
        client.from("reminder_settings").select("*").eq("user_id", user_id).execute(),
        rows::to_reminder_settings, "reminder_settings");
}

ReminderSettings upsert_reminder_settings(bool enabled, const QString& start_time,
                                          const QString& end_time, int count, int days_of_week,
                                          const std::optional<QString>& start_date,
                                          const std::optional<QString>& end_date) {
    Client& client = get_client();
    const QString user_id = current_user_id(client);
    // Keyed on user_id, so each user has one settings row that later calls replace.
    client.from("reminder_settings")
        .upsert(json{{"user_id", user_id},
                     {"enabled", enabled},
                     {"start_time", start_time},
                     {"end_time", end_time},
                     {"count", count},
                     {"days_of_week", days_of_week},
                     {"start_date", nullable(start_date)},
                     {"end_date", nullable(end_date)}},
                "user_id")
        .execute();
    // found uses the user id as its key text, so a missing row reports which user had no settings.
    return found(get_reminder_settings(), "reminder settings of user", user_id);
}

// ---- Progress

Progress record_progress(RowId item_id, const QString& date_read) {
    json row{{"item_id", item_id}};
    // An empty date_read leaves the column out of the insert, so its stored value is whatever the
    // table supplies when none is given.
    if (!date_read.isEmpty()) {
        row["date_read"] = date_read;
    }
    return returned_row(get_client().from("progress").insert(row).execute(), rows::to_progress,
                        "progress");
}

std::vector<Progress> get_progress_by_item(RowId item_id) {
    return rows::to_list(
        get_client().from("progress").select("*").eq("item_id", item_id).order("id").execute(),
        rows::to_progress);
}

std::vector<Progress> get_progress_since(const QDateTime& since) {
    // since is converted to UTC with milliseconds before the comparison, so a local time is
    // compared on the same clock as the stored values.
    const QString from = since.toUTC().toString(Qt::ISODateWithMs);
    return all_pages(
        get_client(), "progress",
        [&](QueryBuilder& query) { query.select("*").gte("date_read", from).order("id"); },
        rows::to_progress);
}

std::vector<DailySchedule> get_schedules_by_topic_ids(const std::vector<RowId>& topic_ids) {
    if (topic_ids.empty()) {
        return {};
    }
    // Each RowId is converted to a QueryValue so it can go into the in_ filter.
    std::vector<QueryValue> ids(topic_ids.begin(), topic_ids.end());
    return rows::to_list(
        get_client().from("daily_schedules").select("*").in_("topic_id", ids).order("id").execute(),
        rows::to_daily_schedule);
}

// ---- Comprehension tasks

std::optional<ComprehensionTask> get_task_by_item(RowId item_id, const QString& task_type) {
    // Two tasks of the same type for one item throw from at_most_one.
    return at_most_one(get_client()
                           .from("comprehension_tasks")
                           .select("*")
                           .eq("item_id", item_id)
                           .eq("task_type", task_type)
                           .execute(),
                       rows::to_comprehension_task, "comprehension_tasks");
}

std::vector<ComprehensionTask> get_tasks_by_item(RowId item_id) {
    return rows::to_list(
        get_client().from("comprehension_tasks").select("*").eq("item_id", item_id).execute(),
        rows::to_comprehension_task);
}

std::vector<ComprehensionTask> get_tasks_by_item_ids(const std::vector<RowId>& item_ids) {
    if (item_ids.empty()) {
        return {};
    }
    const std::vector<QueryValue> ids(item_ids.begin(), item_ids.end());
    return rows::to_list(
        get_client().from("comprehension_tasks").select("*").in_("item_id", ids).execute(),
        rows::to_comprehension_task);
}

std::map<RowId, ComprehensionTask>
get_comprehension_tasks_by_item_ids(const std::vector<RowId>& item_ids) {
    // The query has no order, so when an item has several comprehension tasks, the one
    // insert_or_assign keeps (the last seen) is not fixed.
    std::map<RowId, ComprehensionTask> by_item;
    for (ComprehensionTask& task : get_tasks_by_item_ids(item_ids)) {
        if (task.task_type == COMPREHENSION) {
            by_item.insert_or_assign(task.item_id, std::move(task));
        }
    }
    return by_item;
}

ComprehensionTask create_task(RowId item_id, const QString& body, const QString& task_type) {
    return returned_row(
        get_client()
            .from("comprehension_tasks")
            .insert(json{{"item_id", item_id}, {"body", body}, {"task_type", task_type}})
            .execute(),
        rows::to_comprehension_task, "comprehension_tasks");
}

// ---- Users

std::optional<User> get_user(const QString& user_id) {
    return at_most_one(get_client().from("users").select("*").eq("id", user_id).execute(),
                       rows::to_user, "users");
}

User upsert_user(const QString& user_id, const QString& email, const QString& name) {
    // Keyed on id: a repeat call with the same user_id updates email and name instead of
    // inserting.
    get_client()
        .from("users")
        .upsert(json{{"id", user_id}, {"email", email}, {"name", name}}, "id")
        .execute();
    return found(get_user(user_id), "user", user_id);
}

void update_user_country(const QString& user_id, const QString& country) {
    get_client().from("users").update(json{{"country", country}}).eq("id", user_id).execute();
}

void update_last_sync(const QString& user_id, const QString& device) {
    // ISO-8601 with an explicit "+00:00" rather than "Z", as the backend writes its own times.
    const QString now =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) +
        QStringLiteral("+00:00");
    get_client()
        .from("users")
        .update(json{{"last_sync_at", now}, {"last_sync_device", device}})
        .eq("id", user_id)
        .execute();
}

// ---- Sync records

bool has_pending_changes(const std::optional<QString>& since, const ProgressCallback& on_progress) {
    // Progress is reported only when a callback is set, so callers may pass an empty one.
    const auto report = [&](int percent) {
        if (on_progress) {
            on_progress(percent);
        }
    };
    // Without a previous sync time, everything counts as pending, and the callback jumps straight
    // to 100.
    if (!since) {
        report(100);
        return true;
    }

    Client& client = get_client();
    const QString user_id = current_user_id(client);
    const std::vector<QueryValue> own_topic_ids = ids_of(topics_of(client, user_id));

    struct Check {
        const char* table;
        const char* column;
    };
    // Tables that are only appended to compare created_at; the others compare updated_at. Each
    // compares against since as given.
    static constexpr Check CHECKS[] = {
        {"topics", "updated_at"},          {"roadmap_items", "updated_at"},
        {"daily_schedules", "updated_at"}, {"reminder_settings", "updated_at"},
        {"progress", "created_at"},        {"comprehension_tasks", "created_at"},
    };
    constexpr int STEPS = static_cast<int>(std::size(CHECKS));

    for (int step = 1; step <= STEPS; ++step) {
        const Check& check = CHECKS[step - 1];
        QueryBuilder query = client.from(check.table);
        query.select("id").gt(check.column, *since);
        // Only topics get a user_id filter and only roadmap_items a topic filter; the other four
        // checks rely on what the backend lets this user read.
        if (step == 1) {
            query.eq("user_id", user_id);
        } else if (step == 2) {
            query.in_("topic_id", own_topic_ids); // no own topics: matches nothing
        }
        // limit(1) makes each check an existence test rather than a full read.
        const json rows = query.limit(1).execute();
        // With six checks, integer division reports 16, 33, 50, 66, 83 and 100. An early return
        // stops at the percentage of the step that found a change.
        report(step * 100 / STEPS);
        if (!rows.empty()) {
            return true;
        }
    }
    return false;
}

void record_sync_event(const QString& user_id, const QString& device, const DeviceInfo& info,
                       const QString& trigger) {
    // The history row is inserted first; if update_last_sync then fails, the history row stays
    // without a matching last_sync_at.
    get_client()
        .from("sync_history")
        .insert(json{{"user_id", user_id},
                     {"device", device},
                     {"trigger", trigger},
                     {"device_model", nullable(info.device_model)},
                     {"os_version", nullable(info.os_version)},
                     {"app_version", nullable(info.app_version)}})
        .execute();
    update_last_sync(user_id, device);
}

// ---- Dismissed tips

std::set<QString> get_dismissed_tip_ids() {
    Client& client = get_client();
    const QString user_id = current_user_id(client);
    const json rows =
        client.from("dismissed_tips").select("tip_id").eq("user_id", user_id).execute();
    std::set<QString> ids;
    for (const json& row : rows) {
        // One malformed row fails the whole read rather than being skipped. The set also collapses
        // duplicate tip ids.
        if (!row.is_object() || !row.contains("tip_id") || !row["tip_id"].is_string()) {
            throw Error(std::string("a dismissed_tips row has no tip_id"));
        }
        ids.insert(row["tip_id"].get<QString>());
    }
    return ids;
}

void dismiss_tip(const QString& tip_id, const std::optional<QString>& user_id) {
    Client& client = get_client();
    // An explicit user_id skips the sign-in lookup entirely.
    const QString owner = user_id ? *user_id : current_user_id(client);
    // ignore_duplicates: a second dismissal leaves the existing row untouched.
    client.from("dismissed_tips")
        .upsert(json{{"user_id", owner}, {"tip_id", tip_id}}, "user_id,tip_id", true)
        .execute();
}

} // namespace tarnwick::repository
