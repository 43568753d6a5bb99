// What the job runner costs while it waits: 50 calendar jobs registered (a full week of
// reminder slots), none due within the measured window. Reports the runner's wake-ups and
// the process's CPU time per window; the ideal is zero wake-ups and no CPU at all.
// Also measures registering a calendar job, which plans its first moment in local time.

#include "services/scheduler.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <thread>

using namespace tarnwick;

namespace {

double process_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

const QString EVERY_DAY = QStringLiteral("mon,tue,wed,thu,fri,sat,sun");

// 50 jobs at distinct minutes of the hours from 6 to 11 hours ahead: none falls due while
// measuring, all are genuinely pending.
void add_calendar_jobs(JobRunner& runner) {
    const QTime now = QTime::currentTime();
    for (int i = 0; i < 50; ++i) {
        const int hour = (now.hour() + 6 + i / 10) % 24;
        const int minute = (i % 10) * 6;
        runner.add_job([] {}, Trigger::calendar(hour, minute, EVERY_DAY),
                       QStringLiteral("reminder_%1").arg(i));
    }
}

void BM_IdleWithCalendarJobs(benchmark::State& state) {
    const auto window = std::chrono::milliseconds(state.range(0));
    JobRunner runner;
    runner.start();
    add_calendar_jobs(runner);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let registration settle

    std::uint64_t wakeups = 0;
    double cpu = 0;
    for (auto _ : state) {
        const std::uint64_t wakeups_before = runner.wakeups();
        const double cpu_before = process_cpu_seconds();
        std::this_thread::sleep_for(window);
        cpu += process_cpu_seconds() - cpu_before;
        wakeups += runner.wakeups() - wakeups_before;
    }
    const double iterations = double(state.iterations());
    state.counters["wakeups_per_window"] = double(wakeups) / iterations;
    state.counters["cpu_us_per_window"] = cpu * 1e6 / iterations;
    state.counters["jobs"] = double(runner.jobs().size());
    runner.shutdown();
}
BENCHMARK(BM_IdleWithCalendarJobs)
    ->Arg(2000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same window with no runner at all: what the measurement itself costs.
void BM_IdleBaseline(benchmark::State& state) {
    const auto window = std::chrono::milliseconds(state.range(0));
    double cpu = 0;
    for (auto _ : state) {
        const double cpu_before = process_cpu_seconds();
        std::this_thread::sleep_for(window);
        cpu += process_cpu_seconds() - cpu_before;
    }
    state.counters["cpu_us_per_window"] = cpu * 1e6 / double(state.iterations());
}
BENCHMARK(BM_IdleBaseline)->Arg(2000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AddCalendarJob(benchmark::State& state) {
    JobRunner runner; // not started: measures planning, not running
    int i = 0;
    for (auto _ : state) {
        runner.add_job([] {}, Trigger::calendar(9, i % 60, QStringLiteral("mon,wed,fri")),
                       QStringLiteral("reminder_%1").arg(i % 50));
        ++i;
    }
}
BENCHMARK(BM_AddCalendarJob);

} // namespace

BENCHMARK_MAIN();
