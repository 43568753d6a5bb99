/*
 * Runs queued jobs one at a time on a detached worker thread. The worker and the queue object
 * share a Shared block through a shared_ptr, so the block lives on after the object while the
 * worker still uses it. The worker copies the head job, runs it with the lock released, retries
 * transient failures with doubling pauses, then pops it and posts deliver() to the object's thread
 * as a queued invocation. Generations tie jobs to a session: end_session bumps the counter, the
 * worker skips or abandons older jobs, and deliver ignores their late answers. m_pending counts
 * this session's unfinished jobs, and drained fires when it reaches zero.
 */
#include "store/write_queue.h"

#include "db/client.h"

#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <thread>

namespace tarnwick::store {

// Rethrows the stored exception to sort it by type. A NetworkError, or a BackendError with status
// 5xx, 408, 429 or 0, is transient; any other status or exception type is not.
bool is_transient(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const NetworkError&) {
        return true;
    } catch (const BackendError& e) {
        return e.status() >= 500 || e.status() == 408 || e.status() == 429 || e.status() == 0;
    } catch (...) {
        return false;
    }
}

WriteQueue::WriteQueue(QObject* parent) : QObject(parent), m_shared(std::make_shared<Shared>()) {
    m_shared->receiver = this;
    // The thread holds its own reference to the shared block, so the block outlives the object
    // while the worker finishes.
    std::thread([shared = m_shared] { run(shared); }).detach();
}

WriteQueue::~WriteQueue() {
    std::unique_lock lock(m_shared->mutex);
    m_shared->stopping = true;
    // The worker checks receiver under the lock before posting, so nothing new is posted to this
    // object after this point.
    m_shared->receiver = nullptr;
    m_shared->jobs.clear();
    m_shared->wake.notify_all();
    // A request in flight ends by its own time-out; the worker then finds nobody to tell.
    m_shared->wake.wait_for(lock, std::chrono::seconds(2), [this] { return m_shared->stopped; });
}

void WriteQueue::set_backoff(int first_ms, int max_ms) {
    const std::lock_guard lock(m_shared->mutex);
    m_shared->first_backoff_ms = first_ms;
    m_shared->max_backoff_ms = max_ms;
}

void WriteQueue::retry_now() {
    const std::lock_guard lock(m_shared->mutex);
    ++m_shared->nudges;
    m_shared->wake.notify_all();
}

void WriteQueue::hold(bool held) {
    const std::lock_guard lock(m_shared->mutex);
    m_shared->held = held;
    m_shared->wake.notify_all();
}

void WriteQueue::enqueue(Work work, Finish finish, bool retry) {
    ++m_pending;
    const std::lock_guard lock(m_shared->mutex);
    // The job is stamped with the current generation, so the worker and deliver can tell it from a
    // later session's job.
    m_shared->jobs.push_back(Job{m_generation, std::move(work), std::move(finish), retry});
    m_shared->wake.notify_all();
}

void WriteQueue::end_session() {
    // The generation is bumped first, so deliver discards every answer posted for older jobs; that
    // is why m_pending can be reset to zero here.
    ++m_generation;
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->generation = m_generation;
        m_shared->held = false;
        // The head may be running; the worker drops it by its generation when it returns.
        m_shared->wake.notify_all();
    }
    m_pending = 0;
    Q_EMIT drained();
}

void WriteQueue::deliver(std::uint64_t generation, const Finish& finish, std::exception_ptr error,
                         bool dropped) {
    {
        // The worker wrote the job's results before it let go of this lock: taking it orders
        // them before what follows, visibly to race detectors too (Qt's queue is not).
        const std::lock_guard lock(m_shared->mutex);
    }
    if (generation != m_generation) {
        return; // an ended session's late answer changes nothing
    }
    --m_pending;
    if (!dropped && finish) {
        finish(error);
    }
    if (m_pending == 0) {
        Q_EMIT drained();
    }
}

void WriteQueue::run(const std::shared_ptr<Shared>& shared) {
    std::unique_lock lock(shared->mutex);
    for (;;) {
        // Sleeps until there is a job and the queue is not held, or until the destructor asks it
        // to stop.
        shared->wake.wait(
            lock, [&] { return shared->stopping || (!shared->jobs.empty() && !shared->held); });
        if (shared->stopping) {
            break;
        }
        // The job is copied rather than popped, so nothing behind it can overtake it during
        // retries. The destructor may clear the deque meanwhile, hence the empty check before
        // pop_front.
        Job job = shared->jobs.front(); // stays at the head until it has ended
        // A job of an ended session never runs; it is only popped and reported as dropped.
        bool dropped = job.generation != shared->generation;
        std::exception_ptr error;
        int attempt = 1;
        while (!dropped) {
            // The lock is released while the work runs, so enqueue, hold and end_session do not
            // wait on the network.
            lock.unlock();
            error = nullptr;
            try {
                job.work();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            // Retrying stops on success, for a job queued without retry, on a non-transient
            // failure, or on shutdown.
            if (!error || !job.retry || !is_transient(error) || shared->stopping) {
                break;
            }
            ++attempt;
            if (shared->receiver != nullptr) {
                QMetaObject::invokeMethod(
                    shared->receiver,
                    [receiver = shared->receiver, generation = job.generation, attempt] {
                        if (generation == receiver->m_generation) {
                            Q_EMIT receiver->retrying(attempt);
                        }
                    },
                    Qt::QueuedConnection);
            }
            // The pause doubles from first_backoff_ms up to max_backoff_ms, with the shift kept at
            // most 10. With the defaults 200 and 5000, attempt 2 waits 200 ms, then 400, 800,
            // 1600, 3200, and attempt 7 onward waits 5000.
            const int pause = std::min(shared->max_backoff_ms,
                                       shared->first_backoff_ms << std::min(attempt - 2, 10));
            const std::uint64_t generation = job.generation;
            const std::uint64_t nudges = shared->nudges;
            // The pause ends early on shutdown, on a new session, or on retry_now, whose nudge
            // count then differs from the value taken here.
            shared->wake.wait_for(lock, std::chrono::milliseconds(pause), [&] {
                return shared->stopping || shared->generation != generation ||
                       shared->nudges != nudges;
            });
            // A nudge alone keeps the job for another attempt; shutdown or a new session drops it.
            dropped = shared->stopping || shared->generation != generation;
        }
        if (!shared->jobs.empty()) {
            shared->jobs.pop_front();
        }
        if (shared->receiver != nullptr) {
            // The finish and the error go to the object's thread; once receiver is cleared,
            // nothing is reported.
            QMetaObject::invokeMethod(
                shared->receiver,
                [receiver = shared->receiver, generation = job.generation,
                 finish = std::move(job.finish), error,
                 dropped] { receiver->deliver(generation, finish, error, dropped); },
                Qt::QueuedConnection);
        }
    }
    // The destructor waits up to two seconds for this flag.
    shared->stopped = true;
    shared->wake.notify_all();
}

} // namespace tarnwick::store
