/*
 * Keeps one process-wide study clock behind a mutex; now() and today() read it, and set_clock()
 * swaps it.
 */
#include "services/study_day.h"

#include <mutex>
#include <utility>

namespace tarnwick::study_day {

namespace {

std::mutex g_mutex;
std::shared_ptr<Clock> g_clock; // null: the computer's clock

// Returns a copy of the pointer, so the clock stays alive for the caller even if another thread
// swaps it.
std::shared_ptr<Clock> current_clock() {
    std::lock_guard lock(g_mutex);
    return g_clock ? g_clock : system_clock();
}

} // namespace

QDateTime now() {
    return current_clock()->now();
}

QDate today() {
    return now().date();
}

void set_clock(std::shared_ptr<Clock> clock) {
    std::lock_guard lock(g_mutex);
    g_clock = std::move(clock);
}

} // namespace tarnwick::study_day
