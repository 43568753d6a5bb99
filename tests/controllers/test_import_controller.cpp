// The Markdown import against the test backend through the application's store: a preview
// that writes nothing, topics stored whole in order with their ticks, a Cancel that stops
// between topics (never inside one), a file dropped on the window, an unreadable file.

#include "controllers/import_controller.h"
#include "db/client.h"
#include "db/repository_fixture.h"
#include "models/json_text.h"
#include "models/records.h"
#include "services/auth.h"
#include "store/store.h"
#include "support/modal_watchdog.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "views/dialogs/import_dialog.h"
#include "views/topic_list_widget.h"

#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUrl>
#include <memory>

using namespace tarnwick;

namespace {

// Upper bound for every wait on a server answer or a queued write in this file: 30000 ms.
constexpr int LANDS_WITHIN_MS = 30000;

// The signed-in user's topics on the server, in creation order, as "name: steps (done)".
QStringList server_topics() {
    // Reads the current user's topics and each topic's steps with test::service_rows, not through
    // the store, so it shows what the server holds.
    QStringList out;
    const QString user = store::get_store().user_id();
    for (const nlohmann::json& topic : test::service_rows("topics", "user_id", to_std(user))) {
        const nlohmann::json steps =
            test::service_rows("roadmap_items", "topic_id", topic.at("id").get<RowId>());
        // Counts the ticked steps of one topic.
        const auto done = std::count_if(steps.begin(), steps.end(), [](const nlohmann::json& s) {
            return s.at("is_done").get<bool>();
        });
        // For example "Week 1: 2 (1)": a topic with two steps, one of them done.
        out << QStringLiteral("%1: %2 (%3)")
                   .arg(to_qstring(topic.at("name").get<std::string>()))
                   .arg(steps.size())
                   .arg(done);
    }
    return out;
}

// `parts` topics of `steps` steps each, every third step ticked.
QString big_outline(int parts, int steps) {
    // Each topic is "# Part p" followed by its steps. Step s is ticked when s % 3 == 0, so 200
    // steps give 66 ticked. Minutes are 5 + s % 40, e.g. step 3 reads "- [x] Lesson 1.3 (8 min)".
    QString text;
    for (int p = 1; p <= parts; ++p) {
        text += QStringLiteral("# Part %1\n\n").arg(p);
        for (int s = 1; s <= steps; ++s) {
            text += QStringLiteral("- [%1] Lesson %2.%3 (%4 min)\n")
                        .arg(s % 3 == 0 ? QLatin1Char('x') : QLatin1Char(' '))
                        .arg(p)
                        .arg(s)
                        .arg(5 + s % 40);
        }
        // A blank line separates each topic from the next heading.
        text += QLatin1Char('\n');
    }
    return text;
}

} // namespace

// Tests the import controller with a window, a sidebar and the application's store; the controller
// shows its preview dialog and reports errors through a callback that fills m_errors.
class TestImportController : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ScopedHome> m_home;
    std::unique_ptr<QWidget> m_window;
    TopicListWidget* m_sidebar = nullptr;
    std::unique_ptr<ImportController> m_controller;
    // Messages the controller reported through its error callback; cleared in init().
    QStringList m_errors;
    // One temporary folder for the whole run; files written by earlier cases stay in it until the
    // object is destroyed.
    QTemporaryDir m_dir;

    // Returns an empty path when the file cannot be opened for writing.
    QString write_file(const QString& name, const QString& text) {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly)) {
            return {};
        }
        // The text is written as UTF-8.
        file.write(text.toUtf8());
        return file.fileName();
    }

    // preview_shown is read right after open_file() without waiting, so a preview not shown during
    // that call yields nullptr.
    ImportDialog* open_preview(const QString& path) {
        QSignalSpy shown(m_controller.get(), &ImportController::preview_shown);
        m_controller->open_file(path);
        return shown.isEmpty() ? nullptr : shown.at(0).at(0).value<ImportDialog*>();
    }

private Q_SLOTS:
    void initTestCase() {
        qRegisterMetaType<ImportDialog*>(); // the signal's header knows the dialog by name only
        const auto& env = test::backend_env();
        qputenv("SUPABASE_URL", env.url.toUtf8());
        qputenv("SUPABASE_KEY", env.anon_key.toUtf8());
    }

    void init() {
        // Each case signs up a fresh account, so server_topics() sees only that case's imports.
        m_home = std::make_unique<test::ScopedHome>();
        QVERIFY(auth::sign_up(test::unique_email(QStringLiteral("import")),
                              QStringLiteral("secret12"), QStringLiteral("Ida"))
                    .has_value());
        QSignalSpy loaded(&store::get_store(), &store::Store::loaded);
        QVERIFY(store::get_store().follow_signed_in_user());
        QVERIFY(loaded.wait(LANDS_WITHIN_MS));
        m_window = std::make_unique<QWidget>();
        m_sidebar = new TopicListWidget(m_window.get());
        m_errors.clear();
        // The error callback collects every message, so cases can check both the count and the
        // text.
        m_controller = std::make_unique<ImportController>(
            m_window.get(), m_sidebar, &store::get_store(),
            [this](const QString& message) { m_errors << message; });
    }

    void cleanup() {
        // Closes any dialog a case left open before waiting for the store's queue to drain.
        test::ModalWatchdog::close_all();
        // The wait's result is dropped: teardown goes on even if writes are still pending after 30
        // s.
        static_cast<void>(QTest::qWaitFor([] { return store::get_store().pending_count() == 0; },
                                          LANDS_WITHIN_MS));
        m_controller.reset();
        m_window.reset();
        store::get_store().end_session(true);
        auth::sign_out();
        m_home.reset();
    }

    void preview_writes_nothing_then_import_stores_every_topic_whole() {
        // "# Course" is the outline's title; its two "##" sections become the topics. "Getting
        // started." becomes Week 1's description, the indented line becomes Hello world's body,
        // and "(15 min)" sets minutes. Week 2 gets four steps, "orphan of nothing" included, two
        // of them ticked.
        const QString path = write_file(
            QStringLiteral("course.md"),
            QStringLiteral("# Course\n\n## Week 1\n\nGetting started.\n\n- [x] Install (15 min)\n"
                           "- Hello world\n  Type it, do not paste it.\n\n## Week 2\n- [x] Loops\n"
                           "- [x] Functions (1 h)\n- Modules\n- orphan of nothing\n"));
        ImportDialog* dialog = open_preview(path);
        QVERIFY(dialog != nullptr);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->topic_tree()->topLevelItemCount(), 2);
        // A short pause lets any premature write reach the server before checking that none was
        // made.
        QTest::qWait(200);
        QCOMPARE(server_topics(), QStringList()); // nothing before Import

        QSignalSpy finished(m_controller.get(), &ImportController::import_finished);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("ImportButton")),
                          Qt::LeftButton);
        QVERIFY(finished.wait(LANDS_WITHIN_MS));
        // The first argument counts topics stored, the second the topics in the file: 2 of 2 here,
        // 2 of 5 in the cancel case.
        QCOMPARE(finished.at(0).at(0).toInt(), 2);
        QCOMPARE(finished.at(0).at(1).toInt(), 2);
        QCOMPARE(server_topics(),
                 (QStringList{QStringLiteral("Week 1: 2 (1)"), QStringLiteral("Week 2: 4 (2)")}));
        // The store shows what the server holds, notes and order included.
        const std::vector<Topic>& topics = store::get_store().topics();
        QCOMPARE(topics.size(), std::size_t{2});
        QCOMPARE(topics[0].description, QStringLiteral("Getting started."));
        const std::vector<RoadmapItem> week1 = store::get_store().steps(*topics[0].id);
        QCOMPARE(week1.at(1).title, QStringLiteral("Hello world"));
        QCOMPARE(week1.at(1).body, QStringLiteral("Type it, do not paste it."));
        // "(15 min)" left the title and became 15 estimated minutes.
        QCOMPARE(week1.at(0).estimated_minutes, 15);
        // Done: the only way on is Close.
        QVERIFY(dialog->findChild<QPushButton*>(QStringLiteral("ImportButton"))->isHidden());
        // After the import this button closes the dialog, and the controller then drops its
        // reference to it.
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("ImportCancelButton")),
                          Qt::LeftButton);
        QTRY_VERIFY(m_controller->dialog() == nullptr);
    }

    // A thousand steps in five topics: Cancel while the second topic is on its way lets that
    // topic land whole and starts no other.
    void cancel_stops_between_topics_and_leaves_no_half_topic() {
        // Five topics of 200 steps each, 1000 steps in all.
        ImportDialog* dialog =
            open_preview(write_file(QStringLiteral("big.md"), big_outline(5, 200)));
        QVERIFY(dialog != nullptr);
        QSignalSpy finished(m_controller.get(), &ImportController::import_finished);
        auto* progress = dialog->findChild<QProgressBar*>(QStringLiteral("ImportProgress"));
        // Cancelling happens once, at the first import_settled, which the handler below treats as
        // the first topic having landed.
        bool cancelled = false;
        const QMetaObject::Connection watch =
            connect(&store::get_store(), &store::Store::import_settled, this, [&] {
                if (!cancelled) {
                    cancelled = true;
                    // The first topic is in; the controller has handed over the second already.
                    QCOMPARE(progress->value(), 200);
                    QCOMPARE(progress->maximum(), 1000);
                    // Escape on the dialog is the user's Cancel.
                    QTest::keyClick(dialog, Qt::Key_Escape);
                }
            });
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("ImportButton")),
                          Qt::LeftButton);
        // Waits for the import to end; the handler above needs the event loop to run.
        const bool ended = finished.wait(LANDS_WITHIN_MS);
        disconnect(watch); // it names this case's locals
        QVERIFY(ended);
        QVERIFY(cancelled);
        QVERIFY(dialog->isVisible()); // Escape asked to stop; it did not close the dialog
        // Two topics stored out of the five in the file.
        QCOMPARE(finished.at(0).at(0).toInt(), 2);
        QCOMPARE(finished.at(0).at(1).toInt(), 5);
        // Part 2, already handed over when Escape came, landed whole: 200 steps with 66 ticked,
        // like Part 1. Parts 3 to 5 never started.
        QCOMPARE(server_topics(), (QStringList{QStringLiteral("Part 1: 200 (66)"),
                                               QStringLiteral("Part 2: 200 (66)")}));
        // Progress stops at 400 steps, two whole topics.
        QCOMPARE(progress->value(), 400);
        QCOMPARE(store::get_store().topics().size(), std::size_t{2});
    }

    // Whether a dropped file is taken goes by its suffix, without regard to case: .md, .MARKDOWN
    // and .txt are previewed, .png is refused.
    void dropped_files_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("previewed");
        QTest::newRow("markdown") << "list.md" << true;
        QTest::newRow("long suffix, upper case") << "LIST.MARKDOWN" << true;
        QTest::newRow("plain text") << "notes.txt" << true;
        QTest::newRow("a picture") << "photo.png" << false;
    }
    void dropped_files() {
        QFETCH(QString, name);
        QFETCH(bool, previewed);
        const QString path = write_file(name, QStringLiteral("# T\n- a\n"));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QSignalSpy shown(m_controller.get(), &ImportController::preview_shown);
        // The window's answer to drag-enter shows whether the file would be accepted.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_window.get(), &enter);
        QCOMPARE(enter.isAccepted(), previewed);
        // The drop is sent in every row: an accepted one opens the preview, a refused one opens
        // nothing.
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_window.get(), &drop);
        QCOMPARE(shown.count(), previewed ? 1 : 0);
    }

    void unreadable_file_is_said_and_opens_nothing() {
        QSignalSpy shown(m_controller.get(), &ImportController::preview_shown);
        // The file was never written, so reading it fails, a single error naming the file is
        // reported, and no preview opens.
        m_controller->open_file(m_dir.filePath(QStringLiteral("missing.md")));
        QCOMPARE(shown.count(), 0);
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(m_errors.at(0).contains(QStringLiteral("missing.md")));
    }
};

TARNWICK_TEST(TestImportController)
#include "test_import_controller.moc"
