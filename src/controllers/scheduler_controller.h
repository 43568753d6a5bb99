#pragma once

// The application's handle on the job runner for one signed-in session: starts it, registers
// the reminder jobs from the stored policy, saves a changed policy, pauses and resumes for
// the tray, and shows in the sidebar which topics have reminders waiting for acknowledgement.

#include "models/records.h"
#include "services/reminder_scheduler.h"
#include "services/scheduler.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tarnwick {

class TopicListWidget;

using ErrorSink = std::function<void(const QString&)>;

class SchedulerController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SchedulerController)
public:
    // Takes the process's job runner and starts it.
    SchedulerController(TopicListWidget* sidebar, ErrorSink error_sink, QObject* parent = nullptr);
    // The same with another runner (tests drive one on a manual clock).
    SchedulerController(TopicListWidget* sidebar, ErrorSink error_sink, JobRunner& runner,
                        QObject* parent = nullptr);
    ~SchedulerController() override;

    JobRunner& scheduler() const { return m_runner; }

    // Where refreshes read the stored policy (the repository unless told; tests slow it down).
    using PolicyReader = std::function<std::optional<ReminderSettings>()>;
    void set_policy_reader(PolicyReader reader);

    void pause();
    void resume();
    bool is_paused() const;

    // Registers the reminder jobs from the stored policy, read on a worker: returns at once.
    // Silent: on any failure the jobs stay as they were.
    void start_all();
    // The same, waiting for the read (never on the GUI thread).
    void refresh_reminders();

    // Saves the policy and registers its jobs, waiting for the request (never on the GUI
    // thread). False, with ERR_REMINDER reported, when either fails; the old jobs stay when
    // saving fails. Jobs always follow the policy saved last, whatever order reads and saves
    // are answered in.
    bool update_reminder_settings(bool enabled, const QString& start_time, const QString& end_time,
                                  int count, int days_of_week,
                                  const std::optional<QString>& start_date,
                                  const std::optional<QString>& end_date);
    // The same on a worker: returns at once; `done` gets the outcome on the GUI thread.
    void save_reminder_settings(const ReminderPolicyInput& policy, std::function<void(bool)> done);

    // Marks the sidebar rows of the topics that have a step with a pending notification, once
    // a worker has read which topics those are. GUI thread; a failure to read the topics
    // leaves the marks as they are.
    void refresh_notification_dots();
    // The same, queued to the GUI thread: safe from the job runner's threads.
    void request_notification_dots_refresh();

    // Cancels every pending notification of this session and stops the runner at once.
    // Afterwards nothing of this controller registers a job again, a refresh still running
    // on another thread included.
    void shutdown();
    bool is_shut_down() const;

    // refresh_reminders as a callable that does not need this controller to live: the
    // settings close worker runs it on its own thread, possibly after a sign-out.
    std::function<void()> reminder_refresher() const;

private:
    struct Session;

    // Wraps the registered reminder jobs so that each fire also refreshes the marks.
    static void announce_reminder_fires(JobRunner& runner);
    // Saves a policy and registers its jobs unless a later save did; any thread.
    static bool store_policy(const std::shared_ptr<Session>& session,
                             const ReminderPolicyInput& policy);

    QPointer<TopicListWidget> m_sidebar; // the window's; outlives the session
    ErrorSink m_error_sink;
    JobRunner& m_runner;
    std::shared_ptr<Session> m_session;
    quint64 m_dots_request = 0; // the newest marks refresh
};

} // namespace tarnwick
