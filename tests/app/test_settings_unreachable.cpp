// Settings opened while the server has stopped answering (a relay in front of the test backend
// refuses every connection): the pages say what could not be loaded instead of showing the
// default policy and "Never", and nothing can be saved over the stored policy.

#include "app/main_controller.h"
#include "controllers/app_commands.h"
#include "db/repository.h"
#include "services/auth.h"
#include "services/locale_service.h"
#include "services/worker.h"
#include "strings/strings.h"
#include "support/backend_relay.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "views/app_bar.h"
#include "views/dialogs/settings/reminders_page.h"
#include "views/dialogs/settings_dialog.h"
#include "views/main_window.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <memory>

using namespace tarnwick;

class TestSettingsUnreachable : public QObject {
    Q_OBJECT

    std::unique_ptr<test::BackendRelay> m_relay;
    std::unique_ptr<test::ScopedHome> m_home;
    std::unique_ptr<MainController> m_controller;

private Q_SLOTS:
    void initTestCase() {
        const auto& env = test::backend_env();
        m_relay = std::make_unique<test::BackendRelay>(env.url);
        // This runs in `initTestCase`, so every case's traffic passes through the relay and can be
        // refused on demand.
        qputenv("SUPABASE_URL", m_relay->url().toUtf8()); // before the process client exists
        qputenv("SUPABASE_KEY", env.anon_key.toUtf8());
    }

    void init() {
        m_home = std::make_unique<test::ScopedHome>();
        // Each case starts with the server reachable, whatever the previous case left behind.
        m_relay->pass();
    }

    void cleanup() {
        m_relay->pass();
        // The controller is destroyed first, then `settle` waits up to 20 s for the background
        // work it started before sign-out.
        m_controller.reset();
        QVERIFY(worker::settle(20'000));
        try {
            auth::sign_out();
        } catch (...) {
        }
        QApplication::setQuitOnLastWindowClosed(true);
        m_home.reset();
    }

    void cleanupTestCase() { m_relay.reset(); }

    void unread_settings_say_so_and_save_nothing() {
        QVERIFY(auth::sign_up(test::unique_email(QStringLiteral("unread")),
                              QStringLiteral("secret12"), QStringLiteral("Una")));
        // These values differ from the defaults, so the reads at the end can tell the user's
        // policy apart from a default one that was saved over it.
        repository::upsert_reminder_settings(true, QStringLiteral("07:00"), QStringLiteral("08:00"),
                                             2, 31, std::nullopt, std::nullopt);
        m_controller = std::make_unique<MainController>(qApp);
        m_controller->set_update_check([] { return std::optional<UpdateResult>(); });
        m_controller->set_tray_support([] { return false; });
        // The controller is set up as if sign-in had already happened, skipping the sign-in
        // dialog.
        m_controller->setup_after_authentication();
        m_controller->window()->show();
        QVERIFY(worker::settle(20'000)); // the session's first reads are in

        // The server is cut off only after the first reads have landed, so only the settings
        // dialog's own loads fail.
        m_relay->refuse();
        bool seen = false;
        bool load_failed = false;
        bool save_enabled = true;
        QString reminders_text;
        QString last_synced;
        connect(m_controller->commands(), &AppCommands::settings_dialog_opened, this,
                [&](SettingsDialog* dialog) {
                    // The inspection is deferred to the event loop so that the dialog has finished
                    // opening. With `dialog` as the context, the call is dropped if the dialog is
                    // destroyed first.
                    QTimer::singleShot(0, dialog, [&, dialog] {
                        seen = true;
                        RemindersPage* page = dialog->reminders_page();
                        load_failed = page->load_failed();
                        auto* save = page->findChild<QPushButton*>(QStringLiteral("RemindersSave"));
                        save_enabled = save->isEnabled();
                        save->click(); // disabled: nothing happens
                        reminders_text =
                            page->findChild<QLabel*>(QStringLiteral("RemindersResult"))->text();
                        last_synced =
                            dialog->findChild<QLabel*>(QStringLiteral("LastSyncedValue"))->text();
                        dialog->reject();
                    });
                });
        // The app bar's signal is emitted directly, as a click on the settings button would.
        Q_EMIT m_controller->window()->app_bar()->settings_requested();
        QTRY_VERIFY_WITH_TIMEOUT(seen, 20'000);
        QVERIFY(load_failed);
        QVERIFY(!save_enabled);
        QCOMPARE(reminders_text, tarnwick::tr(ERR_LOAD_REMINDERS));
        QCOMPARE(last_synced, tarnwick::tr(ERR_LOAD_LAST_SYNC));
        // Rejecting the dialog must also clear the commands' reference to it.
        QTRY_VERIFY(m_controller->commands()->settings_dialog() == nullptr);

        // Back online: the stored policy is the user's, not the defaults.
        QVERIFY(worker::settle(20'000));
        m_relay->pass();
        // The stored settings must still be 07:00, count 2 and days 31, so the disabled save wrote
        // nothing.
        const auto stored = repository::get_reminder_settings();
        QVERIFY(stored.has_value());
        QCOMPARE(stored->start_time, QStringLiteral("07:00"));
        QCOMPARE(stored->count, 2);
        QCOMPARE(stored->days_of_week, 31);
    }
};

TARNWICK_TEST(TestSettingsUnreachable)
#include "test_settings_unreachable.moc"
