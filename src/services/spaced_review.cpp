/*
 * SM-2 scheduling as pure arithmetic, plus one repository read. answer() floors and rounds the
 * current ease, maps the answer to a quality, then derives the next ease and chooses the interval
 * from the current one. schedule_of() turns stored review columns into a Schedule, and is_due()
 * relies on it before it reads the review date.
 */
#include "services/spaced_review.h"

#include "db/repository.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::spaced_review {
namespace {

// Removes single-precision noise, so a stored 2.3600001 reads back as 2.36.
double hundredths(double value) {
    return std::round(value * 100.0) / 100.0;
}

double floored_ease(double ease) {
    return std::max(MIN_EASE, hundredths(ease));
}

} // namespace

int quality(Answer answer) {
    switch (answer) {
    case Answer::Again:
        return 1;
    case Answer::Hard:
        return 3;
    case Answer::Good:
        return 4;
    case Answer::Easy:
        return 5;
    }
    // Reached only for an Answer outside the four enumerators, which is then scored as Again.
    return 1;
}

Schedule entering() {
    return {INITIAL_EASE, FIRST_INTERVAL};
}

Schedule answer(const Schedule& current, Answer given) {
    const double ease = floored_ease(current.ease_factor);
    const int q = quality(given);
    const double miss = 5 - q;
    Schedule next;
    // Worked example for Hard: q = 3, so miss = 2, and the step is 0.1 - 2 x (0.08 + 0.04) =
    // -0.14, taking ease 2.5 to 2.36.
    next.ease_factor = floored_ease(ease + (0.1 - miss * (0.08 + miss * 0.02)));
    if (q < 3) {
        next.interval_days = FIRST_INTERVAL;
    } else if (current.interval_days <= FIRST_INTERVAL) {
        next.interval_days = SECOND_INTERVAL;
    } else {
        // Uses the floored ease from before this answer. At interval 6 with ease 2.5 the result is
        // 15; at interval 2 with ease 1.3 it is round(2.6) = 3, which is raised to 6.
        next.interval_days =
            std::max(SECOND_INTERVAL, static_cast<int>(std::lround(current.interval_days * ease)));
    }
    return next;
}

QDate next_review(const QDate& day, const Schedule& schedule) {
    return day.addDays(schedule.interval_days);
}

std::optional<Schedule> schedule_of(const ReviewState& state) {
    if (!state.ease_factor || !state.interval_days || !state.next_review_date) {
        return std::nullopt;
    }
    return Schedule{floored_ease(*state.ease_factor),
                    std::max(FIRST_INTERVAL, *state.interval_days)};
}

bool is_due(const ReviewState& state, const QDate& today) {
    // schedule_of() must come first: it returns nothing when next_review_date is null, so the
    // dereference that follows never meets an empty optional.
    return state.is_done && schedule_of(state).has_value() && state.next_review_date->isValid() &&
           *state.next_review_date <= today;
}

std::optional<ReviewState> read_state(RowId item_id) {
    return repository::get_review_state(item_id);
}

} // namespace tarnwick::spaced_review
