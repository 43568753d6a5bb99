// Starting at login: --background from the autostart entry, and the first sign-in's default
// with its one notice, through the whole application.

#include "app/main_controller.h"
#include "app/start_options.h"
#include "controllers/app_commands.h"
#include "controllers/scheduler_controller.h"
#include "db/repository.h"
#include "services/auth.h"
#include "services/autostart.h"
#include "services/reminder_scheduler.h"
#include "services/scheduler.h"
#include "support/next_dialog.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "views/dialogs/login_dialog.h"
#include "views/dialogs/settings_dialog.h"
#include "views/main_window.h"
#include "views/start_at_login_notice.h"
#include "views/tray_icon.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <functional>
#include <memory>

using namespace tarnwick;
using namespace Qt::StringLiterals;

namespace {

// Drives a real MainController against the test backend to check starting at login. The first two
// slots take the Exec line of the autostart entry and feed it to parse_start_options. The rest run
// the whole event loop and poll on a QTimer until the controller has built its window or topic
// controller. They record what they see into locals and call quit, so run() returns and the
// comparisons happen after the loop. Every slot gets a fresh ScopedHome from init and a sign-out
// in cleanup, so autostart state and saved sessions stay inside one slot.
const QString PASSWORD = u"secret12"_s;

// Signs up a unique address and keeps that session signed in, as the later slots rely on. A failed
// sign-up aborts the whole run through qFatal instead of failing one slot.
QString sign_up_new(const QString& prefix) {
    const QString email = test::unique_email(prefix);
    if (!auth::sign_up(email, PASSWORD, u"Sam"_s).has_value()) {
        qFatal("sign-up failed");
    }
    return email;
}

// True as soon as any scheduler job id carries the reminder prefix; used as the predicate for
// QTest::qWaitFor.
bool reminders_scheduled() {
    for (const JobInfo& job : scheduler::get_scheduler().jobs()) {
        if (job.id.startsWith(reminder_scheduler::REMINDER_JOB_PREFIX)) {
            return true;
        }
    }
    return false;
}

// Signs in through the next sign-in dialog once it is up (it runs in a nested loop).
void sign_in_through_the_dialog(const QString& email) {
    // Only registers the callback, so it must be called before whatever opens the dialog. The
    // callback fills in both fields and clicks sign-in from inside the dialog's nested loop.
    test::when_shown<LoginDialog>([email](LoginDialog* login) {
        login->findChild<QLineEdit*>(u"LoginEmail"_s)->setText(email);
        login->findChild<QLineEdit*>(u"LoginPassword"_s)->setText(PASSWORD);
        login->findChild<QAbstractButton*>(u"SignInButton"_s)->click();
    });
}

} // namespace

// The home directory is owned per slot: init makes it and cleanup destroys it after signing out,
// so an entry written in one slot is not seen by the next.
class TestStartAtLogin : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ScopedHome> m_home;

private Q_SLOTS:
    void initTestCase() {
        const auto& env = test::backend_env();
        // Points the application's auth client at the test run's backend before any controller is
        // built.
        qputenv("SUPABASE_URL", env.url.toUtf8());
        qputenv("SUPABASE_KEY", env.anon_key.toUtf8());
    }

    void init() { m_home = std::make_unique<test::ScopedHome>(); }

    void cleanup() {
        // A slot may end with nobody signed in; any exception is swallowed so the quit setting and
        // the home are still reset.
        try {
            auth::sign_out();
        } catch (...) {
        }
        QApplication::setQuitOnLastWindowClosed(true);
        m_home.reset();
    }

    // The entry's own command line is what makes the program start in the background.
    void entry_command_line_parses_as_background_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("background");
        QStringList exec;
        // Only an Exec= line counts: mid(5) drops the prefix and the rest splits on spaces into
        // arguments. With no such line the row gets an empty list and fails against true.
        for (const QString& line : autostart::entry_text().split(u'\n')) {
            if (line.startsWith(u"Exec="_s)) {
                exec = line.mid(5).split(u' ');
            }
        }
        QTest::newRow("the autostart entry") << exec << true;
        // A bare program name, as the launcher starts it, must not be read as background.
        QTest::newRow("the launcher") << QStringList{u"tarnwick"_s} << false;
    }

    void entry_command_line_parses_as_background() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, background);
        QCOMPARE(parse_start_options(arguments).background, background);
    }

    void background_start_data() {
        QTest::addColumn<bool>("background");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("minimised");
        QTest::newRow("at login, with a tray") << true << true << false << false;
        QTest::newRow("at login, without a tray") << true << false << true << true;
        QTest::newRow("from the launcher") << false << true << true << false;
    }

    // Hidden in the tray (minimised without one), with the reminders scheduled all the same.
    void background_start() {
        QFETCH(bool, background);
        QFETCH(bool, tray);
        QFETCH(bool, visible);
        QFETCH(bool, minimised);
        sign_up_new(u"background"_s);
        // Saves reminder settings before the controller starts, so reminder jobs exist for the
        // check at the end whatever window state the row leads to.
        repository::upsert_reminder_settings(true, u"00:00"_s, u"23:59"_s, 24, 127);

        MainController controller(qApp);
        controller.set_update_check([] { return std::optional<UpdateResult>(); });
        controller.set_tray_support([tray] { return tray; });
        controller.set_background(background);
        // Each result starts as the opposite of what the row expects, so if the poll never records
        // anything every comparison fails.
        bool window_visible = !visible;
        bool window_minimised = !minimised;
        bool tray_shown = !tray;
        bool scheduled = false;
        // The saved session is restored on a worker; the set-up follows it.
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            // The window alone is not enough; set-up is complete only once the topic controller
            // exists as well.
            if (controller.window() == nullptr || controller.topic_controller() == nullptr) {
                return;
            }
            poll.stop();
            window_visible = controller.window()->isVisible();
            window_minimised = controller.window()->isMinimized();
            tray_shown = controller.tray_icon() != nullptr && controller.tray_icon()->isVisible();
            // Pumps events for up to ten seconds until a reminder job appears, since scheduling
            // may come after the window.
            scheduled = QTest::qWaitFor(&reminders_scheduled, 10'000);
            controller.quit();
        });
        poll.start(10);
        // run() returns only after the poll's quit, so the comparisons below read what the poll
        // recorded.
        QCOMPARE(controller.run(), 0);
        QCOMPARE(window_visible, visible);
        QCOMPARE(window_minimised, minimised);
        QCOMPARE(tray_shown, tray);
        QVERIFY(scheduled);
    }

    // The first sign-in on this machine writes the entry and says so once, in a strip that
    // leads to the switch; a later sign-in says nothing.
    void first_sign_in_switches_it_on_and_tells_once() {
        const QString email = sign_up_new(u"firstlogin"_s);
        auth::sign_out(); // the next start meets the sign-in dialog
        QVERIFY(!autostart::is_enabled());

        MainController controller(qApp);
        controller.set_update_check([] { return std::optional<UpdateResult>(); });
        controller.set_tray_support([] { return false; });
        // As above, each flag starts at the value that fails its check.
        bool entry_written = false;
        bool notice_under_app_bar = false;
        int section = -1;
        bool switch_on = false;
        bool notice_gone = false;
        bool notice_again = true;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!controller.window() || !controller.window()->isVisible()) {
                return;
            }
            poll.stop();
            // The commands come with the window.
            connect(controller.commands(), &AppCommands::settings_dialog_opened, this,
                    [&](SettingsDialog* dialog) {
                        // Runs while the settings dialog is open: records the section it shows and
                        // the switch state, then queues a reject so the dialog closes once control
                        // is back in its own event loop.
                        section = dialog->current_section();
                        auto* check = dialog->findChild<QCheckBox*>(u"RemindersStartAtLogin"_s);
                        switch_on = check != nullptr && check->isChecked();
                        QTimer::singleShot(0, dialog, &QDialog::reject);
                    });
            entry_written = autostart::is_enabled();
            StartAtLoginNotice* notice = controller.start_at_login_notice();
            // Index 1 in the central layout is the place directly after its first item, so the
            // strip must sit right under it.
            notice_under_app_bar = notice != nullptr && notice->isVisible() &&
                                   controller.window()->central_layout()->indexOf(notice) == 1;
            if (notice != nullptr) {
                notice->findChild<QPushButton*>(u"StartAtLoginNoticeSettings"_s)->click();
                // Clicking the strip's button must open Settings; the strip is expected to
                // disappear within a second, and this is checked only after the dialog has
                // reported a section.
                if (QTest::qWaitFor([&] { return section >= 0; }, 10'000)) {
                    notice_gone = QTest::qWaitFor(
                        [&] { return controller.start_at_login_notice() == nullptr; }, 1'000);
                }
            }
            // Signing in again, as after a sign-out, tells nothing more.
            sign_in_through_the_dialog(email);
            // Sign-out brings back the sign-in dialog, which the callback registered just above
            // answers, so the notice check that follows sees the state after a second sign-in.
            controller.sign_out();
            notice_again = controller.start_at_login_notice() != nullptr;
            controller.quit();
        });
        poll.start(20);
        // Registered before run() so the sign-in dialog this start shows is answered.
        sign_in_through_the_dialog(email);
        QCOMPARE(controller.run(), 0);
        QVERIFY(entry_written);
        QVERIFY(notice_under_app_bar);
        QCOMPARE(section, int(SettingsDialog::SECTION_REMINDERS));
        QVERIFY(switch_on);
        QVERIFY(notice_gone);
        QVERIFY(!notice_again);
        // The entry written at the first sign-in survives the sign-out and the second sign-in.
        QVERIFY(autostart::is_enabled());
    }

    // A restored session is no sign-in: nothing is switched on behind the user's back.
    void a_restored_session_changes_nothing() {
        // The new account's session stays saved, so the controller restores it instead of showing
        // the sign-in dialog.
        sign_up_new(u"restored"_s);
        MainController controller(qApp);
        controller.set_update_check([] { return std::optional<UpdateResult>(); });
        controller.set_tray_support([] { return false; });
        // Starts true so a poll that never fires fails the check.
        bool notice = true;
        QTimer poll; // the set-up follows the restore, made on a worker
        connect(&poll, &QTimer::timeout, this, [&] {
            if (controller.topic_controller() == nullptr) {
                return;
            }
            poll.stop();
            notice = controller.start_at_login_notice() != nullptr;
            controller.quit();
        });
        poll.start(10);
        QCOMPARE(controller.run(), 0);
        QVERIFY(!notice);
        QVERIFY(!autostart::is_enabled());
    }
};

TARNWICK_TEST(TestStartAtLogin)
#include "test_start_at_login.moc"
