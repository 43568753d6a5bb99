#include "controllers/scheduler_controller.h"

#include "services/locale_service.h"
#include "services/notification.h"
#include "services/reminder_scheduler.h"
#include "services/worker.h"
#include "strings/strings.h"
#include "views/topic_list_widget.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <cstdint>
#include <exception>
#include <mutex>
#include <set>

namespace tarnwick {

namespace {

// Lives on the GUI thread for the life of the process; a reminder job tells it that a
// notification may have become pending, from whatever thread the job runs on.
class PendingRelay final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void pending_may_have_changed();
};

PendingRelay& pending_relay() {
    static PendingRelay* relay = [] {
        auto* created = new PendingRelay;
        if (QCoreApplication::instance() != nullptr) {
            created->moveToThread(QCoreApplication::instance()->thread());
        }
        return created;
    }();
    return *relay;
}

} // namespace

// The session's reminder registration, shared with the workers that read or save the policy
// so that one finishing after sign-out can neither outlive nor outrun the session.
//
// The jobs follow the newest saved policy whatever order the answers come back in: a save
// registers its policy unless a later save already did, and a read registers only when no
// save was under way or began while it ran (the read may predate the save's write).
struct SchedulerController::Session {
    std::mutex mutex;
    bool closed = false; // set by shutdown: nothing registers jobs afterwards
    JobRunner* runner;
    SchedulerController::PolicyReader read_policy = [] {
        return reminder_scheduler::read_policy();
    };
    std::uint64_t saves_started = 0;   // counts saves; a save's number is its order
    int saves_in_flight = 0;           // saves started and not yet answered
    std::uint64_t registered_save = 0; // the number of the save whose policy is registered
};

SchedulerController::SchedulerController(TopicListWidget* sidebar, ErrorSink error_sink,
                                         QObject* parent)
    : SchedulerController(sidebar, std::move(error_sink), scheduler::get_scheduler(), parent) {}

SchedulerController::SchedulerController(TopicListWidget* sidebar, ErrorSink error_sink,
                                         JobRunner& runner, QObject* parent)
    : QObject(parent), m_sidebar(sidebar), m_error_sink(std::move(error_sink)), m_runner(runner),
      m_session(std::make_shared<Session>()) {
    m_session->runner = &runner;
    m_runner.start();
    connect(&pending_relay(), &PendingRelay::pending_may_have_changed, this,
            &SchedulerController::refresh_notification_dots, Qt::QueuedConnection);
}

SchedulerController::~SchedulerController() = default;

void SchedulerController::set_policy_reader(PolicyReader reader) {
    const std::lock_guard lock(m_session->mutex);
    m_session->read_policy = std::move(reader);
}

void SchedulerController::pause() {
    m_runner.pause();
}

void SchedulerController::resume() {
    m_runner.resume();
}

bool SchedulerController::is_paused() const {
    return m_runner.state() == JobRunner::State::Paused;
}

void SchedulerController::refresh_reminders() {
    reminder_refresher()();
}

std::function<void()> SchedulerController::reminder_refresher() const {
    return [session = m_session] {
        try {
            std::uint64_t saves_before = 0;
            PolicyReader read_policy;
            {
                const std::lock_guard lock(session->mutex);
                if (session->closed || session->saves_in_flight > 0) {
                    return; // the save under way registers the newer policy itself
                }
                saves_before = session->saves_started;
                read_policy = session->read_policy;
            }
            const auto settings = read_policy(); // a request: no lock
            if (!settings) {
                return; // no policy: the jobs stay as they are
            }
            const std::lock_guard lock(session->mutex);
            if (session->closed) {
                return; // signed out meanwhile: these are another session's jobs no more
            }
            if (session->saves_started != saves_before || session->saves_in_flight > 0) {
                return; // a save began meanwhile: what was read may be older than it
            }
            reminder_scheduler::schedule_reminders(*settings, *session->runner);
            announce_reminder_fires(*session->runner);
        } catch (const std::exception&) {
            // Silent by design: the jobs stay as they were.
        }
    };
}

void SchedulerController::announce_reminder_fires(JobRunner& runner) {
    // Each reminder job, once it has fired, tells the GUI thread to refresh the marks.
    for (const JobInfo& job : runner.jobs()) {
        if (!job.id.startsWith(reminder_scheduler::REMINDER_JOB_PREFIX)) {
            continue;
        }
        try {
            runner.add_job(
                [runner_ptr = &runner] {
                    reminder_scheduler::fire_reminder(*runner_ptr);
                    Q_EMIT pending_relay().pending_may_have_changed();
                },
                job.trigger, job.id);
        } catch (const std::exception&) {
            // A one-time slot that passed meanwhile: it has fired already, nothing to wrap.
        }
    }
}

void SchedulerController::start_all() {
    // The read is a request: off the GUI thread, registering whenever it is answered.
    worker::run(nullptr, reminder_refresher());
}

bool SchedulerController::store_policy(const std::shared_ptr<Session>& session,
                                       const ReminderPolicyInput& policy) {
    std::uint64_t number = 0;
    {
        const std::lock_guard lock(session->mutex);
        if (session->closed) {
            return false;
        }
        number = ++session->saves_started;
        ++session->saves_in_flight;
    }
    std::optional<ReminderSettings> stored;
    try {
        stored = reminder_scheduler::save_policy(policy);
    } catch (const std::exception&) {
        const std::lock_guard lock(session->mutex);
        --session->saves_in_flight;
        return false;
    }
    const std::lock_guard lock(session->mutex);
    --session->saves_in_flight;
    if (session->closed) {
        return false;
    }
    if (number > session->registered_save) {
        session->registered_save = number; // an older save answering late changes nothing
        reminder_scheduler::schedule_reminders(*stored, *session->runner);
        announce_reminder_fires(*session->runner);
    }
    return true;
}

bool SchedulerController::update_reminder_settings(bool enabled, const QString& start_time,
                                                   const QString& end_time, int count,
                                                   int days_of_week,
                                                   const std::optional<QString>& start_date,
                                                   const std::optional<QString>& end_date) {
    const ReminderPolicyInput policy{enabled,      start_time, end_time, count,
                                     days_of_week, start_date, end_date};
    if (store_policy(m_session, policy)) {
        return true;
    }
    if (!is_shut_down()) {
        m_error_sink(tarnwick::tr(ERR_REMINDER));
    }
    return false;
}

void SchedulerController::save_reminder_settings(const ReminderPolicyInput& policy,
                                                 std::function<void(bool)> done) {
    worker::run<bool>(
        this, [session = m_session, policy] { return store_policy(session, policy); },
        [this, done = std::move(done)](const worker::Outcome<bool>& outcome) {
            const bool saved = outcome.ok() && outcome.value();
            if (!saved && !is_shut_down()) {
                m_error_sink(tarnwick::tr(ERR_REMINDER));
            }
            if (done) {
                done(saved);
            }
        });
}

void SchedulerController::refresh_notification_dots() {
    if (!m_sidebar) {
        return;
    }
    const quint64 request = ++m_dots_request; // only the newest answer is shown
    const std::vector<RowId> pending = notification::pending_ids();
    if (pending.empty()) {
        m_sidebar->refresh_notification_dots_by_topic({});
        return;
    }
    // Which topics the steps belong to is a request: off the GUI thread.
    worker::run<std::set<RowId>>(
        this,
        [pending_set = std::set<RowId>(pending.begin(), pending.end())] {
            return notification::topics_of(pending_set);
        },
        [this, request](const worker::Outcome<std::set<RowId>>& outcome) {
            if (!outcome.ok() || request != m_dots_request || !m_sidebar || is_shut_down()) {
                return; // the marks stay as they are
            }
            m_sidebar->refresh_notification_dots_by_topic(outcome.value());
        });
}

bool SchedulerController::is_shut_down() const {
    const std::lock_guard lock(m_session->mutex);
    return m_session->closed;
}

void SchedulerController::request_notification_dots_refresh() {
    QMetaObject::invokeMethod(this, &SchedulerController::refresh_notification_dots,
                              Qt::QueuedConnection);
}

void SchedulerController::shutdown() {
    const std::lock_guard lock(m_session->mutex);
    m_session->closed = true;
    try {
        notification::clear_all(m_runner);
    } catch (const std::exception&) {
        // Ignored: the runner is shut down all the same, which drops every repeat job.
    }
    m_runner.shutdown();
}

} // namespace tarnwick

#include "scheduler_controller.moc"
