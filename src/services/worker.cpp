#include "services/worker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <algorithm>
#include <mutex>
#include <vector>

namespace tarnwick::worker {
namespace {

// Every adopted thread until it has ended. Adopted and settled on the GUI thread; the mutex
// only keeps a stray caller on another thread from corrupting the list.
struct Registry {
    std::mutex mutex;
    std::vector<QPointer<QThread>> threads;
    bool quit_hooked = false;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

void hook_quit() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    {
        Registry& r = registry();
        const std::lock_guard lock(r.mutex);
        if (r.quit_hooked) {
            return;
        }
        r.quit_hooked = true;
    }
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { settle(); });
}

std::vector<QPointer<QThread>> live_threads() {
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    std::erase_if(r.threads, [](const QPointer<QThread>& t) { return t.isNull(); });
    return r.threads;
}

// Deletes the thread once it has ended and lets quitting wait for it.
void track(QThread* thread) {
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    {
        Registry& r = registry();
        const std::lock_guard lock(r.mutex);
        std::erase_if(r.threads, [](const QPointer<QThread>& t) { return t.isNull(); });
        r.threads.emplace_back(thread);
    }
    hook_quit();
    if (thread->isFinished()) {
        thread->deleteLater(); // ended before `finished` was connected
    }
}

} // namespace

void Job::abandon() {
    if (m_state) {
        m_state->abandoned = true;
    }
}

bool Job::pending() const {
    return m_state && !m_state->abandoned && !m_state->reported &&
           (!m_state->has_context || !m_state->context.isNull());
}

namespace detail {

Job launch(QObject* context, std::function<void()> work, std::function<void()> report) {
    auto state = std::make_shared<JobState>();
    state->context = context;
    state->has_context = context != nullptr;
    QThread* thread = QThread::create(std::move(work));
    // Queued to the context's thread: `finished` is emitted on the job's own thread, and a
    // context destroyed meanwhile takes the connection with it. Without a context the report
    // runs on the thread that started the job.
    QObject::connect(thread, &QThread::finished, context != nullptr ? context : thread,
                     [state, report = std::move(report)] {
                         if (state->abandoned || state->reported) {
                             return;
                         }
                         state->reported = true;
                         report();
                     });
    track(thread);
    thread->start();
    return Job(state);
}

} // namespace detail

Job run(QObject* context, std::function<void()> work,
        std::function<void(std::exception_ptr)> done) {
    auto error = std::make_shared<std::exception_ptr>();
    return detail::launch(
        context,
        [error, work = std::move(work)] {
            try {
                work();
            } catch (...) {
                *error = std::current_exception();
            }
        },
        [error, done = std::move(done)] {
            if (done) {
                done(*error);
            }
        });
}

void adopt(QThread* thread) {
    if (thread == nullptr) {
        return;
    }
    thread->setParent(nullptr);
    if (!thread->isRunning()) {
        delete thread; // never started, or ended already: nothing to wait for
        return;
    }
    track(thread);
}

bool settle(int ms) {
    const QDeadlineTimer deadline(ms);
    bool all_ended = true;
    for (const QPointer<QThread>& thread : live_threads()) {
        if (!thread.isNull() && thread->isRunning() && !thread->wait(deadline)) {
            all_ended = false;
        }
    }
    return all_ended;
}

int running() {
    const auto threads = live_threads();
    return int(std::count_if(threads.begin(), threads.end(), [](const QPointer<QThread>& t) {
        return !t.isNull() && t->isRunning();
    }));
}

} // namespace tarnwick::worker
