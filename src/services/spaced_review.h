#pragma once

// Spaced review of finished steps by the SM-2 rules, as pure arithmetic over a step's ease
// factor and interval; the repository stores the result and study_day supplies "today".
//
// Answers and their SM-2 qualities (0 to 5):
//   Again -> 1  (not remembered; the notes brought it back)
//   Hard  -> 3  (remembered with serious difficulty)
//   Good  -> 4  (remembered after some hesitation)
//   Easy  -> 5  (remembered at once)
//
// Each answer moves the ease factor by EF' = EF + (0.1 - (5-q)(0.08 + (5-q)0.02)), never below
// 1.3: Again -0.54, Hard -0.14, Good unchanged, Easy +0.10. Ease factors are kept to two
// decimals (the column is single precision; every step above is a whole number of
// hundredths), so a stored 2.36 reads back as 2.36 and intervals never round differently.
//
// The interval: Again starts over at 1 day. Otherwise SM-2 goes 1 day, 6 days, then the last
// interval times the ease factor (rounded, using the ease in force before this answer, as
// SM-2 does). There is no repetition counter in the schema, so the step is read off the
// interval itself: a step enters review on the day it is ticked with interval 1 (SM-2's first
// repetition, due the next day), so a review answered at interval 1 or less earns 6 days, and
// one answered at a longer interval earns round(interval x EF), never less than 6 days. After Again
// the step is back at interval 1 and the next successful answer earns 6 days again.

#include "models/records.h"

#include <QDate>
#include <optional>

namespace tarnwick::spaced_review {

enum class Answer { Again, Hard, Good, Easy };

inline constexpr double INITIAL_EASE = 2.5;
inline constexpr double MIN_EASE = 1.3;
inline constexpr int FIRST_INTERVAL = 1;
inline constexpr int SECOND_INTERVAL = 6;

struct Schedule {
    double ease_factor = INITIAL_EASE;
    int interval_days = FIRST_INTERVAL;
};

// The SM-2 quality of an answer (see above).
int quality(Answer answer);

// The schedule of a step that was just ticked off: ease 2.5, first review after one day.
Schedule entering();

// The schedule after answering a review of a step on `current`.
Schedule answer(const Schedule& current, Answer answer);

// `day` plus the schedule's interval.
QDate next_review(const QDate& day, const Schedule& schedule);

// The schedule stored for a step in review; absent when the step is not in review (a column is
// null). An ease below the floor or an interval below one day is read as the floor / one day.
std::optional<Schedule> schedule_of(const ReviewState& state);

// Done, in review, and its review date is `today` or earlier.
bool is_due(const ReviewState& state, const QDate& today);

// Blocking (a request): the step's review state as the server has it now, which another
// device may have changed; none for a step without one. Throws tarnwick::Error.
std::optional<ReviewState> read_state(RowId item_id);

} // namespace tarnwick::spaced_review
