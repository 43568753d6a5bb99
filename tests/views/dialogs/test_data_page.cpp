// The Data page against the test backend: manual sync with its progress bar and last-sync
// line, and the export chosen through the real file dialog, read back as Markdown and PDF.

#include "db/repository.h"
#include "db/repository_fixture.h"
#include "services/auth.h"
#include "services/worker.h"
#include "settings_test_support.h"
#include "support/test_registry.h"
#include "views/components.h"
#include "views/dialogs/settings/data_page.h"
#include "views/dialogs/settings_dialog.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <memory>

using namespace tarnwick;
using test::child;

namespace {

// Converts the PDF to UTF-8 text written to standard output ("-") and waits at most 30 seconds. On
// a timeout or a nonzero exit it returns a marker, so the contains checks fail and print it rather
// than hanging.
QString pdftotext(const QString& path) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    if (!process.waitForFinished(30'000) || process.exitCode() != 0) {
        return QStringLiteral("<pdftotext failed>");
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// An unreadable file gives an empty string, so the startsWith checks fail instead of crashing.
QString read_text(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Answers the next save-file dialog with `filter` and `path`, or cancels it.
void answer_file_dialog(const QString& filter, const QString& path) {
    // Queued on qApp with no delay, so it runs inside the modal loop that the export click opens.
    // It checks the title and the two filters in order. An empty path answers by rejecting the
    // dialog.
    QTimer::singleShot(0, qApp, [filter, path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        QCOMPARE(dialog->windowTitle(), tarnwick::tr(SETTINGS_EXPORT_DIALOG_TITLE));
        QCOMPARE(dialog->nameFilters(),
                 (QStringList{QStringLiteral("Markdown (*.md)"), QStringLiteral("PDF (*.pdf)")}));
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectNameFilter(filter);
        dialog->selectFile(path);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides it
    });
}

// Takes the place of the desktop's handler for file URLs. QDesktopServices calls the slot by the
// name "open", so that slot's name and signature must stay as they are.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

} // namespace

class TestDataPage : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SettingsScope> m_scope;
    QString m_topic_name;

private Q_SLOTS:
    // Order matters: switch to the test backend, then sign up (which must succeed), then create
    // the topic the exports read.
    void initTestCase() {
        test::use_test_backend();
        QVERIFY(auth::sign_up(test::unique_email(QStringLiteral("data")),
                              QStringLiteral("correct horse battery"))
                    .has_value());
        m_topic_name = QStringLiteral("Chemistry");
        const Topic topic = repository::create_topic(m_topic_name, QStringLiteral("Basics"));
        // Created out of order: the export follows the step order, not the creation order.
        const RoadmapItem bonds =
            repository::create_roadmap_item(*topic.id, QStringLiteral("Bonds"), {}, 1, 45);
        const RoadmapItem atoms =
            repository::create_roadmap_item(*topic.id, QStringLiteral("Atoms"), {}, 0, 30);
        repository::update_item_done(*atoms.id, true);
        Q_UNUSED(bonds);
    }
    // A fresh SettingsScope per test gives English, the light theme and a private HOME.
    void init() { m_scope = std::make_unique<test::SettingsScope>(); }
    void cleanup() { m_scope.reset(); }

    // A null QString stands for a missing value. "2025-03-05T14:30:00" from Laptop becomes "Mar
    // 05, 2025 14:30 from Laptop". Fractional seconds are dropped, a missing device reads "an
    // unknown device", and a time that cannot be parsed is shown unchanged.
    void last_sync_value_data() {
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("shown");
        QTest::newRow("never synced") << QString() << QString() << QStringLiteral("Never");
        QTest::newRow("local time with a device")
            << QStringLiteral("2025-03-05T14:30:00") << QStringLiteral("Laptop")
            << QStringLiteral("Mar 05, 2025 14:30 from Laptop");
        QTest::newRow("fractional seconds, no device")
            << QStringLiteral("2025-11-30T08:05:59.123456") << QString()
            << QStringLiteral("Nov 30, 2025 08:05 from an unknown device");
        QTest::newRow("unparsable time is shown as it came")
            << QStringLiteral("yesterday") << QStringLiteral("Desktop")
            << QStringLiteral("yesterday from Desktop");
    }
    void last_sync_value() {
        QFETCH(QString, when);
        QFETCH(QString, device);
        QFETCH(QString, shown);
        // Null becomes nullopt, so the "never synced" row passes neither a time nor a device. An
        // empty but non-null string would still be passed.
        const auto as_optional = [](const QString& text) {
            return text.isNull() ? std::nullopt : std::optional<QString>(text);
        };
        SettingsDialog dialog(SettingsDialog::SECTION_DATA, as_optional(when), as_optional(device));
        QCOMPARE(child<QLabel>(&dialog, "LastSyncedValue")->text(), shown);
    }

    void sync_records_a_change_and_updates_the_last_sync_line() {
        SettingsDialog dialog(SettingsDialog::SECTION_DATA, QStringLiteral("2020-01-01T10:00:00"),
                              QStringLiteral("Old laptop"));
        dialog.show();
        auto* button = child<QPushButton>(&dialog, "SyncButton");
        auto* bar = child<LinearProgressBar>(&dialog, "SyncProgress");
        auto* percent = child<QLabel>(&dialog, "SyncPercent");
        auto* result = child<QLabel>(&dialog, "SyncResult");
        auto* last = child<QLabel>(&dialog, "LastSyncedValue");
        const QString before = last->text();
        QVERIFY(bar->isHidden());
        QVERIFY(percent->isHidden());

        // A change after the sign-in's sync moment.
        QThread::msleep(20);
        // The 20 ms pause before this write keeps its time strictly later than the sign-in's sync
        // moment, so the first sync has something to send.
        repository::create_topic(QStringLiteral("Fresh topic"));

        QList<int> bar_values;
        QStringList percent_texts;
        // Records each bar value together with the percent label's text at that moment, so
        // afterwards the label can be checked against the bar's final step.
        connect(bar, &QProgressBar::valueChanged, this, [&](int value) {
            bar_values << value;
            percent_texts << percent->text();
        });
        // Job count taken before the click. After the second press and the direct start_sync call,
        // at most one new job may exist.
        const int running_before = worker::running();
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!button->isEnabled());
        QVERIFY(bar->isVisible());
        QVERIFY(percent->isVisible());
        QCOMPARE(percent->text(), QStringLiteral("0%"));
        QCOMPARE(result->text(), tarnwick::tr(SETTINGS_SYNCING));
        // A second press cannot start a second sync.
        QTest::mouseClick(button, Qt::LeftButton);
        // Called directly because the disabled button cannot start a sync. The page itself must
        // refuse a sync while one is running.
        dialog.data_page()->start_sync();
        QVERIFY(worker::running() <= running_before + 1); // one sync job, not two

        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 20000);
        QCOMPARE(result->text(), QStringLiteral("Sync complete."));
        QVERIFY(bar->isHidden());
        QVERIFY(percent->isHidden());
        // The bar followed the real walk: stopped at the first table (topics), then 100.
        QCOMPARE(bar_values.last(), 100);
        // On failure it prints the first recorded value to show where the bar started.
        QVERIFY2(bar_values.contains(14), qPrintable(QString::number(bar_values.first())));
        QCOMPARE(percent_texts.last(), QStringLiteral("100%"));
        QCOMPARE(percent->text(), QStringLiteral("100%"));

        const std::optional<User> user = auth::current_user();
        QVERIFY(user && user->last_sync_at);
        QVERIFY(last->text() != before);
        // The shown line must equal DataPage::last_sync_text for the values the backend now stores
        // for the user, and this machine reports itself as "Desktop".
        QCOMPARE(last->text(),
                 DataPage::last_sync_text(user->last_sync_at, user->last_sync_device));
        QVERIFY(last->text().endsWith(QStringLiteral(" from Desktop")));

        // Nothing changed since: up to date, and the line stays.
        const QString after_first = last->text();
        // A second sync with nothing changed must report up to date and leave the last-sync line
        // alone.
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 20000);
        QCOMPARE(result->text(), tarnwick::tr(SETTINGS_SYNC_UP_TO_DATE));
        QCOMPARE(last->text(), after_first);
        QVERIFY(bar->isHidden());

        // The outcome and the line follow the language.
        locale_service::set_locale(QStringLiteral("de"));
        QCOMPARE(result->text(), tarnwick::tr(SETTINGS_SYNC_UP_TO_DATE));
        QVERIFY(result->text() != QStringLiteral("Everything is already up to date."));
        QCOMPARE(last->text(),
                 DataPage::last_sync_text(user->last_sync_at, user->last_sync_device));
    }

    // A typed .md or .pdf suffix wins over the chosen filter. Any other suffix, or none, follows
    // the filter, and the name is kept exactly as typed. For example, "notes.txt" under the
    // Markdown filter gives Markdown in notes.txt, and "report" under PDF gives a PDF named
    // report.
    void export_format_follows_filter_and_suffix_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("markdown");
        const QString md = QStringLiteral("Markdown (*.md)");
        const QString pdf = QStringLiteral("PDF (*.pdf)");
        QTest::newRow("markdown filter, .md") << md << QStringLiteral("progress.md") << true;
        QTest::newRow("pdf filter, .pdf") << pdf << QStringLiteral("progress.pdf") << false;
        QTest::newRow("pdf filter, typed .md") << pdf << QStringLiteral("typed.md") << true;
        QTest::newRow("markdown filter, typed .pdf") << md << QStringLiteral("typed.pdf") << false;
        QTest::newRow("markdown filter, other suffix") << md << QStringLiteral("notes.txt") << true;
        QTest::newRow("pdf filter, no suffix added") << pdf << QStringLiteral("report") << false;
    }
    void export_format_follows_filter_and_suffix() {
        QFETCH(QString, filter);
        QFETCH(QString, name);
        QFETCH(bool, markdown);
        QTemporaryDir folder;
        const QString path = folder.filePath(name);
        SettingsDialog dialog(SettingsDialog::SECTION_DATA);
        dialog.show();
        auto* button = child<QPushButton>(&dialog, "ExportButton");
        auto* result = child<QLabel>(&dialog, "ExportResult");

        answer_file_dialog(filter, path);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(result->isVisible(), 20000);
        QVERIFY(button->isEnabled());
        // Exactly one file, named as chosen, so no suffix was added and no stray file was left in
        // the folder.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{name}); // as chosen

        if (markdown) {
            const QString text = read_text(path);
            QVERIFY2(text.startsWith(QStringLiteral("# Chemistry\n\nBasics\n\n## Items\n\n"
                                                    "- [x] Atoms (30 min)\n- [ ] Bonds (45 min)")),
                     qPrintable(text));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Every PDF begins with these five bytes. Reading the text then needs the pdftotext
            // tool on the machine.
            QCOMPARE(file.read(5), QByteArray("%PDF-"));
            const QString text = pdftotext(path);
            QVERIFY2(text.contains(QStringLiteral("Tarnwick — Learning Progress")),
                     qPrintable(text));
            QVERIFY(text.contains(QStringLiteral("Chemistry")));
            const auto atoms = text.indexOf(QStringLiteral("[Done] Atoms (30 min)"));
            const auto bonds = text.indexOf(QStringLiteral("[Todo] Bonds (45 min)"));
            QVERIFY2(atoms >= 0 && bonds > atoms, qPrintable(text));
        }

        // Where it went, with a link that opens the folder.
        QVERIFY(result->text().contains(name));
        UrlRecorder recorder;
        // Sends file URLs to the recorder so the link opens nothing on the desktop. Emitting
        // linkActivated with the captured href stands in for a click, and the handler is removed
        // again before the comparison.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        const QRegularExpression href(QStringLiteral("href=\"([^\"]+)\""));
        const auto match = href.match(result->text());
        QVERIFY(match.hasMatch());
        Q_EMIT result->linkActivated(match.captured(1));
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // The link points at the containing folder, not at the exported file.
        QCOMPARE(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(folder.path())});
    }

    void cancelling_the_file_dialog_writes_nothing() {
        SettingsDialog dialog(SettingsDialog::SECTION_DATA);
        dialog.show();
        // With an empty path the queued answer rejects the dialog. The modal click returns only
        // after that, so the state checked next is the state after cancelling.
        answer_file_dialog(QString(), QString());
        QTest::mouseClick(child<QPushButton>(&dialog, "ExportButton"), Qt::LeftButton);
        QVERIFY(!dialog.data_page()->is_exporting());
        QVERIFY(child<QLabel>(&dialog, "ExportResult")->isHidden());
    }

    void a_file_that_cannot_be_written_says_so_and_leaves_nothing() {
        QTemporaryDir folder;
        // A plain file where the folder should be.
        QFile blocker(folder.filePath(QStringLiteral("not-a-folder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        for (const QString& name : {QStringLiteral("out.md"), QStringLiteral("out.pdf")}) {
            const QString path = folder.filePath(QStringLiteral("not-a-folder/") + name);
            SettingsDialog dialog(SettingsDialog::SECTION_DATA);
            dialog.show();
            auto* result = child<QLabel>(&dialog, "ExportResult");
            // The file dialog is bypassed. The second argument picks Markdown for the .md name and
            // PDF for the .pdf name.
            dialog.data_page()->export_to(path, name.endsWith(QStringLiteral(".md")));
            QTRY_VERIFY_WITH_TIMEOUT(result->isVisible(), 20000);
            // The message is built with "@" as the path, and only the text before "@" is compared.
            // The check therefore holds however the page writes the path into the message.
            const QString expected =
                tarnwick::tr(SETTINGS_EXPORT_WRITE_FAILED, {{"path", QStringLiteral("@")}});
            QVERIFY2(result->text().startsWith(expected.left(expected.indexOf(QLatin1Char('@')))),
                     qPrintable(result->text()));
            QVERIFY(!result->text().contains(QStringLiteral("href")));
            // Hidden files are listed too, so a leftover partial or temporary file would make this
            // comparison fail.
            QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                     QStringList{QStringLiteral("not-a-folder")});
        }
    }

    void an_existing_file_is_replaced_whole() {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("again.md"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // 100,000 bytes of 'x'. If the export only overwrote the start of the file, the rest would
        // survive, and both the "xxx" check and the size check below would fail.
        old.write(QByteArray(100'000, 'x')); // longer than the export
        old.close();
        SettingsDialog dialog(SettingsDialog::SECTION_DATA);
        // Not shown and never waited on through the dialog; the loop polls is_exporting until the
        // background export finishes.
        dialog.data_page()->export_to(path, true);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.data_page()->is_exporting(), 20000);
        const QString text = read_text(path);
        QVERIFY(text.startsWith(QStringLiteral("# Chemistry")));
        QVERIFY(!text.contains(QStringLiteral("xxx")));
        QVERIFY(text.size() < 1000);
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("again.md")});
    }
};

// CTest runs this class as "data_page", after the file's stem.
TARNWICK_TEST(TestDataPage)
#include "test_data_page.moc"
