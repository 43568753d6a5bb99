#include "app/main_controller.h"

#include "controllers/app_commands.h"
#include "controllers/discover_controller.h"
#include "controllers/home_controller.h"
#include "controllers/import_controller.h"
#include "controllers/item_controller.h"
#include "controllers/notification_actions.h"
#include "controllers/scheduler_controller.h"
#include "controllers/startup_checks.h"
#include "controllers/topic_controller.h"
#include "db/seeds/dsa.h"
#include "services/auth.h"
#include "services/autostart.h"
#include "services/locale_service.h"
#include "services/update_service.h"
#include "services/worker.h"
#include "store/local_copy.h"
#include "store/store.h"
#include "strings/strings.h"
#include "views/app_bar.h"
#include "views/dialogs/confirmation.h"
#include "views/dialogs/login_dialog.h"
#include "views/dialogs/settings_dialog.h"
#include "views/first_paint.h"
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
#include <utility>

namespace tarnwick {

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

AppCommands* MainController::commands() const {
    return m_commands;
}

HomeController* MainController::home_controller() const {
    return m_home_controller;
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

DiscoverController* MainController::discover_controller() const {
    return m_discover_controller;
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

void MainController::drop_session() {
    ++m_session; // answers still on their way belong to the session that asked
    if (m_commands) {
        m_commands->set_session(nullptr, nullptr);
    }
    if (m_checks) {
        m_checks->drop();
    }
    delete m_discover_controller.data(); // takes its view along
    if (m_item_controller) {
        m_item_controller->disconnect_signals();
        delete m_item_controller.data();
    }
    if (m_topic_controller) {
        m_topic_controller->disconnect_signals();
        delete m_topic_controller.data();
    }
    if (m_home_controller) {
        m_home_controller->disconnect_signals();
        delete m_home_controller.data(); // takes its home view along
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
        data.read_copy_ahead(*saved); // on the copy's thread, while the window is built
        create_window();
        data.hold_requests(true);
        data.begin_session(*saved);
        setup_after_authentication();
        present_window();
        // The copy is on screen before anything is asked of the server.
        const quint64 session = m_session;
        after_first_paint(m_window.get(), this, [this, session, user_id = *saved] {
            if (!m_quitting && session == m_session) {
                restore_shown_session(user_id);
            }
        });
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
            [this] { m_commands->open_settings(SettingsDialog::SECTION_REMINDERS); });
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
    create_window();
    MainWindow* window = m_window.get();
    const auto show_error = [window](const QString& message) {
        window->show_error(message);
    };
    // 3. A new items panel for this session.
    m_items_panel = new ItemsPanel(window->content_area());
    // 4. The home view's controller, then the topic controller; constructing it loads the
    //    topics and shows the home view.
    m_home_controller = new HomeController(window->content_area(), this);
    m_topic_controller =
        new TopicController(window->topic_list(), window->content_area(), m_items_panel,
                            m_home_controller, window, show_error, this);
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
    m_home_controller->set_item_controller(m_item_controller);
    m_discover_controller = new DiscoverController(window->content_area(), window->topic_list(),
                                                   &store::get_store(), this);
    if (m_notification_actions) {
        m_notification_actions->set_session(m_item_controller, m_topic_controller);
    }
    // The home view's invitation to a first topic starts the sidebar's new-topic flow.
    connect(m_home_controller->home_view(), &HomeView::new_topic_requested, window->topic_list(),
            &TopicListWidget::add_topic_requested);
    // A new topic's flow ends after the sidebar was rebuilt, which cleared its marks.
    connect(m_topic_controller, &TopicController::topic_creation_finished, this,
            &MainController::refresh_notification_marks);
    // 6. The scheduler controller starts the job runner; then the reminder jobs.
    m_scheduler_controller = new SchedulerController(window->topic_list(), show_error, this);
    m_scheduler_controller->start_all();
    m_commands->set_session(m_scheduler_controller, m_item_controller);
    // 7. The application commands.
    setup_application_commands();
    if (!m_pending_import.isEmpty()) {
        // After the window is presented.
        QTimer::singleShot(0, this, [this] { import_file(std::exchange(m_pending_import, {})); });
    }
}

void MainController::create_window() {
    if (m_window) {
        return;
    }
    m_window = std::make_unique<MainWindow>();
    m_spotlight = new SpotlightOverlay(m_window->centralWidget());
    m_banners = new WindowBanners(m_window->centralWidget(), m_window->central_layout());
    m_commands = new AppCommands(m_window.get(), m_spotlight, this);
    m_import_controller = new ImportController(
        m_window.get(), m_window->topic_list(), &store::get_store(),
        [window = m_window.get()](const QString& message) { window->show_error(message); }, this);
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
    start_startup_checks();
    wire_signals();
    setup_tray();
    refresh_notification_marks();
    show_start_at_login_notice();
}

void MainController::start_startup_checks() {
    // The notification probe and the update check run in the background, once the window's
    // first frame is out.
    after_first_paint(m_window.get(), this, [this, session = m_session] {
        if (!m_quitting && session == m_session) {
            run_startup_checks();
        }
    });
}

void MainController::run_startup_checks() {
    if (!m_checks) {
        m_checks = new StartupChecks(m_window.get(), m_banners, this);
        connect(m_checks, &StartupChecks::finished, this, &MainController::startup_checks_finished);
    }
    m_checks->start(m_update_check);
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
            [this] { m_commands->open_settings(SettingsDialog::SECTION_APPEARANCE); });
    connect(bar, &AppBar::update_button_clicked, this,
            [this] { m_commands->open_settings(SettingsDialog::SECTION_UPDATES); });
    connect(bar, &AppBar::tips_requested, m_commands, &AppCommands::open_tips);
    connect(bar, &AppBar::sign_out_requested, this, &MainController::sign_out);
    connect(bar, &AppBar::delete_account_requested, this, &MainController::delete_account);
    connect(bar, &AppBar::home_requested, this, [this] {
        if (m_topic_controller) {
            m_topic_controller->show_home();
        }
    });
    connect(m_window.get(), &MainWindow::spotlight_requested, m_commands,
            &AppCommands::open_spotlight);
    // Discover takes the content area as Home does: no topic stays selected.
    connect(m_window->topic_list(), &TopicListWidget::discover_requested, this, [this] {
        if (m_topic_controller && m_discover_controller) {
            m_topic_controller->show_home();
            m_discover_controller->show();
        }
    });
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
    m_notification_actions = new NotificationActions(
        m_window.get(), m_spotlight, [this] { show_window(); }, this);
    m_notification_actions->set_session(m_item_controller, m_topic_controller);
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
    if (m_notification_actions) {
        m_notification_actions->stop();
    }
    if (m_commands) {
        m_commands->stop();
    }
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
    if (!confirmation::ask(m_window.get(), {QStringLiteral("DeleteAccountConfirmation"),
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
