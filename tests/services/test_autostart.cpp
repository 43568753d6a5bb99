// The login's autostart entry: where it goes, what it says, and the first sign-in's default.

#include "services/autostart.h"
#include "support/test_env.h"
#include "support/test_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <memory>

using namespace tarnwick;
using namespace Qt::StringLiterals;

namespace {

// Empty text when the file cannot be opened, so a missing entry reads as one empty line.
QString read_text(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Parent directories are made first, so an entry can be written before the autostart directory
// exists.
void write_text(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

} // namespace

class TestAutostart : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ScopedHome> m_home;

private Q_SLOTS:
    void init() { m_home = std::make_unique<test::ScopedHome>(); }
    void cleanup() { m_home.reset(); }

    void entry_is_written_and_removed() {
        // The default location under the test's home, while XDG_CONFIG_HOME is not set by any
        // earlier case.
        const QString path = m_home->path() + u"/.config/autostart/app.tarnwick.Tarnwick.desktop"_s;
        QCOMPARE(autostart::entry_path(), path);
        QVERIFY(!autostart::is_enabled());

        QVERIFY(autostart::set_enabled(true));
        QVERIFY(autostart::is_enabled());
        // Whole lines are compared, so each key must sit on its own line with exactly this value.
        const QStringList lines = read_text(path).split(u'\n');
        QVERIFY(lines.contains(u"Exec=tarnwick --background"_s));
        QVERIFY(lines.contains(u"Type=Application"_s));
        QCOMPARE(lines.first(), QString(u"[Desktop Entry]"_s));
        // What the desktop's session manager reads must be a valid entry.
        if (const QString validate = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
            !validate.isEmpty()) {
            // Only run when the validator is installed; both a zero exit code and empty standard
            // output are required.
            QProcess process;
            process.start(validate, {path});
            QVERIFY(process.waitForFinished());
            QCOMPARE(process.exitCode(), 0);
            QCOMPARE(process.readAllStandardOutput(), QByteArray());
        }

        QVERIFY(autostart::set_enabled(true)); // again: the same single entry
        QVERIFY(autostart::set_enabled(false));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!autostart::is_enabled());
        QVERIFY(autostart::set_enabled(false)); // nothing to remove is no failure
    }

    void entry_path_follows_the_config_home_data() {
        // Example: "elsewhere/cfg" with absolute=true sets XDG_CONFIG_HOME to <home>/elsewhere/cfg
        // and expects <home>/elsewhere/cfg/autostart/app.tarnwick.Tarnwick.desktop; a relative
        // value falls back to <home>/.config/autostart.
        QTest::addColumn<QString>("config_home"); // relative to the test's HOME, "" unset
        QTest::addColumn<bool>("absolute");
        QTest::addColumn<QString>("expected_dir");
        QTest::newRow("own config home")
            << u"elsewhere/cfg"_s << true << u"elsewhere/cfg/autostart"_s;
        QTest::newRow("unset") << u""_s << false << u".config/autostart"_s;
        QTest::newRow("relative is ignored") << u"cfg"_s << false << u".config/autostart"_s;
    }

    void entry_path_follows_the_config_home() {
        QFETCH(QString, config_home);
        QFETCH(bool, absolute);
        QFETCH(QString, expected_dir);
        if (config_home.isEmpty()) {
            qunsetenv("XDG_CONFIG_HOME");
        } else {
            // The variable is not restored afterwards; later cases call entry_path() instead of
            // building a fixed path, and the last row leaves a relative value, which is ignored.
            qputenv("XDG_CONFIG_HOME",
                    (absolute ? m_home->path() + u'/' + config_home : config_home).toUtf8());
        }
        QCOMPARE(autostart::entry_path(),
                 m_home->path() + u'/' + expected_dir + u"/app.tarnwick.Tarnwick.desktop"_s);
        QVERIFY(autostart::set_enabled(true));
        QVERIFY(QFileInfo::exists(autostart::entry_path()));
    }

    void entry_switched_off_by_the_desktop_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("as written") << u""_s << true;
        QTest::newRow("hidden") << u"Hidden=true"_s << false;
        QTest::newRow("gnome switch off") << u"X-GNOME-Autostart-enabled=false"_s << false;
    }

    // Some desktops turn an entry off by editing it rather than removing it.
    void entry_switched_off_by_the_desktop() {
        QFETCH(QString, line);
        QFETCH(bool, enabled);
        // The GNOME switch line is taken out so each row can add its own switch; the "as written"
        // row shows an entry without it still counts as enabled.
        QString text =
            autostart::entry_text().replace(u"X-GNOME-Autostart-enabled=true\n"_s, u""_s);
        write_text(autostart::entry_path(), text + line + u'\n');
        QCOMPARE(autostart::is_enabled(), enabled);
    }

    void first_sign_in_switches_it_on_once() {
        // True only when this call switched the entry on, which tells the caller there is
        // something to announce.
        QVERIFY(autostart::apply_first_sign_in_default());
        QVERIFY(autostart::is_enabled());
        QVERIFY(!autostart::apply_first_sign_in_default()); // told once only
        // The user turns it off: a later sign-in does not turn it back on.
        QVERIFY(autostart::set_enabled(false));
        QVERIFY(!autostart::apply_first_sign_in_default());
        QVERIFY(!autostart::is_enabled());
    }

    void a_choice_made_before_the_first_sign_in_stands_data() {
        QTest::addColumn<bool>("chosen");
        QTest::newRow("switched off") << false;
        QTest::newRow("switched on") << true;
    }

    void a_choice_made_before_the_first_sign_in_stands() {
        QFETCH(bool, chosen);
        // Even switching off, which leaves no file, counts as a choice, so the default must not
        // apply afterwards.
        QVERIFY(autostart::set_enabled(chosen));
        QVERIFY(!autostart::apply_first_sign_in_default()); // nothing new to tell
        QCOMPARE(autostart::is_enabled(), chosen);
    }

    void an_entry_already_there_is_kept_without_telling() {
        // Written directly, not through set_enabled, like an entry left by some earlier setup.
        write_text(autostart::entry_path(), autostart::entry_text());
        QVERIFY(!autostart::apply_first_sign_in_default());
        QVERIFY(autostart::is_enabled());
        QVERIFY(!autostart::apply_first_sign_in_default());
    }

    void an_unwritable_directory_is_reported() {
        // A file where the autostart directory should be.
        const QString dir = QFileInfo(autostart::entry_path()).absolutePath();
        // A plain file at the autostart directory's path makes every write of the entry fail.
        write_text(dir, u"not a directory"_s);
        // The first sign-in's default fails, tells nothing, and is tried again next time.
        QVERIFY(!autostart::apply_first_sign_in_default());
        QVERIFY(!autostart::is_enabled());
        // With the blocker gone the default applies, so the failed attempt was not recorded as
        // done.
        QVERIFY(QFile::remove(dir));
        QVERIFY(autostart::apply_first_sign_in_default());
        QVERIFY(autostart::is_enabled());

        QVERIFY(autostart::set_enabled(false));
        // The directory made by the retry is replaced by a file again, and an explicit
        // set_enabled(true) reports failure in the same way.
        QVERIFY(QDir(dir).removeRecursively());
        write_text(dir, u"not a directory"_s);
        QVERIFY(!autostart::set_enabled(true));
        QVERIFY(!autostart::is_enabled());
    }
};

TARNWICK_TEST(TestAutostart)
#include "test_autostart.moc"
