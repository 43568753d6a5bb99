#pragma once

// The application's records: one struct per backend table, fields in the order of the
// table's columns as the application uses them. Rows become records only in rows.h.

#include <QDate>
#include <QString>
#include <cstdint>
#include <optional>

namespace tarnwick {

// Row ids are 64-bit: the tables use bigint identity columns.
using RowId = std::int64_t;

// One learning subject of the user (table `topics`).
// What a sync record says about the computer it was made on.
struct DeviceInfo {
    std::optional<QString> device_model; // the network host name
    std::optional<QString> os_version;   // "Linux 6.1.0-18-amd64", "macOS 14.5", "Windows 10"
    std::optional<QString> app_version;  // APP_VERSION
};

struct Topic {
    QString name;
    QString description;
    QString color = QStringLiteral("#1A73E8");
    std::optional<QString> category; // a category slug; absent means uncategorised
    bool is_public = false;          // listed in Discover for every signed-in user
    // The name of the public roadmap this topic was copied from; absent for the user's own.
    std::optional<QString> copied_from;
    QString created_at;      // ISO-8601 text as the backend returns it
    std::optional<RowId> id; // absent until stored
};

// One step of a topic's roadmap (table `roadmap_items`). The spaced-repetition columns
// are written by the repository alone and are not carried here.
struct RoadmapItem {
    RowId topic_id = 0;
    QString title;
    QString body;
    int item_order = 0;
    int estimated_minutes = 30;
    bool is_done = false;
    QString created_at;
    std::optional<RowId> id;
};

// Where one step stands in spaced review: the step's identity and done state with its three
// spaced-repetition columns (table `roadmap_items`). A step is in review when all three are
// set; ticking a step off puts it there and unticking takes it out.
struct ReviewState {
    RowId item_id = 0;
    RowId topic_id = 0;
    QString title;
    bool is_done = false;
    std::optional<double> ease_factor;
    std::optional<int> interval_days;
    std::optional<QDate> next_review_date;
};

// A per-topic daily time goal (table `daily_schedules`).
struct DailySchedule {
    RowId topic_id = 0;
    int minutes_per_day = 30;
    QString notify_time = QStringLiteral("09:00"); // "HH:MM"
    std::optional<RowId> id;
};

// The user's one reminder policy (table `reminder_settings`).
struct ReminderSettings {
    bool enabled = false;
    QString start_time = QStringLiteral("09:00");
    QString end_time = QStringLiteral("21:00");
    int count = 2;
    int days_of_week = 127;            // bit 0 Monday ... bit 6 Sunday
    std::optional<QString> start_date; // "YYYY-MM-DD"
    std::optional<QString> end_date;   // "YYYY-MM-DD"
    std::optional<RowId> id;
};

// One read event of a step (table `progress`).
struct Progress {
    RowId item_id = 0;
    QString date_read; // empty: the backend's default applies on insert
    std::optional<RowId> id;
};

// A generated or seeded exercise for one step (table `comprehension_tasks`).
struct ComprehensionTask {
    RowId item_id = 0;
    QString body;
    QString task_type = QStringLiteral("comprehension"); // or "practice_exercise"
    QString created_at;
    std::optional<RowId> id;
};

// A topic some user has made public, as every signed-in user reads it (view
// `public_roadmaps`): what the roadmap is, never what its owner did with it.
struct PublicRoadmap {
    RowId id = 0;
    QString name;
    QString description;
    QString color = QStringLiteral("#1A73E8");
    std::optional<QString> category;
    int step_count = 0;
    int total_minutes = 0;
};

// One step of a public roadmap (view `public_roadmap_steps`): no done flag, no review state.
struct PublicStep {
    RowId topic_id = 0;
    QString title;
    QString body;
    int item_order = 0;
    int estimated_minutes = 30;
};

// The signed-in user's profile (table `users`); `id` is the authentication UUID.
struct User {
    QString id;
    QString email;
    QString name;
    std::optional<QString> country;
    std::optional<QString> last_sync_at;
    std::optional<QString> last_sync_device;
};

} // namespace tarnwick
