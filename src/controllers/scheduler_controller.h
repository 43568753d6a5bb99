#pragma once

// The application's handle on the job runner for one signed-in session: starts it, registers
// the reminder jobs from the stored policy, saves a changed policy, pauses and resumes for
// the tray, and shows in the sidebar which topics have reminders waiting for acknowledgement.

#include "models/records.h"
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

    void pause();
    void resume();
    bool is_paused() const;

    // Registers the reminder jobs from the stored policy. Silent: on any failure the jobs
    // stay as they were. Callable from any thread.
    void start_all();
    void refresh_reminders();

    // Saves the policy and registers its jobs. False, with ERR_REMINDER reported, when either
    // fails; the old jobs stay when saving fails.
    bool update_reminder_settings(bool enabled, const QString& start_time, const QString& end_time,
                                  int count, int days_of_week,
                                  const std::optional<QString>& start_date,
                                  const std::optional<QString>& end_date);

    void update_schedule(RowId topic_id, int minutes_per_day);
    void remove_schedule(RowId topic_id);

    // Marks the sidebar rows of the topics that have a step with a pending notification.
    // GUI thread; a failure to read the topics leaves the marks as they are.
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

    QPointer<TopicListWidget> m_sidebar; // the window's; outlives the session
    ErrorSink m_error_sink;
    JobRunner& m_runner;
    std::shared_ptr<Session> m_session;
};

} // namespace tarnwick
