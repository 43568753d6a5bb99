// The Data page when the backend cannot be reached: the process's client points at a port
// where nothing listens.

#include "settings_test_support.h"
#include "support/test_registry.h"
#include "views/components.h"
#include "views/dialogs/settings/data_page.h"
#include "views/dialogs/settings_dialog.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace tarnwick;
using test::child;

// Each test opens a SettingsDialog on its Data section while the backend URL points at a closed
// port, so every sync and export request fails.
class TestDataPageOffline : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SettingsScope> m_scope;

private Q_SLOTS:
    void initTestCase() {
        // This is set once, before any test runs, so the client reads a URL whose port comes from
        // test::closed_port and has no listener; every request then fails to connect.
        qputenv("SUPABASE_URL", "http://127.0.0.1:" + QByteArray::number(test::closed_port()));
        // A key is set alongside the URL so the client has both values; no request gets past the
        // closed port.
        qputenv("SUPABASE_KEY", "unused-anon-key");
    }
    // Each test gets its own SettingsScope, created here and destroyed in cleanup before the next
    // init.
    void init() { m_scope = std::make_unique<test::SettingsScope>(); }
    void cleanup() { m_scope.reset(); }

    void failed_sync_keeps_the_last_sync_line_and_can_be_retried() {
        // The second and third arguments seed the last-sync line, which reads "Mar 05, 2025 14:30
        // from Laptop" below.
        SettingsDialog dialog(SettingsDialog::SECTION_DATA, QStringLiteral("2025-03-05T14:30:00"),
                              QStringLiteral("Laptop"));
        dialog.show();
        auto* button = child<QPushButton>(&dialog, "SyncButton");
        auto* bar = child<LinearProgressBar>(&dialog, "SyncProgress");
        auto* result = child<QLabel>(&dialog, "SyncResult");
        auto* last = child<QLabel>(&dialog, "LastSyncedValue");
        QCOMPARE(last->text(), QStringLiteral("Mar 05, 2025 14:30 from Laptop"));

        // The two rounds show that the button comes back after a failure, and that a second click
        // starts a new attempt with the same outcome.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // This is registered again before each click because each failed attempt logs its own
            // warning.
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^Sync Now failed: ")));
            QTest::mouseClick(button, Qt::LeftButton);
            QVERIFY(!button->isEnabled());
            // The button stays disabled while the attempt runs; this waits up to 20 s for the
            // failure to re-enable it.
            QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 20000);
            // A failure, not "nothing changed".
            QCOMPARE(result->text(), QStringLiteral("Sync failed. Please try again."));
            // After the failure, both the progress bar and the percent label are hidden again.
            QVERIFY(bar->isHidden());
            QVERIFY(child<QLabel>(&dialog, "SyncPercent")->isHidden());
            // The seeded line stays unchanged, because no sync completed.
            QCOMPARE(last->text(), QStringLiteral("Mar 05, 2025 14:30 from Laptop"));
        }
    }

    void export_without_data_says_so_and_writes_nothing() {
        QTemporaryDir folder;
        SettingsDialog dialog(SettingsDialog::SECTION_DATA);
        dialog.show();
        auto* result = child<QLabel>(&dialog, "ExportResult");
        // This expects the warning logged by the failed read.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Export failed: ")));
        // export_to is called directly with a file inside the temporary folder, so no file picker
        // is involved.
        dialog.data_page()->export_to(folder.filePath(QStringLiteral("progress.pdf")), false);
        QTRY_VERIFY_WITH_TIMEOUT(result->isVisible(), 20000);
        // The message is the read-failure string: nothing could be fetched to export.
        QCOMPARE(result->text(), tarnwick::tr(SETTINGS_EXPORT_READ_FAILED));
        QVERIFY(child<QPushButton>(&dialog, "ExportButton")->isEnabled());
        // Hidden files are counted too, so any file left in the folder, partial or temporary,
        // fails this check.
        QVERIFY(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
};

TARNWICK_TEST(TestDataPageOffline)
#include "test_data_page_offline.moc"
