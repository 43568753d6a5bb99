// The topic controller against the test run's backend, with a local stand-in for the AI text
// service: loading, counts, the create flow with and without proposed steps, edit and delete.
// Changes go through the store: the views show them at once, the server has them once the
// store has drained.

#include "controllers/home_controller.h"
#include "controllers/topic_controller.h"
#include "db/repository.h"
#include "services/ai_messages.h"
#include "services/ai_reply.h"
#include "services/auth.h"
#include "services/http_stub.h"
#include "services/locale_service.h"
#include "services/notification.h"
#include "store/store.h"
#include "strings/strings.h"
#include "support/home_cards.h"
#include "support/modal_watchdog.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "support/top_levels.h"
#include "views/components.h"
#include "views/custom_controls.h"
#include "views/dialogs/confirmation.h"
#include "views/dialogs/topic_dialogs.h"
#include "views/home_view.h"
#include "views/items_panel.h"
#include "views/topic_list_widget.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

using namespace tarnwick;
using test::HttpStub;
using test::ScopedEnv;

namespace {

const std::string BAD_REQUEST =
    R"({"type": "error", "error": {"type": "invalid_request_error", "message": "no"}})";

// Looks a topic up by name through the repository, so it sees what the server holds rather than
// what the views show. It returns the first topic with that name, or nullopt if there is none.
// Names are unique within a case: create_flow adds the data tag to each one.
std::optional<Topic> stored_topic(const QString& name) {
    for (const Topic& topic : repository::get_all_topics()) {
        if (topic.name == name) {
            return topic;
        }
    }
    return std::nullopt;
}

// Waits until the store has written everything queued.
bool settle() {
    // Polls for up to 20 seconds and returns false on timeout, which callers turn into a failed
    // QVERIFY. Cases call it before reading the repository, because changes made through the
    // controller reach the server only when the store's queue drains.
    return QTest::qWaitFor([] { return store::get_store().pending_count() == 0; }, 20000);
}

// Names come back in the order topic_ids gives them, so comparing the lists checks order as well
// as content.
QStringList sidebar_names(const TopicListWidget* sidebar) {
    QStringList names;
    for (const RowId id : sidebar->topic_ids()) {
        names << sidebar->name(id);
    }
    return names;
}

} // namespace

class TestTopicController : public QObject {
    Q_OBJECT

private:
    // m_stub is replaced for every case. m_base points the AI base URL at it, so requests() counts
    // only the current case's requests. m_key is set once for the whole run.
    std::unique_ptr<HttpStub> m_stub;
    std::unique_ptr<ScopedEnv> m_base;
    std::unique_ptr<ScopedEnv> m_key;
    std::unique_ptr<test::ScopedHome> m_home;
    // Through Qt parenting, m_window owns the sidebar and the content stack, and the content stack
    // owns the panel. The raw pointers below are valid only until cleanup resets m_window.
    std::unique_ptr<QWidget> m_window;
    TopicListWidget* m_sidebar = nullptr;
    QStackedWidget* m_content = nullptr;
    ItemsPanel* m_panel = nullptr;
    std::unique_ptr<HomeController> m_home_controller;
    std::unique_ptr<TopicController> m_controller;
    // Holds every message the controller reports through its error callback, in order. init clears
    // it, so cases can compare the whole list.
    QStringList m_errors;

    // Returns once the topics were read (or could not be).
    void make_controller() {
        // The home controller is built first because the topic controller takes a pointer to it.
        m_home_controller = std::make_unique<HomeController>(m_content);
        m_controller = std::make_unique<TopicController>(
            m_sidebar, m_content, m_panel, m_home_controller.get(), m_window.get(),
            [this](const QString& message) { m_errors << message; });
        QVERIFY(settle()); // the topics are read in the background
    }

    // Writes straight to the repository, bypassing the store. Steps are titled "Step 0", "Step 1"
    // and so on, in order, and the first `done` of them are marked done. For example,
    // add_topic("Half", 1, 2) gives two steps with only Step 0 done, which the sidebar shows as
    // 0.5.
    RowId add_topic(const QString& name, int done = 0, int total = 0) {
        const Topic topic = repository::create_topic(name);
        for (int i = 0; i < total; ++i) {
            const RoadmapItem item =
                repository::create_roadmap_item(*topic.id, QStringLiteral("Step %1").arg(i), {}, i);
            if (i < done) {
                repository::update_item_done(*item.id, true);
            }
        }
        return *topic.id;
    }

private Q_SLOTS:
    // The backend URL and key come from the test environment and are set once. The sleep function
    // is replaced with one that returns at once, so any wait ai_messages makes through it costs no
    // time.
    void initTestCase() {
        const auto& env = test::backend_env();
        qputenv("SUPABASE_URL", env.url.toUtf8());
        qputenv("SUPABASE_KEY", env.anon_key.toUtf8());
        m_key = std::make_unique<ScopedEnv>("ANTHROPIC_API_KEY", QByteArray("sk-test-key"));
        ai_messages::set_sleep_function([](std::chrono::milliseconds) {});
    }

    // Passes an empty function back to ai_messages and drops the scoped API key.
    void cleanupTestCase() {
        ai_messages::set_sleep_function({});
        m_key.reset();
    }

    void init() {
        // A fresh stand-in per case: its replies are queued per path.
        m_stub = std::make_unique<HttpStub>();
        m_base = std::make_unique<ScopedEnv>("ANTHROPIC_BASE_URL", m_stub->url().toUtf8());
        m_home = std::make_unique<test::ScopedHome>();
        // The sign-up must succeed, because the repository reads and writes below run for this
        // user. Cases that need refused reads or writes sign out again themselves.
        QVERIFY(auth::sign_up(test::unique_email(QStringLiteral("topics")),
                              QStringLiteral("secret12"), QStringLiteral("Tess"))
                    .has_value());
        // The widgets are rebuilt for every case, so no selection or rows carry over from an
        // earlier case.
        m_window = std::make_unique<QWidget>();
        m_sidebar = new TopicListWidget(m_window.get());
        m_content = new QStackedWidget(m_window.get());
        m_panel = new ItemsPanel(m_content);
        m_errors.clear();
    }

    void cleanup() {
        // Leftover dialogs are closed before the controller that opened them is destroyed.
        test::ModalWatchdog::close_all(); // what a failed case left open
        // Queued writes are allowed to land before sign-out. The result is ignored here, because a
        // failed case may leave writes that never drain.
        settle();
        // The controllers go before the window, since they hold pointers into widgets that the
        // window owns.
        m_controller.reset();
        m_home_controller.reset();
        m_window.reset();
        auth::sign_out();
        m_home.reset();
        m_base.reset();
        m_stub.reset();
    }

    // Both topics are written before the controller is built, and the sidebar lists them in
    // creation order.
    void loads_topics_counts_and_home_view() {
        const RowId empty = add_topic(QStringLiteral("Empty"));
        const RowId half = add_topic(QStringLiteral("Half"), 1, 2);
        make_controller();
        QCOMPARE(sidebar_names(m_sidebar),
                 (QStringList{QStringLiteral("Empty"), QStringLiteral("Half")}));
        // A topic without steps counts 0 of 0: no fill.
        QCOMPARE(m_sidebar->progress(empty), 0.0);
        // Half has 1 of 2 steps done, so its progress is 1 / 2 = 0.5.
        QCOMPARE(m_sidebar->progress(half), 0.5);
        // With nothing selected, the content stack shows the home view, with one card per topic.
        QCOMPARE(m_content->currentWidget(), m_home_controller->home_view());
        QCOMPARE(test::home_card_count(m_home_controller->home_view()), 2);
        QVERIFY(m_errors.isEmpty());
    }

    void unreadable_topics_give_one_message_and_an_empty_home() {
        auth::sign_out(); // nobody signed in: every read fails
        make_controller();
        // m_errors is compared as a whole list, so a second report of the same failure would fail
        // the case.
        QCOMPARE(m_errors, QStringList{tarnwick::tr(ERR_LOAD_TOPICS)});
        QVERIFY(m_sidebar->topic_ids().empty());
        QCOMPARE(m_content->currentWidget(), m_home_controller->home_view());
    }

    void selecting_shows_the_items_panel_and_home_returns() {
        const RowId topic = add_topic(QStringLiteral("Chess"), 1, 3);
        make_controller();
        // Emitting the card signal directly must select the topic in the sidebar, switch to the
        // panel and load the topic's three steps there.
        Q_EMIT m_home_controller->home_view()->topic_selected(topic); // a card press
        QCOMPARE(m_sidebar->active_topic_id(), std::optional(topic));
        QCOMPARE(m_content->currentWidget(), m_panel);
        QCOMPARE(m_panel->topic()->name, QStringLiteral("Chess"));
        QCOMPARE(m_panel->items().size(), std::size_t(3));
        QCOMPARE(m_controller->selected_topic_id(), std::optional(topic));

        // show_home clears both the sidebar's active row and the controller's own selection.
        m_controller->show_home();
        QCOMPARE(m_content->currentWidget(), m_home_controller->home_view());
        QCOMPARE(m_sidebar->active_topic_id(), std::nullopt);
        QCOMPARE(m_controller->selected_topic_id(), std::nullopt);
    }

    void create_flow_data() {
        QTest::addColumn<bool>("generate");
        QTest::addColumn<int>("ai_status");
        QTest::addColumn<QString>("ai_text");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QStringList>("stored_titles");
        QTest::addColumn<bool>("generation_error");
        QTest::newRow("five proposed titles")
            << true << 200 << "- Basics\n- Openings\n- Tactics\n- Strategy\n- Endgames"
            << "general"
            << QStringList{QStringLiteral("Basics"), QStringLiteral("Openings"),
                           QStringLiteral("Tactics"), QStringLiteral("Strategy"),
                           QStringLiteral("Endgames")}
            << false;
        // With status 400 the topic is still stored, with no steps and exactly one error.
        QTest::newRow("AI failure keeps the topic without steps") << true << 400 << ""
                                                                  << "" << QStringList{} << true;
        QTest::newRow("no generation, empty category") << false << 200 << "- Never asked"
                                                       << "" << QStringList{} << false;
    }

    void create_flow() {
        QFETCH(bool, generate);
        QFETCH(int, ai_status);
        QFETCH(QString, ai_text);
        QFETCH(QString, category);
        QFETCH(QStringList, stored_titles);
        QFETCH(bool, generation_error);
        // The reply is queued for the AI messages path before the dialog opens, so the first
        // request in the case gets it.
        m_stub->reply(test::AI_MESSAGES_PATH,
                      ai_status == 200
                          ? test::StubReply(200, test::ai_text_reply(ai_text.toStdString()))
                          : test::StubReply(ai_status, BAD_REQUEST));
        // The data tag makes each row's name different, so stored_topic finds this row's topic.
        const QString name =
            QStringLiteral("Chess %1").arg(QString::fromUtf8(QTest::currentDataTag()));
        make_controller();
        QStringList rows_when_closed;
        bool busy_after_click = false;
        // The add signal below runs the dialog modally and does not return until it closes, so the
        // script has to be queued on a zero timer and runs inside the dialog's event loop. The
        // by-reference captures are used only while that loop runs within this function.
        QTimer::singleShot(0, this, [&] {
            auto* dialog = test::open_top_level<AddTopicDialog>();
            QVERIFY(dialog != nullptr);
            // Records the sidebar at the moment the dialog finishes, to show the topic was listed
            // before the dialog closed.
            connect(dialog, &QDialog::finished, this,
                    [&] { rows_when_closed = sidebar_names(m_sidebar); });
            dialog->fields()->name_field()->setText(name);
            dialog->fields()->select_category(category.isEmpty() ? std::nullopt
                                                                 : std::optional(category));
            dialog->ai_switch()->setChecked(generate);
            QTest::mouseClick(dialog->create_button(), Qt::LeftButton);
            // Read right after the click: with generation on, the dialog stays open, busy and
            // loading while it waits for the proposal; with it off, the case expects false.
            busy_after_click = dialog->is_busy() && dialog->create_button()->is_loading();
        });
        Q_EMIT m_sidebar->add_topic_requested(); // runs the dialog to its end
        QVERIFY(test::open_top_level<AddTopicDialog>() == nullptr);

        QCOMPARE(busy_after_click, generate);
        QVERIFY(settle());
        const auto topic = stored_topic(name);
        QVERIFY(topic.has_value());
        // An empty slug is stored as null, never as an empty text.
        QCOMPARE(topic->category, category.isEmpty() ? std::nullopt : std::optional(category));
        // The repository is read only after settle, because the create went through the store.
        const auto items = repository::get_items_by_topic(*topic->id);
        QStringList titles;
        // Every stored step must have an item_order equal to its position, 30 estimated minutes
        // and an empty body.
        for (std::size_t i = 0; i < items.size(); ++i) {
            titles << items.at(i).title;
            QCOMPARE(items.at(i).item_order, int(i));
            QCOMPARE(items.at(i).estimated_minutes, 30);
            QCOMPARE(items.at(i).body, QString());
        }
        QCOMPARE(titles, stored_titles);
        QCOMPARE(m_errors,
                 generation_error ? QStringList{tarnwick::tr(ERR_GENERATE_STEPS)} : QStringList{});
        QCOMPARE(m_stub->requests().size(), std::size_t(generate ? 1 : 0));
        // The new topic was listed before the dialog closed; it is not selected.
        QVERIFY(rows_when_closed.contains(name));
        QCOMPARE(m_sidebar->active_topic_id(), std::nullopt);
        QCOMPARE(m_content->currentWidget(), m_home_controller->home_view());
        // The new steps are all undone, so progress stays 0 even with five steps.
        QCOMPARE(m_sidebar->progress(*topic->id), 0.0);
    }

    // Escape while the AI is slow closes the dialog at once; the topic stays, and the
    // proposal that arrives later adds nothing.
    void escape_while_the_ai_proposes_keeps_the_topic_without_steps() {
        // The 1500 ms delay keeps the dialog busy when Escape is pressed. It is shorter than the
        // 2000 ms wait below, so the late reply arrives while the case is still watching.
        test::StubReply slow(200, test::ai_text_reply("- Basics\n- Openings"));
        slow.delay_ms = 1500;
        m_stub->reply(test::AI_MESSAGES_PATH, slow);
        make_controller();
        // The spy checks that topic_creation_finished fires once when Escape closes the dialog,
        // and not again when the proposal arrives.
        QSignalSpy finished(m_controller.get(), &TopicController::topic_creation_finished);
        QTimer::singleShot(0, this, [this] {
            auto* dialog = test::open_top_level<AddTopicDialog>();
            QVERIFY(dialog != nullptr);
            dialog->fields()->name_field()->setText(QStringLiteral("Impatient"));
            dialog->ai_switch()->setChecked(true);
            QTest::mouseClick(dialog->create_button(), Qt::LeftButton);
            // Once the AI has been asked, the user stops waiting.
            QTRY_COMPARE(m_stub->requests().size(), std::size_t(1));
            QVERIFY(dialog->is_busy());
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        Q_EMIT m_sidebar->add_topic_requested(); // returns when the dialog closes
        QVERIFY(test::open_top_level<AddTopicDialog>() == nullptr);
        QCOMPARE(finished.count(), 1);

        QTest::qWait(2000); // the proposal arrives meanwhile, and is dropped
        QVERIFY(settle());
        const auto topic = stored_topic(QStringLiteral("Impatient"));
        QVERIFY(topic.has_value());
        QVERIFY(repository::get_items_by_topic(*topic->id).empty());
        QVERIFY(m_errors.isEmpty());
        QCOMPARE(finished.count(), 1);
        QVERIFY(sidebar_names(m_sidebar).contains(QStringLiteral("Impatient")));
    }

    // The controller loads "Before" while the user is still signed in. Sign-out happens only
    // inside the dialog script, so it is the create that gets refused.
    void refused_create_reports_once_and_asks_nothing_of_the_ai() {
        add_topic(QStringLiteral("Before"));
        make_controller();
        QTimer::singleShot(0, this, [] {
            auto* dialog = test::open_top_level<AddTopicDialog>();
            QVERIFY(dialog != nullptr);
            dialog->fields()->name_field()->setText(QStringLiteral("Never stored"));
            dialog->ai_switch()->setChecked(true);
            auth::sign_out(); // the write is refused: nobody is signed in any more
            QTest::mouseClick(dialog->create_button(), Qt::LeftButton);
        });
        Q_EMIT m_sidebar->add_topic_requested(); // closes once the refusal is in
        QVERIFY(settle());
        // The only message is STORE_ERR_TOPIC with the name filled in. No generation error
        // appears, because the AI is never asked.
        QCOMPARE(m_errors,
                 QStringList{tarnwick::tr(
                     STORE_ERR_TOPIC, {{QStringLiteral("name"), QStringLiteral("Never stored")}})});
        QVERIFY(m_stub->requests().empty());
        // The refused topic must not remain in the sidebar.
        QCOMPARE(sidebar_names(m_sidebar), QStringList{QStringLiteral("Before")});
    }

    void creating_while_a_topic_is_shown_keeps_it_shown() {
        const RowId shown = add_topic(QStringLiteral("Shown"));
        make_controller();
        m_sidebar->select_topic(shown);
        QTimer::singleShot(0, this, [] {
            auto* dialog = test::open_top_level<AddTopicDialog>();
            QVERIFY(dialog != nullptr);
            dialog->fields()->name_field()->setText(QStringLiteral("Second"));
            QTest::mouseClick(dialog->create_button(), Qt::LeftButton);
        });
        Q_EMIT m_sidebar->add_topic_requested();
        // This is checked right after the dialog returns, without settle: the store updates the
        // sidebar at once and appends the new topic after the existing one.
        QCOMPARE(sidebar_names(m_sidebar),
                 (QStringList{QStringLiteral("Shown"), QStringLiteral("Second")}));
        // Creating a topic does not take the selection, so the panel still shows "Shown".
        QCOMPARE(m_content->currentWidget(), m_panel);
        QCOMPARE(m_sidebar->active_topic_id(), std::optional(shown));
        QCOMPARE(m_panel->topic()->name, QStringLiteral("Shown"));
    }

    void editing_updates_the_topic_and_the_shown_header() {
        const RowId shown = add_topic(QStringLiteral("Shown"));
        const RowId other = add_topic(QStringLiteral("Other"));
        make_controller();
        m_sidebar->select_topic(shown);
        // Uses the same queued-script pattern as the create cases. An empty slug selects no
        // category.
        const auto edit = [this](RowId id, const QString& new_name, const QString& slug) {
            QTimer::singleShot(0, this, [new_name, slug] {
                auto* dialog = test::open_top_level<EditTopicDialog>();
                QVERIFY(dialog != nullptr);
                dialog->fields()->name_field()->setText(new_name);
                dialog->fields()->select_category(slug.isEmpty() ? std::nullopt
                                                                 : std::optional(slug));
                QTest::mouseClick(dialog->save_button(), Qt::LeftButton);
            });
            Q_EMIT m_sidebar->edit_topic_requested(id);
        };
        // Editing a topic that is not shown must leave the panel's header alone.
        edit(other, QStringLiteral("Other renamed"), QStringLiteral("science"));
        QCOMPARE(m_content->currentWidget(), m_panel);
        QCOMPARE(m_panel->topic()->name, QStringLiteral("Shown"));
        QVERIFY(settle());
        QCOMPARE(stored_topic(QStringLiteral("Other renamed"))->category,
                 std::optional(QStringLiteral("science")));

        // Editing the shown topic renames the panel's header before settle. The empty slug must be
        // stored as null.
        edit(shown, QStringLiteral("Shown renamed"), QString());
        QCOMPARE(m_panel->topic()->name, QStringLiteral("Shown renamed"));
        QVERIFY(settle());
        QCOMPARE(stored_topic(QStringLiteral("Shown renamed"))->category, std::nullopt);
        // Renaming keeps each topic's place in the sidebar.
        QCOMPARE(sidebar_names(m_sidebar),
                 (QStringList{QStringLiteral("Shown renamed"), QStringLiteral("Other renamed")}));
        QVERIFY(m_errors.isEmpty());
    }

    // The rows are: the shown topic deleted, the other topic deleted, and the shown topic's
    // deletion cancelled.
    void delete_flow_data() {
        QTest::addColumn<bool>("delete_the_selected");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("the selected topic") << true << true;
        QTest::newRow("another topic") << false << true;
        QTest::newRow("cancelled") << true << false;
    }

    void delete_flow() {
        QFETCH(bool, delete_the_selected);
        QFETCH(bool, confirm);
        // Both topics get at least one step, so front() below always has a step to nag about.
        const RowId selected = add_topic(QStringLiteral("Selected"), 0, 2);
        const RowId other = add_topic(QStringLiteral("Other"), 0, 1);
        make_controller();
        m_sidebar->select_topic(selected);
        const RowId target = delete_the_selected ? selected : other;
        // A step of the topic is nagging: deleting the topic must silence it.
        const RowId nagging = *repository::get_items_by_topic(target).front().id;
        notification::fire_until_ack(nagging, QStringLiteral("Topic"), QStringLiteral("Step"));
        // Supplies one scripted answer and records each question asked. The case expects exactly
        // one question.
        confirmation::ScriptedAnswers answers({confirm});
        Q_EMIT m_sidebar->delete_topic_requested(target);
        QCOMPARE(answers.asked().size(), std::size_t(1));
        // It asks about the topic it deletes.
        QVERIFY(answers.asked().front().text.contains(
            delete_the_selected ? QStringLiteral("Selected") : QStringLiteral("Other")));

        // The topic is gone only when the deletion was confirmed.
        const bool gone = confirm;
        // A confirmed deletion must stop the nagging step's notification; a cancelled one leaves
        // it pending.
        QCOMPARE(notification::is_pending(nagging), !gone);
        // Acknowledged here so that no pending notification outlives the case in the cancelled
        // row.
        notification::acknowledge(nagging);
        // The sidebar row goes at once; the server is checked only after settle.
        QCOMPARE(!m_sidebar->has_row(target), gone);
        QVERIFY(settle());
        QCOMPARE(repository::get_topic_by_id(target).has_value(), !gone);
        // Only deleting the shown topic sends the view back home. Deleting the other topic, or
        // cancelling, leaves the panel on Selected.
        if (gone && delete_the_selected) {
            QCOMPARE(m_content->currentWidget(), m_home_controller->home_view());
            QCOMPARE(m_sidebar->active_topic_id(), std::nullopt);
            QCOMPARE(m_controller->selected_topic_id(), std::nullopt);
        } else {
            QCOMPARE(m_content->currentWidget(), m_panel);
            QCOMPARE(m_sidebar->active_topic_id(), std::optional(selected));
            QCOMPARE(m_panel->topic()->name, QStringLiteral("Selected"));
        }
        QVERIFY(m_errors.isEmpty());
    }

    void disconnected_controller_ignores_the_views() {
        add_topic(QStringLiteral("Kept"));
        make_controller();
        // After disconnect_signals, the sidebar's requests must no longer reach the controller.
        m_controller->disconnect_signals();
        bool dialog_opened = false;
        // If a dialog did open, the callback rejects it, so the emit returns and the check below
        // fails rather than waiting.
        QTimer::singleShot(0, this, [&dialog_opened] {
            if (auto* dialog = test::open_top_level<AddTopicDialog>()) {
                dialog_opened = true;
                dialog->reject();
            }
        });
        Q_EMIT m_sidebar->add_topic_requested();
        // No dialog loop runs here, so the short wait is what lets the queued zero timer fire.
        QTest::qWait(20);
        QVERIFY(!dialog_opened);
    }
};

TARNWICK_TEST(TestTopicController)
#include "test_topic_controller.moc"
