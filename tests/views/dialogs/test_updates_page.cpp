// The Updates page against a local version endpoint: the outcomes of a check, the time of
// the last check, and the in-place update with its failure path.

#include "config/preferences.h"
#include "config/version.h"
#include "services/http_stub.h"
#include "services/update_service.h"
#include "settings_test_support.h"
#include "support/test_registry.h"
#include "views/dialogs/settings/updates_page.h"
#include "views/dialogs/settings_dialog.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QUrl>
#include <QtTest>
#include <atomic>
#include <memory>

using namespace tarnwick;
using test::child;

namespace {

// Stands in as the handler for http links (see setUrlHandler below), so any page the update page
// opens is recorded instead of going to a browser; open has to be a slot because the handler is
// invoked by its name.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

const char* const NEWER = R"({"version": "1.2.0", "download_urls": {
    "linux_deb": "http://127.0.0.1:9/tarnwick_1.2.0.deb",
    "linux_appimage": "http://127.0.0.1:9/Tarnwick-1.2.0.AppImage",
    "macos": "http://127.0.0.1:9/Tarnwick-1.2.0.dmg",
    "windows": "http://127.0.0.1:9/Setup.exe"}})";

// Matches the running version, which has to give the up-to-date message and no update button.
const char* const SAME = "{\"version\": \"1.0.0\"}";
// Newer than anything, but it is served with status 500, so the check must fail on the status
// alone.
const char* const NEWEST_BUT_BROKEN = "{\"version\": \"9.9.9\"}";
// A version string that cannot be compared, so the check must fail even though the reply is 200
// and valid JSON.
const char* const NOT_A_VERSION = "{\"version\": \"latest\"}";

} // namespace

// Each test slot starts with a fresh SettingsScope from init and drops it in cleanup, so a stored
// last-check time cannot leak from one test into the next.
class TestUpdatesPage : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SettingsScope> m_scope;
    // Counts the calls to the restart action; it is reset in init and polled by the successful
    // installation.
    int m_restarts = 0;

    // The service's own calls against `endpoint`, with the in-place answer given.
    UpdatesPage::Actions actions(const QString& endpoint, bool in_place) {
        // Starts from the defaults, so every action not replaced below (notably
        // download_and_apply) keeps the real service behaviour.
        UpdatesPage::Actions a = UpdatesPage::default_actions();
        // The endpoint is captured by value because the action outlives this call.
        a.check = [endpoint] {
            return update_service::check(endpoint, QString::fromLatin1(APP_VERSION));
        };
        // Fixes the answer to whether an update can be applied in place; check_outcomes expects
        // the update button only when this is true and the version is newer.
        a.can_apply_silently = [in_place] {
            return in_place;
        };
        // Captures this, so these actions must not outlive the test object.
        a.restart = [this] {
            ++m_restarts;
        };
        return a;
    }

    static QString last_checked(SettingsDialog& dialog) {
        return child<QLabel>(&dialog, "LastCheckedValue")->text();
    }

    // Asserts that the check is still running right after the click, which holds only if it runs
    // asynchronously; then it waits up to 20 s for it to end and expects the button back with its
    // usual label.
    static void check_and_wait(SettingsDialog& dialog) {
        auto* button = child<QPushButton>(&dialog, "CheckUpdatesButton");
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(dialog.updates_page()->is_checking());
        QVERIFY(!button->isEnabled()); // loading while the request is out
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.updates_page()->is_checking(), 20000);
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), tarnwick::tr(SETTINGS_BTN_CHECK_NOW));
    }

private Q_SLOTS:
    // A fresh scope is needed for the em dash expected when nothing has been checked yet.
    void init() {
        m_scope = std::make_unique<test::SettingsScope>();
        m_restarts = 0;
    }
    void cleanup() { m_scope.reset(); }

    void first_opening_shows_the_version_and_no_check() {
        SettingsDialog dialog(SettingsDialog::SECTION_UPDATES);
        QCOMPARE(child<QLabel>(&dialog, "CurrentVersionValue")->text(), QStringLiteral("1.0.0"));
        QCOMPARE(last_checked(dialog), QStringLiteral("\u2014"));
        QVERIFY(child<QLabel>(&dialog, "UpdateResult")->text().isEmpty());
        QVERIFY(child<QPushButton>(&dialog, "UpdateRestartButton")->isHidden());
        // The page carries no SettingsHeading label of its own.
        QVERIFY(dialog.updates_page()->findChild<QLabel*>(QStringLiteral("SettingsHeading")) ==
                nullptr);
    }

    // Each row gives the stub's status and body, the in-place answer, the expected result text,
    // and whether the update button is visible.
    void check_outcomes_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("in_place");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("update_button");
        QTest::newRow("the running version") << 200 << QString::fromLatin1(SAME) << true
                                             << QStringLiteral("Tarnwick is up to date.") << false;
        QTest::newRow("newer, cannot update in place")
            << 200 << QString::fromUtf8(NEWER) << false
            << QStringLiteral("Version 1.2.0 is available.") << false;
        QTest::newRow("newer, can update in place")
            << 200 << QString::fromUtf8(NEWER) << true
            << QStringLiteral("Version 1.2.0 is available.") << true;
        QTest::newRow("server error") << 500 << QString::fromLatin1(NEWEST_BUT_BROKEN) << true
                                      << QStringLiteral("Could not check for updates.") << false;
        QTest::newRow("not JSON") << 200 << QStringLiteral("<html>maintenance</html>") << true
                                  << QStringLiteral("Could not check for updates.") << false;
        QTest::newRow("version not a version")
            << 200 << QString::fromLatin1(NOT_A_VERSION) << true
            << QStringLiteral("Could not check for updates.") << false;
    }
    void check_outcomes() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, in_place);
        QFETCH(QString, shown);
        QFETCH(bool, update_button);
        test::HttpStub stub;
        // The stub answers the path with exactly this status and body.
        stub.reply("/api/version", test::StubReply(status, body.toStdString()));
        SettingsDialog dialog(SettingsDialog::SECTION_UPDATES);
        dialog.updates_page()->set_actions(
            actions(stub.url(QStringLiteral("/api/version")), in_place));
        dialog.show();

        // One minute of slack because the shown time has minute precision: a check at 10:05:59
        // shows 10:05, which lies below a start of 10:05:30 but not below 10:04:30.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-60);
        check_and_wait(dialog);
        QCOMPARE(child<QLabel>(&dialog, "UpdateResult")->text(), shown);
        auto* update = child<QPushButton>(&dialog, "UpdateRestartButton");
        QCOMPARE(update->isVisible(), update_button);
        if (update_button) {
            QCOMPARE(update->text(), QStringLiteral("Update and restart"));
        }

        // The attempt's UTC time, whatever the outcome, stored and shown.
        const QString when = last_checked(dialog);
        static const QRegularExpression form(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d UTC$"));
        QVERIFY2(form.match(when).hasMatch(), qPrintable(when));
        // chopped(4) strips " UTC"; the parsed date and time are then rebuilt as UTC so they can
        // be compared with the UTC bounds.
        const QDateTime parsed =
            QDateTime::fromString(when.chopped(4), QStringLiteral("yyyy-MM-dd HH:mm"));
        const QDateTime utc(parsed.date(), parsed.time(), Qt::UTC);
        QVERIFY(utc >= before && utc <= QDateTime::currentDateTimeUtc());
        // The preference holds the exact string shown, which the reopened dialog reads back.
        QCOMPARE(preferences::read_string(UpdatesPage::LAST_CHECK_KEY),
                 std::optional<QString>(when));
        // A single check makes exactly one request, whatever the outcome.
        QCOMPARE(stub.requests().size(), std::size_t(1));

        // The next opening shows the stored time.
        SettingsDialog reopened(SettingsDialog::SECTION_UPDATES);
        QCOMPARE(last_checked(reopened), when);
    }

    void unreachable_endpoint_fails_the_check() {
        SettingsDialog dialog(SettingsDialog::SECTION_UPDATES);
        dialog.updates_page()->set_actions(actions(
            QStringLiteral("http://127.0.0.1:%1/api/version").arg(test::closed_port()), true));
        dialog.show();
        check_and_wait(dialog);
        QCOMPARE(child<QLabel>(&dialog, "UpdateResult")->text(),
                 QStringLiteral("Could not check for updates."));
        QVERIFY(last_checked(dialog).endsWith(QStringLiteral(" UTC")));
    }

    void a_new_check_forgets_the_update_found_before() {
        test::HttpStub stub;
        // Two replies on one path: the test relies on the first check getting NEWER and the second
        // SAME.
        stub.reply("/api/version", test::StubReply(200, NEWER));
        stub.reply("/api/version", test::StubReply(200, SAME));
        SettingsDialog dialog(SettingsDialog::SECTION_UPDATES);
        dialog.updates_page()->set_actions(actions(stub.url(QStringLiteral("/api/version")), true));
        dialog.show();
        check_and_wait(dialog);
        QVERIFY(child<QPushButton>(&dialog, "UpdateRestartButton")->isVisible());
        check_and_wait(dialog);
        // The second check's result replaces the first, so the update button found earlier
        // disappears.
        QVERIFY(child<QPushButton>(&dialog, "UpdateRestartButton")->isHidden());
        QCOMPARE(child<QLabel>(&dialog, "UpdateResult")->text(),
                 QStringLiteral("Tarnwick is up to date."));
    }

    void failed_installation_opens_the_download_page() {
        test::HttpStub stub;
        stub.reply("/api/version", test::StubReply(200, NEWER));
        SettingsDialog dialog(SettingsDialog::SECTION_UPDATES);
        // The service's real download and install: with nothing to verify it against, the
        // package is refused.
        dialog.updates_page()->set_actions(actions(stub.url(QStringLiteral("/api/version")), true));
        dialog.show();
        check_and_wait(dialog);

        UrlRecorder recorder;
        // Installed before the click so the download page opened on failure reaches the recorder.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
        auto* update = child<QPushButton>(&dialog, "UpdateRestartButton");
        QTest::mouseClick(update, Qt::LeftButton);
        QVERIFY(!update->isEnabled());
        QCOMPARE(update->text(), QStringLiteral("Updating…"));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.updates_page()->is_applying(), 20000);
        // Removed before the recorder, a local, goes out of scope.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));

        QCOMPARE(child<QLabel>(&dialog, "UpdateResult")->text(),
                 tarnwick::tr(SETTINGS_UPDATE_APPLY_FAILED));
        QVERIFY(update->isEnabled());
        QCOMPARE(update->text(), QStringLiteral("Update and restart"));
        // Exactly one page is opened, and it comes from NEWER's links.
        QCOMPARE(recorder.opened.size(), 1);
        QVERIFY(recorder.opened.at(0).toString().startsWith(QStringLiteral("http://127.0.0.1:9/")));
        // A failed installation never restarts.
        QCOMPARE(m_restarts, 0);
    }

    void successful_installation_restarts_and_texts_follow_the_language() {
        test::HttpStub stub;
        stub.reply("/api/version", test::StubReply(200, NEWER));
        SettingsDialog dialog(SettingsDialog::SECTION_UPDATES);
        UpdatesPage::Actions a = actions(stub.url(QStringLiteral("/api/version")), true);
        // Shared so that every copy of the lambda uses the same semaphore; it starts at zero, so
        // acquire blocks until release. Because the test goes on after the click, the installation
        // has to run off the calling thread.
        auto gate = std::make_shared<QSemaphore>();
        a.download_and_apply = [gate](const UpdateResult& update) {
            gate->acquire(); // held until the test lets the installation finish
            // Succeeds only for the version that the check found.
            return update.version == QStringLiteral("1.2.0");
        };
        dialog.updates_page()->set_actions(a);
        dialog.show();
        check_and_wait(dialog);

        auto* result = child<QLabel>(&dialog, "UpdateResult");
        auto* update = child<QPushButton>(&dialog, "UpdateRestartButton");
        QTest::mouseClick(update, Qt::LeftButton);
        QVERIFY(dialog.updates_page()->is_applying());

        // The language changes while the update is still applying; each text must follow it.
        locale_service::set_locale(QStringLiteral("de"));
        QCOMPARE(result->text(),
                 tarnwick::tr(SETTINGS_UPDATE_AVAILABLE, {{"version", QStringLiteral("1.2.0")}}));
        QVERIFY(result->text().contains(QStringLiteral("1.2.0")));
        // Proves that the text really changed from the English one.
        QVERIFY(result->text() != QStringLiteral("Version 1.2.0 is available."));
        QCOMPARE(update->text(), tarnwick::tr(SETTINGS_UPDATING)); // still applying
        QCOMPARE(child<QPushButton>(&dialog, "CheckUpdatesButton")->text(),
                 tarnwick::tr(SETTINGS_BTN_CHECK_NOW));

        gate->release();
        // After release the action returns true, and the page must call restart exactly once.
        QTRY_COMPARE_WITH_TIMEOUT(m_restarts, 1, 20000);
    }
};

TARNWICK_TEST(TestUpdatesPage)
#include "test_updates_page.moc"
