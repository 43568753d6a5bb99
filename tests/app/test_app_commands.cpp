// The running application's commands end to end through MainController, against the test
// backend, on a private session bus with the fake notification daemon: settings, search,
// account deletion, sign-out and sign-in as someone else, the tray, and the start-up banners.

#include "../services/http_stub.h"
#include "app/main_controller.h"
#include "app_case.h"
#include "controllers/app_commands.h"
#include "controllers/scheduler_controller.h"
#include "controllers/topic_controller.h"
#include "db/client.h"
#include "db/repository.h"
#include "services/auth.h"
#include "services/locale_service.h"
#include "services/notification.h"
#include "services/reminder_scheduler.h"
#include "services/scheduler.h"
#include "services/worker.h"
#include "store/store.h"
#include "strings/strings.h"
#include "support/backend_relay.h"
#include "support/modal_watchdog.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "support/top_levels.h"
#include "views/app_bar.h"
#include "views/components.h"
#include "views/dialogs/confirmation.h"
#include "views/dialogs/login_dialog.h"
#include "views/dialogs/settings_dialog.h"
#include "views/main_window.h"
#include "views/spotlight_search.h"
#include "views/topic_list_widget.h"
#include "views/tray_icon.h"
#include "views/window_banners.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <functional>
#include <memory>

using namespace tarnwick;
using tarnwick::test::FakeNotificationService;
using tarnwick::test::HttpStub;
using tarnwick::test::StubReply;

namespace {

// The one password every account in these cases is created with; answer_next_login types the same
// one, so any account made by sign_up_new can be signed back into later in the case.
const QString PASSWORD = QStringLiteral("secret12");

// Signs up a new account; the process is then signed in as it.
QString sign_up_new(const QString& prefix) {
    const QString email = test::unique_email(prefix);
    // qFatal ends the whole process rather than failing one case, since no later step of any case
    // can run without a signed-in account.
    if (!auth::sign_up(email, PASSWORD, QStringLiteral("Sam")).has_value()) {
        qFatal("sign-up failed");
    }
    return email;
}

// Answers the next sign-in dialog: signs in with these credentials, or rejects it when the
// e-mail is empty. Polls, since the dialog runs in a nested event loop. `on_answer`, when
// given, runs just before the answer.
void answer_next_login(QObject* context, const QString& email,
                       std::function<void()> on_answer = {}) {
    // Parented to `context`, so the timer is destroyed with it if no dialog ever shows. Once a
    // dialog is found the timer stops and deletes itself, so each call answers exactly one dialog.
    auto* timer = new QTimer(context);
    // Using `context` as the receiver keeps the lambda from running after it is gone. The e-mail
    // and callback are captured by value because the lambda outlives this call.
    QObject::connect(timer, &QTimer::timeout, context, [timer, email, on_answer] {
        const auto dialogs = test::visible_top_levels<LoginDialog>();
        // No dialog yet: the timer fires again 20 ms later.
        if (dialogs.isEmpty()) {
            return;
        }
        // Stopped before the answer, because clicking sign-in can spin further event loops in
        // which another timeout would otherwise answer the same or a later dialog.
        timer->stop();
        timer->deleteLater();
        // Runs before the dialog is touched. The unsent-changes case uses it to note that a
        // sign-in was offered and to wait for the worker first.
        if (on_answer) {
            on_answer();
        }
        LoginDialog* dialog = dialogs.first();
        // An empty e-mail stands for the user cancelling the sign-in.
        if (email.isEmpty()) {
            dialog->reject();
            return;
        }
        // These object names must match the dialog's widgets, since findChild returns null for a
        // name it does not find.
        dialog->findChild<QLineEdit*>(QStringLiteral("LoginEmail"))->setText(email);
        dialog->findChild<QLineEdit*>(QStringLiteral("LoginPassword"))->setText(PASSWORD);
        dialog->findChild<QPushButton*>(QStringLiteral("SignInButton"))->click();
    });
    timer->start(20);
}

// The scheduler's job ids that start with `prefix`, in the runner's order. The cases tell reminder
// jobs ("reminder_") from notification jobs ("notif_") this way.
QStringList job_ids_with_prefix(const QString& prefix) {
    QStringList ids;
    for (const JobInfo& job : scheduler::get_scheduler().jobs()) {
        if (job.id.startsWith(prefix)) {
            ids << job.id;
        }
    }
    return ids;
}

// The names the sidebar shows, in the order of its topic ids. This compares what the user sees
// rather than the controller's data.
QStringList sidebar_names(MainWindow* window) {
    QStringList names;
    for (const RowId id : window->topic_list()->topic_ids()) {
        names << window->topic_list()->name(id);
    }
    return names;
}

} // namespace

// Each case signs up its own account, builds its own MainController and works in a fresh home from
// init. The relay and the notification daemon are shared by all cases and reset in init.
class TestAppCommands : public QObject {
    Q_OBJECT

private:
    // Replaced in init so every case starts from an empty home; end_app_case tears it down
    // together with the controller.
    std::unique_ptr<test::ScopedHome> m_home;
    // Lives for the whole run. init clears any failure a case told it to report.
    std::unique_ptr<FakeNotificationService> m_daemon;
    // Every request goes through it; it passes everything unless a case says otherwise.
    std::unique_ptr<test::BackendRelay> m_relay;
    // Set by start() or directly by a case; cleanup hands it to end_app_case.
    std::unique_ptr<MainController> m_controller;

    // A controller for the signed-in user, set up and shown, without the network's update
    // check and, unless told, without a tray.
    MainController& start(bool tray = false, MainController::UpdateCheck update = {}) {
        m_controller = std::make_unique<MainController>(qApp);
        m_controller->set_update_check(update ? update
                                              : [] { return std::optional<UpdateResult>(); });
        m_controller->set_tray_support([tray] { return tray; });
        m_controller->setup_after_authentication();
        m_controller->window()->show();
        return *m_controller;
    }

private Q_SLOTS:
    // The relay sits in front of the test backend, and the application is started against the
    // relay's URL so a case can delay or refuse its requests. A null daemon means the session bus
    // environment could not be set up.
    void initTestCase() {
        m_relay = std::make_unique<test::BackendRelay>(test::backend_env().url);
        m_daemon = test::start_app_tests(m_relay->url());
        QVERIFY(m_daemon != nullptr);
    }

    // Undoes the delay, refusal and daemon failure that an earlier case may have set, and gives
    // this case its own home.
    void init() {
        m_relay->set_delay(0);
        m_relay->pass();
        m_home = std::make_unique<test::ScopedHome>();
        m_daemon->fail_with(QString());
    }

    void cleanup() { test::end_app_case(m_controller, m_home); }

    // Destroyed explicitly at the end of the run; the relay goes with the test object.
    void cleanupTestCase() { m_daemon.reset(); }

    // Both entry points to settings must open the dialog at their own section.
    void settings_open_at_their_section_data() {
        QTest::addColumn<bool>("from_update_button");
        QTest::addColumn<int>("section");
        QTest::newRow("settings icon") << false << int(SettingsDialog::SECTION_APPEARANCE);
        QTest::newRow("update button") << true << int(SettingsDialog::SECTION_UPDATES);
    }

    void settings_open_at_their_section() {
        QFETCH(bool, from_update_button);
        QFETCH(int, section);
        sign_up_new(QStringLiteral("settings"));
        MainController& controller = start();
        QList<int> sections;
        // Records the section the dialog opened at. Rejecting through a zero-delay timer lets the
        // dialog finish opening before it closes.
        connect(controller.commands(), &AppCommands::settings_dialog_opened, this,
                [&sections](SettingsDialog* dialog) {
                    sections << dialog->current_section();
                    QTimer::singleShot(0, dialog, &QDialog::reject);
                });
        AppBar* bar = controller.window()->app_bar();
        // Two clicks before the dialog's data has arrived still open one dialog.
        for (int click = 0; click < 2; ++click) {
            if (from_update_button) {
                Q_EMIT bar->update_button_clicked();
            } else {
                Q_EMIT bar->settings_requested();
            }
        }
        // Checked straight after the emits, before any event is processed: the dialog's data is
        // still loading.
        QVERIFY(QApplication::overrideCursor() != nullptr); // the wait cursor meanwhile
        // Exactly one entry, with the section that belongs to this entry point.
        QTRY_COMPARE(sections, QList<int>{section});
        // The command forgets the dialog once it has closed, and the wait cursor is gone by then.
        QTRY_VERIFY(controller.commands()->settings_dialog() == nullptr);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        // Time for a second dialog from the second click to show up; `sections` must still hold
        // one entry.
        QTest::qWait(100);
        QCOMPARE(sections.size(), 1);
    }

    // The same save, once accepted and once refused by the backend.
    void saving_reminders_reports_into_the_open_dialog_data() {
        QTest::addColumn<bool>("backend_refuses");
        QTest::newRow("saved") << false;
        QTest::newRow("refused") << true;
    }

    void saving_reminders_reports_into_the_open_dialog() {
        QFETCH(bool, backend_refuses);
        sign_up_new(QStringLiteral("reminders"));
        MainController& controller = start();
        QString outcome;
        QStringList jobs_while_open;
        connect(controller.commands(), &AppCommands::settings_dialog_opened, this,
                [&, backend_refuses](SettingsDialog* dialog) {
                    // Deferred so that the dialog is already running its own loop when the section
                    // is switched and Save is clicked.
                    QTimer::singleShot(0, dialog, [&, dialog, backend_refuses] {
                        dialog->show_section(SettingsDialog::SECTION_REMINDERS);
                        dialog->findChild<QCheckBox*>(QStringLiteral("RemindersEnable"))
                            ->setChecked(true);
                        if (backend_refuses) {
                            // The stored session no longer works at the backend.
                            get_client().auth().sign_out();
                        }
                        dialog->findChild<QPushButton*>(QStringLiteral("RemindersSave"))->click();
                        // Saved on a worker: the dialog stays responsive and shows the
                        // outcome when it arrives.
                        auto* result =
                            dialog->findChild<QLabel*>(QStringLiteral("RemindersResult"));
                        QCOMPARE(result->text(), tarnwick::tr(SETTINGS_REMINDERS_SAVING));
                        // Polls every 10 ms until the label leaves the "saving" text, then records
                        // the outcome and the reminder jobs while the dialog is still open.
                        auto* wait = new QTimer(dialog);
                        connect(wait, &QTimer::timeout, dialog, [&, dialog, result] {
                            if (result->text() == tarnwick::tr(SETTINGS_REMINDERS_SAVING)) {
                                return;
                            }
                            outcome = result->text();
                            jobs_while_open = job_ids_with_prefix(QStringLiteral("reminder_"));
                            dialog->reject();
                        });
                        wait->start(10);
                    });
                });
        Q_EMIT controller.window()->app_bar()->settings_requested();
        // Up to 20 s, because the save goes to the backend from a worker.
        QTRY_VERIFY_WITH_TIMEOUT(!outcome.isEmpty(), 20000);
        QTRY_VERIFY(controller.commands()->settings_dialog() == nullptr);
        // Refused: the error text shows and no reminder job is registered. Saved: jobs exist while
        // the dialog is still open, and the setting is stored enabled.
        if (backend_refuses) {
            QCOMPARE(outcome, tarnwick::tr(ERR_REMINDER));
            QCOMPARE(jobs_while_open, QStringList());
        } else {
            QCOMPARE(outcome, tarnwick::tr(SETTINGS_REMINDERS_SAVED));
            QVERIFY(!jobs_while_open.isEmpty());
            QVERIFY(repository::get_reminder_settings()->enabled);
            // Closing re-registered the same jobs in the background.
            QTRY_COMPARE(job_ids_with_prefix(QStringLiteral("reminder_")), jobs_while_open);
        }
    }

    void search_results_navigate() {
        sign_up_new(QStringLiteral("search"));
        MainController& controller = start();
        MainWindow* window = controller.window();
        // Read in the background; the overlay then searches the store's memory.
        QTRY_VERIFY(!controller.topic_controller()->topics().empty());
        // The case goes on only once the store has no changes waiting to be sent.
        QTRY_COMPARE(store::get_store().pending_count(), 0);
        const Topic topic = controller.topic_controller()->topics().front();

        Q_EMIT window->spotlight_requested();
        SpotlightOverlay* overlay = controller.spotlight();
        QVERIFY(overlay->isVisible());
        auto* input = overlay->findChild<QLineEdit*>(QStringLiteral("SpotlightInput"));
        // Typing the topic's full name must put that topic first among the results; Return opens
        // it, hides the overlay and selects it.
        QTest::keyClicks(input, topic.name);
        QVERIFY(!overlay->results().empty());
        QCOMPARE(overlay->results().front().kind, QStringLiteral("topic"));
        QTest::keyClick(input, Qt::Key_Return);
        QTRY_VERIFY(overlay->isHidden());
        QCOMPARE(controller.topic_controller()->selected_topic_id(), topic.id);
    }

    void failed_account_deletion_keeps_the_user_signed_in() {
        const QString email = sign_up_new(QStringLiteral("keep"));
        MainController& controller = start();
        TopicController* topics = controller.topic_controller();
        // The backend no longer knows the session: the deletion is refused.
        const auto session = get_client().auth().get_session();
        QVERIFY(session.has_value());
        // A second client signs out with the same tokens, which ends the session at the backend,
        // while this process still holds the old tokens.
        Client elsewhere(to_std(test::backend_env().url), to_std(test::backend_env().anon_key));
        elsewhere.auth().set_session(session->access_token, session->refresh_token);
        elsewhere.auth().sign_out();

        // Answers "yes" to the one confirmation the deletion asks.
        confirmation::ScriptedAnswers answers({true});
        Q_EMIT controller.window()->app_bar()->delete_account_requested();
        QCOMPARE(answers.asked().size(), std::size_t(1));
        // The request runs on a worker: a wait cursor meanwhile, the window still answering.
        QVERIFY(QApplication::overrideCursor() != nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(controller.window()->findChildren<ErrorToast*>().size(), 1,
                                  20000);
        QCOMPARE(QApplication::overrideCursor(), nullptr);

        // The failure leaves the session as it was: the window stays, the topic controller is the
        // same object, and no sign-in dialog is offered.
        QVERIFY(controller.window()->isVisible());
        QCOMPARE(controller.topic_controller(), topics);
        QVERIFY(test::visible_top_levels<LoginDialog>().isEmpty());
        const auto toasts = controller.window()->findChildren<ErrorToast*>();
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.front()->text(), tarnwick::tr(ERR_DELETE_ACCOUNT));
        // The account is still there.
        QVERIFY(auth::sign_in(email, PASSWORD).email == email);
    }

    void cancelled_account_deletion_changes_nothing() {
        // Same as the failed deletion, but answered "no": nothing is sent, no toast shows and the
        // user stays signed in.
        const QString email = sign_up_new(QStringLiteral("cancel"));
        MainController& controller = start();
        confirmation::ScriptedAnswers answers({false});
        Q_EMIT controller.window()->app_bar()->delete_account_requested();
        QCOMPARE(answers.asked().size(), std::size_t(1));
        QVERIFY(controller.window()->isVisible());
        QVERIFY(controller.window()->findChildren<ErrorToast*>().isEmpty());
        QCOMPARE(auth::current_user()->email, email);
    }

    void sign_out_and_in_as_another_user_leaves_nothing_of_the_first() {
        // The second account is made first so it exists to sign in to later; after sign-out the
        // first account is made, and it is the one signed in when the controller starts.
        const QString second = sign_up_new(QStringLiteral("second"));
        auth::sign_out();
        sign_up_new(QStringLiteral("first"));
        // Enabled reminder settings for the first user; with these values three reminder jobs are
        // registered at start-up.
        repository::upsert_reminder_settings(true, QStringLiteral("09:00"), QStringLiteral("21:00"),
                                             3, 127, std::nullopt, std::nullopt);
        MainController& controller = start();
        MainWindow* window = controller.window();
        // The reminder jobs are registered on a worker.
        QTRY_COMPARE(job_ids_with_prefix(QStringLiteral("reminder_")).size(), 3);
        // The starter roadmap is seeded in the background, then read.
        QTRY_COMPARE(window->topic_list()->topic_ids().size(), std::size_t(1));
        const RoadmapItem step = repository::get_all_items().front();
        // Leaves a pending notification for a step of the first user, so that the sidebar's dot
        // and the notification state have something to clear.
        notification::fire_until_ack(*step.id, QStringLiteral("Topic"), step.title);
        QVERIFY(notification::is_pending(*step.id));
        controller.scheduler_controller()->refresh_notification_dots();
        QTRY_VERIFY(window->topic_list()->is_pending(window->topic_list()->topic_ids().front()));
        const std::vector<Topic> first_topics = controller.topic_controller()->topics();
        // Marked rather than compared by address: the new controller may reuse the old memory.
        controller.topic_controller()->setProperty("first_session", true);

        // Set up before the sign-out, because sign-out opens the sign-in dialog in a nested loop:
        // the emit returns only after the second user has signed in, so the checks that follow
        // need no wait.
        answer_next_login(this, second);
        Q_EMIT window->app_bar()->sign_out_requested();

        QCOMPARE(auth::current_user()->email, second);
        QVERIFY(window->isVisible());
        QTRY_COMPARE(window->topic_list()->topic_ids().size(),
                     std::size_t(1)); // read in the background
        // The new topic controller lacks the mark set on the first session's controller.
        QVERIFY(!controller.topic_controller()->property("first_session").toBool());
        // Nothing of the first session is left in the scheduler or the notification state, and the
        // runner is running again.
        QCOMPARE(job_ids_with_prefix(QStringLiteral("reminder_")), QStringList());
        QCOMPARE(job_ids_with_prefix(QStringLiteral("notif_")), QStringList());
        QVERIFY(notification::pending_ids().empty());
        QCOMPARE(scheduler::get_scheduler().state(), JobRunner::State::Running);
        // Only the second user's (seeded) topic, without the first user's mark.
        QCOMPARE(sidebar_names(window), QStringList{first_topics.front().name});
        // Both users got the same seeded starter topic name, so only the differing id shows that
        // it is the second user's own topic.
        QVERIFY(controller.topic_controller()->topics().front().id != first_topics.front().id);
        QVERIFY(!window->topic_list()->is_pending(window->topic_list()->topic_ids().front()));

        // Each command runs once for the new session: one click, one dialog.
        int dialogs = 0;
        connect(controller.commands(), &AppCommands::settings_dialog_opened, this,
                [&dialogs](SettingsDialog* dialog) {
                    ++dialogs;
                    QTimer::singleShot(0, dialog, &QDialog::reject);
                });
        Q_EMIT window->app_bar()->settings_requested();
        QTRY_VERIFY(dialogs > 0);
        // Time for a second dialog from a command still connected for the first session; the count
        // must stay at one.
        QTest::qWait(100);
        QCOMPARE(dialogs, 1);
    }

    // Both rows keep the queued change, and only the server's reachability differs.
    void sign_out_lets_unsent_changes_land_or_asks_data() {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("discard");
        QTest::newRow("slow server: the tick lands, then the sign-out") << true << false;
        QTest::newRow("server gone: the user stays") << false << false;
    }

    void sign_out_lets_unsent_changes_land_or_asks() {
        QFETCH(bool, reachable);
        QFETCH(bool, discard);
        const QString email = sign_up_new(QStringLiteral("unsent"));
        MainController& controller = start();
        MainWindow* window = controller.window();
        // The starter roadmap is read in the background.
        QTRY_VERIFY_WITH_TIMEOUT(!store::get_store().all_steps().empty(), 20000);
        // A step of the starter roadmap whose done state is changed below and checked at the end.
        const RowId step = *store::get_store().all_steps().front().id;

        // A delay of 300 ms keeps the change in flight when sign-out starts; a refusing relay
        // keeps it queued until the sign-out wait runs out.
        if (reachable) {
            m_relay->set_delay(300);
        } else {
            m_relay->refuse(); // retried in the background: the change stays queued
        }
        // The change is queued for sending and is not yet at the server.
        QVERIFY(store::get_store().set_done(step, true));
        QVERIFY(store::get_store().pending_count() > 0);
        bool asked = false;
        bool signed_in_again = false;
        confirmation::ScriptedAnswers answers({discard});
        // Notes that sign-out asked about the unsent changes. When they are discarded the relay
        // lets requests through again for the next sign-in, and by then the queue is already
        // empty.
        answers.on_ask([this, &asked, discard](const confirmation::Question&) {
            asked = true;
            if (discard) {
                m_relay->pass(); // back for the next sign-in; the queue is gone by then
            }
        });
        answer_next_login(this, email, [&signed_in_again] {
            signed_in_again = true;
            // The old session is ended at the service in the background; the new one starts
            // after that, or the same user's new tokens could be revoked with it.
            [[maybe_unused]] const bool ended = worker::settle(5'000);
        });
        // The sign-out first waits for queued changes to be sent, for at most SIGN_OUT_WAIT_MS.
        Q_EMIT window->app_bar()->sign_out_requested();

        // The sign-out wait plus a 5 s margin for the work around it.
        const int wait_ms = MainController::SIGN_OUT_WAIT_MS + 5000;
        if (reachable) {
            // Nothing asked: the tick reached the server before the session ended.
            QTRY_VERIFY_WITH_TIMEOUT(signed_in_again, wait_ms);
            QVERIFY(!asked);
        } else {
            // The refused change outlives the wait, so the user is asked; a sign-in dialog follows
            // only if the changes were discarded.
            QTRY_VERIFY_WITH_TIMEOUT(asked, wait_ms);
            QTRY_COMPARE_WITH_TIMEOUT(signed_in_again, discard, 2000);
        }
        // With the dialog answered or never shown, let the queue drain without delay and read the
        // stored step.
        QTRY_VERIFY_WITH_TIMEOUT(test::visible_top_levels<LoginDialog>().isEmpty(), wait_ms);
        m_relay->set_delay(0);
        m_relay->pass();
        QTRY_COMPARE_WITH_TIMEOUT(store::get_store().pending_count(), 0, 20000);
        // Someone is signed in either way: the same user again, or still the user who stayed.
        QVERIFY(auth::current_user().has_value());
        const std::optional<RoadmapItem> stored = repository::get_item_by_id(step);
        QVERIFY(stored.has_value());
        // Discarded changes never run under the next session, even the same user's.
        QCOMPARE(stored->is_done, !discard);
    }

    // Runs the whole application through run() and refuses the sign-in that sign-out offers; run()
    // must return 0 and leave nobody signed in and no job behind.
    void refused_sign_in_after_sign_out_ends_with_zero() {
        sign_up_new(QStringLiteral("leave"));
        m_controller = std::make_unique<MainController>(qApp);
        m_controller->set_update_check([] { return std::optional<UpdateResult>(); });
        m_controller->set_tray_support([] { return true; }); // the tray keeps no loop alive here
        QTimer poll; // the window follows the restore, made on a worker
        // Once the window is visible, schedules the refusal and then signs out; the poll stops
        // first so that it happens only once.
        connect(&poll, &QTimer::timeout, this, [this, &poll] {
            if (m_controller->window() == nullptr || !m_controller->window()->isVisible()) {
                return;
            }
            poll.stop();
            answer_next_login(this, QString());
            Q_EMIT m_controller->window()->app_bar()->sign_out_requested();
        });
        poll.start(10);
        // Blocks until the application's loop ends, which the refused sign-in causes.
        QCOMPARE(m_controller->run(), 0);
        QVERIFY(!m_controller->window()->isVisible());
        QVERIFY(!auth::current_user().has_value());
        QCOMPARE(scheduler::get_scheduler().jobs().size(), std::size_t(0));
    }

    void tray_pause_holds_every_job_until_unpaused() {
        sign_up_new(QStringLiteral("pause"));
        MainController& controller = start(true);
        TrayIcon* tray = controller.tray_icon();
        QVERIFY(tray != nullptr);
        JobRunner& runner = scheduler::get_scheduler();

        // Pause holds the runner itself, not just some of its jobs.
        tray->pause_action()->trigger();
        QCOMPARE(runner.state(), JobRunner::State::Paused);
        std::atomic<int> runs{0};
        // A one-time job due 200 ms from now; waiting 450 ms leaves it 250 ms overdue, yet it must
        // not run while the runner is paused.
        runner.add_job([&runs] { ++runs; },
                       Trigger::one_time(QDateTime::currentDateTime().addMSecs(200)),
                       QStringLiteral("notif_pause_probe"));
        QTest::qWait(450);
        QCOMPARE(runs.load(), 0); // due, but held

        // Unpausing runs the held job exactly once.
        tray->pause_action()->trigger(); // unchecked: resumed
        QCOMPARE(runner.state(), JobRunner::State::Running);
        QTRY_COMPARE(runs.load(), 1);

        // A new session starts unpaused, and the mark says so.
        tray->pause_action()->trigger();
        controller.setup_after_authentication();
        QVERIFY(!tray->is_paused());
        QCOMPARE(runner.state(), JobRunner::State::Running);
    }

    // With a tray, the window hides instead of closing and the application does not quit on its
    // last window; a tray click shows the window and makes it active.
    void tray_click_shows_and_raises_the_hidden_window() {
        sign_up_new(QStringLiteral("tray"));
        MainController& controller = start(true);
        MainWindow* window = controller.window();
        QVERIFY(window->tray_mode());
        QVERIFY(!QApplication::quitOnLastWindowClosed());
        window->close(); // in tray mode: hidden, not closed
        QVERIFY(window->isHidden());
        Q_EMIT controller.tray_icon()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(window->isVisible());
        QTRY_COMPARE(QApplication::activeWindow(), window);
    }

    void tray_quit_cancels_everything_and_ends_with_zero() {
        sign_up_new(QStringLiteral("quit"));
        m_controller = std::make_unique<MainController>(qApp);
        m_controller->set_update_check([] { return std::optional<UpdateResult>(); });
        m_controller->set_tray_support([] { return true; });
        // The window and the tray follow the restore, made on a worker; the starter roadmap
        // is seeded and read in the background.
        QTimer poll;
        // Waits until the window, the tray and the seeded topic all exist, since the restore and
        // the seeding happen off the main thread.
        connect(&poll, &QTimer::timeout, this, [this, &poll] {
            if (m_controller->window() == nullptr || m_controller->tray_icon() == nullptr ||
                m_controller->window()->topic_list()->topic_ids().empty()) {
                return;
            }
            poll.stop();
            // A pending notification and a settings request in flight are both in progress when
            // Quit is chosen, so the checks below show that Quit cancels them.
            const RoadmapItem step = repository::get_all_items().front();
            notification::fire_until_ack(*step.id, QStringLiteral("Topic"), step.title);
            // A settings dialog's data is on its way when Quit is chosen.
            Q_EMIT m_controller->window()->app_bar()->settings_requested();
            m_controller->tray_icon()->quit_action()->trigger();
        });
        poll.start(10);
        // Quit ends the loop with 0: no notification pending, the runner stopped and no settings
        // dialog left.
        QCOMPARE(m_controller->run(), 0);
        QVERIFY(!m_controller->window()->isVisible());
        QVERIFY(notification::pending_ids().empty());
        QCOMPARE(scheduler::get_scheduler().state(), JobRunner::State::Stopped);
        QCOMPARE(m_controller->commands()->settings_dialog(), nullptr);
    }

    // Object names of the two banners, listed in the order they must stack below the app bar. With
    // reminders off, a failing daemon shows no banner because no probe is sent.
    void startup_banners_stack_in_order_data() {
        QTest::addColumn<bool>("reminders_enabled");
        QTest::addColumn<bool>("daemon_fails");
        QTest::addColumn<bool>("update");
        QTest::addColumn<QStringList>("stack");
        const QString update = QStringLiteral("UpdateBanner");
        const QString notif = QStringLiteral("NotificationPermissionBanner");
        QTest::newRow("update and failed probe")
            << true << true << true << QStringList{update, notif};
        QTest::newRow("failed probe only") << true << true << false << QStringList{notif};
        QTest::newRow("update only") << true << false << true << QStringList{update};
        QTest::newRow("reminders off: no probe") << false << true << false << QStringList{};
    }

    void startup_banners_stack_in_order() {
        QFETCH(bool, reminders_enabled);
        QFETCH(bool, daemon_fails);
        QFETCH(bool, update);
        QFETCH(QStringList, stack);
        sign_up_new(QStringLiteral("banners"));
        repository::upsert_reminder_settings(reminders_enabled, QStringLiteral("09:00"),
                                             QStringLiteral("21:00"), 2, 127, std::nullopt,
                                             std::nullopt);
        // The daemon refuses notifications with a D-Bus error when this row asks for it.
        m_daemon->fail_with(daemon_fails ? QStringLiteral("org.freedesktop.DBus.Error.Failed")
                                         : QString());
        // Notifications the daemon had received before this case, used to show that no probe is
        // sent.
        const int received_before = m_daemon->count();
        // A refusing daemon and no notify-send to fall back on: the probe fails to send.
        const test::FakeNotifySend no_fallback(false);
        // Serves the version endpoint: with `update`, 9.0.0 and a Linux package link, otherwise
        // 1.0.0, the same as the running version passed below.
        HttpStub site;
        site.reply(
            "/api/version",
            StubReply(
                200,
                update
                    ? R"({"version":"9.0.0","download_urls":{"linux_deb":"https://example.org/t.deb"}})"
                    : R"({"version":"1.0.0"})"));
        const QString endpoint = site.url(QStringLiteral("/api/version"));
        MainController& controller = start(
            false, [endpoint] { return update_service::check(endpoint, QStringLiteral("1.0.0")); });
        // Signals once, when all start-up checks have reported.
        QSignalSpy finished(&controller, &MainController::startup_checks_finished);
        QTRY_COMPARE(finished.count(), 1);
        QApplication::processEvents(); // the banners' queued reports came before `finished`

        QStringList shown;
        // Item 0 must be the app bar. The banners found after it, in layout order, make up the
        // stack; other widgets are skipped.
        QVBoxLayout* layout = controller.window()->central_layout();
        QCOMPARE(layout->itemAt(0)->widget(), controller.window()->app_bar());
        for (int i = 1; i < layout->count(); ++i) {
            QWidget* widget = layout->itemAt(i)->widget();
            if (widget != nullptr && (qobject_cast<UpdateBanner*>(widget) ||
                                      qobject_cast<NotificationPermissionBanner*>(widget))) {
                shown << widget->objectName();
            }
        }
        QCOMPARE(shown, stack);
        // The app bar's update indicator is shown exactly when an update was found.
        QCOMPARE(controller.window()
                     ->app_bar()
                     ->findChild<QWidget*>(QStringLiteral("UpdateIndicatorButton"))
                     ->isVisibleTo(controller.window()->app_bar()),
                 update);
        if (!reminders_enabled) {
            QCOMPARE(m_daemon->count(), received_before); // no probe was sent
        }
    }
};

TARNWICK_TEST(TestAppCommands)
#include "test_app_commands.moc"
