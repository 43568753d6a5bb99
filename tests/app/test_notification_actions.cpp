// A reminder notification's Mark done and Open through the whole application: MainController
// against the test backend, the fake notification server on the private session bus playing
// the user's clicks.

#include "app/main_controller.h"
#include "app_case.h"
#include "controllers/item_controller.h"
#include "controllers/topic_controller.h"
#include "db/repository.h"
#include "services/auth.h"
#include "services/locale_service.h"
#include "services/notification.h"
#include "services/scheduler.h"
#include "store/store.h"
#include "strings/strings.h"
#include "support/home_cards.h"
#include "support/item_rows.h"
#include "support/modal_watchdog.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "views/circular_progress.h"
#include "views/components.h"
#include "views/dialogs/item_detail_dialog.h"
#include "views/home_view.h"
#include "views/item_card.h"
#include "views/items_panel.h"
#include "views/main_window.h"
#include "views/topic_list_widget.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <memory>

using namespace tarnwick;
using tarnwick::test::FakeNotificationService;

namespace {

// What the user saw when the detail dialog opened from a notification.
struct OpenedDialog {
    bool seen = false;
    bool window_visible = false;
    QString title;
    std::optional<RowId> selected_topic;
    bool second_click_handled = false;
    int extra_dialogs = 0; // detail dialogs opened over the first one
};

// The toasts the window shows now.
int toast_count(MainWindow* window) {
    return int(window->centralWidget()->findChildren<ErrorToast*>().size());
}

} // namespace

class TestNotificationActions : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::ScopedHome> m_home;
    std::unique_ptr<FakeNotificationService> m_daemon;
    std::unique_ptr<MainController> m_controller;
    Topic m_topic;       // "Graphs", two steps
    Topic m_other_topic; // "Trees", one step
    std::vector<RoadmapItem> m_steps;

    // A new user with two topics of their own, the application set up for them and shown.
    void start() {
        QVERIFY(auth::sign_up(test::unique_email(QStringLiteral("actions")),
                              QStringLiteral("secret12"), QStringLiteral("Sam"))
                    .has_value());
        m_topic = repository::create_topic(QStringLiteral("Graphs"));
        m_other_topic = repository::create_topic(QStringLiteral("Trees"));
        m_steps = {
            repository::create_roadmap_item(*m_topic.id, QStringLiteral("Breadth-first search"),
                                            QStringLiteral("Visit by layers."), 1),
            repository::create_roadmap_item(*m_topic.id, QStringLiteral("Depth-first search"),
                                            QStringLiteral("Go deep first."), 2),
            repository::create_roadmap_item(*m_other_topic.id, QStringLiteral("Heaps"),
                                            QStringLiteral("A tree kept in an array."), 1),
        };
        m_controller = std::make_unique<MainController>(qApp);
        m_controller->set_update_check([] { return std::optional<UpdateResult>(); });
        m_controller->set_tray_support([] { return true; }); // closing only hides the window
        m_controller->setup_after_authentication();
        m_controller->window()->show();
        // The topics are read in the background.
        QVERIFY(QTest::qWaitFor([] { return store::get_store().pending_count() == 0; }, 20000));
    }

    // Fires the step's reminder as the reminder job does; the server's id of its notification.
    uint remind(const RoadmapItem& step) {
        const int before = m_daemon->count();
        notification::fire_until_ack(*step.id, m_topic.name, step.title,
                                     notification::DEFAULT_REPEAT_MINUTES,
                                     scheduler::get_scheduler());
        if (m_daemon->count() != before + 1) {
            return 0;
        }
        return m_daemon->received().last().id;
    }

    // Answers the detail dialogs an Open brings up while `context` lives: notes what the user
    // sees in the first, lets the server report the same click (`key` on `id`) once more, then
    // closes it; a further dialog (there should be none) is closed at once.
    void answer_detail_dialog(QObject* context, OpenedDialog* opened, uint id, const QString& key) {
        auto first = std::make_shared<QPointer<ItemDetailDialog>>();
        // A timer does not fire again while its slot runs: a second one closes extra dialogs.
        auto* sweeper = new QTimer(context);
        connect(sweeper, &QTimer::timeout, context, [first, opened] {
            auto* dialog = qobject_cast<ItemDetailDialog*>(QApplication::activeModalWidget());
            if (dialog != nullptr && *first != nullptr && dialog != *first) {
                ++opened->extra_dialogs;
                dialog->reject();
            }
        });
        sweeper->start(20);
        auto* timer = new QTimer(context);
        connect(timer, &QTimer::timeout, context, [this, opened, id, key, first] {
            auto* dialog = qobject_cast<ItemDetailDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || opened->seen) {
                return;
            }
            *first = dialog;
            opened->seen = true;
            opened->window_visible = m_controller->window()->isVisible();
            opened->title = dialog->findChild<DialogTitleBar*>()->title_label()->text();
            opened->selected_topic = m_controller->topic_controller()->selected_topic_id();
            auto* listener = m_controller->findChild<notification::ActionListener*>();
            QSignalSpy heard(listener, &notification::ActionListener::action_requested);
            if (m_daemon->invoke_action(id, key, false) && heard.wait(5000)) {
                QCoreApplication::processEvents(); // the handler runs on the next turn
                QCoreApplication::processEvents();
                opened->second_click_handled = true;
            }
            dialog->reject();
        });
        timer->start(20);
    }

    bool is_done_stored(RowId item_id) {
        [[maybe_unused]] const bool written =
            QTest::qWaitFor([] { return store::get_store().pending_count() == 0; }, 20000);
        const auto item = repository::get_item_by_id(item_id);
        return item.has_value() && item->is_done;
    }

private Q_SLOTS:
    void initTestCase() {
        m_daemon = test::start_app_tests();
        QVERIFY(m_daemon != nullptr);
    }

    void init() {
        m_home = std::make_unique<test::ScopedHome>();
        // The server's log of what it showed and was told, kept when asked for.
        m_daemon->set_log_path(qEnvironmentVariable("TARNWICK_NOTIFICATION_LOG"));
    }

    void cleanup() {
        // What a failed case left open goes first: its dialogs, then its reminders, so that
        // the next case starts with none of them.
        test::end_app_case(m_controller, m_home,
                           [] { notification::clear_all(scheduler::get_scheduler()); });
    }

    void cleanupTestCase() { m_daemon.reset(); }

    void mark_done_ticks_the_step_off_data() {
        QTest::addColumn<QString>("shown"); // what the window shows when the user clicks
        QTest::newRow("home view") << "home";
        QTest::newRow("the step's topic") << "topic";
        QTest::newRow("another topic") << "other";
    }

    // Stored, acknowledged, the notification closed, and the window follows wherever it is;
    // the server reporting the click twice changes nothing more.
    void mark_done_ticks_the_step_off() {
        QFETCH(QString, shown);
        start();
        MainWindow* window = m_controller->window();
        if (shown == QLatin1String("topic")) {
            window->topic_list()->select_topic(*m_topic.id);
        } else if (shown == QLatin1String("other")) {
            window->topic_list()->select_topic(*m_other_topic.id);
        }
        const RoadmapItem& step = m_steps[0];
        const uint id = remind(step);
        QVERIFY(id != 0);
        QVERIFY(notification::is_pending(*step.id));
        QCOMPARE(window->topic_list()->progress(*m_topic.id), 0.0);

        QVERIFY(m_daemon->invoke_action(id, QStringLiteral("mark-done")));
        QTRY_VERIFY(m_daemon->closed().contains(id));
        QVERIFY(is_done_stored(*step.id));
        QVERIFY(!is_done_stored(*m_steps[1].id));
        QVERIFY(!notification::is_pending(*step.id));
        QCOMPARE(window->topic_list()->progress(*m_topic.id), 0.5);
        if (shown == QLatin1String("home")) {
            auto* home = qobject_cast<HomeView*>(window->content_area()->currentWidget());
            QVERIFY(home != nullptr);
            QVERIFY(test::home_card(home, *m_topic.id).isValid());
            // It animates to its new value.
            QTRY_COMPARE(test::home_card_ring(test::home_card(home, *m_topic.id)), 0.5);
            QVERIFY(test::home_card_count_text(test::home_card(home, *m_topic.id))
                        .startsWith(QStringLiteral("1/2 ")));
        } else {
            ItemsPanel* panel = m_controller->items_panel();
            QCOMPARE(window->content_area()->currentWidget(), panel);
            if (shown == QLatin1String("topic")) {
                QVERIFY(test::item_checked(panel, *step.id));
            } else {
                QVERIFY(panel->has_row(*m_steps[2].id)); // still the other topic
            }
        }

        // The same click reported again changes nothing; the next step's Mark done, sent after
        // it, shows when it has been dealt with.
        QVERIFY(m_daemon->invoke_action(id, QStringLiteral("mark-done")));
        const uint next = remind(m_steps[1]);
        QVERIFY(m_daemon->invoke_action(next, QStringLiteral("mark-done")));
        QTRY_VERIFY(m_daemon->closed().contains(next));
        QCOMPARE(m_daemon->closed().count(id), 1);
        QCOMPARE(toast_count(window), 0);
        QCOMPARE(window->topic_list()->progress(*m_topic.id), 1.0);
    }

    // A step ticked elsewhere (on another device; here straight through the repository) while
    // its reminder is on screen, already reviewed once: Mark done closes the notification and
    // ends the reminder, and writes nothing: no second history row, the review schedule is not
    // set back to its first day, and no error is shown.
    void mark_done_of_a_step_ticked_elsewhere() {
        start();
        const RoadmapItem& step = m_steps[0];
        const uint id = remind(step);
        QVERIFY(id != 0);
        const QString next_review = QDate::currentDate().addDays(6).toString(Qt::ISODate);
        repository::update_item_done(*step.id, true);
        repository::record_progress(*step.id);
        repository::update_item_sr(*step.id, 2.6, 6, next_review);
        const std::optional<ReviewState> before = repository::get_review_state(*step.id);
        QVERIFY(before.has_value());
        QCOMPARE(before->interval_days, std::optional(6));

        QVERIFY(m_daemon->invoke_action(id, QStringLiteral("mark-done")));
        QTRY_VERIFY(m_daemon->closed().contains(id));
        QVERIFY(!notification::is_pending(*step.id));
        QCOMPARE(repository::get_progress_by_item(*step.id).size(), size_t(1));
        const std::optional<ReviewState> after = repository::get_review_state(*step.id);
        QVERIFY(after.has_value());
        QVERIFY(after->is_done);
        QCOMPARE(after->interval_days, before->interval_days);
        QCOMPARE(after->ease_factor, before->ease_factor);
        QCOMPARE(after->next_review_date, before->next_review_date);
        QCOMPARE(toast_count(m_controller->window()), 0);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }

    void open_shows_the_step_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("Open") << "open";
        QTest::newRow("click on the notification") << "default";
    }

    // The window, hidden to the tray, comes back at the step's topic with its detail dialog.
    void open_shows_the_step() {
        QFETCH(QString, key);
        start();
        MainWindow* window = m_controller->window();
        window->close(); // tray mode: only hidden
        QVERIFY(!window->isVisible());
        const RoadmapItem& step = m_steps[1];
        const uint id = remind(step);
        QVERIFY(id != 0);

        OpenedDialog opened;
        QObject answering;
        answer_detail_dialog(&answering, &opened, id, key);
        QVERIFY(m_daemon->invoke_action(id, key, false));
        QTRY_VERIFY(opened.seen);
        QVERIFY(opened.window_visible);
        QCOMPARE(opened.title, step.title);
        QVERIFY(opened.second_click_handled);
        QCOMPARE(opened.extra_dialogs, 0); // the open dialog stays the only one
        QCOMPARE(opened.selected_topic, m_topic.id);
        QCOMPARE(window->topic_list()->active_topic_id(), m_topic.id);
        QCOMPARE(window->content_area()->currentWidget(), m_controller->items_panel());
        // Opening is not doing: the reminder keeps going.
        QVERIFY(notification::is_pending(*step.id));
        QVERIFY(!is_done_stored(*step.id));
        QVERIFY(!m_daemon->closed().contains(id));
    }

    // Mark done on the notification of a step whose detail dialog is open: the dialog shows
    // the tick at once instead of the state it was opened with.
    void mark_done_while_the_steps_dialog_is_open() {
        start();
        const RoadmapItem& step = m_steps[1];
        const uint id = remind(step);
        QVERIFY(id != 0);
        m_controller->item_controller()->load_topic(*m_topic.id);

        std::optional<bool> done_before;
        std::optional<bool> done_after;
        QTimer answering;
        connect(&answering, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<ItemDetailDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || done_before.has_value()) {
                return;
            }
            done_before = dialog->is_done();
            auto* listener = m_controller->findChild<notification::ActionListener*>();
            QSignalSpy heard(listener, &notification::ActionListener::action_requested);
            // Whatever happens here, the dialog is closed: a check that fails inside this
            // slot would otherwise leave the case waiting in the dialog.
            if (m_daemon->invoke_action(id, QStringLiteral("mark-done"), false) &&
                heard.wait(5000) &&
                QTest::qWaitFor([&] { return m_daemon->closed().contains(id); })) {
                done_after = dialog->is_done(); // the handler has run
            }
            dialog->reject();
        });
        answering.start(20);
        m_controller->item_controller()->open_item(*step.id);
        answering.stop();

        QCOMPARE(done_before, std::optional(false));
        QCOMPARE(done_after, std::optional(true));
        QVERIFY(is_done_stored(*step.id));
        QVERIFY(!notification::is_pending(*step.id));
    }

    void a_deleted_step_only_closes_its_notification_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("toasts");
        QTest::newRow("Mark done") << "mark-done" << 0;
        QTest::newRow("Open") << "open" << 1;
        QTest::newRow("click on the notification") << "default" << 1;
    }

    // Deleted meanwhile (here behind the application's back, then read again): no dialog, no
    // crash, the reminder acknowledged, the notification closed, one toast at most.
    void a_deleted_step_only_closes_its_notification() {
        QFETCH(QString, key);
        QFETCH(int, toasts);
        start();
        const RoadmapItem& step = m_steps[0];
        const uint id = remind(step);
        QVERIFY(id != 0);
        repository::delete_roadmap_item(*step.id);
        store::get_store().refresh();
        QVERIFY(QTest::qWaitFor([] { return store::get_store().pending_count() == 0; }, 20000));

        QVERIFY(m_daemon->invoke_action(id, key));
        QTRY_VERIFY(m_daemon->closed().contains(id));
        QVERIFY(!notification::is_pending(*step.id));
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        QCOMPARE(toast_count(m_controller->window()), toasts);
        if (toasts > 0) {
            const auto shown = m_controller->window()->centralWidget()->findChildren<ErrorToast*>();
            QCOMPARE(shown.first()->text(), tarnwick::tr(NOTIF_STEP_GONE));
        }
        QVERIFY(repository::get_item_by_id(*m_steps[1].id).has_value()); // nothing else touched
    }
};

TARNWICK_TEST(TestNotificationActions)
#include "test_notification_actions.moc"
