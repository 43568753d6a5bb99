#pragma once

// Work off the GUI thread that may outlive whoever started it.
//
// A job runs on a thread of its own. The thread has no parent, so no owner can destroy it
// while it runs (a dialog closed mid-request, a session dropped); it deletes itself once it
// has ended. Its result goes to a callback on the starter's thread, unless the starter is gone
// or abandoned the job first. When the application quits it waits for unfinished jobs at most
// QUIT_WAIT_MS in all and leaves the rest to end with the process.

#include <QObject>
#include <QPointer>
#include <QThread>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tarnwick::worker {

// How long quitting waits for jobs still running, in all.
inline constexpr int QUIT_WAIT_MS = 2'000;

// What a job's work returned, or the exception it ended with.
template <typename T> class Outcome {
public:
    static Outcome of(T value) {
        Outcome outcome;
        outcome.m_value.emplace(std::move(value));
        return outcome;
    }
    static Outcome failure(std::exception_ptr error) {
        Outcome outcome;
        outcome.m_error = std::move(error);
        return outcome;
    }

    bool ok() const { return m_value.has_value(); }
    // The value; rethrows the work's exception when it failed.
    const T& value() const {
        if (!m_value) {
            std::rethrow_exception(m_error);
        }
        return *m_value;
    }
    std::exception_ptr error() const { return m_error; }

private:
    std::optional<T> m_value;
    std::exception_ptr m_error;
};

namespace detail {
struct JobState {
    bool abandoned = false; // starter's thread only
    bool reported = false;  // starter's thread only
    // The starter, when one was named: once it is gone nobody wants the result.
    QPointer<QObject> context;
    bool has_context = false;
};
} // namespace detail

// A started job, as seen by its starter. Copies share the job.
class Job {
public:
    Job() = default;
    explicit Job(std::shared_ptr<detail::JobState> state) : m_state(std::move(state)) {}

    // The result will not be wanted: the callback never runs. The work itself goes on to its
    // end (a request cannot be taken back); whatever it must undo, it undoes itself.
    void abandon();
    // Started, and neither reported nor abandoned.
    bool pending() const;

private:
    std::shared_ptr<detail::JobState> m_state;
};

namespace detail {
// Runs `work` on a new thread, then `report` on `context`'s thread unless abandoned.
Job launch(QObject* context, std::function<void()> work, std::function<void()> report);
} // namespace detail

// Runs `work` on a new thread; `done` then receives its outcome on `context`'s thread (the
// starter's when `context` is null). Start jobs on a thread with an event loop.
template <typename T>
Job run(QObject* context, std::function<T()> work, std::function<void(const Outcome<T>&)> done) {
    auto outcome = std::make_shared<Outcome<T>>();
    return detail::launch(
        context,
        [outcome, work = std::move(work)] {
            try {
                *outcome = Outcome<T>::of(work());
            } catch (...) {
                *outcome = Outcome<T>::failure(std::current_exception());
            }
        },
        [outcome, done = std::move(done)] {
            if (done) {
                done(*outcome);
            }
        });
}

// The same for work without a result: `done` receives the exception it ended with, or null.
Job run(QObject* context, std::function<void()> work,
        std::function<void(std::exception_ptr)> done = {});

// Takes over a thread started by other means (a QThread subclass of a view, say), once
// started: it loses its parent, so that its owner may go while it runs, deletes itself once
// finished, and quitting waits for it as for any job. A thread that is not running (never
// started, or ended) is deleted at once.
void adopt(QThread* thread);

// Waits for every unfinished job at most `ms` in all; true when none runs any more. Those
// still running go on unowned and end with the process. Called by itself when the
// application is about to quit.
bool settle(int ms = QUIT_WAIT_MS);

// How many jobs are still running.
int running();

} // namespace tarnwick::worker
