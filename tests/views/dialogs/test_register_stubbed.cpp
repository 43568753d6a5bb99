// Registration checks that must stop before any request, and an account that waits for its
// e-mail confirmation, which the test backend never asks for. A small local server plays the
// authentication service and counts what reaches it.

#include "services/auth.h"
#include "services/locale_service.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "views/dialogs/register_dialog.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <atomic>
#include <httplib.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

using namespace tarnwick;

namespace {

// A minimal HTTP server on a free localhost port that answers the sign-up route. It counts every
// request that reaches it on any route, so a test can show that nothing was sent.
class SignUpStub {
public:
    SignUpStub() {
        // Each sign-up answers with the same bare user and no session, whatever the body. The
        // client then sees an account still waiting for confirmation.
        m_server.Post("/auth/v1/signup", [this](const httplib::Request&, httplib::Response& res) {
            ++m_requests;
            // A bare user and no session: the address must be confirmed first.
            const nlohmann::json user{{"id", "0d9b1c5e-6f7a-4b8c-9d0e-1f2a3b4c5d6e"},
                                      {"aud", "authenticated"},
                                      {"role", ""},
                                      {"email", "wait@example.com"},
                                      {"user_metadata", {{"name", "Wait"}}}};
            res.set_content(user.dump(), "application/json");
        });
        m_server.set_error_handler([this](const httplib::Request&, httplib::Response& res) {
            if (res.status == 404) {
                // Counts requests to any other route as well, so requests() covers everything the
                // dialog sends.
                ++m_requests; // anything else the dialog might have sent
            }
        });
        // Binds to a port the system picks and keeps its number for the client URL.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks, so it runs on its own thread.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Spins until the server is accepting, so the first request is not refused.
        while (!m_server.is_running()) {
            std::this_thread::yield();
        }
    }
    ~SignUpStub() {
        // Stopping first makes listen_after_bind return; otherwise the join would wait forever.
        m_server.stop();
        m_thread.join();
    }
    // Not copyable, because the handlers capture this.
    SignUpStub(const SignUpStub&) = delete;
    SignUpStub& operator=(const SignUpStub&) = delete;

    int port() const { return m_port; }
    int requests() const { return m_requests; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    // Atomic because the server thread increments it while the test thread reads it.
    std::atomic<int> m_requests{0};
};

template <typename T> T* child(QObject* parent, const char* name) {
    auto* found = parent->findChild<T*>(QLatin1String(name));
    if (found == nullptr) {
        qFatal("no child %s", name);
    }
    return found;
}

// Uses setText rather than typed keys, so blanks, tabs and characters outside the keyboard go in
// exactly as given.
void fill(RegisterDialog& dialog, const QString& name, const QString& email,
          const QString& password, bool agree) {
    child<QLineEdit>(&dialog, "RegisterName")->setText(name);
    child<QLineEdit>(&dialog, "RegisterEmail")->setText(email);
    child<QLineEdit>(&dialog, "RegisterPassword")->setText(password);
    child<QCheckBox>(&dialog, "AgreeCheck")->setChecked(agree);
}

} // namespace

class TestRegisterStubbed : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<SignUpStub> m_stub;
    std::unique_ptr<test::ScopedHome> m_home;

private Q_SLOTS:
    void initTestCase() {
        // The process client is made once: it talks to this stub for the whole class.
        m_stub = std::make_unique<SignUpStub>();
        // The client URL points at the stub's port for the whole class.
        qputenv("SUPABASE_URL",
                QByteArray("http://127.0.0.1:") + QByteArray::number(m_stub->port()));
        qputenv("SUPABASE_KEY", "stub-anon-key");
    }

    void cleanupTestCase() { m_stub.reset(); }

    void init() { m_home = std::make_unique<test::ScopedHome>(); }
    void cleanup() { m_home.reset(); }

    void checks_stop_before_any_request_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("agree");
        QTest::addColumn<QString>("key");
        const QString ok_mail = QStringLiteral("ann@example.com");
        const QString ok_pass = QStringLiteral("secret");
        // A name of only blanks counts as blank, so the name is trimmed before it is checked.
        QTest::newRow("blank name")
            << "   " << ok_mail << ok_pass << true << "AUTH_ERR_NAME_REQUIRED";
        QTest::newRow("blank e-mail") << "Ann"
                                      << " \t " << ok_pass << true << "AUTH_ERR_EMAIL_REQUIRED";
        QTest::newRow("5 characters")
            << "Ann" << ok_mail << "abcde" << true << "AUTH_ERR_PASSWORD_TOO_SHORT";
        // Five blanks are still five characters: the password is not trimmed before its length
        // check.
        QTest::newRow("5 blanks are 5 characters")
            << "Ann" << ok_mail << "     " << true << "AUTH_ERR_PASSWORD_TOO_SHORT";
        // The length is counted in code points. This is five, although the string holds six UTF-16
        // units, so it is rejected.
        QTest::newRow("6 code points in 5 of one") // "abcd" + U+1F600 (two UTF-16 units)
            << "Ann" << ok_mail << QString::fromUtf8("abcd\xF0\x9F\x98\x80") << true
            << "AUTH_ERR_PASSWORD_TOO_SHORT";
        QTest::newRow("unticked agreement")
            << "Ann" << ok_mail << ok_pass << false << "AUTH_ERR_MUST_AGREE";
        // With every field wrong, only the name's message shows. The rows below each make one more
        // field valid to pin down the order: name, e-mail, password, agreement.
        QTest::newRow("all wrong: the name first") << ""
                                                   << ""
                                                   << "abc" << false << "AUTH_ERR_NAME_REQUIRED";
        QTest::newRow("e-mail before password") << "Ann"
                                                << ""
                                                << "abc" << false << "AUTH_ERR_EMAIL_REQUIRED";
        QTest::newRow("password before agreement")
            << "Ann" << ok_mail << "" << false << "AUTH_ERR_PASSWORD_TOO_SHORT";
    }

    void checks_stop_before_any_request() {
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, agree);
        QFETCH(QString, key);
        RegisterDialog dialog;
        dialog.show();
        QSignalSpy registered(&dialog, &RegisterDialog::register_succeeded);
        fill(dialog, name, email, password, agree);
        // Holds the bytes alive so constData stays valid for the StringKey made below.
        const QByteArray key_name = key.toLatin1();
        QTest::mouseClick(child<QPushButton>(&dialog, "CreateAccountButton"), Qt::LeftButton);

        auto* error = child<QLabel>(&dialog, "AuthError");
        // Checked without waiting, so the checks must finish synchronously inside the click.
        QVERIFY(error->isVisible());
        QCOMPARE(error->text(), tarnwick::tr(StringKey{key_name.constData()}));
        // The stub saw nothing, on any route.
        QCOMPARE(m_stub->requests(), 0);
        QCOMPARE(registered.count(), 0);
        QVERIFY(dialog.isVisible());
    }

    void boundary_passwords_reach_the_service_data() {
        QTest::addColumn<QString>("password");
        // Six is the least length accepted; a trailing blank counts toward it.
        QTest::newRow("exactly 6") << "abcdef";
        QTest::newRow("five letters and a blank") << "abcde ";
    }

    void boundary_passwords_reach_the_service() {
        QFETCH(QString, password);
        RegisterDialog dialog;
        dialog.show();
        fill(dialog, QStringLiteral("Wait"), QStringLiteral("wait@example.com"), password, true);
        const int before = m_stub->requests();
        QTest::mouseClick(child<QPushButton>(&dialog, "CreateAccountButton"), Qt::LeftButton);
        // Polls because the request goes out from a worker thread.
        QTRY_COMPARE(m_stub->requests(), before + 1); // sent from a worker
        // Waits for the worker to finish before the dialog goes out of scope.
        QTRY_VERIFY(!dialog.is_registering());
    }

    void confirmation_needed_keeps_the_dialog_open() {
        RegisterDialog dialog;
        dialog.show();
        QSignalSpy registered(&dialog, &RegisterDialog::register_succeeded);
        fill(dialog, QStringLiteral("Wait"), QStringLiteral(" wait@example.com "),
             QStringLiteral("secret1"), true);
        QTest::mouseClick(child<QPushButton>(&dialog, "CreateAccountButton"), Qt::LeftButton);
        // Checked right after the click: registering has started, and the dialog keeps handling
        // events while it runs.
        QVERIFY(dialog.is_registering()); // the button busy, the dialog still answering

        auto* error = child<QLabel>(&dialog, "AuthError");
        QTRY_VERIFY(error->isVisible());
        QCOMPARE(error->text(), tarnwick::tr(AUTH_REGISTER_CHECK_EMAIL));
        QCOMPARE(registered.count(), 0);
        QVERIFY(dialog.isVisible());
        // The result stays Rejected, the value of a dialog that was never accepted.
        QCOMPARE(dialog.result(), int(QDialog::Rejected)); // still undecided
        // No session file is saved, since the stub's answer held no session.
        QVERIFY(!QFile::exists(auth::session_file_path()));

        // A later check failure replaces the notice.
        child<QCheckBox>(&dialog, "AgreeCheck")->setChecked(false);
        QTest::mouseClick(child<QPushButton>(&dialog, "CreateAccountButton"), Qt::LeftButton);
        QCOMPARE(error->text(), tarnwick::tr(AUTH_ERR_MUST_AGREE));
    }
};

TARNWICK_TEST(TestRegisterStubbed)
#include "test_register_stubbed.moc"
