// One instance per user: the real program started a second time hands over to the first and
// ends before it schedules anything; a crashed instance's lock is taken over.

#include "app/main_controller.h"
#include "app/single_instance.h"
#include "app/start_options.h"
#include "controllers/import_controller.h"
#include "services/auth.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "views/dialogs/import_dialog.h"
#include "views/main_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

using namespace tarnwick;
using namespace Qt::StringLiterals;

class TestSingleInstance : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ScopedHome> m_home;
    std::unique_ptr<QTemporaryDir> m_runtime;
    QByteArray m_old_runtime;
    std::vector<std::unique_ptr<QProcess>> m_programs;

    // The installed program's binary, started as a user would, sharing this test's runtime
    // directory and HOME.
    QProcess* start_program(const QStringList& arguments, const QString& directory = {}) {
        auto process = std::make_unique<QProcess>();
        if (!directory.isEmpty()) {
            process->setWorkingDirectory(directory);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        process->setProcessEnvironment(env); // HOME, XDG_* and the backend are this process's
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(TARNWICK_APP_PATH), arguments);
        m_programs.push_back(std::move(process));
        return m_programs.back().get();
    }

private Q_SLOTS:
    void initTestCase() {
        const auto& env = test::backend_env();
        qputenv("SUPABASE_URL", env.url.toUtf8());
        qputenv("SUPABASE_KEY", env.anon_key.toUtf8());
        m_old_runtime = qgetenv("XDG_RUNTIME_DIR");
    }

    void init() {
        m_home = std::make_unique<test::ScopedHome>();
        // A runtime directory of the test's own, as private as the desktop's.
        m_runtime = std::make_unique<QTemporaryDir>();
        QVERIFY(QFile::setPermissions(m_runtime->path(), QFileDevice::ReadOwner |
                                                             QFileDevice::WriteOwner |
                                                             QFileDevice::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", m_runtime->path().toUtf8());
    }

    void cleanup() {
        for (auto& process : m_programs) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        }
        m_programs.clear();
        try {
            auth::sign_out();
        } catch (...) {
        }
        qputenv("XDG_RUNTIME_DIR", m_old_runtime);
        m_runtime.reset();
        m_home.reset();
    }

    void lock_and_socket_live_in_the_runtime_directory() {
        QCOMPARE(QFileInfo(SingleInstance::lock_path()).absolutePath(), m_runtime->path());
        QCOMPARE(QFileInfo(SingleInstance::socket_path()).absolutePath(), m_runtime->path());
        {
            SingleInstance first;
            QVERIFY(first.acquire());
            QVERIFY(QFileInfo::exists(SingleInstance::lock_path()));
            SingleInstance second; // the same process counts as a live holder too
            QVERIFY(!second.acquire());
        }
        // A clean end leaves neither behind, so the next start is first.
        QVERIFY(!QFileInfo::exists(SingleInstance::lock_path()));
        QVERIFY(!QFileInfo::exists(SingleInstance::socket_path()));
        SingleInstance next;
        QVERIFY(next.acquire());
    }

    void second_start_hands_over_to_the_first_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("raised");
        QTest::newRow("from the launcher") << QStringList{} << true;
        QTest::newRow("at login") << QStringList{u"--background"_s} << false;
    }

    // The first instance here is this test's signed-in application with its window hidden in
    // the tray; the second is the real program.
    void second_start_hands_over_to_the_first() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, raised);
        SingleInstance first;
        QVERIFY(first.acquire());
        QVERIFY(auth::sign_up(test::unique_email(u"single"_s), u"secret12"_s, u"Sam"_s));
        MainController controller(qApp);
        controller.set_update_check([] { return std::optional<UpdateResult>(); });
        controller.set_tray_support([] { return false; });
        controller.setup_after_authentication();
        connect(&first, &SingleInstance::activation_requested, &controller,
                &MainController::bring_to_front);
        QVERIFY(!controller.window()->isVisible());

        QProcess* second = start_program(arguments);
        // It ends on its own, long before a start of its own would reach the sign-in dialog
        // (its HOME holds this user's session, which it must not touch).
        QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 15'000);
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        if (raised) {
            QTRY_VERIFY(controller.window()->isVisible());
        } else {
            QTest::qWait(300);
            QVERIFY(!controller.window()->isVisible());
        }
        QVERIFY(auth::current_user().has_value()); // still signed in: no token was rotated
    }

    // `tarnwick --import FILE` while an instance runs: the path, relative to where the second
    // start was made, reaches the first, which brings its window up with the preview.
    void second_start_with_import_opens_the_preview_in_the_first() {
        SingleInstance first;
        QVERIFY(first.acquire());
        QVERIFY(auth::sign_up(test::unique_email(u"forward"_s), u"secret12"_s, u"Sam"_s));
        MainController controller(qApp);
        controller.set_update_check([] { return std::optional<UpdateResult>(); });
        controller.set_tray_support([] { return false; });
        controller.setup_after_authentication();
        connect(&first, &SingleInstance::import_requested, &controller,
                &MainController::import_file);
        QVERIFY(!controller.window()->isVisible());

        QTemporaryDir elsewhere;
        QVERIFY(QDir(elsewhere.path()).mkdir(u"lists"_s));
        QFile file(elsewhere.filePath(u"lists/été plan #1.md"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# Plan\n- [x] First (5 min)\n- Second\n");
        file.close();

        QProcess* second =
            start_program({u"--import"_s, u"lists/été plan #1.md"_s}, elsewhere.path());
        QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 15'000);
        QCOMPARE(second->exitCode(), 0);
        QTRY_VERIFY(controller.import_controller()->dialog() != nullptr);
        ImportDialog* dialog = controller.import_controller()->dialog();
        QVERIFY(controller.window()->isVisible());
        QCOMPARE(dialog->topic_tree()->topLevelItemCount(), 1);
        QVERIFY(
            dialog->findChild<QLabel*>(u"ImportSummary"_s)->text().contains(u"été plan #1.md"_s));
        dialog->close();
    }

    void import_option_gives_an_absolute_path_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        const QString here = QDir::currentPath();
        QTest::newRow("none") << QStringList{u"tarnwick"_s} << QString();
        QTest::newRow("relative") << QStringList{u"tarnwick"_s, u"--import"_s, u"a/b.md"_s}
                                  << here + u"/a/b.md"_s;
        QTest::newRow("absolute, with --background")
            << QStringList{u"tarnwick"_s, u"--background"_s, u"--import=/tmp/x y.md"_s}
            << u"/tmp/x y.md"_s;
    }
    void import_option_gives_an_absolute_path() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        QCOMPARE(parse_start_options(arguments).import_file, expected);
    }

    // After a sign-out the sign-in dialog is the application: the emptied window stays hidden.
    void a_start_between_sessions_leaves_the_window_hidden() {
        QVERIFY(auth::sign_up(test::unique_email(u"between"_s), u"secret12"_s, u"Sam"_s));
        MainController controller(qApp);
        controller.set_update_check([] { return std::optional<UpdateResult>(); });
        controller.set_tray_support([] { return false; });
        controller.setup_after_authentication();
        controller.show_window();
        controller.bring_to_front();
        QVERIFY(controller.window()->isVisible());

        controller.drop_session(); // as a sign-out leaves it
        controller.window()->hide();
        controller.bring_to_front();
        QVERIFY(!controller.window()->isVisible());
    }

    void a_crashed_instance_is_taken_over() {
        QProcess* crashed = start_program({});
        // Up: it holds the lock and listens (its sign-in dialog waits for no one).
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(SingleInstance::socket_path()), 15'000);
        SingleInstance instance;
        QVERIFY(!instance.acquire()); // a live holder is respected
        QVERIFY(instance.activate_running());

        crashed->kill(); // SIGKILL: no clean-up of its lock or socket
        QVERIFY(crashed->waitForFinished());
        QVERIFY(QFileInfo::exists(SingleInstance::lock_path()));
        QVERIFY(QFileInfo::exists(SingleInstance::socket_path()));

        QVERIFY(instance.acquire());
        // The socket it left is replaced: the next start reaches this instance.
        QSignalSpy activations(&instance, &SingleInstance::activation_requested);
        QProcess* next = start_program({});
        QTRY_COMPARE_WITH_TIMEOUT(next->state(), QProcess::NotRunning, 15'000);
        QCOMPARE(next->exitCode(), 0);
        QTRY_COMPARE(activations.count(), 1);
    }
};

TARNWICK_TEST(TestSingleInstance)
#include "test_single_instance.moc"
