// The running application by keyboard: the window's shortcuts and their sheet, where the focus
// starts in settings, and what one session leaves on the window for the next.

#include "app/main_controller.h"
#include "app_case.h"
#include "controllers/app_commands.h"
#include "controllers/item_controller.h"
#include "controllers/topic_controller.h"
#include "db/repository.h"
#include "services/auth.h"
#include "services/locale_service.h"
#include "services/notification.h"
#include "services/search_service.h"
#include "strings/strings.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "support/top_levels.h"
#include "views/app_bar.h"
#include "views/components.h"
#include "views/dialogs/item_detail_dialog.h"
#include "views/dialogs/item_dialogs.h"
#include "views/dialogs/login_dialog.h"
#include "views/dialogs/settings_dialog.h"
#include "views/dialogs/shortcuts_dialog.h"
#include "views/dialogs/topic_dialogs.h"
#include "views/items_panel.h"
#include "views/main_window.h"
#include "views/spotlight_search.h"
#include "views/topic_list_widget.h"
#include "views/window_banners.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <functional>
#include <memory>

using namespace tarnwick;
using tarnwick::test::FakeNotificationService;

namespace {

// Shared by every sign-up here and typed again into the sign-in dialog when the session test signs
// the second user in.
const QString PASSWORD = QStringLiteral("secret12");

// Signs up a user under a unique email and returns that email for a later sign-in; qFatal ends the
// run, since no case here can go on without a user.
QString sign_up_new(const QString& prefix) {
    const QString email = test::unique_email(prefix);
    if (!auth::sign_up(email, PASSWORD, QStringLiteral("Sam")).has_value()) {
        qFatal("sign-up failed");
    }
    return email;
}

// Calls `inspect` with the first visible top level of type T once one shows, then closes it
// unless told not to. Polls, since dialogs run in nested event loops.
template <typename T>
void when_open(QObject* context, std::function<void(T*)> inspect, bool close = true) {
    // Parented to `context`, so a timer whose dialog never shows is deleted with it and stops
    // polling.
    auto* timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, context, [timer, inspect, close] {
        T* shown = test::open_top_level<T>();
        if (shown == nullptr) {
            return;
        }
        // Stopped and handed to deleteLater before `inspect` runs: a ticking timer could call
        // `inspect` a second time while it runs, and deleting it at once would destroy the lambda
        // that is still running.
        timer->stop();
        timer->deleteLater();
        inspect(shown);
        // Left open when `close` is false, for a dialog that `inspect` itself ends, such as the
        // sign-in dialog once its button is clicked.
        if (close) {
            shown->close();
        }
    });
    timer->start(20);
}

} // namespace

// Each case signs up its own user under a fresh ScopedHome and builds a new MainController through
// start(); the fake notification server from initTestCase is shared by all cases until
// cleanupTestCase.
class TestKeyboard : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::ScopedHome> m_home;
    std::unique_ptr<FakeNotificationService> m_daemon;
    std::unique_ptr<MainController> m_controller;

    // The update check is stubbed to find nothing and the tray is reported missing, so no network
    // call or tray icon plays into a case. The window must be active before any case sends keys,
    // or its shortcuts would not fire.
    MainController& start() {
        m_controller = std::make_unique<MainController>(qApp);
        m_controller->set_update_check([] { return std::optional<UpdateResult>(); });
        m_controller->set_tray_support([] { return false; });
        m_controller->setup_after_authentication();
        MainWindow* window = m_controller->window();
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window)) {
            qFatal("the window did not become active");
        }
        // The topics are read on a worker after the set-up; until then there are none.
        if (!QTest::qWaitFor([this] { return !m_controller->topic_controller()->topics().empty(); },
                             10'000)) {
            qFatal("the starter roadmap was not read");
        }
        return *m_controller;
    }

    // Selecting the first topic in the sidebar swaps the items panel into the content area; the
    // wait holds until that has happened. Ctrl+Shift+N is tested only from there, where a step has
    // a topic to belong to.
    void open_first_topic() {
        const RowId id = *m_controller->topic_controller()->topics().front().id;
        m_controller->window()->topic_list()->select_topic(id);
        QTRY_VERIFY(m_controller->window()->content_area()->currentWidget() ==
                    m_controller->items_panel());
    }

private Q_SLOTS:
    void initTestCase() {
        m_daemon = test::start_app_tests();
        QVERIFY(m_daemon != nullptr);
    }

    void init() { m_home = std::make_unique<test::ScopedHome>(); }

    // Runs before end_app_case so that a case that failed midway leaves no dialog on screen for
    // the next case.
    void cleanup() {
        // Modeless dialogs too (the shortcuts sheet), not only the modal ones.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(top) != nullptr && top->isVisible()) {
                top->close();
            }
        }
        test::end_app_case(m_controller, m_home);
    }

    void cleanupTestCase() { m_daemon.reset(); }

    // Each row gives a key sequence and the object name of what it should open; the test compares
    // against that name.
    void shortcuts_open_what_the_sheet_says_data() {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("opens");
        QTest::newRow("ctrl+n: new topic")
            << QKeySequence(Qt::CTRL | Qt::Key_N) << QStringLiteral("AddTopicDialog");
        QTest::newRow("ctrl+shift+n: new step")
            << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N) << QStringLiteral("AddItemDialog");
        QTest::newRow("ctrl+,: settings")
            << QKeySequence(Qt::CTRL | Qt::Key_Comma) << QStringLiteral("SettingsDialog");
        QTest::newRow("ctrl+k: search")
            << QKeySequence(Qt::CTRL | Qt::Key_K) << QStringLiteral("SpotlightOverlay");
        QTest::newRow("f1: shortcuts")
            << QKeySequence(Qt::Key_F1) << QStringLiteral("ShortcutsDialog");
        QTest::newRow("ctrl+/: shortcuts")
            << QKeySequence(Qt::CTRL | Qt::Key_Slash) << QStringLiteral("ShortcutsDialog");
    }

    void shortcuts_open_what_the_sheet_says() {
        QFETCH(QKeySequence, keys);
        QFETCH(QString, opens);
        sign_up_new(QStringLiteral("keys"));
        MainController& controller = start();
        MainWindow* window = controller.window();
        // Selecting a topic can leave the focus elsewhere, so the window is activated again before
        // the keys are sent.
        if (opens == QLatin1String("AddItemDialog")) {
            open_first_topic();
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window));
        }
        QString opened;
        const auto note = [&opened](QWidget* dialog) {
            opened = dialog->objectName();
        };
        // How the opened widget is seen depends on its kind. Settings reports through a signal,
        // the add dialogs are found by polling because they block inside their own event loop, and
        // the search overlay and shortcuts sheet are looked at after the keys return.
        if (opens == QLatin1String("SettingsDialog")) {
            connect(controller.commands(), &AppCommands::settings_dialog_opened, this,
                    [&opened](SettingsDialog* dialog) {
                        opened = dialog->objectName();
                        // The reject is queued rather than called, so it runs after the dialog's
                        // event loop has started; only then does keySequence return.
                        QTimer::singleShot(0, dialog, &QDialog::reject);
                    });
        } else if (opens == QLatin1String("AddTopicDialog")) {
            when_open<AddTopicDialog>(this, note);
        } else if (opens == QLatin1String("AddItemDialog")) {
            when_open<AddItemDialog>(this, note);
        }
        // For a modal dialog this call returns only after when_open or the queued reject has
        // closed it, so `opened` is already set when it comes back.
        QTest::keySequence(window, keys);
        if (opens == QLatin1String("SpotlightOverlay")) {
            QTRY_VERIFY(controller.spotlight()->isVisible());
            opened = controller.spotlight()->objectName();
        } else if (opens == QLatin1String("ShortcutsDialog")) {
            QTRY_VERIFY(window->shortcuts_dialog() != nullptr);
            opened = window->shortcuts_dialog()->objectName();
            window->shortcuts_dialog()->close();
        }
        QTRY_COMPARE(opened, opens);
    }

    void the_sheet_lists_every_shortcut_in_the_users_language() {
        sign_up_new(QStringLiteral("sheet"));
        MainController& controller = start();
        // The locale is switched after start() and before the sheet is built, so the sheet is
        // built in German.
        locale_service::set_locale(QStringLiteral("de"));
        controller.window()->show_shortcuts();
        ShortcutsDialog* sheet = controller.window()->shortcuts_dialog();
        QVERIFY(sheet != nullptr);
        QStringList actions;
        for (QLabel* label : sheet->action_labels()) {
            actions << label->text();
        }
        QStringList expected;
        for (const shortcuts::Shortcut& shortcut : shortcuts::all()) {
            expected << tarnwick::tr(shortcut.action);
        }
        // English is restored before any check, so a failing comparison does not leave German for
        // later cases. The Tastenkürzel check proves the translation took effect; two English
        // lists would otherwise match without testing anything.
        locale_service::set_locale(QStringLiteral("en"));
        QVERIFY(expected.contains(QStringLiteral("Tastenkürzel")));
        QCOMPARE(actions, expected);
        QCOMPARE(sheet->key_labels().size(), actions.size());
        QVERIFY(sheet->key_labels().at(4)->text().contains(QStringLiteral("F1")));
        sheet->close();
    }

    void settings_from_the_update_indicator_start_with_the_focus_on_updates() {
        sign_up_new(QStringLiteral("focus"));
        MainController& controller = start();
        QString focused;
        connect(controller.commands(), &AppCommands::settings_dialog_opened, this,
                [&focused](SettingsDialog* dialog) {
                    // The 50 ms delay lets the dialog place its initial focus after it shows,
                    // before focusWidget is read. The dialog is then rejected so that its event
                    // loop ends.
                    QTimer::singleShot(50, dialog, [&focused, dialog] {
                        focused = dialog->focusWidget() != nullptr
                                      ? dialog->focusWidget()->objectName()
                                      : QStringLiteral("(none)");
                        dialog->reject();
                    });
                });
        // The signal is emitted directly because the indicator button stays hidden while the
        // stubbed update check finds nothing.
        Q_EMIT controller.window()->app_bar()->update_button_clicked();
        QTRY_COMPARE(focused, QStringLiteral("SegmentUpdates"));
    }

    void a_step_opened_from_search_has_the_overlay_closed_behind_it() {
        sign_up_new(QStringLiteral("search-open"));
        MainController& controller = start();
        const Topic topic = controller.topic_controller()->topics().front();
        const RoadmapItem step = repository::get_items_by_topic(*topic.id).front();
        // Starts true so that the check fails if `inspect` never records a value.
        bool overlay_shown_behind = true;
        bool seen = false;
        when_open<ItemDetailDialog>(this, [&](ItemDetailDialog*) {
            seen = true;
            overlay_shown_behind = controller.spotlight()->isVisible();
        });
        controller.commands()->open_spotlight();
        auto* input = controller.spotlight()->findChild<QLineEdit*>();
        QTest::keyClicks(input, step.title);
        QTRY_VERIFY(!controller.spotlight()->results().empty());
        // Counts the results before the first non-topic result with the step's id. For example, a
        // topic result and then the step give row 1.
        int row = 0;
        for (const SearchResult& result : controller.spotlight()->results()) {
            if (result.kind != QLatin1String("topic") && result.id == *step.id) {
                break;
            }
            ++row;
        }
        // The input starts with no result selected, so the first Down selects row 0. row + 1
        // presses therefore land on `row`: two presses for row 1.
        for (int i = 0; i <= row; ++i) {
            QTest::keyClick(input, Qt::Key_Down);
        }
        QTest::keyClick(input, Qt::Key_Return);
        QTRY_VERIFY(seen);
        QVERIFY(!overlay_shown_behind);
    }

    void nothing_of_a_session_stays_on_the_window_for_the_next() {
        const QString next = sign_up_new(QStringLiteral("next"));
        sign_up_new(QStringLiteral("leaver")); // signed in as the one who leaves
        MainController& controller = start();
        MainWindow* window = controller.window();
        // Four things this session leaves on the window: a banner, a toast, the update indicator
        // and the shortcuts sheet. Each is checked after the next user signs in.
        controller.banners()->show_notification_permission_banner(
            NotificationAvailability::SEND_FAILED);
        window->show_error(QStringLiteral("A toast for the first user"));
        window->app_bar()->set_update_available(true);
        window->show_shortcuts();
        QVERIFY(controller.banners()->notification_banner() != nullptr);

        // Signs out and, at the sign-in dialog, in as someone else.
        when_open<LoginDialog>(
            this,
            [next](LoginDialog* dialog) {
                dialog->findChild<QLineEdit*>(QStringLiteral("LoginEmail"))->setText(next);
                dialog->findChild<QLineEdit*>(QStringLiteral("LoginPassword"))->setText(PASSWORD);
                dialog->findChild<QPushButton*>(QStringLiteral("SignInButton"))->click();
            },
            false);
        controller.sign_out();
        QTRY_VERIFY(window->isVisible());
        // The sign-in went through as the user signed up first, not the one who left.
        QCOMPARE(auth::current_user()->email, next);
        QVERIFY(controller.banners()->notification_banner() == nullptr);
        // Well within the toast's own lifetime.
        QVERIFY(window->centralWidget()->findChildren<ErrorToast*>().isEmpty());
        QVERIFY(!window->app_bar()
                     ->findChild<QWidget*>(QStringLiteral("UpdateIndicatorButton"))
                     ->isVisibleTo(window->app_bar()));
        // QTRY because the sheet is only handed to deleteLater and its pointer clears on a later
        // event-loop turn.
        QTRY_VERIFY(window->shortcuts_dialog() == nullptr); // deleted on the next turn
    }
};

TARNWICK_TEST(TestKeyboard)
#include "test_keyboard.moc"
