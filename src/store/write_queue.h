#pragma once

// One ordered queue of writes, run one at a time on one worker thread.
//
// A job's work runs on the worker and throws on failure; its finish runs afterwards on the
// thread that owns the queue (the GUI thread), in the order the jobs were queued, with a null
// exception on success. A transport failure, a 5xx, 408 or 429 is retried with a growing
// pause while the job stays at the head, so nothing queued behind it overtakes it; any other
// failure (a refusal: 4xx, a row that does not convert) ends the job and its finish gets the
// exception.
//
// Jobs belong to the session in which they were queued (a generation). end_session() drops
// every job not yet started and makes the results of the one running count for nothing: its
// finish is never called, and a job waiting to retry gives up. Nothing of an ended session
// therefore runs under the next one.

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace tarnwick::store {

// Whether a failure is worth trying again: the server was not reached, or said "not now".
bool is_transient(std::exception_ptr error);

class WriteQueue final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WriteQueue)
public:
    using Work = std::function<void()>;
    using Finish = std::function<void(std::exception_ptr)>;

    explicit WriteQueue(QObject* parent = nullptr);
    // Drops what is queued and waits briefly for a job still running; a job stuck on the
    // network is left to end by its own time-out.
    ~WriteQueue() override;

    // `retry`: retry transient failures (writes); reads fail at once and are asked again.
    void enqueue(Work work, Finish finish, bool retry = true);

    // Jobs of this session not yet finished (queued, running or waiting to retry).
    int pending_count() const { return m_pending; }
    std::uint64_t generation() const { return m_generation; }
    // Ends the session's queue (see above); drained() follows at once.
    void end_session();

    // The job waiting out a pause before its retry is tried again at once.
    void retry_now();
    // Held, the worker starts no job (the one running ends); jobs keep queuing. A new
    // session releases the hold.
    void hold(bool held);

    // The first pause before a retry and the longest one, in milliseconds.
    void set_backoff(int first_ms, int max_ms);

Q_SIGNALS:
    // The queue has nothing left of this session.
    void drained();
    // The job at the head failed transiently and will be tried again (attempt 2, 3, ...).
    void retrying(int attempt);

private:
    struct Job {
        std::uint64_t generation = 0;
        Work work;
        Finish finish;
        bool retry = true;
    };
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Job> jobs;
        std::uint64_t generation = 1;
        bool stopping = false;
        bool stopped = false;     // the worker has left its loop
        std::uint64_t nudges = 0; // retry_now() calls: each ends the pause under way
        bool held = false;
        WriteQueue* receiver = nullptr;
        int first_backoff_ms = 200;
        int max_backoff_ms = 5000;
    };
    static void run(const std::shared_ptr<Shared>& shared);
    void deliver(std::uint64_t generation, const Finish& finish, std::exception_ptr error,
                 bool dropped);

    std::shared_ptr<Shared> m_shared;
    std::uint64_t m_generation = 1;
    int m_pending = 0;
};

} // namespace tarnwick::store
