// What a screen reader finds: the accessible tree of the running application's views and
// dialogs in their usual states, walked through QAccessible interfaces. Every object a user
// can focus or act on has a name, no name is only a glyph or starts or ends with one, and
// no list item is without text.

#include "../services/fake_notifications.h"
#include "app/main_controller.h"
#include "controllers/item_controller.h"
#include "controllers/topic_controller.h"
#include "db/repository.h"
#include "services/auth.h"
#include "services/locale_service.h"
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
#include "views/items_panel.h"
#include "views/main_window.h"
#include "views/spotlight_search.h"
#include "views/topic_list_widget.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTimer>
#include <QStackedWidget>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <memory>
#include <set>

using namespace tarnwick;
using tarnwick::test::FakeNotificationService;

namespace {

const QString PASSWORD = QStringLiteral("secret12");

// The problems found under one root; those inside the views being rebuilt as model/view
// lists (sidebar, items panel, search results) are kept apart.
struct Audit {
    QStringList problems;
    QStringList list_problems;
    int interactive = 0; // objects checked, so that an empty walk cannot pass
    QStringList names;   // every interactive object's name, for the cases that look one up
};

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
    bool any_letter = false;
    for (const QChar c : name) {
        any_letter = any_letter || c.isLetterOrNumber();
    }
    if (!any_letter) {
        return QStringLiteral("glyph-only name");
    }
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto glyph_word = [](const QString& word) {
        return std::all_of(word.begin(), word.end(), is_glyph);
    };
    if (words.size() > 1 && (glyph_word(words.first()) || glyph_word(words.last()))) {
        return QStringLiteral("glyph in the name");
    }
    return {};
}

bool owned_by_lists(QObject* object) {
    for (QObject* at = object; at != nullptr; at = at->parent()) {
        if (qobject_cast<TopicListWidget*>(at) != nullptr ||
            qobject_cast<ItemsPanel*>(at) != nullptr ||
            (qobject_cast<QListWidget*>(at) != nullptr &&
             at->parent() != nullptr && at->parent()->objectName() == QStringLiteral("SpotlightCard"))) {
            return true;
        }
    }
    return false;
}

QString describe(QAccessibleInterface* face) {
    QObject* object = face->object();
    const QString who = object == nullptr
                            ? QStringLiteral("(item)")
                            : QString::fromLatin1(object->metaObject()->className()) +
                                  QLatin1Char('#') + object->objectName();
    return who + QStringLiteral(" role ") + QString::number(int(face->role()));
}

void walk(QAccessibleInterface* face, bool in_lists, Audit& audit,
          std::set<QAccessibleInterface*>& seen, int depth = 0) {
    if (face == nullptr || !face->isValid() || depth > 60 || !seen.insert(face).second) {
        return;
    }
    const QAccessible::State state = face->state();
    if (state.invisible) {
        return;
    }
    in_lists = in_lists || (face->object() != nullptr && owned_by_lists(face->object()));
    QStringList& bucket = in_lists ? audit.list_problems : audit.problems;
    const QAccessible::Role role = face->role();
    const QString name = face->text(QAccessible::Name).trimmed();
    QAccessibleActionInterface* actions = face->actionInterface();
    const bool interactive =
        state.focusable || (actions != nullptr && !actions->actionNames().isEmpty());
    const bool informative = role == QAccessible::ProgressBar || role == QAccessible::ListItem ||
                             role == QAccessible::Indicator;
    // A window or a dialog is named by its title; those are checked as roots.
    const bool container = role == QAccessible::Window || role == QAccessible::Dialog ||
                           role == QAccessible::Client || role == QAccessible::Pane ||
                           role == QAccessible::ScrollBar;
    if ((interactive && !container) || informative) {
        ++audit.interactive;
        audit.names << name;
        if (name.isEmpty()) {
            bucket << describe(face) + QStringLiteral(": no name");
        } else if (const QString glyph = glyph_problem(name); !glyph.isEmpty()) {
            bucket << describe(face) + QStringLiteral(": ") + glyph + QStringLiteral(" \"") +
                          name + QLatin1Char('"');
        }
    }
    for (int i = 0; i < face->childCount(); ++i) {
        walk(face->child(i), in_lists, audit, seen, depth + 1);
    }
}

Audit audit_of(QObject* root) {
    Audit audit;
    std::set<QAccessibleInterface*> seen;
    walk(QAccessible::queryAccessibleInterface(root), false, audit, seen);
    return audit;
}

// Runs `inspect` on the first visible top level of type T once `open` has shown it (open may
// run a modal loop), then closes it.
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
    std::unique_ptr<test::ScopedHome> m_home;
    std::unique_ptr<FakeNotificationService> m_daemon;
    std::unique_ptr<MainController> m_controller;

    MainController& start() {
        const QString email = test::unique_email(QStringLiteral("a11y"));
        if (!auth::sign_up(email, PASSWORD, QStringLiteral("Sam")).has_value()) {
            qFatal("sign-up failed");
        }
        m_controller = std::make_unique<MainController>(qApp);
        m_controller->set_update_check([] { return std::optional<UpdateResult>(); });
        m_controller->set_tray_support([] { return false; });
        m_controller->setup_after_authentication();
        m_controller->window()->show();
        if (!QTest::qWaitForWindowExposed(m_controller->window())) {
            qFatal("the window did not show");
        }
        return *m_controller;
    }

    RowId first_topic_id() const {
        return *m_controller->topic_controller()->topics().front().id;
    }

    void open_first_topic() {
        m_controller->window()->topic_list()->select_topic(first_topic_id());
        QTRY_VERIFY(m_controller->window()->content_area()->currentWidget() ==
                    m_controller->items_panel());
    }

    // The audit of the state named `state`, opened from a freshly signed-in window.
    Audit audit_state(const QString& state) {
        MainController& controller = start();
        MainWindow* window = controller.window();
        Audit audit;
        if (state == QLatin1String("home")) {
            if (!QTest::qWaitFor([&] { return !controller.topic_controller()->topics().empty(); }, 5000)) {
                audit.problems << QStringLiteral("the state was not reached");
            }
            audit = audit_of(window);
        } else if (state == QLatin1String("topic open")) {
            open_first_topic();
            audit = audit_of(window);
        } else if (state == QLatin1String("search with results")) {
            controller.open_spotlight();
            auto* input = controller.spotlight()->findChild<QLineEdit*>();
            QTest::keyClicks(input, QStringLiteral("a"));
            if (!QTest::qWaitFor([&] { return !controller.spotlight()->results().empty(); }, 5000)) {
                audit.problems << QStringLiteral("the state was not reached");
            }
            audit = audit_of(window);
            controller.spotlight()->close_spotlight();
        } else if (state == QLatin1String("account menu open")) {
            QToolButton* avatar = window->app_bar()->account_button();
            const bool shown = while_open<QMenu>([avatar] { avatar->click(); },
                                                 [&audit, window](QMenu*) {
                                                     audit = audit_of(window);
                                                 });
            if (!shown) {
                audit.problems << QStringLiteral("the account menu did not open");
            }
            // The menu was found under the avatar, with its items named.
            for (StringKey item : {MENU_TIPS, MENU_SIGN_OUT, MENU_DELETE_ACCOUNT}) {
                if (!audit.names.contains(tarnwick::tr(item))) {
                    audit.problems << QStringLiteral("menu item not in the tree: ") +
                                          tarnwick::tr(item);
                }
            }
        } else if (state.startsWith(QLatin1String("settings "))) {
            const int section = state.mid(9).toInt();
            connect(&controller, &MainController::settings_dialog_opened, this,
                    [&audit](SettingsDialog* dialog) {
                        QTimer::singleShot(0, dialog, [&audit, dialog] {
                            audit = audit_of(dialog);
                            dialog->reject();
                        });
                    });
            controller.open_settings(section);
            if (!QTest::qWaitFor([&] { return audit.interactive > 0; }, 5000)) {
                audit.problems << QStringLiteral("the state was not reached");
            }
            if (!QTest::qWaitFor([&] { return controller.settings_dialog() == nullptr; }, 5000)) {
                audit.problems << QStringLiteral("the state was not reached");
            }
        } else if (state == QLatin1String("shortcuts sheet")) {
            window->show_shortcuts();
            if (!QTest::qWaitFor([&] { return window->shortcuts_dialog() != nullptr &&
                        window->shortcuts_dialog()->isVisible(); }, 5000)) {
                audit.problems << QStringLiteral("the state was not reached");
            }
            audit = audit_of(window->shortcuts_dialog());
            window->shortcuts_dialog()->close();
        } else if (state == QLatin1String("tips dialog")) {
            while_open<TipsDialog>([&controller] { controller.open_tips(); },
                                   [&audit](TipsDialog* dialog) { audit = audit_of(dialog); });
        } else if (state == QLatin1String("new topic dialog")) {
            while_open<AddTopicDialog>(
                [window] { Q_EMIT window->topic_list()->add_topic_requested(); },
                [&audit](AddTopicDialog* dialog) { audit = audit_of(dialog); });
        } else if (state == QLatin1String("new step dialog")) {
            open_first_topic();
            while_open<AddItemDialog>(
                [&controller] { Q_EMIT controller.items_panel()->add_item_requested(); },
                [&audit](AddItemDialog* dialog) { audit = audit_of(dialog); });
        } else if (state == QLatin1String("step detail dialog")) {
            open_first_topic();
            const RowId item = *repository::get_items_by_topic(first_topic_id()).front().id;
            while_open<ItemDetailDialog>(
                [&controller, item] { controller.item_controller()->open_item(item); },
                [&audit](ItemDetailDialog* dialog) { audit = audit_of(dialog); });
        } else if (state == QLatin1String("sign-in dialog")) {
            LoginDialog dialog;
            dialog.show();
            audit = audit_of(&dialog);
        } else if (state == QLatin1String("registration dialog")) {
            RegisterDialog dialog;
            dialog.show();
            audit = audit_of(&dialog);
        } else {
            qFatal("unknown state");
        }
        return audit;
    }

private Q_SLOTS:
    void initTestCase() {
        const auto& env = test::backend_env();
        qputenv("SUPABASE_URL", env.url.toUtf8());
        qputenv("SUPABASE_KEY", env.anon_key.toUtf8());
        m_daemon = std::make_unique<FakeNotificationService>();
        QVERIFY(m_daemon->start());
    }

    void init() { m_home = std::make_unique<test::ScopedHome>(); }

    void cleanup() {
        // A failed case may leave a dialog of its own open.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog*>(top) != nullptr && top->isVisible()) {
                top->close();
            }
        }
        m_controller.reset();
        try {
            auth::sign_out();
        } catch (...) {
        }
        QApplication::setQuitOnLastWindowClosed(true);
        m_home.reset();
    }

    void cleanupTestCase() { m_daemon.reset(); }

    void every_control_is_named_data() {
        QTest::addColumn<QString>("state");
        // Whether the sidebar, the items panel or the search results are on show: they are
        // being rebuilt as model/view lists with names of their own.
        QTest::addColumn<QString>("lists_on_show");
        QTest::newRow("home") << QStringLiteral("home") << QStringLiteral("the sidebar");
        QTest::newRow("topic open")
            << QStringLiteral("topic open") << QStringLiteral("the sidebar and the steps");
        QTest::newRow("search with results")
            << QStringLiteral("search with results")
            << QStringLiteral("the sidebar and the search results");
        QTest::newRow("account menu open")
            << QStringLiteral("account menu open") << QStringLiteral("the sidebar");
        const char* sections[] = {"appearance", "data", "reminders", "updates", "language"};
        for (int i = 0; i < SettingsDialog::SECTION_COUNT; ++i) {
            QTest::addRow("settings: %s", sections[i])
                << QStringLiteral("settings %1").arg(i) << QString();
        }
        QTest::newRow("shortcuts sheet") << QStringLiteral("shortcuts sheet") << QString();
        QTest::newRow("tips dialog") << QStringLiteral("tips dialog") << QString();
        QTest::newRow("new topic dialog") << QStringLiteral("new topic dialog") << QString();
        QTest::newRow("new step dialog") << QStringLiteral("new step dialog") << QString();
        QTest::newRow("step detail dialog") << QStringLiteral("step detail dialog") << QString();
        QTest::newRow("sign-in dialog") << QStringLiteral("sign-in dialog") << QString();
        QTest::newRow("registration dialog")
            << QStringLiteral("registration dialog") << QString();
    }

    void every_control_is_named() {
        QFETCH(QString, state);
        QFETCH(QString, lists_on_show);
        const Audit audit = audit_state(state);
        QVERIFY2(audit.interactive > 0, "nothing interactive was found: the walk is broken");
        QVERIFY2(audit.problems.isEmpty(), qPrintable(audit.problems.join(QLatin1Char('\n'))));
        const QByteArray reason = (lists_on_show + QStringLiteral(" lack names yet")).toUtf8();
        if (!lists_on_show.isEmpty()) {
            QEXPECT_FAIL("", reason.constData(), Continue);
        }
        QVERIFY2(audit.list_problems.isEmpty(),
                 qPrintable(audit.list_problems.join(QLatin1Char('\n'))));
    }
};

TARNWICK_TEST(TestAccessibleTree)
#include "test_accessible_tree.moc"
