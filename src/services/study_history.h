#pragma once

// What the progress rows say about the user's study days: how many rows each local calendar
// day holds, the current streak, and the minutes each topic has had today. Pure functions of
// their arguments; "today" comes from the caller (study_day::today() in the application).
//
// The day a row counts for is its `date_read` converted to local time. Rows whose timestamp
// does not parse are left out.
//
// The current streak is the number of consecutive days with at least one row that ends today,
// or ends yesterday while today has no row yet: an unbroken run stays shown through the day
// until the user studies again, and a day without activity breaks it only once it is over.
//
// read() is the one exception: it asks the server, so it belongs on a worker.
//
// Today's minutes of a topic are the estimated minutes of its steps that have at least one row
// today; a step counts once a day however many rows (a tick, then review answers) it has.

#include "models/records.h"

#include <QDate>
#include <map>
#include <vector>

namespace tarnwick::study_history {

// The number of weeks the activity map shows.
inline constexpr int HISTORY_WEEKS = 26;

// The local calendar day of a row; invalid when its date_read does not parse.
QDate day_of(const Progress& row);

// Rows per local day (days without rows are absent).
std::map<QDate, int> counts_per_day(const std::vector<Progress>& rows);

// The current streak in days, as described above; 0 when neither today nor yesterday has a row.
int current_streak(const std::map<QDate, int>& counts, const QDate& today);

// Estimated minutes done today per topic id, from the rows of `today` and the steps they name.
// Rows of unknown steps are skipped; topics without such a step are absent.
std::map<RowId, int> minutes_today(const std::vector<Progress>& rows,
                                   const std::vector<RoadmapItem>& items, const QDate& today);

// Estimated minutes studied per topic id and local day from `from` on: a step counts on each
// day it has a row, once however many rows that day has. Rows of unknown steps are skipped.
std::map<RowId, std::map<QDate, int>> minutes_per_day(const std::vector<Progress>& rows,
                                                      const std::vector<RoadmapItem>& items,
                                                      const QDate& from);

// The first day the activity map shows for `today`: the Monday that starts the oldest of its
// HISTORY_WEEKS week columns (the last column holds today).
QDate map_start(const QDate& today);

// Everything the home view shows of the history, computed once per refresh.
struct Summary {
    std::map<QDate, int> counts;        // per local day
    int streak = 0;                     // current_streak
    std::map<RowId, int> minutes_today; // per topic id
};

// Blocking: the signed-in user's progress rows from the first day of the activity map on.
// Throws tarnwick::Error when the read fails.
std::vector<Progress> read(const QDate& today);

Summary summarize(const std::vector<Progress>& rows, const std::vector<RoadmapItem>& items,
                  const QDate& today);

} // namespace tarnwick::study_history
