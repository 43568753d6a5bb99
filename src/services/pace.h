#pragma once

// How a topic with a daily goal is going: the day its remaining steps are done at the goal,
// and how that day compares with the one the pace of the last PACE_DAYS days gives. Pure
// arithmetic over local calendar days; "today" and the minutes come from the caller.
//
// A day's minutes are the estimated minutes of the topic's steps studied that local day
// (study_history::minutes_per_day), so a week with a clock change has seven days like any
// other.
//
// At the goal the work starts today, or tomorrow when today's minutes already reach the goal,
// and takes ceil(remaining / goal) days; the last of them is the finish day. The pace is the
// average of the last PACE_DAYS days, today included; at that pace the work takes
// ceil(remaining / pace) days from the same start. The difference of the two finish days is
// how many days behind (later) or ahead of (earlier than) the goal the learner is.

#include <QDate>
#include <QString>
#include <map>

namespace tarnwick::pace {

inline constexpr int PACE_DAYS = 14;

enum class Standing {
    NoGoal,        // no daily goal: nothing to forecast
    NothingLeft,   // every step is done, or the steps left have no minutes
    NoRecentStudy, // nothing studied in the last PACE_DAYS days: only the goal's finish day
    Behind,
    OnTrack,
    Ahead,
};

struct Forecast {
    Standing standing = Standing::NoGoal;
    QDate done_by; // at the goal; invalid for NoGoal and NothingLeft
    int days = 0;  // how far Behind or Ahead; 0 otherwise

    bool operator==(const Forecast&) const = default;
};

// `minutes_per_day`: the topic's minutes per local day (days without study may be absent).
Forecast forecast(int goal_minutes, int remaining_minutes,
                  const std::map<QDate, int>& minutes_per_day, const QDate& today);

// The line a topic shows for it in the current language ("At 30 min a day: done by ...",
// then how the pace compares, after a middle dot); empty for NoGoal.
QString describe(const Forecast& forecast, int goal_minutes);

// The short form a topic card has room for: how far behind or ahead, else the finish day
// ("Done by ..."); empty for NoGoal and NothingLeft.
QString describe_briefly(const Forecast& forecast);

} // namespace tarnwick::pace
