#include "services/scheduler.h"

#include <QStringList>
#include <QTime>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <thread>
#include <utility>

namespace tarnwick {

namespace {

constexpr qint64 MSECS_PER_MINUTE = 60'000;
constexpr qint64 MSECS_PER_DAY = 86'400'000;
constexpr qint64 LATE_RUN_GRACE_MS = LATE_RUN_GRACE_MINUTES * MSECS_PER_MINUTE;

const char* const DAY_NAMES[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};

// Bit 0 Monday .. bit 6 Sunday. Throws for an empty list or an unknown name.
int parse_days(const QString& days) {
    int mask = 0;
    const QStringList parts = days.split(QLatin1Char(','));
    for (const QString& raw : parts) {
        const QString name = raw.trimmed().toLower();
        int bit = -1;
        for (int i = 0; i < 7; ++i) {
            if (name == QLatin1String(DAY_NAMES[i])) {
                bit = i;
            }
        }
        if (bit < 0) {
            throw Error(QStringLiteral("Unknown day name in calendar trigger: \"%1\"").arg(raw));
        }
        mask |= 1 << bit;
    }
    return mask;
}

// Checks a trigger's fields; returns the day mask for a calendar trigger, else 0.
int validate(const Trigger& trigger) {
    switch (trigger.kind) {
    case Trigger::Kind::Interval:
        if (trigger.interval_minutes < 1) {
            throw Error(QStringLiteral("An interval trigger needs at least one minute"));
        }
        return 0;
    case Trigger::Kind::OneTime:
        if (!trigger.at.isValid()) {
            throw Error(QStringLiteral("A one-time trigger needs a valid date and time"));
        }
        return 0;
    case Trigger::Kind::Calendar:
        if (trigger.hour < 0 || trigger.hour > 23 || trigger.minute < 0 || trigger.minute > 59) {
            throw Error(QStringLiteral("Calendar trigger time out of range: %1:%2")
                            .arg(trigger.hour)
                            .arg(trigger.minute));
        }
        if (trigger.start_date && !trigger.start_date->isValid()) {
            throw Error(QStringLiteral("Calendar trigger start date is not valid"));
        }
        if (trigger.end && !trigger.end->isValid()) {
            throw Error(QStringLiteral("Calendar trigger end is not valid"));
        }
        return parse_days(trigger.days);
    }
    throw Error(QStringLiteral("Unknown trigger kind"));
}

// The local wall time of an instant, as milliseconds of a UTC clock showing the same digits:
// a key that orders wall times.
qint64 wall_key(qint64 instant_ms) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(instant_ms, Qt::LocalTime);
    return QDateTime(local.date(), local.time(), Qt::UTC).toMSecsSinceEpoch();
}

qint64 local_offset_ms(qint64 instant_ms) {
    return QDateTime::fromMSecsSinceEpoch(instant_ms, Qt::LocalTime).offsetFromUtc() * 1000LL;
}

// The first instant at which the local clock shows `date` `time`. When the clocks go back
// and the time happens twice, the earlier one; when the clocks skip it, the moment of the
// jump (the first instant that shows a later time).
qint64 first_local_instant(const QDate& date, const QTime& time) {
    const qint64 target = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    // Offsets in force a day before, at, and a day after cover both sides of a change.
    const qint64 candidates[] = {target - local_offset_ms(target - MSECS_PER_DAY),
                                 target - local_offset_ms(target),
                                 target - local_offset_ms(target + MSECS_PER_DAY)};
    std::optional<qint64> best;
    for (qint64 candidate : candidates) {
        if (wall_key(candidate) == target && (!best || candidate < *best)) {
            best = candidate;
        }
    }
    if (best) {
        return *best;
    }
    // Skipped time: search the earliest instant whose wall time is at or after the target.
    qint64 lo = *std::min_element(std::begin(candidates), std::end(candidates));
    qint64 hi = *std::max_element(std::begin(candidates), std::end(candidates));
    if (wall_key(lo) >= target) {
        return lo;
    }
    while (hi - lo > 1) { // invariant: wall(lo) < target <= wall(hi)
        const qint64 mid = lo + (hi - lo) / 2;
        if (wall_key(mid) >= target) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return hi;
}

// The first calendar moment at or after `from_ms`, within the trigger's bounds.
std::optional<qint64> calendar_moment_from(const Trigger& trigger, int days_mask, qint64 from_ms) {
    const QTime time(trigger.hour, trigger.minute, 0);
    QDate date = QDateTime::fromMSecsSinceEpoch(from_ms, Qt::LocalTime).date().addDays(-1);
    if (trigger.start_date && date < *trigger.start_date) {
        date = *trigger.start_date;
    }
    const bool bounded = trigger.end.has_value();
    const qint64 end_ms = bounded ? trigger.end->toMSecsSinceEpoch() : 0;
    // Yesterday (a repeated hour may reach over midnight) and the eight days after it hold
    // every weekday at least once past `from_ms`.
    for (int i = 0; i < 9; ++i, date = date.addDays(1)) {
        if ((days_mask & (1 << (date.dayOfWeek() - 1))) == 0) {
            continue;
        }
        const qint64 moment = first_local_instant(date, time);
        if (moment < from_ms) {
            continue;
        }
        if (bounded && moment > end_ms) {
            return std::nullopt;
        }
        return moment;
    }
    return std::nullopt;
}

qint64 now_ms(const Clock& clock) {
    return clock.now().toMSecsSinceEpoch();
}

} // namespace

// ---- Trigger ----------------------------------------------------------------------------

Trigger Trigger::interval(int minutes) {
    Trigger trigger;
    trigger.kind = Kind::Interval;
    trigger.interval_minutes = minutes;
    validate(trigger);
    return trigger;
}

Trigger Trigger::one_time(const QDateTime& at) {
    Trigger trigger;
    trigger.kind = Kind::OneTime;
    trigger.at = at;
    validate(trigger);
    return trigger;
}

Trigger Trigger::calendar(int hour, int minute, const QString& days,
                          std::optional<QDate> start_date, std::optional<QDateTime> end) {
    Trigger trigger;
    trigger.kind = Kind::Calendar;
    trigger.hour = hour;
    trigger.minute = minute;
    trigger.days = days;
    trigger.start_date = std::move(start_date);
    trigger.end = std::move(end);
    validate(trigger);
    return trigger;
}

bool Trigger::operator==(const Trigger& other) const {
    return kind == other.kind && interval_minutes == other.interval_minutes && at == other.at &&
           hour == other.hour && minute == other.minute && days == other.days &&
           start_date == other.start_date && end == other.end;
}

// ---- Clocks -----------------------------------------------------------------------------

int Clock::watch(Watcher watcher) {
    std::lock_guard lock(m_watch_mutex);
    const int token = m_next_token++;
    m_watchers.emplace(token, std::move(watcher));
    return token;
}

void Clock::unwatch(int token) {
    std::lock_guard lock(m_watch_mutex);
    m_watchers.erase(token);
}

void Clock::announce_move() {
    std::vector<Watcher> watchers;
    {
        std::lock_guard lock(m_watch_mutex);
        for (const auto& [token, watcher] : m_watchers) {
            watchers.push_back(watcher);
        }
    }
    // Outside the lock: a watcher may end up unwatching.
    for (const auto& watcher : watchers) {
        watcher();
    }
}

namespace {

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    bool runs_by_itself() const override { return true; }
};

} // namespace

std::shared_ptr<Clock> system_clock() {
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

ManualClock::ManualClock(const QDateTime& start) : m_now(start.toLocalTime()) {}

QDateTime ManualClock::now() const {
    std::lock_guard lock(m_mutex);
    // Converted on each call so that a change of the time zone shows.
    return QDateTime::fromMSecsSinceEpoch(m_now.toMSecsSinceEpoch(), Qt::LocalTime);
}

void ManualClock::set_now(const QDateTime& moment) {
    {
        std::lock_guard lock(m_mutex);
        m_now = moment;
    }
    announce_move();
}

void ManualClock::advance_secs(qint64 seconds) {
    {
        std::lock_guard lock(m_mutex);
        m_now = m_now.addSecs(seconds);
    }
    announce_move();
}

// ---- JobRunner --------------------------------------------------------------------------

namespace {

// Throws for a job without a body or an invalid trigger; returns the trigger's day mask.
int check_definition(const JobDefinition& definition) {
    if (!definition.job) {
        throw Error(QStringLiteral("Job %1 has nothing to run").arg(definition.id));
    }
    return validate(definition.trigger);
}

void warn_never_runs(const QString& id) {
    qWarning("job %s has no moment left to run at: not kept", qUtf8Printable(id));
}

} // namespace

struct JobRunner::Shared {
    struct Entry {
        Entry(Job body, const QString& entry_id) : job(std::move(body)), id(entry_id) {}

        const Job job; // never changes, so a run reads it without the lock
        const QString id;
        Trigger trigger;
        int days_mask = 0;
        qint64 anchor_ms = 0; // interval triggers count from here
        std::optional<qint64> next_ms;
        bool running = false;
        bool owed = false; // fell due while running: one more run when this one ends
        std::uint64_t runs_started = 0;
    };

    explicit Shared(std::shared_ptr<Clock> source) : clock(std::move(source)) {}
    ~Shared() {
        if (watch_token != 0) {
            clock->unwatch(watch_token);
        }
    }

    const std::shared_ptr<Clock> clock;
    int watch_token = 0;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::map<QString, std::shared_ptr<Entry>> jobs;
    bool started = false;
    bool stopped = false;
    bool paused = false;
    std::uint64_t generation = 0; // changes at every start and shutdown
    std::uint64_t wakeups = 0;

    // Sets the entry's first moment from `now` (an interval counts from now). Lock held.
    void plan_first(Entry& entry, qint64 now) {
        entry.anchor_ms = now;
        entry.next_ms = moment_from(entry, now, true);
    }

    std::optional<qint64> moment_from(const Entry& entry, qint64 now, bool inclusive) const {
        const Trigger& trigger = entry.trigger;
        const qint64 from = inclusive ? now : now + 1;
        switch (trigger.kind) {
        case Trigger::Kind::Interval: {
            const qint64 step = trigger.interval_minutes * MSECS_PER_MINUTE;
            if (from <= entry.anchor_ms + step) {
                return entry.anchor_ms + step;
            }
            // Keep the phase: the first multiple of the interval at or after `from`.
            const qint64 periods = (from - entry.anchor_ms + step - 1) / step;
            return entry.anchor_ms + periods * step;
        }
        case Trigger::Kind::OneTime: {
            const qint64 at = trigger.at.toMSecsSinceEpoch();
            return at >= from ? std::optional<qint64>(at) : std::nullopt;
        }
        case Trigger::Kind::Calendar:
            return calendar_moment_from(trigger, entry.days_mask, from);
        }
        return std::nullopt;
    }

    // A wall-clock run is skipped rather than made up for when even the latest of its missed
    // moments lies more than the grace before `now`.
    bool too_late(const Entry& entry, qint64 now) const {
        if (entry.trigger.kind == Trigger::Kind::Interval) {
            return false;
        }
        const std::optional<qint64> recent = moment_from(entry, now - LATE_RUN_GRACE_MS, true);
        return !recent || *recent > now;
    }

    static bool finished(const Entry& entry) {
        return !entry.next_ms && !entry.running && !entry.owed;
    }

    // Starts every due job once and plans its next moment past `now`, so that any number
    // of missed moments makes one run. Returns the earliest next moment. Lock held.
    std::optional<qint64> dispatch_due(const std::shared_ptr<Shared>& self, qint64 now) {
        std::optional<qint64> earliest;
        for (auto it = jobs.begin(); it != jobs.end();) {
            Entry& entry = *it->second;
            if (entry.next_ms && *entry.next_ms <= now) {
                const qint64 due = *entry.next_ms;
                entry.next_ms = moment_from(entry, now, false);
                if (too_late(entry, now)) {
                    qWarning("job %s skipped: its run at %s is more than %d minutes late",
                             qUtf8Printable(entry.id),
                             qUtf8Printable(QDateTime::fromMSecsSinceEpoch(due, Qt::LocalTime)
                                                .toString(Qt::ISODate)),
                             LATE_RUN_GRACE_MINUTES);
                } else if (entry.running) {
                    entry.owed = true;
                } else {
                    entry.owed = false;
                    launch(self, it->second);
                }
            } else if (entry.owed && !entry.running) {
                entry.owed = false;
                launch(self, it->second);
            }
            if (finished(entry)) {
                it = jobs.erase(it);
                continue;
            }
            if (entry.next_ms && (!earliest || *entry.next_ms < *earliest)) {
                earliest = entry.next_ms;
            }
            ++it;
        }
        return earliest;
    }

    // Runs the job on a thread of its own. Lock held.
    void launch(const std::shared_ptr<Shared>& self, const std::shared_ptr<Entry>& entry) {
        entry->running = true;
        try {
            std::thread(&Shared::run, self, entry, generation).detach();
            ++entry->runs_started;
        } catch (const std::exception& error) {
            entry->running = false;
            qWarning("job %s could not start: %s", qUtf8Printable(entry->id), error.what());
        }
    }

    static void run(std::shared_ptr<Shared> self, std::shared_ptr<Entry> entry,
                    std::uint64_t generation);
    static void timer_loop(std::shared_ptr<Shared> self, std::uint64_t generation);

    // Validates every definition, then registers each (replacing a job of the same id) or, when it
    // has no moment left, drops it and any job of its id. Returns how many were kept. Throws,
    // registering nothing, for a bad definition or a stopped runner. Lock held.
    std::size_t register_jobs(std::vector<JobDefinition> definitions, qint64 now);

    void refuse_when_stopped() const {
        if (stopped) {
            throw Error(QStringLiteral("The job runner has been shut down"));
        }
    }
    void refuse_stale_caller() const;

    JobInfo info(const Entry& entry) const {
        JobInfo job_info;
        job_info.id = entry.id;
        job_info.trigger = entry.trigger;
        job_info.runs_started = entry.runs_started;
        job_info.running = entry.running;
        if (entry.next_ms) {
            job_info.next_run = QDateTime::fromMSecsSinceEpoch(*entry.next_ms, Qt::LocalTime);
        }
        return job_info;
    }
};

namespace {

// Which runner, and which of its start-to-shutdown spans, the job on this thread belongs to.
struct CurrentRun {
    const JobRunner::Shared* shared = nullptr;
    std::uint64_t generation = 0;
};
thread_local CurrentRun current_run;

} // namespace

std::size_t JobRunner::Shared::register_jobs(std::vector<JobDefinition> definitions, qint64 now) {
    refuse_when_stopped();
    refuse_stale_caller();
    std::vector<std::shared_ptr<Entry>> entries;
    entries.reserve(definitions.size());
    for (JobDefinition& definition : definitions) {
        const int days_mask = check_definition(definition);
        auto entry = std::make_shared<Entry>(std::move(definition.job), definition.id);
        entry->trigger = definition.trigger;
        entry->days_mask = days_mask;
        plan_first(*entry, now);
        entries.push_back(std::move(entry));
    }
    std::size_t kept = 0;
    for (auto& entry : entries) {
        if (entry->next_ms) {
            const QString id = entry->id;
            jobs.insert_or_assign(id, std::move(entry));
            ++kept;
        } else {
            jobs.erase(entry->id); // replaced by a job that would never run
            warn_never_runs(entry->id);
        }
    }
    wake.notify_all();
    return kept;
}

void JobRunner::Shared::refuse_stale_caller() const {
    // A job that was running when the runner shut down must not touch a later start's jobs.
    if (current_run.shared == this && current_run.generation != generation) {
        throw Error(QStringLiteral("The job runner was shut down while this job ran"));
    }
}

void JobRunner::Shared::run(std::shared_ptr<Shared> self, std::shared_ptr<Entry> entry,
                            std::uint64_t generation) {
    current_run = {self.get(), generation};
    try {
        entry->job();
    } catch (const std::exception& error) {
        qWarning("job %s failed: %s", qUtf8Printable(entry->id), error.what());
    } catch (...) {
        qWarning("job %s failed", qUtf8Printable(entry->id));
    }
    current_run = {};

    std::lock_guard lock(self->mutex);
    entry->running = false;
    const auto it = self->jobs.find(entry->id);
    if (it == self->jobs.end() || it->second != entry || self->generation != generation) {
        return; // removed, replaced or shut down meanwhile
    }
    if (entry->owed && !self->paused) {
        entry->owed = false;
        self->launch(self, entry);
    } else if (finished(*entry)) {
        self->jobs.erase(it);
    }
}

void JobRunner::Shared::timer_loop(std::shared_ptr<Shared> self, std::uint64_t generation) {
    std::unique_lock lock(self->mutex);
    while (self->generation == generation) {
        ++self->wakeups;
        std::optional<qint64> next;
        if (!self->paused) {
            next = self->dispatch_due(self, now_ms(*self->clock));
        }
        if (next && self->clock->runs_by_itself()) {
            // An absolute wait on the system clock also ends on time after a suspend.
            self->wake.wait_until(
                lock, std::chrono::system_clock::time_point(std::chrono::milliseconds(*next)));
        } else {
            self->wake.wait(lock);
        }
    }
}

JobRunner::JobRunner(std::shared_ptr<Clock> clock)
    : m_shared(std::make_shared<Shared>(clock ? std::move(clock) : system_clock())) {
    if (!m_shared->clock->runs_by_itself()) {
        std::weak_ptr<Shared> weak = m_shared;
        m_shared->watch_token = m_shared->clock->watch([weak] {
            if (auto shared = weak.lock()) {
                std::lock_guard lock(shared->mutex);
                shared->wake.notify_all();
            }
        });
    }
}

JobRunner::~JobRunner() {
    shutdown();
}

void JobRunner::start() {
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->started) {
        return;
    }
    m_shared->started = true;
    m_shared->stopped = false;
    const std::uint64_t generation = ++m_shared->generation;
    // Detached: the thread holds the shared state and never keeps the process alive.
    std::thread(&Shared::timer_loop, m_shared, generation).detach();
}

void JobRunner::shutdown() {
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->stopped) {
        return;
    }
    m_shared->stopped = true;
    m_shared->started = false;
    m_shared->paused = false;
    m_shared->jobs.clear();
    ++m_shared->generation;
    m_shared->wake.notify_all();
}

void JobRunner::pause() {
    std::lock_guard lock(m_shared->mutex);
    m_shared->paused = true;
    m_shared->wake.notify_all();
}

void JobRunner::resume() {
    std::lock_guard lock(m_shared->mutex);
    m_shared->paused = false;
    m_shared->wake.notify_all();
}

JobRunner::State JobRunner::state() const {
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->stopped) {
        return State::Stopped;
    }
    if (!m_shared->started) {
        return State::Created;
    }
    return m_shared->paused ? State::Paused : State::Running;
}

bool JobRunner::add_job(Job job, const Trigger& trigger, const QString& id) {
    std::vector<JobDefinition> one;
    one.push_back(JobDefinition{std::move(job), trigger, id});
    const qint64 now = now_ms(*m_shared->clock);
    std::lock_guard lock(m_shared->mutex);
    const std::size_t kept = m_shared->register_jobs(std::move(one), now);
    return kept == 1;
}

std::size_t JobRunner::replace_jobs(const QString& prefix, std::vector<JobDefinition> jobs) {
    const qint64 now = now_ms(*m_shared->clock);
    std::lock_guard lock(m_shared->mutex);
    // Checked before anything is removed, so that a refusal changes nothing.
    m_shared->refuse_when_stopped();
    m_shared->refuse_stale_caller();
    for (const JobDefinition& definition : jobs) {
        check_definition(definition);
    }
    for (auto it = m_shared->jobs.begin(); it != m_shared->jobs.end();) {
        it = it->first.startsWith(prefix) ? m_shared->jobs.erase(it) : std::next(it);
    }
    const std::size_t kept = m_shared->register_jobs(std::move(jobs), now);
    m_shared->wake.notify_all();
    return kept;
}

void JobRunner::remove_job(const QString& id) {
    std::lock_guard lock(m_shared->mutex);
    m_shared->refuse_stale_caller(); // the id may belong to a newer job by now
    if (m_shared->jobs.erase(id) == 0) {
        throw Error(QStringLiteral("No job with id %1").arg(id));
    }
    m_shared->wake.notify_all();
}

void JobRunner::reschedule_job(const QString& id, const Trigger& trigger) {
    const int days_mask = validate(trigger);
    const qint64 now = now_ms(*m_shared->clock);

    std::lock_guard lock(m_shared->mutex);
    m_shared->refuse_when_stopped();
    m_shared->refuse_stale_caller();
    const auto it = m_shared->jobs.find(id);
    if (it == m_shared->jobs.end()) {
        throw Error(QStringLiteral("No job with id %1").arg(id));
    }
    Shared::Entry& entry = *it->second;
    entry.trigger = trigger;
    entry.days_mask = days_mask;
    entry.owed = false; // a run owed to the old trigger is not owed to the new one
    m_shared->plan_first(entry, now);
    if (Shared::finished(entry)) {
        m_shared->jobs.erase(it);
    }
    m_shared->wake.notify_all();
}

std::vector<JobInfo> JobRunner::jobs() const {
    std::lock_guard lock(m_shared->mutex);
    std::vector<JobInfo> result;
    result.reserve(m_shared->jobs.size());
    for (const auto& [id, entry] : m_shared->jobs) {
        result.push_back(m_shared->info(*entry));
    }
    return result;
}

std::optional<JobInfo> JobRunner::job(const QString& id) const {
    std::lock_guard lock(m_shared->mutex);
    const auto it = m_shared->jobs.find(id);
    if (it == m_shared->jobs.end()) {
        return std::nullopt;
    }
    return m_shared->info(*it->second);
}

std::uint64_t JobRunner::wakeups() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->wakeups;
}

// ---- The process's runner ---------------------------------------------------------------

namespace scheduler {

namespace {
std::atomic<JobRunner*> created_runner{nullptr};
}

JobRunner& get_scheduler() {
    // Deliberately never destroyed: detached job threads may still use it during exit.
    static JobRunner* const runner = [] {
        auto* instance = new JobRunner(system_clock());
        created_runner.store(instance);
        return instance;
    }();
    return *runner;
}

void start() {
    get_scheduler().start();
}

void shutdown() {
    if (JobRunner* runner = created_runner.load()) {
        runner->shutdown();
    }
}

} // namespace scheduler

} // namespace tarnwick
