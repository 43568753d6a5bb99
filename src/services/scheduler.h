#pragma once

// The background job runner: the process's one scheduler of timed jobs (reminders and
// notification repeats). Jobs run on the runner's own threads, never on the GUI thread, and
// every operation may be called from any thread, a running job included.
//
// Time is local wall-clock time and comes from a Clock, so tests drive the triggers with a
// ManualClock instead of waiting. With the system clock the runner sleeps until the next due
// moment; it never polls.
//
// Runs that fall due while they cannot happen (the machine slept, the runner was paused, the
// job was still running) coalesce into one run as soon as it can, never a burst. A run of a
// wall-clock trigger (calendar or one-time) found more than LATE_RUN_GRACE_MINUTES past the
// latest of its missed moments is skipped instead: a reminder for 09:00 means nothing at 17:00, and
// after a day asleep the user would otherwise get every missed slot at once; the next moment fires
// on time. Intervals still make their one coalesced run (a repeat nags about something still
// pending). A trigger that has no moment left when it is added or rescheduled (a one-time
// trigger in the past, a calendar trigger past its end) never fires: such a job is not kept at
// all, and add_job says so.
//
// Daylight-saving changes: a calendar time the clocks skip runs the moment they jump; a time
// they repeat runs once, at its first occurrence. Intervals count elapsed minutes.

#include "models/error.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tarnwick {

// How late a calendar or one-time run may still start (see above). Half an hour: a reminder
// that comes while the user is still at the task it names is worth having; one after that is
// noise, and the next slot is usually not far.
inline constexpr int LATE_RUN_GRACE_MINUTES = 30;

// When a job runs. Build one with the three factories, which reject impossible values with
// tarnwick::Error; add_job and reschedule_job check the fields again.
struct Trigger {
    enum class Kind { Interval, OneTime, Calendar };

    Kind kind = Kind::Interval;
    int interval_minutes = 0;        // Interval: every N minutes, the first N after adding
    QDateTime at;                    // OneTime: the local date and time
    int hour = 0;                    // Calendar: 0..23
    int minute = 0;                  // Calendar: 0..59, second 0
    QString days;                    // Calendar: "mon,wed,fri", at least one of mon..sun
    std::optional<QDate> start_date; // Calendar: not before 00:00 of this day
    std::optional<QDateTime> end;    // Calendar: not after this moment

    static Trigger interval(int minutes);
    static Trigger one_time(const QDateTime& at);
    static Trigger calendar(int hour, int minute, const QString& days,
                            std::optional<QDate> start_date = std::nullopt,
                            std::optional<QDateTime> end = std::nullopt);

    bool operator==(const Trigger& other) const;
};

// The runner's source of time. now() is an instant shown in local time. A clock whose time
// passes by itself (the system clock) lets the runner sleep on the real clock; a clock that
// moves only when told announces every move to its watchers instead.
class Clock {
public:
    using Watcher = std::function<void()>;

    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual bool runs_by_itself() const = 0;

    // Registers a callback run after each announced move; returns a token for unwatch().
    int watch(Watcher watcher);
    void unwatch(int token);

protected:
    // Calls every watcher, outside any lock of the clock's own.
    void announce_move();

private:
    std::mutex m_watch_mutex;
    std::map<int, Watcher> m_watchers;
    int m_next_token = 1;
};

// The computer's clock (a process-wide instance).
std::shared_ptr<Clock> system_clock();

// A clock that stands still until told to move; for tests and tools.
class ManualClock final : public Clock {
public:
    explicit ManualClock(const QDateTime& start);

    QDateTime now() const override;
    bool runs_by_itself() const override { return false; }

    void set_now(const QDateTime& moment); // may also go backwards
    void advance_secs(qint64 seconds);

private:
    mutable std::mutex m_mutex;
    QDateTime m_now;
};

// One registered job as listed by JobRunner::jobs().
struct JobInfo {
    QString id;
    Trigger trigger;
    std::optional<QDateTime> next_run; // local; absent while the job's last run is under way
    std::uint64_t runs_started = 0;    // runs started since the job was added
    bool running = false;              // a run is under way (one more may be owed after it)
};

// One job for JobRunner::replace_jobs.
struct JobDefinition {
    std::function<void()> job;
    Trigger trigger;
    QString id;
};

class JobRunner final {
public:
    enum class State { Created, Running, Paused, Stopped };
    using Job = std::function<void()>;

    explicit JobRunner(std::shared_ptr<Clock> clock = system_clock());
    ~JobRunner(); // shuts down; running jobs finish on their own threads
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Starts running jobs (again after a shutdown). Does nothing when already started.
    void start();
    // Stops at once without waiting for running jobs, and drops every registered job, so
    // that a later start runs only the jobs added after it. While stopped, adding and
    // rescheduling fail; a job body still running from before the shutdown cannot add,
    // reschedule or remove jobs even after a new start.
    void shutdown();
    // While paused no job starts; runs that fall due meanwhile coalesce into one on resume.
    void pause();
    void resume();
    State state() const;

    // Registers `job` under `id`, replacing a job of the same id. Returns false, with a
    // warning in the log, when the trigger has no moment left: then the job is not kept and
    // any job of that id is gone. Throws tarnwick::Error for an invalid trigger or when the
    // runner is stopped.
    bool add_job(Job job, const Trigger& trigger, const QString& id);
    // Removes every job whose id begins with `prefix` and registers `jobs` (whose ids should
    // carry the prefix) in one step: no other call sees or leaves a mix of old and new jobs.
    // Returns how many were kept (those without a moment left are logged and dropped). Throws
    // tarnwick::Error, changing nothing, for an invalid trigger, a job without a body or a
    // stopped runner.
    std::size_t replace_jobs(const QString& prefix, std::vector<JobDefinition> jobs);
    // Throws tarnwick::Error when no job has this id.
    void remove_job(const QString& id);
    // Gives the job a new trigger, counted from now (an interval's next run is one new
    // interval away), also from inside the job's own run. Throws tarnwick::Error for an
    // unknown id, an invalid trigger or a stopped runner.
    void reschedule_job(const QString& id, const Trigger& trigger);

    std::vector<JobInfo> jobs() const; // ordered by id
    std::optional<JobInfo> job(const QString& id) const;

    // How many times the runner's timing thread has woken up since construction.
    std::uint64_t wakeups() const;

    struct Shared; // the state the runner's threads share; outlives the runner as needed

private:
    std::shared_ptr<Shared> m_shared;
};

namespace scheduler {

// The process's job runner, created (not started) on the first call. It is never destroyed,
// so jobs still running while the process exits find it intact.
JobRunner& get_scheduler();
void start();
// Shuts the runner down when it has been created; returns at once.
void shutdown();

} // namespace scheduler

} // namespace tarnwick
