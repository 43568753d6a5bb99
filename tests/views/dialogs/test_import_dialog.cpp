// The import preview offscreen: what it lists before anything is written, how it names its
// parts for a screen reader, and how Cancel, Escape and Close behave before, during and after
// an import.

#include "services/locale_service.h"
#include "services/markdown_import.h"
#include "strings/strings.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "views/dialogs/import_dialog.h"
#include "views/theme.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <memory>

using namespace tarnwick;

namespace {

const QString OUTLINE = QStringLiteral("- before any heading\n"   // 1
                                       "# Rust\n"                 // 2
                                       "- [x] Install (10 min)\n" // 3
                                       "- Book (2 h)\n"           // 4
                                       "- [ ]\n"                  // 5
                                       "# Go\n"                   // 6
                                       "- Tour (99999 min)\n"     // 7
                                       "# Empty\n");              // 8

// This looks a push button up by objectName and returns null if there is none.
QPushButton* button(const ImportDialog& dialog, const char* name) {
    return dialog.findChild<QPushButton*>(QLatin1String(name));
}

} // namespace

// init builds a fresh dialog around OUTLINE for every test; looks replaces it with its own.
class TestImportDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ScopedHome> m_home; // the language is saved in the preferences
    // cleanup resets this before m_home, the reverse of the order in which they are created.
    std::unique_ptr<ImportDialog> m_dialog;

private Q_SLOTS:
    void init() {
        m_home = std::make_unique<test::ScopedHome>();
        m_dialog = std::make_unique<ImportDialog>();
        // set_plan takes the parsed outline together with the file name that the summary shows.
        m_dialog->set_plan(markdown_import::parse(OUTLINE), QStringLiteral("langs.md"));
        m_dialog->show();
    }
    void cleanup() {
        m_dialog.reset();
        m_home.reset();
    }

    void lists_topics_with_step_counts_and_problems_by_line() {
        QTreeWidget* tree = m_dialog->topic_tree();
        // "Empty" has no steps, so it is not listed as a topic.
        QCOMPARE(tree->topLevelItemCount(), 2);
        QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Rust"));
        QCOMPARE(tree->topLevelItem(0)->text(1), QStringLiteral("2"));
        QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("Go"));
        QCOMPARE(tree->topLevelItem(1)->text(1), QStringLiteral("1"));
        // Opening a topic lists its steps, ticks and minutes.
        QCOMPARE(tree->topLevelItem(0)->child(0)->text(0),
                 QStringLiteral("\u2713 Install \u00B7 10") +
                     tarnwick::tr(DIALOG_ADD_ITEM_TIME_SUFFIX));
        // The summary counts 2 topics and 3 steps (Rust's 2 plus Go's 1).
        QCOMPARE(m_dialog->findChild<QLabel*>(QStringLiteral("ImportSummary"))->text(),
                 tarnwick::tr(IMPORT_SUMMARY, {{QStringLiteral("file"), QStringLiteral("langs.md")},
                                               {QStringLiteral("topics"), QStringLiteral("2")},
                                               {QStringLiteral("steps"), QStringLiteral("3")}}));

        QListWidget* problems = m_dialog->problem_list();
        QStringList lines;
        for (int i = 0; i < problems->count(); ++i) {
            // Each problem item stores its source line under Qt::UserRole, and the expected list
            // shows the problems are in line order.
            lines << problems->item(i)->data(Qt::UserRole).toString();
        }
        QCOMPARE(lines, (QStringList{QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("7"),
                                     QStringLiteral("8")}));
        // The visible text carries the line number as well.
        QVERIFY(problems->item(1)->text().contains(QLatin1String("5")));
        QCOMPARE(problems->item(1)->text(),
                 tarnwick::tr(IMPORT_PROBLEM_LINE, {{QStringLiteral("line"), QStringLiteral("5")},
                                                    {QStringLiteral("problem"),
                                                     tarnwick::tr(IMPORT_PROBLEM_EMPTY_TITLE)}}));
        QVERIFY(problems->item(3)->text().contains(QLatin1String("Empty")));
        // Import stays enabled despite the problems, because there are topics to import.
        QVERIFY(button(*m_dialog, "ImportButton")->isEnabled());
        // The progress bar stays hidden until an import starts.
        QVERIFY(!m_dialog->findChild<QProgressBar*>(QStringLiteral("ImportProgress"))->isVisible());
    }

    void parts_are_named_for_a_screen_reader() {
        // This returns the accessible name, or an empty string when the widget has no accessible
        // interface.
        const auto name_of = [](QWidget* widget) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
            return face ? face->text(QAccessible::Name) : QString();
        };
        QCOMPARE(name_of(m_dialog->topic_tree()), tarnwick::tr(IMPORT_DIALOG_TITLE));
        // The problem list's name includes the problem count, 4 for OUTLINE.
        QCOMPARE(name_of(m_dialog->problem_list()),
                 tarnwick::tr(IMPORT_PROBLEMS_HEADING,
                              {{QStringLiteral("count"), QStringLiteral("4")}}));
        QCOMPARE(name_of(m_dialog->findChild<QProgressBar*>(QStringLiteral("ImportProgress"))),
                 tarnwick::tr(IMPORT_PROGRESS_NAME));
        QCOMPARE(name_of(button(*m_dialog, "ImportButton")), tarnwick::tr(IMPORT_BUTTON));
        QCOMPARE(name_of(button(*m_dialog, "ImportCancelButton")), tarnwick::tr(DIALOG_BTN_CANCEL));
    }

    void nothing_to_import_offers_no_import() {
        // Plain text with no heading and no steps gives a plan with nothing in it.
        m_dialog->set_plan(markdown_import::parse(QStringLiteral("Only a paragraph.")),
                           QStringLiteral("empty.md"));
        // The ImportNothing label takes the place of the tree.
        QVERIFY(m_dialog->findChild<QLabel*>(QStringLiteral("ImportNothing"))->isVisible());
        QVERIFY(!m_dialog->topic_tree()->isVisible());
        QVERIFY(!button(*m_dialog, "ImportButton")->isEnabled());
        // A click on a disabled button emits nothing, so import_requested must stay at zero.
        QSignalSpy asked(m_dialog.get(), &ImportDialog::import_requested);
        QTest::mouseClick(button(*m_dialog, "ImportButton"), Qt::LeftButton);
        QCOMPARE(asked.count(), 0);
    }

    // How each way out behaves: before the import it closes; while it runs it asks to stop
    // and stays (the topic under way lands whole); once it has ended it closes.
    void ways_out_data() {
        // state picks the phase the dialog is put in, by_escape picks the key over the button, and
        // the last two columns are the expected outcome.
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("by_escape");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<int>("cancel_requests");
        QTest::newRow("preview, Cancel") << "preview" << false << true << 0;
        QTest::newRow("preview, Escape") << "preview" << true << true << 0;
        QTest::newRow("running, Cancel") << "running" << false << false << 1;
        QTest::newRow("running, Escape") << "running" << true << false << 1;
        // Once stopping, Escape neither closes the dialog nor asks a second time.
        QTest::newRow("stopping, Escape again") << "stopping" << true << false << 0;
        QTest::newRow("finished, Close") << "finished" << false << true << 0;
    }
    void ways_out() {
        QFETCH(QString, state);
        QFETCH(bool, by_escape);
        QFETCH(bool, closes);
        QFETCH(int, cancel_requests);
        // Every state except preview starts from a running import at step 2 of 3.
        if (state != QLatin1String("preview")) {
            m_dialog->show_progress(2, 3);
        }
        if (state == QLatin1String("stopping")) {
            // show_cancelling marks that a stop has already been requested.
            m_dialog->show_cancelling();
        }
        if (state == QLatin1String("finished")) {
            // When finished, the Cancel button turns into Close and the status shows done and
            // total.
            m_dialog->show_finished(1, 2);
            QCOMPARE(button(*m_dialog, "ImportCancelButton")->text(),
                     tarnwick::tr(DIALOG_BTN_CLOSE));
            QCOMPARE(
                m_dialog->findChild<QLabel*>(QStringLiteral("ImportStatus"))->text(),
                tarnwick::tr(IMPORT_FINISHED, {{QStringLiteral("done"), QStringLiteral("1")},
                                               {QStringLiteral("total"), QStringLiteral("2")}}));
        }
        // The spy is created after the setup, so it counts only the signals from the way out.
        QSignalSpy cancel(m_dialog.get(), &ImportDialog::cancel_requested);
        if (by_escape) {
            QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
        } else {
            QTest::mouseClick(button(*m_dialog, "ImportCancelButton"), Qt::LeftButton);
        }
        // The dialog stays visible exactly when it is not supposed to close.
        QCOMPARE(m_dialog->isVisible(), !closes);
        QCOMPARE(cancel.count(), cancel_requests);
    }

    // The preview as a learner sees it, in the light and dark themes and right to left in
    // Arabic. With TARNWICK_IMPORT_PICTURES=DIR each is also saved as
    // DIR/import-preview-<variant>.png, the pictures in the documentation.
    void looks_data() {
        QTest::addColumn<QString>("variant");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
        QTest::newRow("Arabic") << "ar";
    }
    void looks() {
        QFETCH(QString, variant);
        // The Arabic variant also switches the language and the layout direction; the end of the
        // test restores both.
        const bool arabic = variant == QLatin1String("ar");
        theme::apply_theme(*qApp,
                           variant == QLatin1String("dark") ? ThemeMode::DARK : ThemeMode::LIGHT);
        if (arabic) {
            locale_service::set_locale(QStringLiteral("ar"));
            QApplication::setLayoutDirection(Qt::RightToLeft);
        }
        QString markdown;
        QString name;
        if (arabic) {
            name = QStringLiteral("الكيمياء.md");
            markdown = QStringLiteral(
                "# تعلّم الكيمياء\n\n## الأساسيات\n\nالمفاهيم الأولى.\n\n"
                "- [x] الذرات (20 min)\n- الجزيئات — 30m\n  راجع الجدول الدوري.\n- [ ]\n"
                "## الروابط\n- [x] الروابط التساهمية (45 min)\n- الروابط الأيونية (99999 min)\n"
                "- الروابط الفلزية (1 h)\n## ملاحظات\nنص بلا خطوات.\n");
        } else {
            name = QStringLiteral("awesome-learning-music-theory.md");
            // The light and dark variants read a sample file from the source tree, so
            // TARNWICK_SOURCE_DIR must be set or the open fails.
            QFile file(qEnvironmentVariable("TARNWICK_SOURCE_DIR") +
                       QStringLiteral("/tests/data/awesome-learning-music-theory.md"));
            QVERIFY(file.open(QIODevice::ReadOnly));
            markdown = QString::fromUtf8(file.readAll());
        }
        // This replaces the dialog built by init, and cleanup destroys this one instead.
        m_dialog = std::make_unique<ImportDialog>();
        m_dialog->set_plan(markdown_import::parse(markdown), name);
        // A fixed size keeps the saved pictures and the button positions comparable between
        // variants.
        m_dialog->resize(640, 640);
        m_dialog->show();
        // The window has to be exposed before the geometry is laid out and the button centres mean
        // anything.
        QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
        // The first topic is expanded so that its steps appear in the picture.
        m_dialog->topic_tree()->expandItem(m_dialog->topic_tree()->topLevelItem(0));

        // The buttons follow the reading direction: Import at the end of the line.
        const int import_x = button(*m_dialog, "ImportButton")->geometry().center().x();
        const int cancel_x = button(*m_dialog, "ImportCancelButton")->geometry().center().x();
        // Left to right, Import sits right of Cancel, so import_x > cancel_x; right to left
        // mirrors this, so "import_x < cancel_x" holds only for Arabic.
        QCOMPARE(import_x < cancel_x, arabic);
        QCOMPARE(m_dialog->windowTitle(), tarnwick::tr(IMPORT_DIALOG_TITLE));
        QCOMPARE(m_dialog->topic_tree()->headerItem()->text(1),
                 tarnwick::tr(ITEMS_PANEL_STEPS_A11Y));

        const QString dir = qEnvironmentVariable("TARNWICK_IMPORT_PICTURES");
        if (!dir.isEmpty()) {
            // mkpath creates the folder and any missing parents.
            QDir().mkpath(dir);
            QVERIFY(m_dialog->grab().save(dir + QStringLiteral("/import-preview-") + variant +
                                          QStringLiteral(".png")));
        }
        // These calls restore English, left-to-right layout and the light theme for the tests that
        // follow.
        locale_service::set_locale(QStringLiteral("en"));
        QApplication::setLayoutDirection(Qt::LeftToRight);
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
    }

    void progress_counts_steps() {
        // The arguments are the steps done so far and the total number of steps.
        m_dialog->show_progress(1, 3);
        auto* bar = m_dialog->findChild<QProgressBar*>(QStringLiteral("ImportProgress"));
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->value(), 1);
        QCOMPARE(bar->maximum(), 3);
        QVERIFY(!button(*m_dialog, "ImportButton")->isEnabled());
        // A screen reader gets the "1 of 3" count from the description, not only from the bar's
        // value.
        QCOMPARE(bar->accessibleDescription(),
                 tarnwick::tr(IMPORT_PROGRESS, {{QStringLiteral("done"), QStringLiteral("1")},
                                                {QStringLiteral("total"), QStringLiteral("3")}}));
    }
};

TARNWICK_TEST(TestImportDialog)
#include "test_import_dialog.moc"
