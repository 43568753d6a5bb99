// A sign-in given up after the service accepted the password, over a network 300 ms away each
// way (a relay in front of the test backend). The process may end at any moment after the user
// closed the dialog, before the abandoned sign-in can undo anything: by then no session may be
// on disk for the next start, and once it can, the sign-in ends its session.

#include "db/client.h"
#include "services/auth.h"
#include "services/worker.h"
#include "support/backend_relay.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "views/dialogs/login_dialog.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

using namespace tarnwick;

namespace {

const QString PASSWORD = QStringLiteral("correct horse");
constexpr int DELAY_MS = 300;

} // namespace

class TestSignInGivenUpLate : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::BackendRelay> m_relay;
    std::unique_ptr<test::ScopedHome> m_home;

private Q_SLOTS:
    void initTestCase() {
        const auto& env = test::backend_env();
        m_relay = std::make_unique<test::BackendRelay>(env.url);
        qputenv("SUPABASE_URL", m_relay->url().toUtf8()); // before the process client exists
        qputenv("SUPABASE_KEY", env.anon_key.toUtf8());
    }

    void init() {
        m_home = std::make_unique<test::ScopedHome>();
        m_relay->set_delay(0);
        m_relay->pass();
    }

    void cleanup() {
        m_relay->set_delay(0);
        QVERIFY(worker::settle(20'000));
        try {
            auth::sign_out();
        } catch (...) {
        }
        m_home.reset();
    }

    void cleanupTestCase() { m_relay.reset(); }

    void closed_while_finishing_leaves_no_session_data() {
        QTest::addColumn<bool>("destroyed");
        QTest::newRow("Escape") << false;
        QTest::newRow("dialog destroyed") << true;
    }

    void closed_while_finishing_leaves_no_session() {
        QFETCH(bool, destroyed);
        const QString email = test::unique_email(QStringLiteral("late"));
        QVERIFY(auth::sign_up(email, PASSWORD, QStringLiteral("Lee")).has_value());
        auth::sign_out();
        QVERIFY(!QFile::exists(auth::session_file_path()));

        m_relay->set_delay(DELAY_MS);
        const int before = m_relay->forwarded();
        auto dialog = std::make_unique<LoginDialog>();
        dialog->show();
        dialog->findChild<QLineEdit*>(QStringLiteral("LoginEmail"))->setText(email);
        dialog->findChild<QLineEdit*>(QStringLiteral("LoginPassword"))->setText(PASSWORD);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("SignInButton")),
                          Qt::LeftButton);
        // The password was accepted (1), the user's row read (2), and the sign-in records
        // are on their way (3): the sign-in is being finished, its answers 300 ms off.
        QTRY_VERIFY_WITH_TIMEOUT(m_relay->forwarded() >= before + 3, 20'000);
        QVERIFY(dialog->is_signing_in());
        if (destroyed) {
            dialog.reset();
        } else {
            QTest::keyClick(dialog.get(), Qt::Key_Escape);
            QVERIFY(!dialog->isVisible());
        }
        // Were the process to end now, the next start would find no session.
        QVERIFY(!QFile::exists(auth::session_file_path()));

        m_relay->set_delay(0);
        QTRY_COMPARE_WITH_TIMEOUT(worker::running(), 0, 20'000);
        QVERIFY(!QFile::exists(auth::session_file_path()));
        QVERIFY(!get_client().auth().held_session().has_value());
        auth::testing::simulate_restart();
        QVERIFY(!auth::current_user().has_value());
    }

    // The same sign-in left alone is kept, and saved once the dialog has its answer.
    void a_sign_in_not_given_up_is_saved() {
        const QString email = test::unique_email(QStringLiteral("kept"));
        QVERIFY(auth::sign_up(email, PASSWORD, QStringLiteral("Kim")).has_value());
        auth::sign_out();
        m_relay->set_delay(DELAY_MS / 3);
        LoginDialog dialog;
        dialog.show();
        QSignalSpy succeeded(&dialog, &LoginDialog::login_succeeded);
        dialog.findChild<QLineEdit*>(QStringLiteral("LoginEmail"))->setText(email);
        dialog.findChild<QLineEdit*>(QStringLiteral("LoginPassword"))->setText(PASSWORD);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("SignInButton")),
                          Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(succeeded.count(), 1, 20'000);
        QVERIFY(QFile::exists(auth::session_file_path()));
        auth::testing::simulate_restart();
        QCOMPARE(auth::current_user()->email, email);
    }
};

TARNWICK_TEST(TestSignInGivenUpLate)
#include "test_sign_in_given_up_late.moc"
