#pragma once

// The calendar day that study dates count from: when a review falls due, which day a tick or
// an answer lands on in the activity map, and how long the current streak is. One seam for all
// of them, so tests move every study date together by swapping in a ManualClock.

#include "services/scheduler.h"

#include <QDate>
#include <QDateTime>
#include <memory>

namespace tarnwick::study_day {

// The current local moment, from the study clock.
QDateTime now();

// Today's local calendar date, from the study clock.
QDate today();

// Replaces the study clock; nullptr restores the computer's clock. Thread-safe.
void set_clock(std::shared_ptr<Clock> clock);

} // namespace tarnwick::study_day
