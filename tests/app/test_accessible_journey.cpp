// A new user's day as a screen reader user lives it: every control is found in the accessible
// tree by its role and its translated name, and used through its accessible actions or with
// keys sent to whatever has the focus. No coordinates, no object names. Each case builds on
// the ones before it, through MainController against the test backend.

#include "../services/fake_notifications.h"
#include "a11y_driver.h"
#include "app/main_controller.h"
#include "db/repository.h"
#include "db/seeds/dsa.h"
#include "services/auth.h"
#include "services/locale_service.h"
#include "store/store.h"
#include "strings/strings.h"
#include "support/modal_watchdog.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "views/main_window.h"

#include <QAccessible>
#include <QApplication>
#include <QMainWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

using namespace tarnwick;
using tarnwick::test::FakeNotificationService;
using namespace tarnwick::test::a11y;

namespace {

// One password serves both the registration at the start and the later sign-in, so signing back in
// reaches the account created first.
const QString PASSWORD = QStringLiteral("journey-secret");

// Steps that wait for their object to appear in the tree, then act, in order. An action that
// opens a modal loop does not block the script: the next steps run inside that loop.
class Script final : public QObject {
public:
    // One scripted action: `what` labels it in reports, `target` is polled until it returns an
    // object, and `action` returns false to fail the whole script.
    struct Step {
        QString what;
        std::function<QAccessibleInterface*()> target;
        std::function<bool(QAccessibleInterface*)> action;
    };

    // Polls every 20 ms for as long as the script object lives.
    Script() {
        connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
        m_poll.start(20);
    }

    // Steps run strictly in the order added; returning *this lets calls chain.
    Script& then(const QString& what, std::function<QAccessibleInterface*()> target,
                 std::function<bool(QAccessibleInterface*)> action) {
        m_steps.push_back({what, std::move(target), std::move(action)});
        return *this;
    }

    // Both conditions are needed: after the last step is popped, its deferred action may not have
    // run yet, and m_running is still 1 then.
    bool finished() const { return m_steps.empty() && m_running == 0; }
    // What it is waiting for, or what went wrong.
    QString report() const {
        if (!m_failure.isEmpty()) {
            return m_failure;
        }
        // An empty queue that is not finished means the last popped step's action has not
        // returned, for example because it sits inside a modal loop it opened.
        return m_steps.empty() ? QStringLiteral("a step still running")
                               : QStringLiteral("waiting for: ") + m_steps.front().what;
    }
    bool failed() const { return !m_failure.isEmpty(); }

private:
    void poll() {
        // m_busy keeps a second step from being popped before the first one's action has started;
        // after a failure the rest stay queued and nothing more runs.
        if (m_steps.empty() || m_busy || failed()) {
            return;
        }
        // The target is looked up afresh on each tick; null means not there yet, so it is tried
        // again next tick. No step has a timeout of its own; RUN_SCRIPT's 30 s bounds the whole
        // script.
        QAccessibleInterface* found = m_steps.front().target();
        if (found == nullptr) {
            return;
        }
        // Copied first, because pop_front destroys the front element.
        Step step = m_steps.front();
        m_steps.pop_front();
        m_busy = true;
        ++m_running;
        // On a turn of its own, so that a modal loop it opens leaves this timer running.
        QTimer::singleShot(0, this, [this, step, found] {
            // m_busy is cleared before the action, so that if the action enters a modal loop the
            // timer can start the next step inside that loop while m_running still counts this
            // one.
            m_busy = false;
            if (!step.action(found)) {
                m_failure = QStringLiteral("could not: ") + step.what;
            }
            // For an action that opened a modal loop, this runs only after the loop ends.
            --m_running;
        });
    }

    std::deque<Step> m_steps;
    QTimer m_poll;
    bool m_busy = false;
    int m_running = 0;
    QString m_failure;
};

// Runs until every step has acted (a step whose action opens a modal loop finishes when the
// loop ends).
#define RUN_SCRIPT(script)                                                                         \
    do {                                                                                           \
        QTRY_VERIFY2_WITH_TIMEOUT((script).finished() || (script).failed(),                        \
                                  qPrintable((script).report()), 30'000);                          \
        QVERIFY2(!(script).failed(), qPrintable((script).report()));                               \
    } while (false)

// The search is deferred to each poll and covers the whole application tree.
std::function<QAccessibleInterface*()> lookup(QAccessible::Role role, const QString& name) {
    return [role, name] {
        return find(role, name);
    };
}

// The same inside the dialog titled `title` only.
std::function<QAccessibleInterface*()> lookup_in(const QString& title, QAccessible::Role role,
                                                 const QString& name) {
    // Null while no dialog has this title, so the step keeps waiting for it.
    return [title, role, name]() -> QAccessibleInterface* {
        QAccessibleInterface* dialog = find_dialog(title);
        return dialog != nullptr ? find(role, name, dialog) : nullptr;
    };
}

std::function<bool(QAccessibleInterface*)> press() {
    return [](QAccessibleInterface* face) {
        // Fails when the object offers no press action.
        return act(face, QAccessibleActionInterface::pressAction());
    };
}

std::function<bool(QAccessibleInterface*)> type(const QString& text) {
    return [text](QAccessibleInterface* face) {
        // Fails when the set-focus action does not leave the focus on the field.
        return type_into(face, text);
    };
}

// On the real accessibility bus (the CTest entry that runs under a virtual X server): a
// gdbus call, in a process of its own as a screen reader is, answered by this one's bridge
// while the event loop runs. Empty on failure.
QString over_bus(const QStringList& arguments) {
    QProcess gdbus;
    // gdbus runs as a separate process, so the reply really crosses the bus.
    gdbus.start(QStringLiteral("gdbus"), QStringList{QStringLiteral("call")} + arguments);
    // qWaitFor keeps this process's event loop running while it waits, which its accessibility
    // bridge needs in order to answer; after 10 s the call is killed and an empty string is
    // returned.
    if (!QTest::qWaitFor([&] { return gdbus.state() == QProcess::NotRunning; }, 10'000)) {
        gdbus.kill();
        gdbus.waitForFinished();
        return {};
    }
    // A nonzero exit also gives an empty string, as the function's comment promises.
    return gdbus.exitCode() == 0 ? QString::fromUtf8(gdbus.readAllStandardOutput()) : QString();
}

// The names of the top-level windows every application shows on the accessibility bus.
QStringList window_names_on_the_bus() {
    const QString reply = over_bus({QStringLiteral("--session"), QStringLiteral("--dest"),
                                    QStringLiteral("org.a11y.Bus"), QStringLiteral("--object-path"),
                                    QStringLiteral("/org/a11y/bus"), QStringLiteral("--method"),
                                    QStringLiteral("org.a11y.Bus.GetAddress")});
    // gdbus prints its reply as a tuple with strings in single quotes; the first quoted string is
    // taken as the accessibility bus address.
    const QRegularExpression quoted(QStringLiteral("'([^']*)'"));
    const QString address = quoted.match(reply).captured(1);
    // Without a bus address the list is empty, so the caller's contains() check fails.
    if (address.isEmpty()) {
        return {};
    }
    // Every later call goes to the accessibility bus at that address, not to the session bus.
    const auto call = [&address](const QString& dest, const QString& path,
                                 const QStringList& method) {
        return over_bus(QStringList{QStringLiteral("--address"), address, QStringLiteral("--dest"),
                                    dest, QStringLiteral("--object-path"), path,
                                    QStringLiteral("--method")} +
                        method);
    };
    const QString root = QStringLiteral("/org/a11y/atspi/accessible/root");
    // Matches object references printed as ('bus name', objectpath '/path'); the objectpath word
    // is optional, so both print styles match.
    const QRegularExpression reference(
        QStringLiteral("\\('([^']*)', (?:objectpath )?'([^']*)'\\)"));
    QStringList names;
    // The registry's root children are the applications; each application's own children are then
    // asked for at that same root path.
    const QString registry = call(QStringLiteral("org.a11y.atspi.Registry"), root,
                                  {QStringLiteral("org.a11y.atspi.Accessible.GetChildren")});
    auto apps = reference.globalMatch(registry);
    while (apps.hasNext()) {
        const QString app = apps.next().captured(1);
        auto windows = reference.globalMatch(
            call(app, root, {QStringLiteral("org.a11y.atspi.Accessible.GetChildren")}));
        while (windows.hasNext()) {
            const auto window = windows.next();
            // The window's Name property is read through the standard Properties interface, and
            // the first quoted string of the reply is kept.
            const QString name =
                call(window.captured(1), window.captured(2),
                     {QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                      QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
            // A window whose name cannot be read adds an empty entry rather than being skipped.
            names << quoted.match(name).captured(1);
        }
    }
    return names;
}

bool on_the_bus() {
    // The bus checks run whenever this variable is set, whatever its value.
    return qEnvironmentVariableIsSet("TARNWICK_ACCESSIBILITY_BUS");
}

} // namespace

class TestAccessibleJourney : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::ScopedHome> m_home;
    std::unique_ptr<FakeNotificationService> m_daemon;
    // Kept across cases, because each case builds on the state the previous one left; it is reset
    // only in cleanupTestCase.
    std::unique_ptr<MainController> m_controller;
    // Set by the first case and reused by the later sign-in.
    QString m_email;

    // Looked up anew on each call; null while no topic's steps are shown.
    QAccessibleInterface* steps_list() const {
        return find(QAccessible::List, tr_of(ITEMS_PANEL_STEPS_A11Y));
    }
    QAccessibleInterface* sidebar() const { return find(QAccessible::List, tr_of(TOPICS_HEADING)); }
    QAccessibleInterface* home_cards() const {
        return find(QAccessible::List, tr_of(HOME_CARDS_A11Y));
    }

    // Signs in through the sign-in dialog the application shows.
    void sign_in_steps(Script& script) {
        // All three steps look only inside the dialog titled with the sign-in action's string.
        script
            .then(QStringLiteral("the e-mail field"),
                  lookup_in(tr_of(AUTH_SIGNIN_ACTION), QAccessible::EditableText,
                            tr_of(AUTH_EMAIL_PLACEHOLDER)),
                  type(m_email))
            .then(QStringLiteral("the password field"),
                  lookup_in(tr_of(AUTH_SIGNIN_ACTION), QAccessible::EditableText,
                            tr_of(AUTH_PASSWORD_PLACEHOLDER)),
                  type(PASSWORD))
            .then(QStringLiteral("the sign-in button"),
                  lookup_in(tr_of(AUTH_SIGNIN_ACTION), QAccessible::Button,
                            tr_of(AUTH_SIGNIN_ACTION)),
                  press());
    }

private Q_SLOTS:
    void initTestCase() {
        const auto& env = test::backend_env();
        // Set before any controller exists, so the client it builds in the first case points at
        // the test backend.
        qputenv("SUPABASE_URL", env.url.toUtf8());
        qputenv("SUPABASE_KEY", env.anon_key.toUtf8());
        m_home = std::make_unique<test::ScopedHome>();
        m_daemon = std::make_unique<FakeNotificationService>();
        // The whole test case stops if the fake notification service cannot register.
        QVERIFY(m_daemon->start());
        if (on_the_bus()) {
            // The bridge found the accessibility bus and speaks on it.
            QTRY_VERIFY(QAccessible::isActive()); // it connects in the background
        }
    }

    void cleanup() {
        // Leftover modals are closed only after a failure; a passing case leaves the window in the
        // state the next case builds on.
        if (QTest::currentTestFailed()) {
            test::ModalWatchdog::close_all();
        }
    }

    void cleanupTestCase() {
        // Tear-down order: open modals first, then the controller, then the session, then Qt's
        // default quit-on-last-window setting, and the fake service and HOME last.
        test::ModalWatchdog::close_all();
        m_controller.reset();
        try {
            auth::sign_out();
        } catch (...) {
        }
        QApplication::setQuitOnLastWindowClosed(true);
        m_daemon.reset();
        m_home.reset();
    }

    void registers_and_finds_the_starter_roadmap() {
        // Parented to qApp but owned through m_controller, which ends it in cleanupTestCase.
        m_controller = std::make_unique<MainController>(qApp);
        // No update result means no update banner, and the tray is reported unsupported, so
        // neither adds objects to the accessible tree.
        m_controller->set_update_check([] { return std::optional<UpdateResult>(); });
        m_controller->set_tray_support([] { return false; });
        // A fresh address on each run, so registration never meets an existing account.
        m_email = test::unique_email(QStringLiteral("a11y-journey"));
        // The script is built before run(), so its timer is already polling when run() shows the
        // sign-in dialog, and its steps act inside that dialog's loop.
        Script script;
        script
            .then(QStringLiteral("the create-account link"),
                  lookup_in(tr_of(AUTH_SIGNIN_ACTION), QAccessible::Button,
                            tr_of(AUTH_CREATE_ACCOUNT_LINK)),
                  press())
            .then(QStringLiteral("the name field"),
                  lookup_in(tr_of(AUTH_CREATE_ACCOUNT_ACTION), QAccessible::EditableText,
                            tr_of(AUTH_NAME_PLACEHOLDER)),
                  type(QStringLiteral("Robin")))
            .then(QStringLiteral("the e-mail field"),
                  lookup_in(tr_of(AUTH_CREATE_ACCOUNT_ACTION), QAccessible::EditableText,
                            tr_of(AUTH_EMAIL_PLACEHOLDER)),
                  type(m_email))
            .then(QStringLiteral("the password field"),
                  lookup_in(tr_of(AUTH_CREATE_ACCOUNT_ACTION), QAccessible::EditableText,
                            tr_of(AUTH_PASSWORD_PLACEHOLDER)),
                  type(PASSWORD))
            .then(QStringLiteral("the terms check box"),
                  lookup_in(tr_of(AUTH_CREATE_ACCOUNT_ACTION), QAccessible::CheckBox, QString()),
                  [](QAccessibleInterface* box) {
                      // Space on the focused box, as a keyboard user ticks it.
                      if (!act(box, QAccessibleActionInterface::setFocusAction())) {
                          // Fails the step when the box cannot take the focus.
                          return false;
                      }
                      if (!key(Qt::Key_Space)) {
                          return false;
                      }
                      // Passes only if Space really ticked the box, not just if a key was sent.
                      return bool(box->state().checked);
                  })
            .then(QStringLiteral("the create-account button"),
                  lookup_in(tr_of(AUTH_CREATE_ACCOUNT_ACTION), QAccessible::Button,
                            tr_of(AUTH_CREATE_ACCOUNT_ACTION)),
                  press());
        // run() returns once the window is up; the application goes on under the test.
        QTimer until_shown;
        // Ends the event loop run() is in once the main window is visible, so run() returns 0 and
        // the test goes on.
        connect(&until_shown, &QTimer::timeout, this, [this] {
            if (m_controller->window() != nullptr && m_controller->window()->isVisible()) {
                QCoreApplication::exit(0);
            }
        });
        until_shown.start(20);
        QCOMPARE(m_controller->run(), 0);
        // Stopped so that no later event loop is ended by this timer.
        until_shown.stop();
        // Steps may already have run during run(); this waits for the rest, or for a failure.
        RUN_SCRIPT(script);
        QCOMPARE(auth::current_user()->email, m_email);
        // The starter roadmap, read in the background: a row of the sidebar and a home card.
        QTRY_VERIFY_WITH_TIMEOUT(find(QAccessible::ListItem, QString(DSA_SEED.name), sidebar()),
                                 10'000);
        // The card list is searched only after the sidebar shows the roadmap, so no longer timeout
        // is needed here.
        QTRY_VERIFY(find(QAccessible::ListItem, QString(DSA_SEED.name), home_cards()) != nullptr);
    }

    void opens_the_starter_roadmap_from_its_card() {
        // A list item's action, the one a screen reader offers on a card, opens it.
        QVERIFY(act(find(QAccessible::ListItem, QString(DSA_SEED.name), home_cards()),
                    QAccessibleActionInterface::toggleAction()));
        // The toggle action opens the roadmap, so its steps list appears.
        QTRY_VERIFY(steps_list() != nullptr);
        QTRY_VERIFY(find(QAccessible::ListItem, DSA_SEED.items.front().title, steps_list()));
        QAccessibleInterface* progress = find(QAccessible::ProgressBar, tr_of(A11Y_TOPIC_PROGRESS));
        QVERIFY(progress != nullptr);
        QVERIFY(progress->valueInterface() != nullptr);
        // The progress bar's maximum is the number of seed steps.
        QCOMPARE(progress->valueInterface()->maximumValue().toInt(), int(DSA_SEED.items.size()));
    }

    void creates_a_topic_by_keyboard() {
        Script script;
        // The application interface is always present, so this step acts on the next tick; the key
        // goes to whatever has the focus.
        script
            .then(
                QStringLiteral("the window, for the new-topic shortcut"),
                [] { return QAccessible::queryAccessibleInterface(qApp); },
                [](QAccessibleInterface*) { return key(QKeySequence(Qt::CTRL | Qt::Key_N)); })
            .then(
                QStringLiteral("the topic's name field"),
                [] {
                    // With no such dialog, find() gets a null root and returns null, so the step
                    // waits until the dialog opens.
                    return find(QAccessible::EditableText, tr_of(DIALOG_ADD_TOPIC_NAME_LABEL),
                                find_dialog(tr_of(DIALOG_ADD_TOPIC_TITLE)));
                },
                type(QStringLiteral("Chess")))
            .then(
                QStringLiteral("the create button"),
                [] {
                    return find(QAccessible::Button, tr_of(DIALOG_BTN_CREATE),
                                find_dialog(tr_of(DIALOG_ADD_TOPIC_TITLE)));
                },
                press());
        RUN_SCRIPT(script);
        // The new topic's row appearing in the sidebar shows it was created.
        QTRY_VERIFY(find(QAccessible::ListItem, QStringLiteral("Chess"), sidebar()) != nullptr);
    }

    void opens_the_topic_from_the_sidebar_and_adds_a_step() {
        // Tab to the sidebar, arrow to the row, Enter.
        QAccessibleInterface* list = sidebar();
        QVERIFY(tab_to(list));
        // arrow_to starts from Home and presses Down at most 40 times.
        QVERIFY(arrow_to(list, QStringLiteral("Chess")));
        QVERIFY(key(Qt::Key_Return));
        // Waits until some static text reads "Chess".
        QTRY_VERIFY(find(QAccessible::StaticText, QStringLiteral("Chess")) != nullptr);

        Script script;
        script
            .then(
                QStringLiteral("the window, for the new-step shortcut"),
                [] { return QAccessible::queryAccessibleInterface(qApp); },
                [](QAccessibleInterface*) {
                    return key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
                })
            .then(
                QStringLiteral("the step's title field"),
                [] {
                    return find(QAccessible::EditableText, tr_of(DIALOG_ITEM_TITLE_FIELD_LABEL),
                                find_dialog(tr_of(DIALOG_ADD_ITEM_TITLE)));
                },
                type(QStringLiteral("Openings")))
            .then(
                QStringLiteral("the add button"),
                [] {
                    return find(QAccessible::Button, tr_of(DIALOG_BTN_ADD),
                                find_dialog(tr_of(DIALOG_ADD_ITEM_TITLE)));
                },
                press());
        // The new step must then show up as a row of the steps list.
        RUN_SCRIPT(script);
        QTRY_VERIFY(find(QAccessible::ListItem, QStringLiteral("Openings"), steps_list()));
    }

    void ticks_the_step_with_space() {
        QAccessibleInterface* list = steps_list();
        QVERIFY(list != nullptr);
        QVERIFY(tab_to(list));
        QVERIFY(arrow_to(list, QStringLiteral("Openings")));
        QAccessibleInterface* step = find(QAccessible::ListItem, QStringLiteral("Openings"), list);
        // The step must start unticked, or the Space below would untick it.
        QVERIFY(!step->state().checked);
        QVERIFY(key(Qt::Key_Space));
        QTRY_VERIFY(
            find(QAccessible::ListItem, QStringLiteral("Openings"), steps_list())->state().checked);
        QAccessibleInterface* progress = find(QAccessible::ProgressBar, tr_of(A11Y_TOPIC_PROGRESS));
        // One of one step done, so the progress value reads 1.
        QTRY_COMPARE(progress->valueInterface()->currentValue().toInt(), 1);
        // Waits until the store has no changes left to send before reading the repository.
        QTRY_VERIFY_WITH_TIMEOUT(store::get_store().pending_count() == 0, 20'000);
        bool stored_done = false;
        // Every topic is scanned, because the new topic's id is not known here; once found,
        // stored_done stays true.
        for (const Topic& topic : repository::get_all_topics()) {
            for (const RoadmapItem& item : repository::get_items_by_topic(*topic.id)) {
                stored_done =
                    stored_done || (item.title == QLatin1String("Openings") && item.is_done);
            }
        }
        QVERIFY(stored_done);
    }

    void searches_and_opens_the_step() {
        const QString title = QStringLiteral("Openings");
        // A result is read as its kind, its title and its topic.
        const QString result_name =
            QStringList{tr_of(SPOTLIGHT_KIND_ITEM), title, QStringLiteral("Chess")}.join(
                QStringLiteral(", "));
        bool detail_shown = false;
        Script script;
        script
            .then(
                QStringLiteral("the window, for the search shortcut"),
                [] { return QAccessible::queryAccessibleInterface(qApp); },
                [](QAccessibleInterface*) { return key(QKeySequence(Qt::CTRL | Qt::Key_K)); })
            .then(
                QStringLiteral("the search field"),
                [] {
                    // The overlay's field, not the app bar's of the same name.
                    return find(QAccessible::EditableText, tr_of(SEARCH_PLACEHOLDER),
                                find(QAccessible::Client, tr_of(SEARCH_PLACEHOLDER)));
                },
                type(title))
            .then(
                QStringLiteral("the result"),
                [result_name] {
                    return find(QAccessible::ListItem, result_name,
                                find(QAccessible::List, tr_of(SEARCH_RESULTS_A11Y)));
                },
                [result_name](QAccessibleInterface*) {
                    // The field keeps the focus; Down moves through the results.
                    QAccessibleInterface* results =
                        find(QAccessible::List, tr_of(SEARCH_RESULTS_A11Y));
                    // Down is pressed at most 20 times, checking after each press whether the
                    // result is selected; Return opens it, and the step fails if it is never
                    // selected or a key cannot be sent.
                    for (int i = 0; i < 20 && key(Qt::Key_Down); ++i) {
                        QAccessibleInterface* result =
                            find(QAccessible::ListItem, result_name, results);
                        if (result != nullptr && result->state().selected) {
                            return key(Qt::Key_Return);
                        }
                    }
                    return false;
                })
            .then(
                QStringLiteral("the step's detail dialog"),
                [title] {
                    // The detail dialog is titled with the step's title; its Close button is the
                    // target.
                    return find(QAccessible::Button, tr_of(DIALOG_BTN_CLOSE), find_dialog(title));
                },
                [&detail_shown](QAccessibleInterface* close) {
                    // Opened over the window, with the search closed behind it.
                    detail_shown = find(QAccessible::List, tr_of(SEARCH_RESULTS_A11Y)) == nullptr;
                    return act(close, QAccessibleActionInterface::pressAction());
                });
        RUN_SCRIPT(script);
        QVERIFY(detail_shown);
        QTRY_VERIFY(find_dialog(title) == nullptr);
    }

    void opens_settings_and_leaves_with_escape() {
        bool opened = false;
        Script script;
        script
            .then(
                QStringLiteral("the window, for the settings shortcut"),
                [] { return QAccessible::queryAccessibleInterface(qApp); },
                [](QAccessibleInterface*) { return key(QKeySequence(Qt::CTRL | Qt::Key_Comma)); })
            .then(
                QStringLiteral("the settings dialog"),
                [] { return find_dialog(tr_of(SETTINGS_DIALOG_TITLE)); },
                [&opened](QAccessibleInterface* dialog) {
                    // The focus starts inside it.
                    opened = focus() != nullptr && focus()->window() == dialog->object();
                    // Escape must close the dialog; the check after RUN_SCRIPT waits for it to go.
                    return key(Qt::Key_Escape);
                });
        RUN_SCRIPT(script);
        QVERIFY(opened);
        QTRY_VERIFY(find_dialog(tr_of(SETTINGS_DIALOG_TITLE)) == nullptr);
    }

    void signs_out_from_the_account_menu_and_back_in() {
        // Pending changes must reach the server before signing out, so that signing back in finds
        // them.
        QTRY_VERIFY_WITH_TIMEOUT(store::get_store().pending_count() == 0, 20'000);
        Script script;
        script
            .then(QStringLiteral("the account button"),
                  lookup(QAccessible::ButtonMenu, tr_of(A11Y_ACCOUNT)),
                  [](QAccessibleInterface* account) {
                      // The account button's menu opens through its show-menu action.
                      return act(account, QAccessibleActionInterface::showMenuAction());
                  })
            .then(
                QStringLiteral("the sign-out item, under the account button"),
                [] {
                    // The sign-out item is searched only under the account button's interface.
                    return find(QAccessible::MenuItem, tr_of(MENU_SIGN_OUT),
                                find(QAccessible::ButtonMenu, tr_of(A11Y_ACCOUNT)));
                },
                press());
        // The sign-in steps wait for the sign-in dialog, which appears once the sign-out has
        // happened.
        sign_in_steps(script);
        RUN_SCRIPT(script);
        QCOMPARE(auth::current_user()->email, m_email);
        // Back in the same account: what was made is there.
        QTRY_VERIFY_WITH_TIMEOUT(find(QAccessible::ListItem, QStringLiteral("Chess"), sidebar()),
                                 10'000);
        // No account menu may be left open after signing back in.
        QVERIFY(find(QAccessible::PopupMenu, tr_of(A11Y_ACCOUNT)) == nullptr);
        if (on_the_bus()) {
            // A screen reader in another process finds the window by its title.
            QVERIFY2(window_names_on_the_bus().contains(tr_of(APP_WINDOW_TITLE)),
                     qPrintable(window_names_on_the_bus().join(QStringLiteral(", "))));
        }
    }
};

TARNWICK_TEST(TestAccessibleJourney)
#include "test_accessible_journey.moc"
