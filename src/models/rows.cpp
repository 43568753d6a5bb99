/*
 * Turns JSON rows from the backend into the record structs, one conversion function per table.
 * Each function wraps its row in a RowReader, which first checks that the row is an object and
 * then hands out typed field values. Required accessors throw Error naming the table and field
 * when a value is missing or null. The `_or` and optional accessors fall back to the record's own
 * default or to nullopt. Fallbacks are read from the freshly default-constructed record, so each
 * default stays defined in one place. A present value of the wrong type throws even for an
 * optional field, except booleans, which take the truth of any value.
 */
#include "models/rows.h"

#include "models/json_text.h"

#include <cmath>
#include <limits>

namespace tarnwick::rows {
namespace {

using nlohmann::json;

// Reads one row of one table; every failure names both.
class RowReader {
public:
    // Holds only references, so the row and table name must outlive the reader; every converter
    // below meets this because the reader is a local of the function that received the row.
    RowReader(const json& row, const char* table) : m_row(row), m_table(table) {
        if (!row.is_object()) {
            throw Error(std::string("a row of table '") + table + "' is not a JSON object");
        }
    }

    // Present and non-null, else a failure.
    const json& required(const char* field) const {
        // A null counts as missing, so a column sent as null fails here exactly like an absent
        // one.
        const auto it = m_row.find(field);
        if (it == m_row.end() || it->is_null()) {
            throw Error(std::string("a row of table '") + m_table + "' has no value for '" + field +
                        "'");
        }
        return *it;
    }

    // Present and non-null, else absent.
    const json* optional(const char* field) const {
        // The returned pointer points into the row and stays valid only as long as the row does.
        const auto it = m_row.find(field);
        if (it == m_row.end() || it->is_null()) {
            return nullptr;
        }
        return &*it;
    }

    // Marked noreturn so integer, text and any_text can end with this call and need no return
    // statement.
    [[noreturn]] void invalid(const char* field) const {
        throw Error(std::string("a row of table '") + m_table + "' has an invalid value for '" +
                    field + "'");
    }

    // Accepts the three JSON number kinds. Whole floats are taken, so 42.0 gives 42, while 42.5,
    // NaN or 1e16 fail; 9e15 lies just under 2^53, where doubles stop holding every integer.
    // Strings and booleans always fail.
    std::int64_t integer(const json& value, const char* field) const {
        // Unsigned must be tested first, because the library also reports unsigned values as
        // integers; 2^63 (9223372036854775808) exceeds the int64 maximum and fails here rather
        // than wrapping to a negative number.
        if (value.is_number_unsigned()) {
            if (value.get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                invalid(field);
            }
            return static_cast<std::int64_t>(value.get<std::uint64_t>());
        }
        if (value.is_number_integer()) {
            return value.get<std::int64_t>();
        }
        if (value.is_number_float()) {
            const double d = value.get<double>();
            if (std::isfinite(d) && d == std::trunc(d) &&
                std::abs(d) < 9.0e15) { // exactly representable
                return static_cast<std::int64_t>(d);
            }
        }
        invalid(field);
    }

    // Narrows to int after the int64 checks, e.g. 3000000000 passes integer() but fails here.
    int small_integer(const json& value, const char* field) const {
        const std::int64_t v = integer(value, field);
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
            invalid(field);
        }
        return static_cast<int>(v);
    }

    QString text(const json& value, const char* field) const {
        if (value.is_string()) {
            return to_qstring(value.get_ref<const std::string&>());
        }
        invalid(field);
    }

    // Timestamps are taken as text whatever their JSON type; only structures are refused.
    QString any_text(const json& value, const char* field) const {
        if (value.is_string()) {
            return to_qstring(value.get_ref<const std::string&>());
        }
        if (value.is_primitive()) {
            return to_qstring(value.dump());
        }
        invalid(field);
    }

    // The truth of a value, as a dynamic language would judge it.
    static bool truth(const json& value) {
        switch (value.type()) {
        case json::value_t::boolean:
            return value.get<bool>();
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return value.get<std::int64_t>() != 0;
        case json::value_t::number_float:
            return value.get<double>() != 0.0;
        case json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        case json::value_t::array:
        case json::value_t::object:
            return !value.empty();
        default:
            return false;
        }
    }

    // Every table except users has an integer id that must be present.
    RowId id() const { return integer(required("id"), "id"); }
    RowId required_id(const char* field) const { return integer(required(field), field); }
    QString required_text(const char* field) const { return text(required(field), field); }

    QString text_or(const char* field, const QString& fallback) const {
        const json* v = optional(field);
        return v ? text(*v, field) : fallback;
    }
    std::optional<QString> optional_text(const char* field) const {
        const json* v = optional(field);
        return v ? std::optional<QString>(text(*v, field)) : std::nullopt;
    }
    QString timestamp_or(const char* field, const QString& fallback) const {
        const json* v = optional(field);
        return v ? any_text(*v, field) : fallback;
    }
    int int_or(const char* field, int fallback) const {
        const json* v = optional(field);
        return v ? small_integer(*v, field) : fallback;
    }
    std::optional<int> optional_int(const char* field) const {
        const json* v = optional(field);
        return v ? std::optional<int>(small_integer(*v, field)) : std::nullopt;
    }
    std::optional<double> optional_number(const char* field) const {
        const json* v = optional(field);
        if (v == nullptr) {
            return std::nullopt;
        }
        // The type is checked before get<double>, so a string raises this table-and-field Error
        // rather than a library exception; integer values are read as doubles.
        if (!v->is_number() || !std::isfinite(v->get<double>())) {
            invalid(field);
        }
        return v->get<double>();
    }
    std::optional<QDate> optional_date(const char* field) const {
        const json* v = optional(field);
        if (v == nullptr) {
            return std::nullopt;
        }
        // Going through text() first makes a non-string value fail as invalid; QDate's ISO format
        // expects year-month-day, and anything it cannot parse is a failure rather than an absent
        // date.
        const QDate date = QDate::fromString(text(*v, field), Qt::ISODate);
        if (!date.isValid()) {
            invalid(field);
        }
        return date;
    }
    bool bool_or(const char* field, bool fallback) const {
        const json* v = optional(field);
        return v ? truth(*v) : fallback;
    }

private:
    const json& m_row;
    const char* m_table;
};

} // namespace

// Only id and name are required; description, color, is_public and created_at keep the Topic
// defaults when missing or null.
Topic to_topic(const json& row) {
    const RowReader r(row, "topics");
    Topic t;
    t.id = r.id();
    t.name = r.required_text("name");
    t.description = r.text_or("description", t.description);
    t.color = r.text_or("color", t.color);
    t.category = r.optional_text("category");
    t.is_public = r.bool_or("is_public", t.is_public);
    t.copied_from = r.optional_text("copied_from");
    t.created_at = r.timestamp_or("created_at", t.created_at);
    return t;
}

// A row without a topic_id fails even though it has an id, since every item must belong to a
// topic.
RoadmapItem to_roadmap_item(const json& row) {
    const RowReader r(row, "roadmap_items");
    RoadmapItem item;
    item.id = r.id();
    item.topic_id = r.required_id("topic_id");
    item.title = r.required_text("title");
    item.body = r.text_or("body", item.body);
    item.item_order = r.int_or("item_order", item.item_order);
    item.estimated_minutes = r.int_or("estimated_minutes", item.estimated_minutes);
    item.is_done = r.bool_or("is_done", item.is_done);
    item.created_at = r.timestamp_or("created_at", item.created_at);
    return item;
}

// Reads the same table as to_roadmap_item, so failures name roadmap_items; the three
// spaced-repetition fields stay nullopt when null, while a non-number ease factor or an unparsable
// date throws.
ReviewState to_review_state(const json& row) {
    const RowReader r(row, "roadmap_items");
    ReviewState state;
    state.item_id = r.id();
    state.topic_id = r.required_id("topic_id");
    state.title = r.required_text("title");
    state.is_done = r.bool_or("is_done", state.is_done);
    state.ease_factor = r.optional_number("ease_factor");
    state.interval_days = r.optional_int("interval_days");
    state.next_review_date = r.optional_date("next_review_date");
    return state;
}

DailySchedule to_daily_schedule(const json& row) {
    const RowReader r(row, "daily_schedules");
    DailySchedule s;
    s.id = r.id();
    s.topic_id = r.required_id("topic_id");
    s.minutes_per_day = r.int_or("minutes_per_day", s.minutes_per_day);
    s.notify_time = r.text_or("notify_time", s.notify_time);
    return s;
}

ReminderSettings to_reminder_settings(const json& row) {
    const RowReader r(row, "reminder_settings");
    ReminderSettings s;
    s.id = r.id();
    s.enabled = r.bool_or("enabled", s.enabled);
    s.start_time = r.text_or("start_time", s.start_time);
    s.end_time = r.text_or("end_time", s.end_time);
    s.count = r.int_or("count", s.count);
    s.days_of_week = r.int_or("days_of_week", s.days_of_week);
    s.start_date = r.optional_text("start_date");
    s.end_date = r.optional_text("end_date");
    return s;
}

Progress to_progress(const json& row) {
    const RowReader r(row, "progress");
    Progress p;
    p.id = r.id();
    p.item_id = r.required_id("item_id");
    p.date_read = r.timestamp_or("date_read", p.date_read);
    return p;
}

ComprehensionTask to_comprehension_task(const json& row) {
    const RowReader r(row, "comprehension_tasks");
    ComprehensionTask t;
    t.id = r.id();
    t.item_id = r.required_id("item_id");
    t.body = r.required_text("body");
    t.task_type = r.text_or("task_type", t.task_type);
    t.created_at = r.timestamp_or("created_at", t.created_at);
    return t;
}

// The user id is read as text, unlike the integer ids of the other tables, so a numeric id here
// fails as invalid.
User to_user(const json& row) {
    const RowReader r(row, "users");
    User u;
    u.id = r.required_text("id");
    u.email = r.required_text("email");
    u.name = r.text_or("name", u.name);
    u.country = r.optional_text("country");
    u.last_sync_at = r.optional_text("last_sync_at");
    u.last_sync_device = r.optional_text("last_sync_device");
    return u;
}

PublicRoadmap to_public_roadmap(const json& row) {
    const RowReader r(row, "public_roadmaps");
    PublicRoadmap p;
    p.id = r.id();
    p.name = r.required_text("name");
    p.description = r.text_or("description", p.description);
    p.color = r.text_or("color", p.color);
    p.category = r.optional_text("category");
    p.step_count = r.int_or("step_count", p.step_count);
    p.total_minutes = r.int_or("total_minutes", p.total_minutes);
    return p;
}

// No id is read, so a step is identified only by its topic_id and item_order.
PublicStep to_public_step(const json& row) {
    const RowReader r(row, "public_roadmap_steps");
    PublicStep s;
    s.topic_id = r.required_id("topic_id");
    s.title = r.required_text("title");
    s.body = r.text_or("body", s.body);
    s.item_order = r.int_or("item_order", s.item_order);
    s.estimated_minutes = r.int_or("estimated_minutes", s.estimated_minutes);
    return s;
}

} // namespace tarnwick::rows
