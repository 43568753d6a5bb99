#pragma once

// Every read and write of the backend tables, over the process's one client (get_client()).
//
// Stateless and cache-free: each call makes its requests afresh and may be called from any
// thread. Nothing is caught here: failed requests, refused writes, rows that do not convert,
// more than one row where at most one is expected, and a missing signed-in user all throw
// (tarnwick::Error or BackendError) to the caller. An operation that writes and then re-reads
// can throw after its write took effect.
//
// Operations that need the signed-in user ask the authentication service for it at every
// call (one request) and throw when nobody is signed in. Some topics, with their steps, are
// readable by every signed-in user, so the reads that stand for "the user's own data" filter
// by owner explicitly; reads by row id do not.

#include "models/records.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tarnwick::repository {

// Rows asked for per request by the reads that page. A hosted project may answer fewer (its
// "max rows"), so a paged read ends only on an empty page: ceil(n / PAGE_SIZE) + 1 requests
// for n rows.
inline constexpr int PAGE_SIZE = 1000;

// Topics

Topic create_topic(const QString& name, const QString& description = QString(),
                   const QString& color = QStringLiteral("#1A73E8"),
                   const std::optional<QString>& category = std::nullopt);
// The user's own topics, by id.
std::vector<Topic> get_all_topics();
std::optional<Topic> get_topic_by_id(RowId topic_id);
// Writes all four values (an absent category as null) and returns the topic as re-read.
// Throws when no topic of the user's has that id.
Topic update_topic(RowId topic_id, const QString& name, const QString& description,
                   const QString& color, const std::optional<QString>& category = std::nullopt);
void delete_topic(RowId topic_id);

// Roadmap items

RoadmapItem create_roadmap_item(RowId topic_id, const QString& title,
                                const QString& body = QString(), int item_order = 0,
                                int estimated_minutes = 30);
// The steps of the user's own topics, by item_order then id: three requests, or two when the
// user has no topics.
std::vector<RoadmapItem> get_all_items();
std::vector<RoadmapItem> get_items_by_topic(RowId topic_id);
std::optional<RoadmapItem> get_item_by_id(RowId item_id);
void update_item_done(RowId item_id, bool is_done);
// Throws when no step of the user's has that id.
RoadmapItem update_roadmap_item(RowId item_id, const QString& title, const QString& body,
                                int estimated_minutes);
void update_item_order(RowId item_id, int new_order);
// `next_review_date` is an ISO calendar date ("2025-03-01").
void update_item_sr(RowId item_id, double ease_factor, int interval_days,
                    const QString& next_review_date);
// One step's spaced-review state; absent when no step of that id is readable.
std::optional<ReviewState> get_review_state(RowId item_id);
// The done steps of the user's own topics whose review falls on or before `day`: oldest due
// date first, ties by id. Paged (see PAGE_SIZE).
std::vector<ReviewState> get_due_reviews(const QDate& day);
// Takes the step out of review: the three spaced-repetition columns become null.
void clear_item_sr(RowId item_id);
void delete_roadmap_item(RowId item_id);

// Daily schedules (one per topic)

DailySchedule upsert_schedule(RowId topic_id, int minutes_per_day = 30,
                              const QString& notify_time = QStringLiteral("09:00"));
std::optional<DailySchedule> get_schedule_by_topic(RowId topic_id);
void delete_schedule(RowId topic_id);

// Reminder settings (one per user)

std::optional<ReminderSettings> get_reminder_settings();
ReminderSettings upsert_reminder_settings(bool enabled, const QString& start_time,
                                          const QString& end_time, int count, int days_of_week,
                                          const std::optional<QString>& start_date = std::nullopt,
                                          const std::optional<QString>& end_date = std::nullopt);

// Progress

// An empty `date_read` leaves the backend's default (now).
Progress record_progress(RowId item_id, const QString& date_read = QString());
std::vector<Progress> get_progress_by_item(RowId item_id);
// The user's progress rows read at or after `since`, by id. Paged (see PAGE_SIZE).
std::vector<Progress> get_progress_since(const QDateTime& since);
// The daily schedules of the given topics in one request; no request for an empty list.
std::vector<DailySchedule> get_schedules_by_topic_ids(const std::vector<RowId>& topic_ids);

// Comprehension tasks

std::optional<ComprehensionTask>
get_task_by_item(RowId item_id, const QString& task_type = QStringLiteral("comprehension"));
// Both task types, in the backend's order.
std::vector<ComprehensionTask> get_tasks_by_item(RowId item_id);
// The tasks of many steps in one request; no request for an empty list.
std::vector<ComprehensionTask> get_tasks_by_item_ids(const std::vector<RowId>& item_ids);
// Only "comprehension" tasks, one per step: the last one in the backend's answer wins.
std::map<RowId, ComprehensionTask>
get_comprehension_tasks_by_item_ids(const std::vector<RowId>& item_ids);
ComprehensionTask create_task(RowId item_id, const QString& body,
                              const QString& task_type = QStringLiteral("comprehension"));

// Users

std::optional<User> get_user(const QString& user_id);
User upsert_user(const QString& user_id, const QString& email, const QString& name = QString());
void update_user_country(const QString& user_id, const QString& country);
// Sets last_sync_at to now (UTC, ISO-8601 with its offset) and last_sync_device.
void update_last_sync(const QString& user_id, const QString& device);

// Sync records

// Called with the walk's progress, 0 to 100.
using ProgressCallback = std::function<void(int)>;

// Whether any of the user's data changed after `since` (a backend timestamp; absent means
// "never synced", which is true at once without a request). Checks topics, roadmap_items,
// daily_schedules, reminder_settings, progress and comprehension_tasks in that order, one
// single-row request each, reporting 16, 33, 50, 66, 83, 100 as each answer arrives, and
// stops at the first table with a change. Deletions are not changes it can see.
bool has_pending_changes(const std::optional<QString>& since,
                         const ProgressCallback& on_progress = {});
// One sync_history row describing the computer `info` describes, then update_last_sync().
void record_sync_event(const QString& user_id, const QString& device, const DeviceInfo& info,
                       const QString& trigger = QStringLiteral("manual"));

// Dismissed tips

std::set<QString> get_dismissed_tip_ids();
// Dismissing the same tip again changes nothing. Without `user_id`, the signed-in user's.
void dismiss_tip(const QString& tip_id, const std::optional<QString>& user_id = std::nullopt);

} // namespace tarnwick::repository
