#include "controllers/scheduler_controller.h"

#include "db/repository.h"
#include "services/locale_service.h"
#include "services/notification.h"
#include "services/reminder_scheduler.h"
#include "strings/strings.h"
#include "views/topic_list_widget.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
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

// The session's reminder registration, shared with the settings close worker so that a
// refresh finishing after sign-out can neither outlive nor outrun the session.
struct SchedulerController::Session {
    std::mutex mutex;
    bool closed = false; // set by shutdown: nothing registers jobs afterwards
    JobRunner* runner;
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

void SchedulerController::pause() {
    m_runner.pause();
}

void SchedulerController::resume() {
    m_runner.resume();
}

bool SchedulerController::is_paused() const {
    return m_runner.state() == JobRunner::State::Paused;
}

void SchedulerController::start_all() {
    refresh_reminders();
}

void SchedulerController::refresh_reminders() {
    reminder_refresher()();
}

std::function<void()> SchedulerController::reminder_refresher() const {
    return [session = m_session] {
        try {
            const auto settings = repository::get_reminder_settings(); // a request: no lock
            if (!settings) {
                return; // no policy: the jobs stay as they are
            }
            const std::lock_guard lock(session->mutex);
            if (session->closed) {
                return; // signed out meanwhile: these are another session's jobs no more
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

bool SchedulerController::update_reminder_settings(bool enabled, const QString& start_time,
                                                   const QString& end_time, int count,
                                                   int days_of_week,
                                                   const std::optional<QString>& start_date,
                                                   const std::optional<QString>& end_date) {
    try {
        const ReminderSettings stored = repository::upsert_reminder_settings(
            enabled, start_time, end_time, count, days_of_week, start_date, end_date);
        const std::lock_guard lock(m_session->mutex);
        if (m_session->closed) {
            return false;
        }
        reminder_scheduler::schedule_reminders(stored, m_runner);
        announce_reminder_fires(m_runner);
        return true;
    } catch (const std::exception&) {
        m_error_sink(tarnwick::tr(ERR_REMINDER));
        return false;
    }
}

void SchedulerController::update_schedule(RowId topic_id, int minutes_per_day) {
    try {
        repository::upsert_schedule(topic_id, minutes_per_day);
    } catch (const std::exception&) {
        m_error_sink(tarnwick::tr(ERR_SCHEDULE));
    }
}

void SchedulerController::remove_schedule(RowId topic_id) {
    try {
        repository::delete_schedule(topic_id);
    } catch (const std::exception&) {
        m_error_sink(tarnwick::tr(ERR_SCHEDULE));
    }
}

void SchedulerController::refresh_notification_dots() {
    if (!m_sidebar) {
        return;
    }
    const std::vector<RowId> pending = notification::pending_ids();
    if (pending.empty()) {
        m_sidebar->refresh_notification_dots_by_topic({});
        return;
    }
    const std::set<RowId> pending_set(pending.begin(), pending.end());
    std::set<RowId> marked;
    try {
        // One request for every step of the user instead of one per topic.
        for (const RoadmapItem& item : repository::get_all_items()) {
            if (item.id && pending_set.contains(*item.id)) {
                marked.insert(item.topic_id);
            }
        }
    } catch (const std::exception&) {
        return; // the marks stay as they are
    }
    m_sidebar->refresh_notification_dots_by_topic(marked);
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
