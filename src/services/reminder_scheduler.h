#pragma once

// Turns the user's reminder policy into jobs of the job runner, and the job body that
// notifies about the next unfinished step. Slots are computed on the wall clock in whole
// microseconds, so a daylight-saving change never moves them.

#include "models/records.h"
#include "services/scheduler.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>
#include <optional>

namespace tarnwick {

// A reminder policy as the settings page hands it over for saving.
struct ReminderPolicyInput {
    bool enabled = false;
    QString start_time;
    QString end_time;
    int count = 1;
    int days_of_week = 127;
    std::optional<QString> start_date;
    std::optional<QString> end_date;
};

} // namespace tarnwick

namespace tarnwick::reminder_scheduler {

// Daily slots: `count` times spread evenly over [start, end) on one day. None when count is
// 0 or less or when the window is empty or crosses midnight; a single slot is the midpoint.
// Times below a millisecond are dropped (never changes the minute a job fires at).
QList<QTime> compute_slot_times(QTime start, QTime end, int count);

// Period slots: `count` date-times spread evenly, once, over the whole period from the start
// date at the start time to the end date at the end time. Kept whole (nothing cut off).
QList<QDateTime> compute_period_slot_datetimes(QDate start_date, QTime start_time, QDate end_date,
                                               QTime end_time, int count);

// "≈ every 2h 40m": the spacing of the daily slots, or "" when there are none.
QString interval_label(QTime start, QTime end, int count);

// "≈ every 1d 12h": the spacing of the period slots, or "" when there are none.
QString period_interval_label(QDate start_date, QTime start_time, QDate end_date, QTime end_time,
                              int count);

// "HH:MM" -> time; throws tarnwick::Error for anything else (seconds are not accepted).
QTime parse_time(const QString& text);
// "YYYY-MM-DD" -> date; throws tarnwick::Error for anything else.
QDate parse_date(const QString& text);

// The scheduler's day list for a day mask: bit 0 Monday ... bit 6 Sunday ("mon,wed,fri").
QString day_list(int days_of_week);

// Every reminder job's id is this prefix followed by its slot index; nothing else uses it.
inline constexpr QLatin1String REMINDER_JOB_PREFIX{"reminder_"};

// Removes every reminder job and registers the jobs for `settings`: one-time jobs at the
// period slots when both dates are set, otherwise calendar jobs at the daily slots (cut to
// hour and minute) on the selected days, bounded by whichever dates are set. The old jobs go
// and the new ones come in one step, so concurrent calls leave exactly one policy's jobs. Slots
// already past are left out (and logged). Throws tarnwick::Error, after the old jobs are gone,
// for an unparsable time or date; when the runner refuses (it is stopped), nothing changes.
void schedule_reminders(const ReminderSettings& settings,
                        JobRunner& runner = scheduler::get_scheduler());

// Removes every job whose id begins with "reminder_"; a job that is already gone is ignored.
void unschedule_reminders(JobRunner& runner = scheduler::get_scheduler());

// Reads the user's stored policy and schedules it; does nothing (the jobs stay as they are)
// when the user has none. Throws what reading or scheduling throws.
void start_reminder_schedule(JobRunner& runner = scheduler::get_scheduler());

// Blocking: the user's stored policy (none when there is none yet), and storing a new one,
// which answers with what the server kept. Throw tarnwick::Error when the request fails.
std::optional<ReminderSettings> read_policy();
ReminderSettings save_policy(const ReminderPolicyInput& policy);

// The body of every reminder job: hands the first unfinished step across all the user's
// topics, in step order, to notification::fire_until_ack with its topic's name as the title.
// Sends nothing when every step is done. Never throws: a failure ends this firing (logged)
// and the job stays registered for its next time.
void fire_reminder(JobRunner& runner = scheduler::get_scheduler());

} // namespace tarnwick::reminder_scheduler
