#include "app/main_controller.h"

#include "controllers/import_controller.h"
#include "controllers/item_controller.h"
#include "controllers/scheduler_controller.h"
#include "controllers/topic_controller.h"
#include "db/client.h"
#include "db/repository.h"
#include "db/seeds/dsa.h"
#include "services/auth.h"
#include "services/autostart.h"
#include "services/locale_service.h"
#include "services/notification.h"
#include "services/scheduler.h"
#include "services/study_day.h"
#include "services/tips.h"
#include "services/update_service.h"
#include "services/worker.h"
#include "store/local_copy.h"
#include "store/store.h"
#include "strings/strings.h"
#include "views/app_bar.h"
#include "views/dialogs/confirmation.h"
#include "views/dialogs/login_dialog.h"
#include "views/dialogs/settings_dialog.h"
#include "views/dialogs/tips_dialog.h"
#include "views/home_view.h"
#include "views/items_panel.h"
#include "views/main_window.h"
#include "views/spotlight_search.h"
#include "views/start_at_login_notice.h"
#include "views/topic_list_widget.h"
#include "views/tray_icon.h"
#include "views/window_banners.h"

#include <QDialog>
#include <QFile>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <functional>
#include <set>
#include <utility>

namespace tarnwick {

namespace {

// Carries the start-up checks' findings from their threads to the GUI thread. It belongs to
// the check's thread object, which outlives the check's run.
class CheckReporter final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CheckReporter)
public:
    using QObject::QObject;

Q_SIGNALS:
    void notification_probe_failed(int availability);
    void update_found(const QString& version, const QString& download_url);
    void done();
};

} // namespace

// What the settings dialog shows, read off the GUI thread. A read that failed is told apart
// from one that found nothing, so that the dialog never shows defaults for unread data.
struct MainController::SettingsData {
    std::optional<ReminderSettings> reminders;
    bool reminders_read = false;
    std::optional<User> user;
    bool user_read = false;
};

MainController::SettingsData MainController::read_settings_data() {
    SettingsData data;
    try {
        data.reminders = repository::get_reminder_settings();
        data.reminders_read = true;
    } catch (const std::exception&) {
    }
    try {
        data.user = auth::signed_in_user();
        data.user_read = data.user.has_value();
    } catch (const std::exception&) {
    }
    return data;
}

MainController::MainController(QApplication* app, QObject* parent)
    : QObject(parent), m_app(app), m_update_check([] { return update_service::check(); }),
      m_tray_supported(&TrayIcon::is_supported) {}

MainController::~MainController() {
    m_quitting = true;
    if (m_scheduler_controller) {
        m_scheduler_controller->shutdown();
    }
    drop_session();
    worker::settle(QUIT_WAIT_MS); // the rest end unowned, never destroyed while running
    delete m_tray.data();
}

TopicController* MainController::topic_controller() const {
    return m_topic_controller;
}

ItemController* MainController::item_controller() const {
    return m_item_controller;
}

SchedulerController* MainController::scheduler_controller() const {
    return m_scheduler_controller;
}

ItemsPanel* MainController::items_panel() const {
    return m_items_panel;
}

SpotlightOverlay* MainController::spotlight() const {
    return m_spotlight;
}

WindowBanners* MainController::banners() const {
    return m_banners;
}

TrayIcon* MainController::tray_icon() const {
    return m_tray;
}

StartAtLoginNotice* MainController::start_at_login_notice() const {
    return m_start_at_login_notice;
}

SettingsDialog* MainController::settings_dialog() const {
    return m_settings_dialog;
}

void MainController::drop_session() {
    ++m_session; // answers still on their way belong to the session that asked
    if (m_item_controller) {
        m_item_controller->disconnect_signals();
        delete m_item_controller.data();
    }
    if (m_topic_controller) {
        m_topic_controller->disconnect_signals();
        delete m_topic_controller.data(); // takes its home view along
    }
    if (m_scheduler_controller) {
        m_scheduler_controller->shutdown(); // nothing of this session fires any more
        delete m_scheduler_controller.data();
    }
    delete m_items_panel.data();
}

void MainController::authenticate() {
    // With a saved session and that user's copy on disk, the window shows the copy at once;
    // the store sends nothing until the session is restored (restore_shown_session).
    if (const std::optional<QString> saved = auth::saved_user_id();
        saved && QFile::exists(store::LocalCopy::path_for(*saved))) {
        store::Store& data = store::get_store();
        data.hold_requests(true);
        data.begin_session(*saved);
        setup_after_authentication();
        present_window();
        restore_shown_session(*saved);
        return;
    }
    // The first call of the process restores the session saved by an earlier run: requests,
    // so on a worker while the event loop runs.
    worker::run<std::optional<User>>(
        this, [] { return auth::current_user(); },
        [this](const worker::Outcome<std::optional<User>>& restored) {
            if (m_quitting) {
                return;
            }
            if (restored.ok() && restored.value().has_value()) {
                setup_after_authentication();
                present_window();
                return;
            }
            reenter();
        });
}

void MainController::restore_shown_session(const QString& user_id) {
    const quint64 session = m_session;
    worker::run<std::optional<User>>(
        this, [] { return auth::signed_in_user(); },
        [this, session, user_id](const worker::Outcome<std::optional<User>>& restored) {
            if (m_quitting || session != m_session) {
                return;
            }
            store::Store& data = store::get_store();
            if (!restored.ok()) {
                // Not reachable: the copy stays shown and the changes wait; ask again later.
                data.set_offline(true);
                QTimer::singleShot(RESTORE_RETRY_MS, this, [this, session, user_id] {
                    if (!m_quitting && session == m_session) {
                        restore_shown_session(user_id);
                    }
                });
                return;
            }
            if (restored.value() && restored.value()->id == user_id) {
                data.hold_requests(false); // what waited goes, then the refresh
                return;
            }
            // The saved session was refused: signed in again, the same user finds the copy
            // and its waiting changes as they were.
            data.end_session();
            end_session(false);
            reenter();
        });
}

void MainController::present_window() {
    // Started at login, the window waits in the tray (minimised when there is no tray).
    if (!m_background) {
        show_window();
    } else if (m_window && !m_tray) {
        m_window->showMinimized();
    }
    if (m_tray) {
        m_tray->show();
    }
}

void MainController::after_sign_in() {
    // Reminders only fire while the program runs: after the first sign-in it starts with the
    // user's session, unless they chose otherwise before.
    m_start_at_login_news = autostart::apply_first_sign_in_default();
}

void MainController::show_start_at_login_notice() {
    if (!std::exchange(m_start_at_login_news, false) || !m_window) {
        return;
    }
    auto* notice = new StartAtLoginNotice(m_window->centralWidget());
    m_window->central_layout()->insertWidget(1, notice); // under the app bar
    m_start_at_login_notice = notice;
    connect(notice, &StartAtLoginNotice::settings_requested, this,
            [this] { open_settings(SettingsDialog::SECTION_REMINDERS); });
}

void MainController::setup_after_authentication() {
    // The previous session's controllers must not react to the new session's views.
    drop_session();
    // In this order:
    // 1. The starter roadmap: the store seeds it in the background when the session's data
    //    is first read (below, by the topic controller), best effort, with the window shown.
    store::get_store().set_starter(&DSA_SEED);
    // 2. The window, once per process; after a sign-out the same window is reused. The
    //    search overlay and the banner slots come with it.
    if (!m_window) {
        m_window = std::make_unique<MainWindow>();
        m_spotlight = new SpotlightOverlay(m_window->centralWidget());
        m_banners = new WindowBanners(m_window->centralWidget(), m_window->central_layout());
        m_import_controller = new ImportController(
            m_window.get(), m_window->topic_list(), &store::get_store(),
            [window = m_window.get()](const QString& message) { window->show_error(message); },
            this);
    }
    MainWindow* window = m_window.get();
    const auto show_error = [window](const QString& message) {
        window->show_error(message);
    };
    // 3. A new items panel for this session.
    m_items_panel = new ItemsPanel(window->content_area());
    // 4. The topic controller; constructing it loads the topics and shows the home view.
    m_topic_controller = new TopicController(window->topic_list(), window->content_area(),
                                             m_items_panel, window, show_error, this);
    // 5. The item controller. After every change of a step the sidebar's counts and its
    //    notification marks follow (ticking a step off acknowledges its reminder).
    m_item_controller = new ItemController(
        m_items_panel, -1, window, show_error,
        [this] {
            if (m_topic_controller) {
                m_topic_controller->refresh_topic_counts();
            }
            refresh_notification_marks();
        },
        this);
    m_topic_controller->set_item_controller(m_item_controller);
    // The home view's invitation to a first topic starts the sidebar's new-topic flow.
    connect(m_topic_controller->home_view(), &HomeView::new_topic_requested, window->topic_list(),
            &TopicListWidget::add_topic_requested);
    // A new topic's flow ends after the sidebar was rebuilt, which cleared its marks.
    connect(m_topic_controller, &TopicController::topic_creation_finished, this,
            &MainController::refresh_notification_marks);
    // 6. The scheduler controller starts the job runner; then the reminder jobs.
    m_scheduler_controller = new SchedulerController(window->topic_list(), show_error, this);
    m_scheduler_controller->start_all();
    // 7. The application commands.
    setup_application_commands();
    if (!m_pending_import.isEmpty()) {
        // After the window is presented.
        QTimer::singleShot(0, this, [this] { import_file(std::exchange(m_pending_import, {})); });
    }
}

void MainController::import_file(const QString& path) {
    if (!m_import_controller || !m_topic_controller) {
        m_pending_import = path;
        return;
    }
    show_window();
    m_import_controller->open_file(path);
}

ImportController* MainController::import_controller() const {
    return m_import_controller;
}

void MainController::setup_application_commands() {
    start_startup_checks(); // the notification probe and the update check, in the background
    wire_signals();
    setup_tray();
    refresh_notification_marks();
    show_start_at_login_notice();
}

void MainController::start_startup_checks() {
    // Neither check may hold up the window: both run on a thread of their own and their
    // banners appear when (and if) their answers arrive. The update banner sits above the
    // notification banner whichever comes first.
    auto* reporter = new CheckReporter;
    QThread* thread = QThread::create([reporter, update_check = m_update_check] {
        try {
            const auto settings = repository::get_reminder_settings();
            if (settings && settings->enabled) {
                const NotificationAvailability availability = notification::check_availability();
                if (availability != NotificationAvailability::OK) {
                    Q_EMIT reporter->notification_probe_failed(int(availability));
                }
            }
        } catch (const std::exception&) {
            // No policy can be read: no probe is sent and no banner shown.
        }
        try {
            if (const auto update = update_check(); update && update->available) {
                Q_EMIT reporter->update_found(update->version, update->download_url);
            }
        } catch (const std::exception&) {
            // Best effort: nothing is shown.
        }
        Q_EMIT reporter->done();
    });
    reporter->setParent(thread);
    const quint64 session = m_session;
    connect(reporter, &CheckReporter::notification_probe_failed, this,
            [this, session](int availability) {
                if (m_banners && session == m_session) {
                    m_banners->show_notification_permission_banner(
                        NotificationAvailability(availability));
                }
            });
    connect(reporter, &CheckReporter::update_found, this,
            [this, session](const QString& version, const QString& download_url) {
                if (session != m_session) {
                    return; // a late answer for a session that has ended
                }
                if (m_banners) {
                    m_banners->show_update_banner(version, download_url);
                }
                if (m_window) {
                    m_window->app_bar()->set_update_available(true);
                }
            });
    connect(reporter, &CheckReporter::done, this, [this] {
        if (--m_pending_checks == 0) {
            Q_EMIT startup_checks_finished();
        }
    });
    ++m_pending_checks;
    thread->start();
    worker::adopt(thread);
}

void MainController::show_sync_state(bool offline, int waiting) {
    if (!m_banners) {
        return;
    }
    if (offline) {
        m_banners->show_offline(waiting);
    } else {
        m_banners->hide_offline();
    }
}

void MainController::wire_signals() {
    // Once per window: the handlers find the current session's controllers themselves, so
    // each signal runs its handler exactly once however many sessions there were.
    if (m_wired) {
        return;
    }
    m_wired = true;
    AppBar* bar = m_window->app_bar();
    connect(bar, &AppBar::settings_requested, this,
            [this] { open_settings(SettingsDialog::SECTION_APPEARANCE); });
    connect(bar, &AppBar::update_button_clicked, this,
            [this] { open_settings(SettingsDialog::SECTION_UPDATES); });
    connect(bar, &AppBar::tips_requested, this, &MainController::open_tips);
    connect(bar, &AppBar::sign_out_requested, this, &MainController::sign_out);
    connect(bar, &AppBar::delete_account_requested, this, &MainController::delete_account);
    connect(bar, &AppBar::home_requested, this, [this] {
        if (m_topic_controller) {
            m_topic_controller->show_home();
        }
    });
    connect(m_window.get(), &MainWindow::spotlight_requested, this,
            &MainController::open_spotlight);
    // While the server does not answer, a quiet line says how many changes wait for it.
    connect(&store::get_store(), &store::Store::sync_state_changed, this,
            &MainController::show_sync_state);
    show_sync_state(store::get_store().offline(), store::get_store().waiting_count());
    // The new-step shortcut does what the open topic's "Add step" button does.
    connect(m_window.get(), &MainWindow::new_step_requested, this, [this] {
        if (m_items_panel && m_window->content_area()->currentWidget() == m_items_panel) {
            Q_EMIT m_items_panel->add_item_requested();
        }
    });
    connect(m_spotlight, &SpotlightOverlay::topic_activated, this,
            [this](int topic_id) { m_window->topic_list()->select_topic(topic_id); });
    connect(m_spotlight, &SpotlightOverlay::item_activated, this,
            [this](int item_id, int topic_id) {
                m_window->topic_list()->select_topic(topic_id);
                if (m_item_controller) {
                    m_item_controller->open_item(item_id);
                }
            });
    // The sidebar is rebuilt after a topic is added, edited or deleted, which clears its
    // marks: they are drawn again once the topic controller (connected earlier, so run
    // earlier) has finished.
    TopicListWidget* sidebar = m_window->topic_list();
    connect(sidebar, &TopicListWidget::add_topic_requested, this,
            &MainController::refresh_notification_marks);
    connect(sidebar, &TopicListWidget::edit_topic_requested, this,
            &MainController::refresh_notification_marks);
    connect(sidebar, &TopicListWidget::delete_topic_requested, this,
            &MainController::refresh_notification_marks);
    // The reminder notifications' Mark done and Open, on the next turn of the event loop:
    // Open runs a modal dialog, which must not run inside the bus's signal delivery.
    m_notification_actions = new notification::ActionListener(this);
    connect(m_notification_actions, &notification::ActionListener::action_requested, this,
            [this](RowId item_id, notification::Action action, uint notification_id) {
                QTimer::singleShot(0, this, [this, item_id, action, notification_id] {
                    act_on_notification(item_id, action, notification_id);
                });
            });
}

void MainController::refresh_notification_marks() {
    if (m_scheduler_controller) {
        m_scheduler_controller->refresh_notification_dots();
    }
}

void MainController::setup_tray() {
    if (m_tray) {
        m_tray->set_paused_silently(false); // a new session starts unpaused
        return;
    }
    if (!m_tray_supported()) {
        return; // closing the window ends the program
    }
    m_tray = new TrayIcon(m_window.get());
    connect(m_tray, &TrayIcon::open_requested, this, &MainController::show_window);
    connect(m_tray, &TrayIcon::pause_toggled, this, &MainController::set_paused);
    connect(m_tray, &TrayIcon::quit_requested, this, &MainController::quit);
    m_window->set_tray_mode(true);
    QApplication::setQuitOnLastWindowClosed(false); // a hidden window keeps the program
}

int MainController::run() {
    // No window until a session is there; a refused sign-in ends the loop with 0.
    authenticate();
    return QApplication::exec();
}

// ---- Commands ----

void MainController::open_settings(int section) {
    if (m_settings_read.pending() || m_settings_dialog || !m_window) {
        return; // one dialog per click: a second click while it is on its way does nothing
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const quint64 session = m_session;
    m_settings_read = worker::run<SettingsData>(
        this, &read_settings_data,
        [this, section, session](const worker::Outcome<SettingsData>& read) {
            QApplication::restoreOverrideCursor();
            if (session != m_session || m_quitting) {
                return; // signed out meanwhile
            }
            run_settings_dialog(section, read.ok() ? read.value() : SettingsData{});
        });
}

void MainController::run_settings_dialog(int section, const SettingsData& data) {
    SettingsDialog dialog(section, data.user ? data.user->last_sync_at : std::nullopt,
                          data.user ? data.user->last_sync_device : std::nullopt, data.reminders,
                          m_window.get());
    if (!data.reminders_read) {
        dialog.set_reminders_unavailable();
    }
    if (!data.user_read) {
        dialog.set_last_sync_unavailable();
    }
    m_settings_dialog = &dialog;
    QPointer<SettingsDialog> open = &dialog;
    connect(&dialog, &SettingsDialog::reminder_settings_saved, this,
            [this, open](bool enabled, const QString& start_time, const QString& end_time,
                         int count, int days_of_week, const std::optional<QString>& start_date,
                         const std::optional<QString>& end_date) {
                if (!m_scheduler_controller) {
                    open->set_reminders_save_result(false);
                    return;
                }
                m_scheduler_controller->save_reminder_settings(
                    {enabled, start_time, end_time, count, days_of_week, start_date, end_date},
                    [open](bool saved) {
                        if (open) {
                            open->set_reminders_save_result(saved);
                        }
                    });
            });
    Q_EMIT settings_dialog_opened(&dialog);
    dialog.exec();
    m_settings_dialog = nullptr;
    if (m_scheduler_controller && !m_quitting) {
        // Register the jobs again in the background; a save still under way wins over it.
        worker::run(nullptr, m_scheduler_controller->reminder_refresher());
    }
}

void MainController::open_tips() {
    if (m_tips_read.pending() || !m_window) {
        return; // one dialog per click
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const quint64 session = m_session;
    m_tips_read = worker::run<QSet<QString>>(
        this, [] { return tips::dismissed_tip_ids(); },
        [this, session](const worker::Outcome<QSet<QString>>& read) {
            QApplication::restoreOverrideCursor();
            if (session != m_session || m_quitting || !m_window) {
                return;
            }
            // Unreadable: every tip shows as new, which is harmless.
            TipsDialog dialog(read.ok() ? read.value() : QSet<QString>{}, m_window.get());
            dialog.exec();
        });
}

void MainController::open_spotlight() {
    if (!m_spotlight) {
        return;
    }
    // From the store's memory: opening the overlay sends no request.
    const store::Store& data = store::get_store();
    const std::vector<Topic> topics =
        m_topic_controller ? m_topic_controller->topics() : std::vector<Topic>{};
    const std::vector<RoadmapItem> items = data.all_steps();
    std::set<RowId> due;
    for (const ReviewState& state : data.due_reviews(study_day::today())) {
        due.insert(state.item_id);
    }
    m_spotlight->show_spotlight(topics, items, due);
}

void MainController::show_window() {
    if (!m_window) {
        return;
    }
    if (m_window->isMinimized()) {
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void MainController::bring_to_front() {
    // Between sessions the window is hidden and empty behind the sign-in dialog: only the
    // dialog comes up.
    if (m_topic_controller) {
        show_window();
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
}

void MainController::act_on_notification(RowId item_id, notification::Action action,
                                         uint notification_id) {
    if (m_quitting) {
        return;
    }
    if (action == notification::Action::MARK_DONE) {
        mark_done_from_notification(item_id, notification_id);
    } else {
        open_from_notification(item_id, notification_id);
    }
}

void MainController::mark_done_from_notification(RowId item_id, uint notification_id) {
    if (!m_item_controller) {
        // Between sessions: nothing of the step's user is shown or may be written.
        notification::acknowledge(item_id, scheduler::get_scheduler());
        notification::close_notification(notification_id);
        return;
    }
    const auto settle_without_tick = [item_id, notification_id] {
        notification::acknowledge(item_id, scheduler::get_scheduler());
        notification::close_notification(notification_id);
    };
    const std::optional<RoadmapItem> item = store::get_store().step(item_id);
    if (!item.has_value() || item->is_done) {
        // Deleted meanwhile, not this user's, or ticked off already (a repeated action).
        settle_without_tick();
        return;
    }
    // A reminder can outlive what memory knows: the step may have been ticked on another
    // device. The server's word decides, read off the window's thread; a second tick would
    // add a history entry and set the review schedule back. Unreadable, the tick goes ahead
    // through the queue.
    const quint64 session = m_session;
    worker::run<std::optional<ReviewState>>(
        this, [item_id] { return repository::get_review_state(item_id); },
        [this, session, item_id, notification_id,
         settle_without_tick](const worker::Outcome<std::optional<ReviewState>>& read) {
            if (session != m_session || !m_item_controller) {
                return;
            }
            const std::optional<RoadmapItem> current = store::get_store().step(item_id);
            if (!current.has_value() || current->is_done) {
                settle_without_tick();
                return;
            }
            if (read.ok() && read.value().has_value() && read.value()->is_done) {
                settle_without_tick();
                store::get_store().refresh(); // memory catches up with the other device
                return;
            }
            if (!m_item_controller->mark_done(*current)) {
                return; // reported; the reminder stays pending
            }
            notification::close_notification(notification_id);
            if (m_topic_controller && !m_topic_controller->selected_topic_id().has_value()) {
                m_topic_controller->show_home(); // the home view's progress follows
            }
        });
}

void MainController::open_from_notification(RowId item_id, uint notification_id) {
    if (!m_window) {
        return;
    }
    if (!m_item_controller) {
        notification::acknowledge(item_id, scheduler::get_scheduler());
        notification::close_notification(notification_id);
        return;
    }
    show_window();
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // A dialog is open (maybe this step's, from an earlier click): it stays in charge.
        modal->raise();
        modal->activateWindow();
        return;
    }
    const std::optional<RoadmapItem> item = store::get_store().step(item_id);
    if (!item.has_value()) {
        notification::acknowledge(item_id, scheduler::get_scheduler());
        notification::close_notification(notification_id);
        m_window->show_error(tarnwick::tr(NOTIF_STEP_GONE));
        return;
    }
    if (m_spotlight) {
        m_spotlight->hide();
    }
    m_window->topic_list()->select_topic(item->topic_id);
    m_item_controller->open_item(item_id);
}

void MainController::set_paused(bool paused) {
    if (!m_scheduler_controller) {
        return;
    }
    if (paused) {
        m_scheduler_controller->pause();
    } else {
        m_scheduler_controller->resume();
    }
}

void MainController::quit() {
    m_quitting = true;
    if (m_scheduler_controller) {
        m_scheduler_controller->shutdown(); // cancels the notifications, then stops the runner
    }
    worker::settle(QUIT_WAIT_MS);
    if (m_window) {
        m_window->quit_for_real();
    }
    if (m_tray) {
        m_tray->hide();
    }
    QCoreApplication::exit(0);
}

void MainController::set_before_sign_out(BeforeSignOut hook) {
    m_before_sign_out = std::move(hook);
}

void MainController::sign_out() {
    if (m_signing_out || m_quitting) {
        return;
    }
    m_signing_out = true;
    const quint64 session = m_session;
    auto proceed = [this, session](bool go_on) {
        m_signing_out = false;
        if (!go_on || session != m_session || m_quitting) {
            return; // the user stays signed in
        }
        end_session(true);
        reenter();
    };
    if (m_before_sign_out) {
        m_before_sign_out(std::move(proceed));
    } else {
        finish_writes_then(std::move(proceed));
    }
}

void MainController::finish_writes_then(std::function<void(bool)> proceed) {
    store::Store& data = store::get_store();
    if (data.pending_count() == 0) {
        proceed(true);
        return;
    }
    // The user's last changes are still on their way: wait a moment for them (the window
    // stays responsive), and ask before dropping what the server cannot take now.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto* wait = new QObject(this); // the wait's connections end with it
    auto decided = std::make_shared<bool>(false);
    auto decide = [this, wait, decided, proceed = std::move(proceed)](bool drained) {
        if (std::exchange(*decided, true)) {
            return;
        }
        wait->deleteLater();
        QApplication::restoreOverrideCursor();
        proceed(drained || confirm_discard_unsaved());
    };
    connect(&data, &store::Store::drained, wait, [decide] { decide(true); });
    QTimer::singleShot(SIGN_OUT_WAIT_MS, wait, [decide] { decide(false); });
}

bool MainController::confirm_discard_unsaved() {
    if (m_quitting) {
        return false;
    }
    const bool discard = confirmation::ask(
        m_window.get(), {QStringLiteral("DiscardUnsavedConfirmation"), tarnwick::tr(MENU_SIGN_OUT),
                         tarnwick::tr(STORE_SIGN_OUT_UNSAVED), tarnwick::tr(MENU_SIGN_OUT)});
    // Still nothing sent meanwhile: the answer stands; everything sent needs no question.
    return discard || store::get_store().pending_count() == 0;
}

void MainController::delete_account() {
    if (!confirmation::ask(m_window.get(),
                           {QStringLiteral("DeleteAccountConfirmation"),
                            tarnwick::tr(DIALOG_DELETE_ACCOUNT_TITLE),
                            tarnwick::tr(DIALOG_DELETE_ACCOUNT_MSG),
                            tarnwick::tr(DIALOG_DELETE_ACCOUNT_TITLE)}) ||
        m_deleting.pending()) {
        return;
    }
    // The deletion is a request: the window stays responsive with a wait cursor meanwhile.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const quint64 session = m_session;
    m_deleting = worker::run<bool>(
        this, [] { return auth::delete_account(); },
        [this, session](const worker::Outcome<bool>& deleted) {
            QApplication::restoreOverrideCursor();
            if (session != m_session || m_quitting) {
                return;
            }
            if (!deleted.ok() || !deleted.value()) {
                m_window->show_error(tarnwick::tr(ERR_DELETE_ACCOUNT));
                return; // still signed in; nothing else changes
            }
            end_session(false); // the deletion has ended the session at the backend already
            reenter();
        });
}

void MainController::end_session(bool sign_out) {
    // Everything of this user stops before anyone else can sign in: pending notifications,
    // reminder jobs, and any settings refresh still under way (it registers nothing now).
    if (m_scheduler_controller) {
        m_scheduler_controller->shutdown();
    }
    // Nothing queued of this user runs under the next one, and no late answer lands; the
    // copy on disk goes with the account's session.
    store::get_store().end_session(true);
    if (sign_out) {
        // Forgotten here at once; the service is told on a worker. Unreachable, the saved
        // session is gone all the same and the tokens expire there.
        worker::run(nullptr, auth::sign_out_locally());
    }
    if (m_spotlight) {
        m_spotlight->hide();
    }
    // Nothing of this session's window state is shown to the next user.
    if (m_banners) {
        m_banners->clear();
    }
    if (m_window) {
        m_window->clear_session_state();
        m_window->hide();
    }
    drop_session();
}

void MainController::reenter() {
    // The sign-in dialog may be the only window: closing it must not end the program by
    // itself, and a refusal ends it with 0.
    const bool quit_on_close = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);
    LoginDialog dialog;
    const bool accepted = dialog.exec() == QDialog::Accepted;
    QApplication::setQuitOnLastWindowClosed(quit_on_close);
    if (!accepted) {
        m_quitting = true;
        worker::settle(QUIT_WAIT_MS);
        if (m_tray) {
            m_tray->hide();
        }
        QCoreApplication::exit(0);
        return;
    }
    after_sign_in();
    setup_after_authentication();
    show_window();
    if (m_tray) {
        m_tray->show();
    }
}

} // namespace tarnwick

#include "main_controller.moc"
