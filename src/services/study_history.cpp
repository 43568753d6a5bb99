/*
 * Turns progress rows into local calendar days with LocalDays, then derives per-day counts, the
 * streak and per-topic minutes from those days. days_of() converts each row once, and summarize()
 * shares that one vector between count_days() and minutes_on(). read() is the only call that
 * reaches the repository.
 */
#include "services/study_history.h"

#include "db/repository.h"

#include <QDateTime>
#include <QTimeZone>
#include <set>

namespace tarnwick::study_history {

namespace {

// Converts backend timestamps to local calendar days. The system zone's rules, looked up once,
// are several times cheaper per row than a local-time conversion of each QDateTime (which may
// consult the zone files every time); without a usable system zone, local time it is.
class LocalDays {
public:
    LocalDays() : m_zone(QTimeZone::systemTimeZone()) {}

    // Tries ISO with milliseconds first, then plain ISO. A timestamp that neither parses gives an
    // invalid QDate, which count_days and minutes_per_day skip and which never equals a valid
    // today.
    QDate operator()(const QString& date_read) const {
        QDateTime moment = QDateTime::fromString(date_read, Qt::ISODateWithMs);
        if (!moment.isValid()) {
            moment = QDateTime::fromString(date_read, Qt::ISODate);
        }
        if (!moment.isValid()) {
            return {};
        }
        // When the system zone is invalid, each moment falls back to its own local-time
        // conversion.
        return m_zone.isValid() ? moment.toTimeZone(m_zone).date() : moment.toLocalTime().date();
    }

private:
    QTimeZone m_zone;
};

std::vector<QDate> days_of(const std::vector<Progress>& rows) {
    const LocalDays local_day;
    std::vector<QDate> days;
    days.reserve(rows.size());
    for (const Progress& row : rows) {
        days.push_back(local_day(row.date_read));
    }
    return days;
}

std::map<QDate, int> count_days(const std::vector<QDate>& days) {
    std::map<QDate, int> counts;
    for (const QDate& day : days) {
        if (day.isValid()) {
            ++counts[day];
        }
    }
    return counts;
}

// `days` must run parallel to `rows`, built by days_of() on the same rows, because both are read
// at the same index. Collecting step ids in a set makes a step with a tick and two answers today
// add its minutes once: a 30-minute step gives its topic 30, not 90.
std::map<RowId, int> minutes_on(const std::vector<Progress>& rows, const std::vector<QDate>& days,
                                const std::vector<RoadmapItem>& items, const QDate& today) {
    std::set<RowId> steps_today;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (days.at(i) == today) {
            steps_today.insert(rows.at(i).item_id);
        }
    }
    std::map<RowId, int> minutes;
    // With no row today, the scan over all items is skipped.
    if (steps_today.empty()) {
        return minutes;
    }
    for (const RoadmapItem& item : items) {
        if (item.id.has_value() && steps_today.count(*item.id) > 0) {
            minutes[item.topic_id] += item.estimated_minutes;
        }
    }
    return minutes;
}

} // namespace

QDate day_of(const Progress& row) {
    return LocalDays()(row.date_read);
}

std::map<QDate, int> counts_per_day(const std::vector<Progress>& rows) {
    return count_days(days_of(rows));
}

int current_streak(const std::map<QDate, int>& counts, const QDate& today) {
    const auto active = [&counts](const QDate& day) {
        const auto found = counts.find(day);
        return found != counts.end() && found->second > 0;
    };
    // If today has no row, the count starts from yesterday. With rows yesterday and the day before
    // but none today, the streak is 2; with a row today but none yesterday, it is 1.
    QDate day = active(today) ? today : today.addDays(-1);
    int streak = 0;
    while (active(day)) {
        ++streak;
        day = day.addDays(-1);
    }
    return streak;
}

std::map<RowId, int> minutes_today(const std::vector<Progress>& rows,
                                   const std::vector<RoadmapItem>& items, const QDate& today) {
    return minutes_on(rows, days_of(rows), items, today);
}

std::map<RowId, std::map<QDate, int>> minutes_per_day(const std::vector<Progress>& rows,
                                                      const std::vector<RoadmapItem>& items,
                                                      const QDate& from) {
    // Holds pointers into `items`, so they are valid only during this call. When two items share
    // an id, the later one wins.
    std::map<RowId, const RoadmapItem*> by_id;
    for (const RoadmapItem& item : items) {
        if (item.id.has_value()) {
            by_id[*item.id] = &item;
        }
    }
    const std::vector<QDate> days = days_of(rows);
    std::set<std::pair<QDate, RowId>> counted; // (day, step): once a day
    std::map<RowId, std::map<QDate, int>> minutes;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const QDate& day = days.at(i);
        const auto item = by_id.find(rows.at(i).item_id);
        // The insert is reached only by rows that pass the earlier checks, so a skipped row never
        // marks its day and step as counted.
        if (!day.isValid() || day < from || item == by_id.end() ||
            !counted.insert({day, rows.at(i).item_id}).second) {
            continue;
        }
        minutes[item->second->topic_id][day] += item->second->estimated_minutes;
    }
    return minutes;
}

QDate map_start(const QDate& today) {
    // dayOfWeek runs from 1 (Monday) to 7 (Sunday). For a Wednesday (3) this goes back 2 days to
    // Monday; the next line steps back 25 more weeks, giving 26 columns.
    const QDate this_monday = today.addDays(1 - today.dayOfWeek());
    return this_monday.addDays(-7 * (HISTORY_WEEKS - 1));
}

Summary summarize(const std::vector<Progress>& rows, const std::vector<RoadmapItem>& items,
                  const QDate& today) {
    const std::vector<QDate> days = days_of(rows); // each row converted once
    Summary summary;
    summary.counts = count_days(days);
    summary.streak = current_streak(summary.counts, today);
    summary.minutes_today = minutes_on(rows, days, items, today);
    return summary;
}

std::vector<Progress> read(const QDate& today) {
    // Starts at local midnight of the map's first Monday, so that day's early rows are included.
    return repository::get_progress_since(QDateTime(map_start(today), QTime(0, 0)));
}

} // namespace tarnwick::study_history
