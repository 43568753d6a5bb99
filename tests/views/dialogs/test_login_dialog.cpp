// The sign-in and registration dialogs against the test run's backend.

#include "db/client.h"
#include "models/json_text.h"
#include "services/auth.h"
#include "services/worker.h"
#include "support/locale_fixture.h"
#include "support/test_env.h"
#include "support/test_registry.h"
#include "views/dialogs/login_dialog.h"
#include "views/dialogs/register_dialog.h"
#include "views/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <exception>
#include <functional>
#include <memory>

using namespace tarnwick;

namespace {

const QString PASSWORD = QStringLiteral("correct horse");

// German catalog that init writes next to the English one; the language tests compare against
// these strings. The privacy entry contains an ampersand so the register test can check that it
// reaches the agreement label escaped as &amp;.
const QByteArray DE_CATALOG = R"({
    "AUTH_SIGNIN_ACTION": "Anmelden", "AUTH_SIGNIN_HEADING": "Willkommen zurück",
    "AUTH_SIGNIN_SUBHEADING": "Melde dich an", "AUTH_EMAIL_PLACEHOLDER": "E-Mail-Adresse",
    "AUTH_PASSWORD_PLACEHOLDER": "Passwort", "AUTH_CREATE_ACCOUNT_LINK": "Konto anlegen?",
    "AUTH_CREATE_ACCOUNT_ACTION": "Konto erstellen", "AUTH_REGISTER_HEADING": "Neues Konto",
    "AUTH_REGISTER_SUBHEADING": "Leg los", "AUTH_NAME_PLACEHOLDER": "Name",
    "AUTH_TERMS_OF_SERVICE": "Nutzungsbedingungen", "AUTH_PRIVACY_POLICY": "Datenschutz & mehr",
    "AUTH_AGREE_TERMS_TEMPLATE": "Ich stimme den {terms_link} und dem {privacy_link} zu",
    "AUTH_SIGNIN_LINK": "Zur Anmeldung"})";

// Records the addresses the dialogs hand to the desktop.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // URLs in the order the handler received them. The link test compares the whole list, so the
    // order of clicks matters.
    QList<QUrl> opened;
public Q_SLOTS:
    // Named by the string "open" in QDesktopServices::setUrlHandler, so it has to stay a slot that
    // takes a const QUrl&.
    void open(const QUrl& url) { opened << url; }
};

// Creates a fresh account and signs out at once, so the dialog under test starts with no session.
// Returns the e-mail, which the caller pairs with PASSWORD to sign in.
QString create_account(const QString& name) {
    const QString email = test::unique_email(name);
    auth::sign_up(email, PASSWORD, name);
    auth::sign_out();
    return email;
}

// The account's sign-in records, read past row security.
std::size_t sign_in_records(const QString& email) {
    const auto& env = test::backend_env();
    // Built on the first call with the service key and reused for the rest of the run. It is
    // separate from the process client, which the tests point at the anon key.
    static Client service(to_std(env.url), to_std(env.service_key));
    // Looks up the user id by e-mail. Any count but exactly one ends the run, because counting
    // sign-in rows for a missing or doubled user would prove nothing.
    const nlohmann::json users = service.from("users").select("id").eq("email", email).execute();
    if (users.size() != 1) {
        qFatal("no users row");
    }
    // Counts this user's sync_history rows whose trigger is sign_in. The tests read it before and
    // after an abandoned sign-in; equal counts show that the attempt left no record.
    return service.from("sync_history")
        .select("id")
        .eq("user_id", users[0]["id"].get<std::string>())
        .eq("trigger", "sign_in")
        .execute()
        .size();
}

// Nothing of a sign-in is left: no session in the process, none saved for the next start.
bool signed_out_everywhere() {
    // Both places are checked because either one would carry the sign-in forward: the session held
    // by the process client, or the file it is saved to.
    return !get_client().auth().held_session().has_value() &&
           !QFile::exists(auth::session_file_path());
}

// Returns the named child of type T, or ends the run with the missing name. Callers therefore
// dereference the result without a null check.
template <typename T> T* child(QObject* parent, const char* name) {
    auto* found = parent->findChild<T*>(QLatin1String(name));
    if (found == nullptr) {
        qFatal("no child %s", name);
    }
    return found;
}

// Collects the target of each anchor in order of appearance; a label with the terms link and then
// the privacy link gives a two-element list. Only a double-quoted href directly after "<a "
// matches.
QStringList anchors_of(const QString& html) {
    QStringList targets;
    static const QRegularExpression href(QStringLiteral("<a href=\"([^\"]*)\""));
    auto it = href.globalMatch(html);
    while (it.hasNext()) {
        targets << it.next().captured(1);
    }
    return targets;
}

} // namespace

class TestLoginDialog : public QObject {
    Q_OBJECT

private:
    // Owns the catalogs written for one test. It is replaced in init and released in cleanup, so
    // no locale state carries from one test to the next.
    std::unique_ptr<test::LocaleFixture> m_locale;

    // Runs `inside` once the register dialog is up over `login`, then opens it with the link.
    static void with_register_dialog(LoginDialog& login,
                                     std::function<void(RegisterDialog*)> inside) {
        // Queued with zero delay, so it runs only once the click below has opened the register
        // dialog and its own event loop is turning. Capturing login by reference holds because the
        // click does not return until that nested loop ends.
        QTimer::singleShot(0, &login, [&login, inside] {
            // Found among login's children, so the register dialog must be parented to the login
            // dialog.
            auto* dialog = login.findChild<RegisterDialog*>();
            QVERIFY(dialog != nullptr);
            QVERIFY(dialog->isVisible());
            inside(dialog);
            if (dialog->isVisible()) {
                // Rejecting ends the nested loop, which lets the click below return.
                dialog->reject(); // never leave the nested loop hanging
            }
        });
        // Control comes back here only after the register dialog has closed.
        QTest::mouseClick(child<QPushButton>(&login, "CreateAccountLink"), Qt::LeftButton);
    }

private Q_SLOTS:
    void initTestCase() {
        const auto& env = test::backend_env();
        // Points the process client at the test backend with the anon key. This must happen before
        // any test causes the client to be built.
        qputenv("SUPABASE_URL", env.url.toUtf8());
        qputenv("SUPABASE_KEY", env.anon_key.toUtf8());
    }

    void init() {
        // The compiled-in English catalog plus a German one written for the test.
        m_locale = std::make_unique<test::LocaleFixture>(std::map<QString, QByteArray>{});
        // The English catalog is the one compiled into the resources, so the English expectations
        // track the shipped text.
        QFile english(QStringLiteral(":/locales/en.json"));
        QVERIFY(english.open(QIODevice::ReadOnly));
        m_locale->write_catalog(QStringLiteral("en"), english.readAll());
        m_locale->write_catalog(QStringLiteral("de"), DE_CATALOG);
        // Each test starts in English, because several tests compare against English text such as
        // "Sign in".
        locale_service::set_locale(QStringLiteral("en"));
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
    }

    void cleanup() {
        // The theme is applied to the whole application. Resetting it here stops a test that
        // switched to dark from leaking its colours into the next test.
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        m_locale.reset();
    }

    void trimmed_email_signs_in_and_accepts() {
        const QString email = create_account(QStringLiteral("trim"));
        LoginDialog dialog;
        dialog.show();
        QSignalSpy succeeded(&dialog, &LoginDialog::login_succeeded);
        child<QLineEdit>(&dialog, "LoginEmail")
            ->setText(QStringLiteral("  ") + email + QStringLiteral(" \t"));
        QTest::keyClicks(child<QLineEdit>(&dialog, "LoginPassword"), PASSWORD);
        auto* button = child<QPushButton>(&dialog, "SignInButton");
        QTest::mouseClick(button, Qt::LeftButton);
        // Checked straight after the click, before any event processing, so the dialog has to
        // disable the button synchronously.
        QVERIFY(!button->isEnabled()); // loading while the request is out

        // Waits up to 20 s for the backend round trip, processing events while it waits.
        QTRY_COMPARE_WITH_TIMEOUT(succeeded.count(), 1, 20000);
        // The signal's first argument carries the signed-in User.
        QCOMPARE(succeeded.at(0).at(0).value<User>().email, email);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        const auto current = auth::current_user();
        QVERIFY(current.has_value());
        QCOMPARE(current->email, email);
    }

    void wrong_password_shows_the_service_message() {
        const QString email = create_account(QStringLiteral("wrong"));
        QString expected;
        // Gets the service's own message by signing in directly with the wrong password, so that
        // the dialog's label can be compared with it exactly.
        try {
            auth::sign_in(email, QStringLiteral("not the password"));
            QFAIL("a wrong password signed in");
        } catch (const std::exception& error) {
            expected = QString::fromUtf8(error.what());
        }
        QVERIFY(!expected.isEmpty());

        LoginDialog dialog;
        dialog.show();
        QSignalSpy succeeded(&dialog, &LoginDialog::login_succeeded);
        auto* email_field = child<QLineEdit>(&dialog, "LoginEmail");
        auto* password_field = child<QLineEdit>(&dialog, "LoginPassword");
        auto* error = child<QLabel>(&dialog, "AuthError");
        auto* button = child<QPushButton>(&dialog, "SignInButton");
        // The error label stays hidden until an attempt fails.
        QVERIFY(!error->isVisible());
        QTest::keyClicks(email_field, email);
        QTest::keyClicks(password_field, QStringLiteral("not the password"));
        QTest::mouseClick(button, Qt::LeftButton);

        QTRY_VERIFY_WITH_TIMEOUT(error->isVisible(), 20000);
        QCOMPARE(error->text(), expected);
        // After a failure both fields keep what was typed, and the button is back to enabled with
        // its normal label.
        QCOMPARE(email_field->text(), email);
        QCOMPARE(password_field->text(), QStringLiteral("not the password"));
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), QStringLiteral("Sign in"));
        QVERIFY(dialog.isVisible());
        QCOMPARE(succeeded.count(), 0);

        // The next attempt hides the old message while it runs.
        QTest::mouseClick(button, Qt::LeftButton);
        // Checked right after the click, so the old message has to be hidden synchronously when
        // the attempt starts.
        QVERIFY(!error->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(error->isVisible(), 20000);
    }

    void closing_during_sign_in_ignores_the_late_result() {
        const QString email = create_account(QStringLiteral("late"));
        // Baseline count of sign-in records, so the last comparison shows that this attempt added
        // none.
        const std::size_t records = sign_in_records(email);
        LoginDialog dialog;
        dialog.show();
        QSignalSpy succeeded(&dialog, &LoginDialog::login_succeeded);
        QTest::keyClicks(child<QLineEdit>(&dialog, "LoginEmail"), email);
        QTest::keyClicks(child<QLineEdit>(&dialog, "LoginPassword"), PASSWORD);
        QTest::mouseClick(child<QPushButton>(&dialog, "SignInButton"), Qt::LeftButton);
        QVERIFY(dialog.is_signing_in());
        // Exactly one worker holds the sign-in request at this point.
        QCOMPARE(worker::running(), 1);

        dialog.reject(); // before the answer can be delivered
        QVERIFY(!dialog.is_signing_in());
        QTRY_COMPARE_WITH_TIMEOUT(worker::running(), 0, 20000); // the sign-in and its undoing
        // Gives a report already queued by the finished worker time to arrive, so a late
        // login_succeeded would be caught.
        QTest::qWait(50);                                       // let any queued report arrive
        QCOMPARE(succeeded.count(), 0);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
        // Given up means given up: the next start must show the dialog again.
        QVERIFY(signed_out_everywhere());
        // The abandoned sign-in left no sign-in record on the backend.
        QCOMPARE(sign_in_records(email), records);
    }

    void destroying_during_sign_in_leaves_the_worker_to_end_alone() {
        const QString email = create_account(QStringLiteral("gone"));
        const std::size_t records = sign_in_records(email);
        // On the heap so it can be destroyed while its request is still out.
        auto dialog = std::make_unique<LoginDialog>();
        dialog->show();
        QTest::keyClicks(child<QLineEdit>(dialog.get(), "LoginEmail"), email);
        QTest::keyClicks(child<QLineEdit>(dialog.get(), "LoginPassword"), PASSWORD);
        QTest::mouseClick(child<QPushButton>(dialog.get(), "SignInButton"), Qt::LeftButton);
        QCOMPARE(worker::running(), 1);
        dialog.reset(); // does not wait; a running QThread destroyed would abort the process
        QTRY_COMPARE_WITH_TIMEOUT(worker::running(), 0, 20000); // ended on its own
        // Even with the dialog gone, the sign-in ends signed out, just as in the close case.
        QVERIFY(signed_out_everywhere());
        QCOMPARE(sign_in_records(email), records);
    }

    void successful_registration_closes_both_dialogs() {
        const QString email = test::unique_email(QStringLiteral("new"));
        LoginDialog login;
        login.show();
        QSignalSpy signed_in(&login, &LoginDialog::login_succeeded);
        // The spy can only be made once the register dialog exists. Keeping it outside the
        // callback lets the check below confirm that the callback really ran.
        std::unique_ptr<QSignalSpy> registered;
        with_register_dialog(login, [&](RegisterDialog* dialog) {
            registered = std::make_unique<QSignalSpy>(dialog, &RegisterDialog::register_succeeded);
            QTest::keyClicks(child<QLineEdit>(dialog, "RegisterName"), QStringLiteral("Ada"));
            QTest::keyClicks(child<QLineEdit>(dialog, "RegisterEmail"),
                             email + QStringLiteral(" "));
            QTest::keyClicks(child<QLineEdit>(dialog, "RegisterPassword"), PASSWORD);
            child<QCheckBox>(dialog, "AgreeCheck")->setChecked(true);
            QTest::mouseClick(child<QPushButton>(dialog, "CreateAccountButton"), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(registered->count(), 1, 20000); // created on a worker
            QCOMPARE(dialog->result(), int(QDialog::Accepted));
        });
        QVERIFY(registered != nullptr);
        // Accepting the register dialog makes the login dialog emit login_succeeded once for the
        // new account.
        QCOMPARE(signed_in.count(), 1);
        const User user = signed_in.at(0).at(0).value<User>();
        QCOMPARE(user.email, email);
        QCOMPARE(user.name, QStringLiteral("Ada"));
        QCOMPARE(login.result(), int(QDialog::Accepted));
        QVERIFY(!login.isVisible());
        // After success the register dialog no longer exists among the login dialog's children.
        QVERIFY(login.findChild<RegisterDialog*>() == nullptr);
        QCOMPARE(auth::current_user()->email, email);
    }

    void registration_failure_shows_the_service_message() {
        // Registering an address that is already in use makes the service return an error.
        const QString taken = create_account(QStringLiteral("taken"));
        LoginDialog login;
        login.show();
        with_register_dialog(login, [&](RegisterDialog* dialog) {
            QTest::keyClicks(child<QLineEdit>(dialog, "RegisterName"), QStringLiteral("Bo"));
            QTest::keyClicks(child<QLineEdit>(dialog, "RegisterEmail"), taken);
            QTest::keyClicks(child<QLineEdit>(dialog, "RegisterPassword"), PASSWORD);
            child<QCheckBox>(dialog, "AgreeCheck")->setChecked(true);
            QTest::mouseClick(child<QPushButton>(dialog, "CreateAccountButton"), Qt::LeftButton);
            auto* error = child<QLabel>(dialog, "AuthError");
            QTRY_VERIFY_WITH_TIMEOUT(error->isVisible(), 20000);
            QVERIFY(!error->text().isEmpty());
            QVERIFY(dialog->isVisible());
        });
        QVERIFY(login.isVisible());
        // The login dialog stays open with Rejected, the result of a dialog that was never
        // accepted.
        QCOMPARE(login.result(), int(QDialog::Rejected));
    }

    void sign_in_link_returns_to_the_login_dialog_as_left() {
        LoginDialog login;
        login.show();
        // Typed text that must still be in the field after the round trip to the register dialog.
        QTest::keyClicks(child<QLineEdit>(&login, "LoginEmail"),
                         QStringLiteral("kept@example.com"));
        with_register_dialog(login, [](RegisterDialog* dialog) {
            // Nothing is carried over from the login dialog.
            QCOMPARE(child<QLineEdit>(dialog, "RegisterEmail")->text(), QString());
            QTest::mouseClick(child<QPushButton>(dialog, "SignInLink"), Qt::LeftButton);
            QCOMPARE(dialog->result(), int(QDialog::Rejected));
            QVERIFY(!dialog->isVisible());
        });
        QVERIFY(login.isVisible());
        QCOMPARE(child<QLineEdit>(&login, "LoginEmail")->text(),
                 QStringLiteral("kept@example.com"));
    }

    void language_switch_retexts_the_login_dialog() {
        LoginDialog dialog;
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Sign in"));
        locale_service::set_locale(QStringLiteral("de"));
        // The open dialog re-texts itself as soon as the locale changes, with no reopening.
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Anmelden"));
        QCOMPARE(child<QLabel>(&dialog, "AuthTitle")->text(), QStringLiteral("Willkommen zurück"));
        QCOMPARE(child<QLabel>(&dialog, "AuthSubtitle")->text(), QStringLiteral("Melde dich an"));
        QCOMPARE(child<QLineEdit>(&dialog, "LoginEmail")->placeholderText(),
                 QStringLiteral("E-Mail-Adresse"));
        QCOMPARE(child<QLineEdit>(&dialog, "LoginPassword")->placeholderText(),
                 QStringLiteral("Passwort"));
        QCOMPARE(child<QPushButton>(&dialog, "SignInButton")->text(), QStringLiteral("Anmelden"));
        QCOMPARE(child<QPushButton>(&dialog, "CreateAccountLink")->text(),
                 QStringLiteral("Konto anlegen?"));
    }

    void language_switch_retexts_the_register_dialog() {
        RegisterDialog dialog;
        dialog.show();
        locale_service::set_locale(QStringLiteral("de"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Konto erstellen"));
        QCOMPARE(child<QLabel>(&dialog, "AuthTitle")->text(), QStringLiteral("Neues Konto"));
        QCOMPARE(child<QPushButton>(&dialog, "CreateAccountButton")->text(),
                 QStringLiteral("Konto erstellen"));
        QCOMPARE(child<QPushButton>(&dialog, "SignInLink")->text(),
                 QStringLiteral("Zur Anmeldung"));
        const QString agreement = child<QLabel>(&dialog, "AgreeLabel")->text();
        // On failure QVERIFY2 prints the actual label text.
        QVERIFY2(agreement.startsWith(QStringLiteral("Ich stimme den <a ")), qPrintable(agreement));
        QVERIFY(agreement.contains(QStringLiteral(">Nutzungsbedingungen</a>")));
        // Catalog text is escaped, never taken as markup.
        QVERIFY(agreement.contains(QStringLiteral(">Datenschutz &amp; mehr</a>")));
        // Exactly two anchors, in the order terms then privacy.
        QCOMPARE(anchors_of(agreement), (QStringList{TERMS_URL, PRIVACY_URL}));
    }

    void theme_switch_recolours_the_links() {
        RegisterDialog dialog;
        dialog.show();
        auto* label = child<QLabel>(&dialog, "AgreeLabel");
        // Each link carries the theme colour as an inline rule, so counting the rule text tells
        // which theme the links were built with.
        const QString light_rule = QStringLiteral("color: ") + QString(theme::PRIMARY);
        const QString dark_rule = QStringLiteral("color: ") + QString(theme::DARK_PRIMARY);
        // Two links, each with the light colour.
        QCOMPARE(label->text().count(light_rule), 2);

        theme::apply_theme(*qApp, ThemeMode::DARK);
        QCOMPARE(label->text().count(dark_rule), 2);
        QVERIFY(!label->text().contains(light_rule));
        // Samples a pixel 4 px in from the left edge, halfway down. It must show the dark surface
        // colour, so the dialog background changed along with the links.
        QCOMPARE(dialog.grab().toImage().pixelColor(4, dialog.height() / 2),
                 QColor(theme::DARK_SURFACE_CONTAINER_HIGH));

        // A language switch afterwards keeps the colours of the theme in force.
        locale_service::set_locale(QStringLiteral("de"));
        // Rebuilding the text for German must keep the dark link colour rather than fall back to
        // the light one.
        QCOMPARE(label->text().count(dark_rule), 2);
    }

    void links_open_in_the_default_browser() {
        QVERIFY(TERMS_URL.endsWith(QStringLiteral("/terms")));
        QVERIFY(PRIVACY_URL.endsWith(QStringLiteral("/privacy")));
        // Guards against a doubled slash where the base address and the path are joined.
        QVERIFY(!TERMS_URL.contains(QStringLiteral("//terms")));
        UrlRecorder recorder;
        const QString scheme = QUrl(TERMS_URL).scheme();
        // Sends every URL of this scheme to recorder.open, so no browser is started during the
        // test.
        QDesktopServices::setUrlHandler(scheme, &recorder, "open");
        RegisterDialog dialog;
        auto* label = child<QLabel>(&dialog, "AgreeLabel");
        // With external links off, clicking a link goes only through linkActivated to whatever the
        // dialog connected.
        QVERIFY(!label->openExternalLinks());
        for (const QString& target : anchors_of(label->text())) {
            // Emitting the signal stands in for a click on each link, in label order.
            Q_EMIT label->linkActivated(target);
        }
        // Removed before the check so that the handler never outlives the local recorder, whatever
        // the result.
        QDesktopServices::unsetUrlHandler(scheme);
        QCOMPARE(recorder.opened, (QList<QUrl>{QUrl(TERMS_URL), QUrl(PRIVACY_URL)}));
    }
};

TARNWICK_TEST(TestLoginDialog)
#include "test_login_dialog.moc"
