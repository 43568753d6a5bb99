/*
 * Forecasts a topic's finish from its daily goal, remaining minutes and per-day study minutes,
 * then renders the result as a full line or a short card label. forecast picks a start day,
 * computes the finish day at the goal and compares that day count with the one at the average pace
 * of the recent window. describe and describe_briefly only read the Forecast it returns,
 * formatting numbers and dates in the current locale through translated strings.
 */
#include "services/pace.h"

#include "services/locale_service.h"
#include "strings/strings.h"

#include <QLocale>
#include <cmath>

namespace tarnwick::pace {
namespace {

// Days absent from the map count as zero minutes.
int minutes_on(const std::map<QDate, int>& minutes_per_day, const QDate& day) {
    const auto found = minutes_per_day.find(day);
    return found != minutes_per_day.end() ? found->second : 0;
}

// Whole days needed for `remaining` minutes at `per_day` minutes a day.
qint64 days_for(int remaining, double per_day) {
    // The 1e-9 stops a quotient that floating error pushes just above a whole number from adding a
    // day. Example: remaining 100, per_day 30 gives ceil(3.33) = 4.
    return static_cast<qint64>(std::ceil(remaining / per_day - 1e-9));
}

} // namespace

Forecast forecast(int goal_minutes, int remaining_minutes,
                  const std::map<QDate, int>& minutes_per_day, const QDate& today) {
    Forecast result;
    // Leaves the default NoGoal forecast with an invalid date, and keeps days_for from dividing by
    // zero or a negative goal.
    if (goal_minutes <= 0) {
        return result;
    }
    if (remaining_minutes <= 0) {
        result.standing = Standing::NothingLeft;
        return result;
    }
    // Today's share already reaches the goal, so the remaining work is counted from tomorrow.
    const QDate start =
        minutes_on(minutes_per_day, today) >= goal_minutes ? today.addDays(1) : today;
    const qint64 at_goal = days_for(remaining_minutes, goal_minutes);
    // Example: remaining 100, goal 30, nothing studied today: at_goal 4, finish day today + 3.
    result.done_by = start.addDays(at_goal - 1);

    int recent = 0;
    // Today and the PACE_DAYS - 1 days before it.
    for (int back = 0; back < PACE_DAYS; ++back) {
        recent += minutes_on(minutes_per_day, today.addDays(-back));
    }
    if (recent <= 0) {
        result.standing = Standing::NoRecentStudy;
        return result;
    }
    const double pace = static_cast<double>(recent) / PACE_DAYS;
    // Both counts run from the same start, so their difference is the gap between finish days.
    // Example: remaining 100, goal 30 gives 4 days; 140 recent minutes give a pace of 10 and 10
    // days; difference 6, so Behind by 6.
    const qint64 difference = days_for(remaining_minutes, pace) - at_goal;
    result.standing = difference > 0   ? Standing::Behind
                      : difference < 0 ? Standing::Ahead
                                       : Standing::OnTrack;
    result.days = static_cast<int>(std::abs(difference));
    return result;
}

QString describe(const Forecast& forecast, int goal_minutes) {
    const QLocale locale(current_locale());
    switch (forecast.standing) {
    case Standing::NoGoal:
        return {};
    case Standing::NothingLeft:
        return tarnwick::tr(PACE_NOTHING_LEFT);
    // NoRecentStudy and the three comparisons all start from the goal's finish line.
    default:
        break;
    }
    QString line = tarnwick::tr(PACE_DONE_BY,
                                {{"minutes", locale.toString(goal_minutes)},
                                 {"date", locale.toString(forecast.done_by, QLocale::LongFormat)}});
    const auto days = TrArgs{{"days", locale.toString(forecast.days)}};
    switch (forecast.standing) {
    case Standing::Behind:
        return line + QStringLiteral(" \u00B7 ") + tarnwick::tr(PACE_DAYS_BEHIND, days);
    case Standing::Ahead:
        return line + QStringLiteral(" \u00B7 ") + tarnwick::tr(PACE_DAYS_AHEAD, days);
    case Standing::OnTrack:
        return line + QStringLiteral(" \u00B7 ") + tarnwick::tr(PACE_ON_TRACK);
    // NoRecentStudy has no comparison to add.
    default:
        return line;
    }
}

QString describe_briefly(const Forecast& forecast) {
    const QLocale locale(current_locale());
    const auto days = TrArgs{{"days", locale.toString(forecast.days)}};
    switch (forecast.standing) {
    case Standing::NoGoal:
    case Standing::NothingLeft:
        return {};
    case Standing::Behind:
        return tarnwick::tr(PACE_DAYS_BEHIND, days);
    case Standing::Ahead:
        return tarnwick::tr(PACE_DAYS_AHEAD, days);
    case Standing::OnTrack:
    // These show the finish day in short form instead of a day count.
    case Standing::NoRecentStudy:
        break;
    }
    return tarnwick::tr(PACE_CARD_DONE_BY,
                        {{"date", locale.toString(forecast.done_by, QLocale::ShortFormat)}});
}

} // namespace tarnwick::pace
