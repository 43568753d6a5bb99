// What a screen reader finds: the accessible tree of the running application's views and
// dialogs in their usual states, walked through QAccessible interfaces. Every object a user
// can focus or act on has a name, no name is only a glyph or starts or ends with one, and no
// list item is without text.

#include "app/main_controller.h"
#include "app_case.h"
#include "controllers/app_commands.h"
#include "controllers/home_controller.h"
#include "controllers/item_controller.h"
#include "controllers/topic_controller.h"
#include "services/auth.h"
#include "services/locale_service.h"
#include "store/store.h"
#include "support/home_cards.h"
#include "support/modal_watchdog.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "support/top_levels.h"
#include "views/app_bar.h"
#include "views/dialogs/item_detail_dialog.h"
#include "views/dialogs/item_dialogs.h"
#include "views/dialogs/login_dialog.h"
#include "views/dialogs/register_dialog.h"
#include "views/dialogs/settings_dialog.h"
#include "views/dialogs/shortcuts_dialog.h"
#include "views/dialogs/tips_dialog.h"
#include "views/dialogs/topic_dialogs.h"
#include "views/home_view.h"
#include "views/items_panel.h"
#include "views/main_window.h"
#include "views/spotlight_search.h"
#include "views/topic_list_widget.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <memory>
#include <set>

using namespace tarnwick;
using tarnwick::test::FakeNotificationService;

namespace {

// The one password for every account that start() signs up.
const QString PASSWORD = QStringLiteral("secret12");

// The result of walking one root. A state passes only when problems is empty and interactive is
// above zero.
struct Audit {
    QStringList problems;
    int interactive = 0; // objects checked, so that an empty walk cannot pass
    int list_items = 0;  // list items among them
    QStringList names;   // every checked object's name, for the cases that look one up
};

// Unicode math, modifier and other symbols and initial or final quotes count as glyphs. Letters,
// digits, dashes and other punctuation do not, so "+" is a glyph but "-" is not.
bool is_glyph(QChar c) {
    switch (c.category()) {
    case QChar::Symbol_Math:
    case QChar::Symbol_Other:
    case QChar::Symbol_Modifier:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
        return true;
    default:
        return false;
    }
}

// "›" or "✕" alone, or a glyph stuck to a word as in "+ New topic" or "✓ All".
QString glyph_problem(const QString& name) {
    // This fires when no character is a letter or digit, so "›" and "..." fail. An empty string
    // would also land here, but walk reports empty names before calling this.
    if (std::none_of(name.begin(), name.end(), [](QChar c) { return c.isLetterOrNumber(); })) {
        return QStringLiteral("glyph-only name");
    }
    // Only single spaces split words, and runs of spaces are skipped. "+ New topic" becomes ["+",
    // "New", "topic"], and its first word is all glyphs, so it fails. "+New" is one word and
    // passes, as does a glyph in the middle, such as "A + B".
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto glyph_word = [](const QString& word) {
        return std::all_of(word.begin(), word.end(), is_glyph);
    };
    // The size check matters only for names that have a letter. A one-word name with a letter can
    // never be all glyphs.
    if (words.size() > 1 && (glyph_word(words.first()) || glyph_word(words.last()))) {
        return QStringLiteral("glyph in the name");
    }
    return {};
}

// Builds the label used in problem lines: the class name and objectName of the backing object, or
// "(item)" for interfaces with no QObject, such as list rows, then the QAccessible::Role in hex.
QString describe(QAccessibleInterface* face) {
    QObject* object = face->object();
    const QString who = object == nullptr ? QStringLiteral("(item)")
                                          : QString::fromLatin1(object->metaObject()->className()) +
                                                QLatin1Char('#') + object->objectName();
    return who + QStringLiteral(" role 0x") + QString::number(int(face->role()), 16);
}

// Walks depth first through child(i). The seen set stops cycles and repeat visits, so each
// interface is checked once per audit. The depth cap of 60 bounds the recursion.
void walk(QAccessibleInterface* face, Audit& audit, std::set<QAccessibleInterface*>& seen,
          int depth = 0) {
    if (face == nullptr || !face->isValid() || depth > 60 || !seen.insert(face).second) {
        return;
    }
    const QAccessible::State state = face->state();
    // An invisible node prunes its whole subtree, so hidden widgets and their children are neither
    // checked nor counted.
    if (state.invisible) {
        return;
    }
    const QAccessible::Role role = face->role();
    const QString name = face->text(QAccessible::Name).trimmed();
    QAccessibleActionInterface* actions = face->actionInterface();
    // Anything that takes focus or offers at least one action counts as something the user can act
    // on.
    const bool interactive =
        state.focusable || (actions != nullptr && !actions->actionNames().isEmpty());
    // These roles are checked even when they are neither focusable nor actionable, because they
    // carry information a reader announces.
    const bool informative = role == QAccessible::ProgressBar || role == QAccessible::ListItem ||
                             role == QAccessible::Indicator;
    // A window or a dialog is named by its title; scroll bars by their direction.
    const bool container = role == QAccessible::Window || role == QAccessible::Dialog ||
                           role == QAccessible::Client || role == QAccessible::Pane ||
                           role == QAccessible::ScrollBar;
    // The container exclusion applies only to the interactive test. An informative role is checked
    // whatever else it is.
    if ((interactive && !container) || informative) {
        ++audit.interactive;
        audit.list_items += role == QAccessible::ListItem ? 1 : 0;
        // The name is recorded even when empty. The account-menu case looks menu items up in this
        // list.
        audit.names << name;
        if (name.isEmpty()) {
            audit.problems << describe(face) + QStringLiteral(": no name");
        } else if (const QString glyph = glyph_problem(name); !glyph.isEmpty()) {
            audit.problems << describe(face) + QStringLiteral(": ") + glyph +
                                  QStringLiteral(" \"") + name + QLatin1Char('"');
        }
        // A progress bar without a value interface cannot report its level, even when it is named.
        if (role == QAccessible::ProgressBar && face->valueInterface() == nullptr) {
            audit.problems << describe(face) + QStringLiteral(": a progress bar without value");
        }
    }
    // Children are visited whether or not the node itself was checked, so named controls inside
    // containers are still reached.
    for (int i = 0; i < face->childCount(); ++i) {
        walk(face->child(i), audit, seen, depth + 1);
    }
}

// Each call starts a fresh seen set, so audits of different roots do not hide nodes from one
// another. A null interface for root gives an empty audit, which then fails the interactive count.
Audit audit_of(QObject* root) {
    Audit audit;
    std::set<QAccessibleInterface*> seen;
    walk(QAccessible::queryAccessibleInterface(root), audit, seen);
    return audit;
}

// Runs `inspect` on the first visible top level of type T once `open` has shown it (open may
// run a modal loop), then closes it. False when none showed.
template <typename T>
bool while_open(const std::function<void()>& open, const std::function<void(T*)>& inspect) {
    bool inspected = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        T* shown = test::open_top_level<T>();
        if (shown == nullptr || inspected) {
            return;
        }
        inspected = true;
        poll.stop();
        inspect(shown);
        shown->close();
    });
    poll.start(20);
    open();
    return QTest::qWaitFor([&] { return inspected; }, 5000);
}

} // namespace

class TestAccessibleTree : public QObject {
    Q_OBJECT

private:
    // Holds a fresh home directory for each row, created in init and handed to end_app_case in
    // cleanup.
    std::unique_ptr<test::ScopedHome> m_home;
    // Started once for the whole case in initTestCase and released in cleanupTestCase.
    std::unique_ptr<FakeNotificationService> m_daemon;
    // Built only by start(), so signed-out rows leave it empty.
    std::unique_ptr<MainController> m_controller;

    // A new user's window, shown, with the starter roadmap read in (in the background).
    bool start() {
        // A unique email gives every row its own new account.
        const QString email = test::unique_email(QStringLiteral("a11y"));
        if (!auth::sign_up(email, PASSWORD, QStringLiteral("Sam")).has_value()) {
            return false;
        }
        m_controller = std::make_unique<MainController>(qApp);
        // The update check is stubbed to return no result and the tray is reported as unsupported,
        // so neither adds windows or controls to the tree.
        m_controller->set_update_check([] { return std::optional<UpdateResult>(); });
        m_controller->set_tray_support([] { return false; });
        m_controller->setup_after_authentication();
        m_controller->window()->show();
        // This fails if the window is not exposed or the topic list is still empty after 10 s.
        return QTest::qWaitForWindowExposed(m_controller->window()) &&
               QTest::qWaitFor(
                   [this] { return !m_controller->topic_controller()->topics().empty(); }, 10'000);
    }

    // This expects at least one topic whose id is set, since it takes front() and dereferences the
    // id unchecked.
    RowId first_topic_id() const { return *m_controller->topic_controller()->topics().front().id; }

    // Selects the topic through the sidebar, then waits until the content area shows the items
    // panel with at least one item. The step rows rely on that non-empty list.
    bool open_first_topic() {
        m_controller->window()->topic_list()->select_topic(first_topic_id());
        ItemsPanel* panel = m_controller->items_panel();
        return QTest::qWaitFor(
            [&] {
                return m_controller->window()->content_area()->currentWidget() == panel &&
                       !panel->shown_ids().empty();
            },
            10'000);
    }

    // The audit of the window or dialog in `state`; a state not reached is a problem.
    Audit audit_state(const QString& state) {
        Audit audit;
        const auto unreached = [&audit, &state] {
            audit.problems << QStringLiteral("not reached: ") + state;
        };
        // Both signed-out rows match this suffix. The "sign-in" prefix picks LoginDialog and any
        // other prefix picks RegisterDialog. Neither needs start(), and the dialog is destroyed as
        // the function returns.
        if (state.endsWith(QLatin1String("dialog (signed out)"))) {
            std::unique_ptr<QDialog> dialog;
            if (state.startsWith(QLatin1String("sign-in"))) {
                dialog = std::make_unique<LoginDialog>();
            } else {
                dialog = std::make_unique<RegisterDialog>();
            }
            dialog->show();
            return audit_of(dialog.get());
        }
        if (!start()) {
            unreached();
            return audit;
        }
        MainController& controller = *m_controller;
        MainWindow* window = controller.window();
        bool reached = true;
        // Exactly one card is expected: the starter roadmap read in by start().
        if (state == QLatin1String("home with topics")) {
            reached = QTest::qWaitFor(
                [&] {
                    return test::home_card_count(controller.home_controller()->home_view()) == 1;
                },
                5000);
            audit = audit_of(window);
        } else if (state == QLatin1String("home without topics")) {
            // Deleting the only topic through the store should empty the home view and show its
            // create-first-topic button.
            store::get_store().delete_topic(first_topic_id());
            reached = QTest::qWaitFor(
                [&] {
                    return test::home_card_count(controller.home_controller()->home_view()) == 0 &&
                           controller.home_controller()
                               ->home_view()
                               ->create_first_topic_button()
                               ->isVisible();
                },
                5000);
            audit = audit_of(window);
        } else if (state == QLatin1String("topic open")) {
            reached = open_first_topic();
            audit = audit_of(window);
        } else if (state == QLatin1String("search with results")) {
            // Typing "a" is enough to produce results. The audit starts at the window, so the
            // results must be reachable beneath it.
            controller.commands()->open_spotlight();
            auto* input = controller.spotlight()->findChild<QLineEdit*>();
            QTest::keyClicks(input, QStringLiteral("a"));
            reached =
                QTest::qWaitFor([&] { return !controller.spotlight()->results().empty(); }, 5000);
            audit = audit_of(window);
            controller.spotlight()->close_spotlight();
        } else if (state == QLatin1String("account menu open")) {
            QToolButton* avatar = window->app_bar()->account_button();
            // A menu opened by a click may run its own loop, so while_open audits while it is
            // shown. The audit still starts at the window.
            reached = while_open<QMenu>([avatar] { avatar->click(); },
                                        [&audit, window](QMenu*) { audit = audit_of(window); });
            // The menu is found under the avatar, with its items named.
            for (StringKey item : {MENU_TIPS, MENU_SIGN_OUT, MENU_DELETE_ACCOUNT}) {
                // Names are compared with the translated strings, so the lookup follows whatever
                // locale is active.
                if (!audit.names.contains(tarnwick::tr(item))) {
                    audit.problems
                        << QStringLiteral("menu item not in the tree: ") + tarnwick::tr(item);
                }
            }
        } else if (state.startsWith(QLatin1String("settings "))) {
            // The text after "settings " is the section index; for example, "settings 3" gives 3.
            const int section = state.mid(9).toInt();
            bool seen = false;
            connect(controller.commands(), &AppCommands::settings_dialog_opened, this,
                    [&audit, &seen](SettingsDialog* dialog) {
                        // The zero-delay timer on the dialog runs once its event loop is going.
                        // The dialog is audited in that state and then rejected.
                        QTimer::singleShot(0, dialog, [&audit, &seen, dialog] {
                            audit = audit_of(dialog);
                            seen = true;
                            dialog->reject();
                        });
                    });
            controller.commands()->open_settings(section);
            // A settings row is reached only after the dialog was audited and then reported gone
            // by settings_dialog().
            reached =
                QTest::qWaitFor([&] { return seen; }, 5000) &&
                QTest::qWaitFor([&] { return controller.commands()->settings_dialog() == nullptr; },
                                5000);
        } else if (state == QLatin1String("shortcuts sheet")) {
            window->show_shortcuts();
            reached = QTest::qWaitFor(
                [&] {
                    // The sheet is polled for visibility rather than caught with while_open. It is
                    // audited and closed only once it shows.
                    return window->shortcuts_dialog() != nullptr &&
                           window->shortcuts_dialog()->isVisible();
                },
                5000);
            if (reached) {
                audit = audit_of(window->shortcuts_dialog());
                window->shortcuts_dialog()->close();
            }
        } else if (state == QLatin1String("tips dialog")) {
            reached = while_open<TipsDialog>([&controller] { controller.commands()->open_tips(); },
                                             [&audit](TipsDialog* d) { audit = audit_of(d); });
        } else if (state == QLatin1String("new topic dialog")) {
            // Emitting the sidebar's request signal drives whatever handles it without locating
            // and clicking a button.
            reached = while_open<AddTopicDialog>(
                [window] { Q_EMIT window->topic_list()->add_topic_requested(); },
                [&audit](AddTopicDialog* d) { audit = audit_of(d); });
        } else if (state == QLatin1String("edit topic dialog")) {
            const RowId topic = first_topic_id();
            reached = while_open<EditTopicDialog>(
                [window, topic] { Q_EMIT window->topic_list()->edit_topic_requested(topic); },
                [&audit](EditTopicDialog* d) { audit = audit_of(d); });
        } else if (state == QLatin1String("delete topic confirmation")) {
            const RowId topic = first_topic_id();
            reached = while_open<QMessageBox>(
                [window, topic] { Q_EMIT window->topic_list()->delete_topic_requested(topic); },
                [&audit](QMessageBox* d) { audit = audit_of(d); });
        } else if (state.startsWith(QLatin1String("step "))) {
            // Every step row first opens the topic. The item is the first shown id, or 0 when that
            // failed, and the empty branch then leaves reached false so the row reports "not
            // reached".
            reached = open_first_topic();
            ItemsPanel* panel = controller.items_panel();
            const RowId item = reached ? panel->shown_ids().front() : 0;
            if (!reached) {
            } else if (state == QLatin1String("step add dialog")) {
                reached =
                    while_open<AddItemDialog>([panel] { Q_EMIT panel->add_item_requested(); },
                                              [&audit](AddItemDialog* d) { audit = audit_of(d); });
            } else if (state == QLatin1String("step edit dialog")) {
                reached = while_open<EditItemDialog>(
                    [panel, item] { Q_EMIT panel->edit_item_requested(item); },
                    [&audit](EditItemDialog* d) { audit = audit_of(d); });
            } else if (state == QLatin1String("step detail dialog")) {
                reached = while_open<ItemDetailDialog>(
                    [&controller, item] { controller.item_controller()->open_item(item); },
                    [&audit](ItemDetailDialog* d) { audit = audit_of(d); });
            } else {
                qFatal("unknown state");
            }
        } else {
            qFatal("unknown state");
        }
        // Problems from the audit, if any, stay alongside the "not reached" entry.
        if (!reached) {
            unreached();
        }
        return audit;
    }

private Q_SLOTS:
    void initTestCase() {
        // Starts the application test environment once and keeps the fake notification service it
        // returns.
        m_daemon = test::start_app_tests();
        QVERIFY(m_daemon != nullptr);
    }

    void init() { m_home = std::make_unique<test::ScopedHome>(); }

    // Ends the row with the controller and home directory, whether or not start() built the
    // controller.
    void cleanup() { test::end_app_case(m_controller, m_home); }

    void cleanupTestCase() { m_daemon.reset(); }

    // The second column says whether the state must show list rows, catching a walk that silently
    // skips lists.
    void every_control_is_named_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("has_list_items");
        const auto row = [](const char* state, bool list_items) {
            QTest::newRow(state) << QString::fromLatin1(state) << list_items;
        };
        row("home with topics", true); // the sidebar's rows
        row("home without topics", false);
        row("topic open", true);
        row("search with results", true);
        row("account menu open", true);
        // The labels are indexed by section number and name only the rows. The state itself
        // carries the index.
        const char* sections[] = {"appearance", "data", "reminders", "updates", "language"};
        for (int i = 0; i < SettingsDialog::SECTION_COUNT; ++i) {
            QTest::addRow("settings: %s", sections[i])
                << QStringLiteral("settings %1").arg(i) << false;
        }
        row("shortcuts sheet", false);
        row("tips dialog", false);
        row("new topic dialog", false);
        row("edit topic dialog", false);
        row("delete topic confirmation", false);
        row("step add dialog", false);
        row("step edit dialog", false);
        row("step detail dialog", false);
        row("sign-in dialog (signed out)", false);
        row("registration dialog (signed out)", false);
    }

    // A row fails on any recorded problem, on an audit that checked nothing, or, where expected,
    // on finding no list item.
    void every_control_is_named() {
        QFETCH(QString, state);
        QFETCH(bool, has_list_items);
        const Audit audit = audit_state(state);
        QVERIFY2(audit.problems.isEmpty(), qPrintable(audit.problems.join(QLatin1Char('\n'))));
        QVERIFY2(audit.interactive > 0, "nothing interactive was found: the walk is broken");
        if (has_list_items) {
            QVERIFY2(audit.list_items > 0, "no list item was found: the walk missed the lists");
        }
    }
};

// Registers the test class with the suite's own runner macro.
TARNWICK_TEST(TestAccessibleTree)
#include "test_accessible_tree.moc"
