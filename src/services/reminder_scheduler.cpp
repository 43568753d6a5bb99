/*
 * Turns a reminder policy into job definitions for a JobRunner and supplies the body those jobs
 * run. Slot positions are integer microsecond offsets on a wall clock built from Julian day and
 * time of day, spread with half-even division; the same step feeds the "≈ every" labels.
 * reminder_jobs makes one-time jobs at period slots when both dates are set, otherwise calendar
 * jobs on the masked days, and schedule_reminders swaps them in under REMINDER_JOB_PREFIX with a
 * single replace_jobs. Each firing reads items and topics from the repository and hands the first
 * unfinished item to notification::fire_until_ack.
 */
#include "services/reminder_scheduler.h"

#include "db/repository.h"
#include "models/error.h"
#include "services/notification.h"

#include <QLoggingCategory>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

// Used by fire_reminder's failure warning.
Q_LOGGING_CATEGORY(lcReminders, "tarnwick.reminders")

namespace tarnwick::reminder_scheduler {
namespace {

using Micros = std::int64_t;

constexpr Micros MICROS_PER_MS = 1000;
constexpr Micros MICROS_PER_SECOND = 1000 * MICROS_PER_MS;
constexpr Micros MICROS_PER_MINUTE = 60 * MICROS_PER_SECOND;
// A day is always this many microseconds here: wall-clock arithmetic has no daylight-saving days.
constexpr Micros MICROS_PER_DAY = 24 * 60 * MICROS_PER_MINUTE;

// The index is the bit of the day mask, Monday first; these are the names the scheduler's
// parse_days accepts.
constexpr std::array<const char*, 7> DAY_NAMES{"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

// a / b rounded to the nearest integer, ties to even (a >= 0, b > 0).
Micros divide_half_even(Micros a, Micros b) {
    const Micros quotient = a / b;
    const Micros twice_remainder = 2 * (a % b);
    // Rounds up above half, and at exactly half only when the quotient is odd. Examples: 5/2 gives
    // 2, 7/2 gives 4, 14/4 gives 4.
    if (twice_remainder > b || (twice_remainder == b && quotient % 2 != 0)) {
        return quotient + 1;
    }
    return quotient;
}

Micros micros_of_day(QTime time) {
    // QTime has millisecond resolution, so these values are multiples of 1000.
    return Micros{time.msecsSinceStartOfDay()} * MICROS_PER_MS;
}

// Wall-clock microseconds since the start of the Julian day count: no time zone, no DST.
Micros wall_micros(QDate date, QTime time) {
    // Consecutive days differ by exactly one day length, so spans across month or year ends
    // subtract correctly.
    return Micros{date.toJulianDay()} * MICROS_PER_DAY + micros_of_day(time);
}

QTime time_of_micros(Micros micros) {
    // Integer division drops any sub-millisecond part of an offset.
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(micros / MICROS_PER_MS));
}

QDateTime datetime_of_wall_micros(Micros micros) {
    Micros day = micros / MICROS_PER_DAY;
    Micros rest = micros % MICROS_PER_DAY;
    // C++ division truncates toward zero, so a negative input is moved to the previous day with
    // the time of day kept in [0, one day).
    if (rest < 0) {
        rest += MICROS_PER_DAY;
        --day;
    }
    QDateTime moment(QDate::fromJulianDay(day), time_of_micros(rest), Qt::LocalTime);
    if (!moment.isValid()) {
        // A wall-clock time that a daylight-saving change skips: take the moment it would
        // have been with the offset before the change, which lies just after the gap.
        moment = QDateTime::fromMSecsSinceEpoch(moment.toMSecsSinceEpoch(), Qt::LocalTime);
    }
    return moment;
}

// Offsets from the start of every slot of [start, end), or none for an empty or reversed span.
std::vector<Micros> slot_offsets(Micros span, int count) {
    std::vector<Micros> offsets;
    // Covers end at or before start, for example a daily window crossing midnight.
    if (count <= 0 || span <= 0) {
        return offsets;
    }
    if (count == 1) {
        // Example: 09:00 to 17:00 gives an 8h span and one slot at 13:00.
        offsets.push_back(divide_half_even(span, 2));
        return offsets;
    }
    // Example: 09:00 to 17:00 with count 3: step 2h40m, slots 09:00, 11:40 and 14:20; the first
    // slot is at start and none reaches end.
    const Micros step = divide_half_even(span, count);
    offsets.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        offsets.push_back(step * i);
    }
    return offsets;
}

QString spacing_label(Micros span, int count) {
    if (count <= 0 || span <= 0) {
        return {};
    }
    const Micros step = divide_half_even(span, count);
    // Rounds the step to the nearest minute, a half minute up: 2h40m gives 160 minutes and "≈
    // every 2h 40m".
    const Micros total_minutes = (step + 30 * MICROS_PER_SECOND) / MICROS_PER_MINUTE;
    const Micros days = total_minutes / 1440;
    const Micros hours = (total_minutes % 1440) / 60;
    const Micros minutes = total_minutes % 60;
    QStringList parts;
    if (days != 0) {
        parts << QString::number(days) + QLatin1Char('d');
    }
    if (hours != 0) {
        parts << QString::number(hours) + QLatin1Char('h');
    }
    // A step under 30 seconds still shows "0m".
    if (minutes != 0 || parts.isEmpty()) {
        parts << QString::number(minutes) + QLatin1Char('m');
    }
    return QStringLiteral("≈ every ") + parts.join(QLatin1Char(' '));
}

std::optional<int> whole_number(const QString& text) {
    QString digits = text.trimmed();
    if (digits.startsWith(QLatin1Char('+'))) {
        digits.remove(0, 1);
    }
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    // Only ASCII digits pass, so a minus sign, an inner space or a second '+' is rejected.
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const int value = digits.toInt(&ok);
    // Digits too large for an int make toInt fail, giving nullopt.
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

QList<QTime> compute_slot_times(QTime start, QTime end, int count) {
    QList<QTime> slots;
    if (!start.isValid() || !end.isValid()) {
        return slots;
    }
    const Micros from = micros_of_day(start);
    // Both ends lie on the same day, so an end before start gives a negative span and no slots.
    for (const Micros offset : slot_offsets(micros_of_day(end) - from, count)) {
        slots << time_of_micros(from + offset);
    }
    return slots;
}

QList<QDateTime> compute_period_slot_datetimes(QDate start_date, QTime start_time, QDate end_date,
                                               QTime end_time, int count) {
    QList<QDateTime> slots;
    if (!start_date.isValid() || !end_date.isValid() || !start_time.isValid() ||
        !end_time.isValid()) {
        return slots;
    }
    const Micros from = wall_micros(start_date, start_time);
    // Example: start day 09:00 to two days later 09:00 with count 4: span 48h, slots at +0h, +12h,
    // +24h and +36h.
    const Micros span = wall_micros(end_date, end_time) - from;
    for (const Micros offset : slot_offsets(span, count)) {
        slots << datetime_of_wall_micros(from + offset);
    }
    return slots;
}

QString interval_label(QTime start, QTime end, int count) {
    if (!start.isValid() || !end.isValid()) {
        return {};
    }
    return spacing_label(micros_of_day(end) - micros_of_day(start), count);
}

QString period_interval_label(QDate start_date, QTime start_time, QDate end_date, QTime end_time,
                              int count) {
    if (!start_date.isValid() || !end_date.isValid() || !start_time.isValid() ||
        !end_time.isValid()) {
        return {};
    }
    return spacing_label(wall_micros(end_date, end_time) - wall_micros(start_date, start_time),
                         count);
}

QTime parse_time(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(':'));
    // Exactly one colon: "12:30:00" is rejected, while "9:5" is read as 09:05 because digit counts
    // are not checked.
    if (parts.size() == 2) {
        const auto hour = whole_number(parts[0]);
        const auto minute = whole_number(parts[1]);
        if (hour && minute && *hour < 24 && *minute < 60) {
            return QTime(*hour, *minute);
        }
    }
    throw Error(QStringLiteral("invalid time of day: \"%1\" (expected HH:MM)").arg(text));
}

QDate parse_date(const QString& text) {
    // The trimmed text is parsed; the error message quotes the text as given.
    const QDate date = QDate::fromString(text.trimmed(), Qt::ISODate);
    if (!date.isValid()) {
        throw Error(QStringLiteral("invalid date: \"%1\" (expected YYYY-MM-DD)").arg(text));
    }
    return date;
}

QString day_list(int days_of_week) {
    QStringList names;
    for (std::size_t bit = 0; bit < DAY_NAMES.size(); ++bit) {
        // Bits above 6 are ignored; mask 0 gives an empty list. Example: 21 (bits 0, 2, 4) gives
        // "mon,wed,fri".
        if ((days_of_week & (1 << bit)) != 0) {
            names << QLatin1String(DAY_NAMES[bit]);
        }
    }
    return names.join(QLatin1Char(','));
}

void unschedule_reminders(JobRunner& runner) {
    try {
        // An empty list makes replace_jobs only remove the prefixed jobs.
        runner.replace_jobs(REMINDER_JOB_PREFIX, {});
    } catch (const Error&) {
        // A stopped runner holds no jobs, and a job left over from before a shutdown may not
        // touch the new ones: nothing to remove either way.
    }
}

namespace {

// The jobs of a policy, in slot order. Throws for an unparsable time or date.
std::vector<JobDefinition> reminder_jobs(const ReminderSettings& settings, JobRunner& runner) {
    std::vector<JobDefinition> jobs;
    // The empty list reaches replace_jobs, so disabling removes any reminder jobs.
    if (!settings.enabled) {
        return jobs;
    }
    // Ids are the prefix plus the slot index; the prefix removal in replace_jobs clears indices a
    // smaller new count no longer uses.
    const auto job_id = [](qsizetype index) -> QString {
        return QString(REMINDER_JOB_PREFIX) + QString::number(index);
    };
    // Captures the runner by reference, so the runner has to outlive its reminder jobs.
    const auto job = [&runner] {
        fire_reminder(runner);
    };

    // With both dates set, days_of_week plays no part.
    if (settings.start_date && settings.end_date) {
        const QDate start_date = parse_date(*settings.start_date);
        const QDate end_date = parse_date(*settings.end_date);
        const QTime start_time = parse_time(settings.start_time);
        const QTime end_time = parse_time(settings.end_time);
        const auto slots = compute_period_slot_datetimes(start_date, start_time, end_date, end_time,
                                                         settings.count);
        for (qsizetype i = 0; i < slots.size(); ++i) {
            // A slot already past has no moment left; register_jobs drops it with a warning.
            jobs.push_back(JobDefinition{job, Trigger::one_time(slots[i]), job_id(i)});
        }
        return jobs;
    }

    const QString days = day_list(settings.days_of_week);
    // Returning here happens before the times are parsed, so an unreadable time does not throw
    // when no day is selected.
    if (days.isEmpty()) {
        return jobs;
    }
    const QTime start_time = parse_time(settings.start_time);
    const QTime end_time = parse_time(settings.end_time);
    std::optional<QDate> first_day;
    if (settings.start_date) {
        first_day = parse_date(*settings.start_date);
    }
    std::optional<QDateTime> last_moment;
    if (settings.end_date) {
        // The end date counts in full: a slot at 23:59 on that day can still fire.
        last_moment = QDateTime(parse_date(*settings.end_date), QTime(23, 59, 59), Qt::LocalTime);
    }
    // One set of times serves every selected day.
    const auto slots = compute_slot_times(start_time, end_time, settings.count);
    for (qsizetype i = 0; i < slots.size(); ++i) {
        // The job fires at second 0 of the slot's minute: seconds are cut off, not rounded.
        jobs.push_back(JobDefinition{
            job,
            Trigger::calendar(slots[i].hour(), slots[i].minute(), days, first_day, last_moment),
            job_id(i)});
    }
    return jobs;
}

} // namespace

void schedule_reminders(const ReminderSettings& settings, JobRunner& runner) {
    std::vector<JobDefinition> jobs;
    try {
        jobs = reminder_jobs(settings, runner);
    } catch (const Error&) {
        unschedule_reminders(runner); // a policy that cannot be read leaves no reminders
        throw;
    }
    // The old jobs go and the new ones come in one step of the runner: two threads
    // scheduling at once leave exactly one policy's jobs.
    runner.replace_jobs(REMINDER_JOB_PREFIX, std::move(jobs));
}

void start_reminder_schedule(JobRunner& runner) {
    // No stored policy leaves the current jobs untouched.
    const std::optional<ReminderSettings> settings = repository::get_reminder_settings();
    if (settings) {
        schedule_reminders(*settings, runner);
    }
}

void fire_reminder(JobRunner& runner) {
    try {
        const std::vector<RoadmapItem> items = repository::get_all_items();
        // The first item, in the order get_all_items returns them, that is not done.
        const auto next = std::find_if(items.begin(), items.end(),
                                       [](const RoadmapItem& item) { return !item.is_done; });
        // An item without an id cannot be passed on, so nothing is sent.
        if (next == items.end() || !next->id) {
            return;
        }
        const std::vector<Topic> topics = repository::get_all_topics();
        const auto topic = std::find_if(topics.begin(), topics.end(), [&](const Topic& t) {
            // A topic without an id never matches.
            return t.id && *t.id == next->topic_id;
        });
        if (topic == topics.end()) {
            return;
        }
        notification::fire_until_ack(*next->id, topic->name, next->title,
                                     notification::DEFAULT_REPEAT_MINUTES, runner);
    } catch (const std::exception& e) {
        qCWarning(lcReminders, "reminder could not be sent: %s", e.what());
    }
}

std::optional<ReminderSettings> read_policy() {
    return repository::get_reminder_settings();
}

ReminderSettings save_policy(const ReminderPolicyInput& policy) {
    // Forwards the policy field by field and returns the settings the repository hands back.
    return repository::upsert_reminder_settings(policy.enabled, policy.start_time, policy.end_time,
                                                policy.count, policy.days_of_week,
                                                policy.start_date, policy.end_date);
}

} // namespace tarnwick::reminder_scheduler
