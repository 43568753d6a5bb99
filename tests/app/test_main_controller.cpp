// Start-up up to the sign-in dialog, against the test run's backend.

#include "app/main_controller.h"
#include "db/repository.h"
#include "db/seeds/dsa.h"
#include "services/auth.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "views/components.h"
#include "views/dialogs/login_dialog.h"
#include "views/home_view.h"
#include "views/main_window.h"
#include "views/topic_list_widget.h"

#include <QApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>
#include <memory>

using namespace tarnwick;

namespace {

// The sign-in dialogs that are open now.
QList<LoginDialog*> open_login_dialogs() {
    QList<LoginDialog*> found;
    const auto widgets = QApplication::topLevelWidgets();
    for (QWidget* widget : widgets) {
        if (auto* dialog = qobject_cast<LoginDialog*>(widget); dialog && dialog->isVisible()) {
            found << dialog;
        }
    }
    return found;
}

} // namespace

class TestMainController : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::ScopedHome> m_home;

private Q_SLOTS:
    void initTestCase() {
        const auto& env = test::backend_env();
        qputenv("SUPABASE_URL", env.url.toUtf8());
        qputenv("SUPABASE_KEY", env.anon_key.toUtf8());
    }

    void init() { m_home = std::make_unique<test::ScopedHome>(); }
    void cleanup() { m_home.reset(); }

    // Runs first, while the process has never signed in.
    void rejected_sign_in_ends_with_zero_and_no_window() {
        int dialogs_seen = 0;
        // The saved session is looked for on a worker first: the dialog follows.
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&dialogs_seen, &poll] {
            const auto dialogs = open_login_dialogs();
            if (dialogs.isEmpty()) {
                return;
            }
            poll.stop();
            dialogs_seen = int(dialogs.size());
            for (LoginDialog* dialog : dialogs) {
                QVERIFY(dialog->parentWidget() == nullptr);
                dialog->reject();
            }
        });
        poll.start(10);
        MainController controller(qApp);
        QCOMPARE(controller.run(), 0);
        QCOMPARE(dialogs_seen, 1);
        QVERIFY(open_login_dialogs().isEmpty());
        const auto windows = QApplication::topLevelWidgets();
        QVERIFY(std::none_of(windows.begin(), windows.end(),
                             [](QWidget* widget) { return widget->isVisible(); }));
        QVERIFY(!auth::current_user().has_value());
    }

    void signed_in_user_gets_the_window_with_the_starter_roadmap() {
        const QString email = test::unique_email(QStringLiteral("startup"));
        QVERIFY(
            auth::sign_up(email, QStringLiteral("secret12"), QStringLiteral("Sam")).has_value());

        bool dialog_shown = false;
        QTimer guard; // rejects a dialog that should never have appeared, so the test ends
        connect(&guard, &QTimer::timeout, this, [&dialog_shown] {
            for (LoginDialog* dialog : open_login_dialogs()) {
                dialog_shown = true;
                dialog->reject();
            }
        });
        guard.start(20);

        MainController controller(qApp);
        QStringList sidebar_names;
        bool window_shown = false;
        bool home_shown = false;
        // Runs inside the event loop once the restored session has its window (the restore is
        // a request, made on a worker): look at the window as the user sees it, then close it.
        QTimer probe;
        connect(&probe, &QTimer::timeout, this, [&] {
            MainWindow* window = controller.window();
            // The topics are read in the background, after the window shows.
            if (window == nullptr || !window->isVisible() ||
                window->topic_list()->topic_ids().empty()) {
                return;
            }
            probe.stop();
            window_shown = window->isVisible();
            for (const RowId id : window->topic_list()->topic_ids()) {
                sidebar_names << window->topic_list()->name(id);
            }
            home_shown =
                qobject_cast<HomeView*>(window->content_area()->currentWidget()) != nullptr;
            window->close();
        });
        probe.start(10);
        // Without a tray, closing the last window ends the loop with 0.
        QCOMPARE(controller.run(), 0);
        QVERIFY(!dialog_shown);
        QVERIFY(window_shown);
        QCOMPARE(sidebar_names, QStringList{DSA_SEED.name});
        QVERIFY(home_shown);

        // The set-up again (as after a new sign-in) keeps the window and does not seed twice.
        MainWindow* first = controller.window();
        controller.setup_after_authentication();
        QCOMPARE(controller.window(), first);
        const auto again = repository::get_all_topics();
        QCOMPARE(std::count_if(again.begin(), again.end(),
                               [](const Topic& topic) { return topic.name == DSA_SEED.name; }),
                 1);
    }
};

TARNWICK_TEST(TestMainController)
#include "test_main_controller.moc"
