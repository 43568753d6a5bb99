// The item detail dialog: its reading and task cards, marking read, and the two generations
// against a local stand-in for the AI service with the texts stored in the test backend.

#include "db/repository.h"
#include "db/repository_fixture.h"
#include "services/ai_messages.h"
#include "services/ai_reply.h"
#include "services/auth.h"
#include "services/http_stub.h"
#include "strings/strings.h"
#include "support/locale_fixture.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "views/components.h"
#include "views/dialogs/item_detail_dialog.h"
#include "views/theme.h"

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

using namespace tarnwick;
using test::HttpStub;
using test::ScopedEnv;
using test::StubReply;

namespace {

// This is the JSON error body the AI endpoint returns; the tests below serve it with status 400 or
// 503.
std::string error_reply() {
    return nlohmann::json{{"type", "error"},
                          {"error", {{"type", "invalid_request_error"}, {"message", "bad"}}}}
        .dump();
}

// Holds the AI request routine in its wait between retries until released.
class RetryGate {
public:
    // The AI client's sleep between retries is replaced with a wait: the worker thread marks
    // itself waiting, wakes the test thread, then blocks until release sets m_open.
    RetryGate() {
        ai_messages::set_sleep_function([this](std::chrono::milliseconds) {
            std::unique_lock lock(m_mutex);
            m_waiting = true;
            m_changed.notify_all();
            // The predicate covers spurious wakeups and a release that comes before the wait
            // begins.
            m_changed.wait(lock, [this] { return m_open; });
        });
    }
    // Releasing first lets a held worker finish; the hook is then cleared with an empty function.
    ~RetryGate() {
        release();
        ai_messages::set_sleep_function({});
    }
    RetryGate(const RetryGate&) = delete;
    RetryGate& operator=(const RetryGate&) = delete;

    // This returns false if no worker reached the retry sleep within 10 s; true means the request
    // is parked in its wait.
    bool wait_until_held() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_waiting; });
    }
    // Once open, every later sleep call returns at once, because the predicate stays true.
    void release() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // m_waiting is set on the worker thread and read on the test thread, both times under m_mutex.
    bool m_waiting = false;
    bool m_open = false;
};

// Cards are in a fixed order: index 0 is the comprehension card and index 1 the practice card, as
// shows_the_step relies on.
QLabel* card_text(ItemDetailDialog& dialog, int index) {
    const auto cards = dialog.findChildren<QFrame*>(QStringLiteral("TaskCard"));
    return cards.at(index)->findChild<QLabel*>(QStringLiteral("TaskCardText"));
}

// A task card as the application sheet paints it, just inside its top edge: filled once a
// task is written, surface behind an outline while empty.
QColor card_fill(ItemDetailDialog& dialog, int index) {
    QFrame* card = dialog.findChildren<QFrame*>(QStringLiteral("TaskCard")).at(index);
    if (card->width() < 10 || card->height() < 10) {
        card->resize(200, 60); // not laid out yet: the dialog is not shown
    }
    // The pixel sampled is 3 px below the top edge at the horizontal centre, just inside the
    // outline, where the fill shows.
    return card->grab().toImage().pixelColor(card->width() / 2, 3);
}

Md3TextButton* button(ItemDetailDialog& dialog, const char* name) {
    return dialog.findChild<Md3TextButton*>(QLatin1String(name));
}

} // namespace

// The case signs up once against the test backend. Each test then gets a fresh HTTP stub,
// environment variables aiming the AI client at it, and a new topic holding one item.
class TestItemDetailDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ScopedHome> m_home;
    // cleanup resets the stub after both environment overrides, the reverse of the order init
    // creates them.
    std::unique_ptr<HttpStub> m_stub;
    std::unique_ptr<ScopedEnv> m_base;
    std::unique_ptr<ScopedEnv> m_key;
    RoadmapItem m_item;
    // These are the light palette's colours, compared against what the cards paint.
    theme::ColorMap m_colors;

private Q_SLOTS:
    void initTestCase() {
        test::use_test_backend();
        m_home = std::make_unique<test::ScopedHome>();
        // The whole case fails if sign-up returns no value.
        QVERIFY(auth::sign_up(test::unique_email(QStringLiteral("detail")),
                              QStringLiteral("correct horse battery"), QStringLiteral("Detail"))
                    .has_value());
        m_colors = theme::colors_for(false);
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
    }
    void cleanupTestCase() {
        auth::sign_out();
        m_home.reset();
    }
    void init() {
        m_stub = std::make_unique<HttpStub>();
        // ScopedEnv points the AI base URL at this stub and restores the previous value when
        // destroyed.
        m_base = std::make_unique<ScopedEnv>("ANTHROPIC_BASE_URL", m_stub->url().toUtf8());
        m_key = std::make_unique<ScopedEnv>("ANTHROPIC_API_KEY", QByteArray("sk-test-key"));
        // The id is dereferenced directly, so create_topic must return a stored topic.
        const RowId topic = *repository::create_topic(QStringLiteral("Detail topic")).id;
        // The body is padded with spaces, the order is 1 and the estimate is 40 minutes, which the
        // TimeChip check reads back.
        m_item = repository::create_roadmap_item(topic, QStringLiteral("Big-O notation"),
                                                 QStringLiteral("  Growth rates.  "), 1, 40);
    }
    void cleanup() {
        m_key.reset();
        m_base.reset();
        m_stub.reset();
    }

    void shows_the_step() {
        // A body of only whitespace counts as having no reading.
        m_item.body = QStringLiteral("   \n  ");
        ComprehensionTask practice;
        practice.item_id = *m_item.id;
        practice.task_type = QStringLiteral("practice_exercise");
        practice.body = QStringLiteral("\n Time three loops. \n");
        // The second argument is the comprehension task and the third the practice task; only the
        // practice task is given here.
        ItemDetailDialog dialog(m_item, std::nullopt, practice);
        QCOMPARE(dialog.windowTitle(), m_item.title);
        auto* reading = dialog.findChild<QLabel*>(QStringLiteral("DetailReadingText"));
        QCOMPARE(reading->text(), tarnwick::tr(DIALOG_ITEM_DETAIL_NO_READING));
        reading->ensurePolished();
        // The no-reading placeholder is drawn in on_surface_variant rather than the normal text
        // colour.
        QCOMPARE(reading->palette().color(QPalette::WindowText),
                 theme::to_color(m_colors.at("on_surface_variant")));
        QCOMPARE(card_text(dialog, 0)->text(), tarnwick::tr(DIALOG_ITEM_DETAIL_NO_EXERCISE));
        // An empty card shows the surface colour, a written one shows primary_container.
        QCOMPARE(card_fill(dialog, 0), theme::to_color(m_colors.at("surface")));
        QCOMPARE(card_text(dialog, 1)->text(), QStringLiteral("Time three loops."));
        QCOMPARE(card_fill(dialog, 1), theme::to_color(m_colors.at("primary_container")));
        QCOMPARE(dialog.findChild<TimeChip*>()->minutes(), 40);
        // The status is "to-do" because the item has not been marked read.
        QCOMPARE(dialog.findChild<StatusChip*>()->variant(), QStringLiteral("to-do"));
    }

    void marking_flips_each_time() {
        ItemDetailDialog dialog(m_item, std::nullopt, std::nullopt);
        QSignalSpy toggled(&dialog, &ItemDetailDialog::read_toggled);
        auto* mark = dialog.findChild<QPushButton*>(QStringLiteral("MarkReadButton"));
        QCOMPARE(mark->text(), tarnwick::tr(DIALOG_BTN_MARK_READ));
        // Each click flips the label and the status chip and emits read_toggled with the new
        // state: true, then false.
        mark->click();
        QCOMPARE(mark->text(), tarnwick::tr(DIALOG_BTN_MARK_UNREAD));
        QCOMPARE(dialog.findChild<StatusChip*>()->variant(), QStringLiteral("done"));
        mark->click();
        QCOMPARE(toggled.count(), 2);
        QCOMPARE(toggled.at(0).at(0).toBool(), true);
        QCOMPARE(toggled.at(1).at(0).toBool(), false);
        QCOMPARE(dialog.findChild<StatusChip*>()->variant(), QStringLiteral("to-do"));
    }

    void generation_stores_and_shows_the_text_data() {
        QTest::addColumn<bool>("practice");
        QTest::newRow("comprehension") << false;
        QTest::newRow("practice exercise") << true;
    }
    void generation_stores_and_shows_the_text() {
        QFETCH(bool, practice);
        // The reply has surrounding blank lines and spaces; the card and the stored task both get
        // the trimmed text.
        m_stub->reply(test::AI_MESSAGES_PATH,
                      StubReply(200, test::ai_text_reply("\n\n  Explain O(n log n).  \n")));
        // The fixture supplies only the two empty-card strings, in English and German, so the
        // language switch below has something to change.
        test::LocaleFixture locales({
            {QStringLiteral("en"), R"({"DIALOG_ITEM_DETAIL_NO_EXERCISE": "No task yet.",
                "DIALOG_ITEM_DETAIL_NO_PRACTICE": "No exercise yet."})"},
            {QStringLiteral("de"), R"({"DIALOG_ITEM_DETAIL_NO_EXERCISE": "Noch keine Aufgabe.",
                "DIALOG_ITEM_DETAIL_NO_PRACTICE": "Noch keine Übung."})"},
        });
        locale_service::set_locale(QStringLiteral("en"));
        ItemDetailDialog dialog(m_item, std::nullopt, std::nullopt);
        dialog.show();
        QSignalSpy finished(&dialog, &ItemDetailDialog::generation_finished);
        Md3TextButton* generate =
            button(dialog, practice ? "GeneratePracticeButton" : "GenerateTaskButton");
        // The label is saved to check that it comes back after the loading state.
        const QString label = generate->text();
        generate->click();
        QVERIFY(generate->is_loading());
        QVERIFY(!generate->isEnabled());
        QVERIFY(finished.wait(10000));
        // The second argument of generation_finished is the success flag.
        QCOMPARE(finished.at(0).at(1).toBool(), true);
        QVERIFY(!generate->is_loading());
        QCOMPARE(generate->text(), label);

        const int shown = practice ? 1 : 0;
        const int other = practice ? 0 : 1;
        QCOMPARE(card_text(dialog, shown)->text(), QStringLiteral("Explain O(n log n)."));
        QCOMPARE(card_fill(dialog, shown), theme::to_color(m_colors.at("primary_container")));
        // Exactly one task is stored: the generated one, typed after the button that was used.
        const auto stored = repository::get_tasks_by_item(*m_item.id);
        QCOMPARE(stored.size(), std::size_t{1});
        QCOMPARE(stored[0].body, QStringLiteral("Explain O(n log n)."));
        QCOMPARE(stored[0].task_type,
                 practice ? QStringLiteral("practice_exercise") : QStringLiteral("comprehension"));

        // A new language leaves the generated text and re-translates the other card.
        locale_service::set_locale(QStringLiteral("de"));
        // The generated text is left as it is, not translated.
        QCOMPARE(card_text(dialog, shown)->text(), QStringLiteral("Explain O(n log n)."));
        QCOMPARE(card_text(dialog, other)->text(), practice ? QStringLiteral("Noch keine Aufgabe.")
                                                            : QStringLiteral("Noch keine Übung."));
    }

    void failed_generation_keeps_the_card_data() {
        QTest::addColumn<bool>("with_key");
        QTest::newRow("service error") << true;
        QTest::newRow("no API key") << false;
    }
    void failed_generation_keeps_the_card() {
        QFETCH(bool, with_key);
        // The endpoint answers with a client error, so the generation fails.
        m_stub->reply(test::AI_MESSAGES_PATH, StubReply(400, error_reply()));
        // This overrides init's key for this test only; the empty value makes the "no API key" row
        // fail before any answer comes in.
        ScopedEnv key("ANTHROPIC_API_KEY", with_key ? QByteArray("sk-test-key") : QByteArray());
        ComprehensionTask existing;
        existing.item_id = *m_item.id;
        existing.body = QStringLiteral("What grows faster?");
        // The existing comprehension task gives the card text that a failed generation must keep.
        ItemDetailDialog dialog(m_item, existing, std::nullopt);
        QSignalSpy finished(&dialog, &ItemDetailDialog::generation_finished);
        Md3TextButton* generate = button(dialog, "GenerateTaskButton");
        generate->click();
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished.at(0).at(1).toBool(), false);
        QVERIFY(generate->isEnabled());
        QCOMPARE(generate->text(), tarnwick::tr(DIALOG_BTN_GENERATE_TASK));
        QCOMPARE(card_text(dialog, 0)->text(), QStringLiteral("What grows faster?"));
        // The existing task was only passed to the dialog, never stored, and the failure stores
        // nothing.
        QVERIFY(repository::get_tasks_by_item(*m_item.id).empty());
    }

    void item_without_id_shows_but_stores_nothing() {
        m_stub->reply(test::AI_MESSAGES_PATH, StubReply(200, test::ai_text_reply("Try it.")));
        RoadmapItem unsaved = m_item;
        // Without an id, the generated text is shown but there is no item to store it against.
        unsaved.id.reset();
        ItemDetailDialog dialog(unsaved, std::nullopt, std::nullopt);
        QSignalSpy finished(&dialog, &ItemDetailDialog::generation_finished);
        dialog.generate_practice();
        QVERIFY(finished.wait(10000));
        QCOMPARE(card_text(dialog, 1)->text(), QStringLiteral("Try it."));
        // m_item still has the id, so this checks that nothing was stored for the same item.
        QVERIFY(repository::get_tasks_by_item(*m_item.id).empty());
    }

    void both_kinds_run_at_once() {
        m_stub->reply(test::AI_MESSAGES_PATH, StubReply(200, test::ai_text_reply("Either.")));
        ItemDetailDialog dialog(m_item, std::nullopt, std::nullopt);
        QSignalSpy finished(&dialog, &ItemDetailDialog::generation_finished);
        // Each kind runs at most once at a time. The third call is dropped, giving two requests,
        // two finished signals and two stored tasks.
        dialog.generate_task();
        dialog.generate_practice();
        dialog.generate_task(); // already running: no second request
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 10000);
        QCOMPARE(repository::get_tasks_by_item(*m_item.id).size(), std::size_t{2});
        QCOMPARE(m_stub->requests().size(), std::size_t{2});
    }

    void closing_during_a_generation_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("escape") << QStringLiteral("escape");
        QTest::newRow("window close") << QStringLiteral("close");
    }
    void closing_during_a_generation() {
        QFETCH(QString, how);
        // The first answer asks for a retry; the gate holds the worker in its wait.
        m_stub->reply(test::AI_MESSAGES_PATH, StubReply(503, error_reply()));
        m_stub->reply(test::AI_MESSAGES_PATH,
                      StubReply(200, test::ai_text_reply("Stored anyway.")));
        RetryGate gate;
        // The dialog is allocated on the heap so it can be deleted while its worker thread is
        // still running.
        auto* dialog = new ItemDetailDialog(m_item, std::nullopt, std::nullopt);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        dialog->generate_task();
        QVERIFY(gate.wait_until_held());
        // running_generations counts the requests that are still under way.
        QCOMPARE(dialog->running_generations(), 1);
        // The worker is a child QThread of the dialog; the QPointer turns null once that thread
        // object is deleted.
        QPointer<QThread> worker = dialog->findChild<QThread*>();
        QVERIFY(!worker.isNull());

        if (how == QLatin1String("escape")) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            QVERIFY(dialog->close());
        }
        QVERIFY(!dialog->isVisible()); // hidden at once, nothing waits
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        delete dialog; // while the worker still runs
        // Deleting the dialog neither deleted nor stopped the thread.
        QVERIFY(!worker.isNull());
        QVERIFY(worker->isRunning());

        gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 10000); // finished and deleted itself
        // The result is still stored after the dialog is gone.
        const auto stored = repository::get_tasks_by_item(*m_item.id);
        QCOMPARE(stored.size(), std::size_t{1});
        QCOMPARE(stored[0].body, QStringLiteral("Stored anyway."));
    }
};

TARNWICK_TEST(TestItemDetailDialog)
#include "test_item_detail_dialog.moc"
