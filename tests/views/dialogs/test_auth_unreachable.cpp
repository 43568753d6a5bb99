// Signing in and creating an account while the server cannot be reached (the process's client
// points at a port where nothing listens): the user reads a message in their language, never
// the transport library's text, and the dialog stays usable.

#include "services/locale_service.h"
#include "strings/strings.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "views/dialogs/login_dialog.h"
#include "views/dialogs/register_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

using namespace tarnwick;

class TestAuthUnreachable : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ScopedHome> m_home;

private Q_SLOTS:
    // Runs once before any row, so every dialog built later sends its requests to the loopback
    // address on test::closed_port(). The key only has to be present, since no request gets an
    // answer.
    void initTestCase() {
        qputenv("SUPABASE_URL", "http://127.0.0.1:" + QByteArray::number(test::closed_port()));
        qputenv("SUPABASE_KEY", "unused-anon-key");
    }
    // Each row gets its own ScopedHome. cleanup puts the locale back to English before dropping
    // it, so neither the row's language nor its files carry into the next row.
    void init() { m_home = std::make_unique<test::ScopedHome>(); }
    void cleanup() {
        locale_service::set_locale(QStringLiteral("en"));
        m_home.reset();
    }

    // German and Japanese are there to prove the message is really translated. Only the Japanese
    // row goes through registration, so both dialogs meet the unreachable server.
    void messages_are_translated_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("registering");
        QTest::newRow("sign-in, English") << QStringLiteral("en") << false;
        QTest::newRow("sign-in, German") << QStringLiteral("de") << false;
        QTest::newRow("account, Japanese") << QStringLiteral("ja") << true;
    }

    void messages_are_translated() {
        QFETCH(QString, locale);
        QFETCH(bool, registering);
        locale_service::set_locale(locale);
        // The expected text is looked up in the row's locale before any dialog exists. The next
        // check rejects a non-English catalog that falls back to the English wording, which would
        // let the final comparison pass without showing any translation.
        const QString expected = tarnwick::tr(ERR_NETWORK);
        QVERIFY(locale == QStringLiteral("en") ||
                expected != QStringLiteral("Could not reach the server. Check your connection."));

        // Either form is owned through its QDialog base, so it is destroyed when the row ends.
        // button is the form's submit button.
        std::unique_ptr<QDialog> dialog;
        QPushButton* button = nullptr;
        if (registering) {
            auto* form = new RegisterDialog;
            dialog.reset(form);
            form->findChild<QLineEdit*>(QStringLiteral("RegisterName"))->setText(QStringLiteral("Ann"));
            form->findChild<QLineEdit*>(QStringLiteral("RegisterEmail"))
                ->setText(QStringLiteral("ann@example.com"));
            form->findChild<QLineEdit*>(QStringLiteral("RegisterPassword"))
                ->setText(QStringLiteral("secret12"));
            // With every field filled and the agreement ticked, the only failure left to report is
            // the unreachable server.
            form->findChild<QCheckBox*>(QStringLiteral("AgreeCheck"))->setChecked(true);
            button = form->findChild<QPushButton*>(QStringLiteral("CreateAccountButton"));
        } else {
            auto* form = new LoginDialog;
            dialog.reset(form);
            form->findChild<QLineEdit*>(QStringLiteral("LoginEmail"))
                ->setText(QStringLiteral("ann@example.com"));
            form->findChild<QLineEdit*>(QStringLiteral("LoginPassword"))
                ->setText(QStringLiteral("secret12"));
            button = form->findChild<QPushButton*>(QStringLiteral("SignInButton"));
        }
        dialog->show();
        auto* error = dialog->findChild<QLabel*>(QStringLiteral("AuthError"));
        QTest::mouseClick(button, Qt::LeftButton);
        // Waits up to 20 seconds for the refused connection to surface. QTRY keeps the event loop
        // running while it polls, so the dialog can handle the reply.
        QTRY_VERIFY_WITH_TIMEOUT(error->isVisible(), 20'000);
        QCOMPARE(error->text(), expected);
        QVERIFY(button->isEnabled()); // ready for another try
        QVERIFY(dialog->isVisible());
    }
};

// Registered under the file stem, so CTest runs this class as "auth_unreachable".
TARNWICK_TEST(TestAuthUnreachable)
#include "test_auth_unreachable.moc"
