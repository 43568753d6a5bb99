#include "services/study_history.h"

#include <QDateTime>
#include <set>

namespace tarnwick::study_history {

QDate day_of(const Progress& row) {
    QDateTime moment = QDateTime::fromString(row.date_read, Qt::ISODateWithMs);
    if (!moment.isValid()) {
        moment = QDateTime::fromString(row.date_read, Qt::ISODate);
    }
    return moment.isValid() ? moment.toLocalTime().date() : QDate();
}

std::map<QDate, int> counts_per_day(const std::vector<Progress>& rows) {
    std::map<QDate, int> counts;
    for (const Progress& row : rows) {
        const QDate day = day_of(row);
        if (day.isValid()) {
            ++counts[day];
        }
    }
    return counts;
}

int current_streak(const std::map<QDate, int>& counts, const QDate& today) {
    const auto active = [&counts](const QDate& day) {
        const auto found = counts.find(day);
        return found != counts.end() && found->second > 0;
    };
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
    std::set<RowId> steps_today;
    for (const Progress& row : rows) {
        if (day_of(row) == today) {
            steps_today.insert(row.item_id);
        }
    }
    std::map<RowId, int> minutes;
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

QDate map_start(const QDate& today) {
    const QDate this_monday = today.addDays(1 - today.dayOfWeek());
    return this_monday.addDays(-7 * (HISTORY_WEEKS - 1));
}

Summary summarize(const std::vector<Progress>& rows, const std::vector<RoadmapItem>& items,
                  const QDate& today) {
    Summary summary;
    summary.counts = counts_per_day(rows);
    summary.streak = current_streak(summary.counts, today);
    summary.minutes_today = minutes_today(rows, items, today);
    return summary;
}

} // namespace tarnwick::study_history
