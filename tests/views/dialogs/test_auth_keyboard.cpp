// The sign-in and registration dialogs from the keyboard alone, and how their parts look:
// tab order, Return and Escape, fields set off from the dialog, links as wide as their text,
// and a header that keeps its spacing in every language.

#include "support/locale_fixture.h"
#include "support/test_registry.h"
#include "views/components.h"
#include "views/dialogs/login_dialog.h"
#include "views/dialogs/register_dialog.h"
#include "views/focus_ring.h"
#include "views/theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <memory>

using namespace tarnwick;

namespace {

const QByteArray EN_CATALOG = R"({"AUTH_SIGNIN_ACTION": "Sign in",
    "AUTH_SIGNIN_HEADING": "Welcome back", "AUTH_SIGNIN_SUBHEADING": "Sign in to continue",
    "AUTH_EMAIL_PLACEHOLDER": "E-mail", "AUTH_PASSWORD_PLACEHOLDER": "Password",
    "AUTH_CREATE_ACCOUNT_LINK": "No account? Create one",
    "AUTH_CREATE_ACCOUNT_ACTION": "Create account", "AUTH_REGISTER_HEADING": "Create your account",
    "AUTH_REGISTER_SUBHEADING": "Start", "AUTH_NAME_PLACEHOLDER": "Name",
    "AUTH_TERMS_OF_SERVICE": "Terms", "AUTH_PRIVACY_POLICY": "Privacy",
    "AUTH_AGREE_TERMS_TEMPLATE": "I agree to the {terms_link} and the {privacy_link}",
    "AUTH_SIGNIN_LINK": "Already have an account? Sign in"})";
// Longer texts: the heading and subheading wrap onto more lines.
const QByteArray FI_CATALOG = R"({"AUTH_SIGNIN_ACTION": "Kirjaudu sisään",
    "AUTH_SIGNIN_HEADING": "Tervetuloa takaisin", "AUTH_SIGNIN_SUBHEADING": "Kirjaudu",
    "AUTH_EMAIL_PLACEHOLDER": "Sähköposti", "AUTH_PASSWORD_PLACEHOLDER": "Salasana",
    "AUTH_CREATE_ACCOUNT_LINK": "Eikö sinulla ole tiliä? Luo tili",
    "AUTH_CREATE_ACCOUNT_ACTION": "Luo tili",
    "AUTH_REGISTER_HEADING": "Luo oma tilisi ja aloita opiskelu heti tänään ilman odottelua",
    "AUTH_REGISTER_SUBHEADING": "Aloita oman oppimispolkusi seuraaminen, askel askeleelta, omaan tahtiisi ja omalla tavallasi",
    "AUTH_NAME_PLACEHOLDER": "Nimi", "AUTH_TERMS_OF_SERVICE": "käyttöehdot",
    "AUTH_PRIVACY_POLICY": "tietosuojakäytäntö",
    "AUTH_AGREE_TERMS_TEMPLATE": "Hyväksyn {terms_link} ja {privacy_link}",
    "AUTH_SIGNIN_LINK": "Onko sinulla jo tili? Kirjaudu"})";

template <typename T> T* child(QObject* parent, const char* name) {
    auto* found = parent->findChild<T*>(QLatin1String(name));
    if (found == nullptr) {
        qFatal("no child %s", name);
    }
    return found;
}

// The widgets the focus visits, from the one that has it, for `count` presses of Tab.
QList<QWidget*> tab_walk(QWidget* dialog, int count) {
    QList<QWidget*> visited;
    for (int i = 0; i < count; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget();
    }
    Q_UNUSED(dialog);
    return visited;
}

int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

} // namespace

class TestAuthKeyboard : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::LocaleFixture> m_locale;

    static void show(QDialog* dialog) {
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        dialog->activateWindow();
    }

private Q_SLOTS:
    void init() {
        m_locale = std::make_unique<test::LocaleFixture>(std::map<QString, QByteArray>{
            {QStringLiteral("en"), EN_CATALOG}, {QStringLiteral("fi"), FI_CATALOG}});
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
    }

    void cleanup() {
        theme::apply_theme(*qApp, ThemeMode::LIGHT);
        m_locale.reset();
    }

    // Opens in the e-mail field; Tab visits the fields, the action, then the link, and comes
    // round again; the ring shows on the buttons.
    void sign_in_tab_order() {
        LoginDialog dialog;
        show(&dialog);
        auto* email = child<QLineEdit>(&dialog, "LoginEmail");
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(email));
        const QList<QWidget*> expected{child<QLineEdit>(&dialog, "LoginPassword"),
                                       child<QPushButton>(&dialog, "SignInButton"),
                                       child<QPushButton>(&dialog, "CreateAccountLink"), email};
        QCOMPARE(tab_walk(&dialog, 4), expected);
        QTest::keyClick(email, Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(focus_ring::target(), expected.at(1));
    }

    // Return in the e-mail field goes on to an empty password instead of signing in with it;
    // Escape closes the dialog.
    void sign_in_return_and_escape() {
        LoginDialog dialog;
        show(&dialog);
        auto* email = child<QLineEdit>(&dialog, "LoginEmail");
        auto* password = child<QLineEdit>(&dialog, "LoginPassword");
        auto* sign_in = child<QPushButton>(&dialog, "SignInButton");
        QTRY_VERIFY(email->hasFocus());
        QTest::keyClicks(email, QStringLiteral("ada@example.org"));
        QTest::keyClick(email, Qt::Key_Return);
        QVERIFY(password->hasFocus());
        QVERIFY(sign_in->isEnabled()); // nothing was started
        QVERIFY(dialog.isVisible());

        QSignalSpy rejected(&dialog, &QDialog::rejected);
        QTest::keyClick(password, Qt::Key_Escape);
        QCOMPARE(rejected.size(), 1);
        QVERIFY(!dialog.isVisible());
    }

    void registration_tab_order_and_keys() {
        RegisterDialog dialog;
        show(&dialog);
        auto* name = child<QLineEdit>(&dialog, "RegisterName");
        auto* email = child<QLineEdit>(&dialog, "RegisterEmail");
        auto* agree = child<QCheckBox>(&dialog, "AgreeCheck");
        QTRY_VERIFY(name->hasFocus());
        const QList<QWidget*> expected{email,
                                       child<QLineEdit>(&dialog, "RegisterPassword"),
                                       agree,
                                       child<QLabel>(&dialog, "AgreeLabel"),
                                       child<QPushButton>(&dialog, "CreateAccountButton"),
                                       child<QPushButton>(&dialog, "SignInLink")};
        const QList<QWidget*> visited = tab_walk(&dialog, 6);
        // The agreement's links take Tab for themselves: skip past them, whatever their count.
        QCOMPARE(visited.mid(0, 4), expected.mid(0, 4));
        QWidget* focus = visited.last();
        for (int i = 0; i < 4 && focus != expected.at(4); ++i) {
            QTest::keyClick(focus, Qt::Key_Tab);
            focus = QApplication::focusWidget();
        }
        QCOMPARE(focus, expected.at(4));
        QTest::keyClick(focus, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected.at(5));

        // Space ticks the agreement box; its accessible name is the agreement.
        agree->setFocus(Qt::TabFocusReason);
        QTest::keyClick(agree, Qt::Key_Space);
        QVERIFY(agree->isChecked());
        QVERIFY(agree->accessibleName().contains(QStringLiteral("Terms")));
        QVERIFY(agree->accessibleName().contains(QStringLiteral("Privacy")));

        // Tab on into the agreement: it is ringed like a control while its links have the focus.
        QTest::keyClick(agree, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected.at(3));
        QCOMPARE(focus_ring::target(), expected.at(3));

        // Return in the name field goes on to the empty e-mail field.
        name->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(name, QStringLiteral("Ada"));
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(email->hasFocus());
        QVERIFY(!child<QLabel>(&dialog, "AuthError")->isVisible()); // nothing was checked

        QSignalSpy rejected(&dialog, &QDialog::rejected);
        QTest::keyClick(email, Qt::Key_Escape);
        QCOMPARE(rejected.size(), 1);
    }

    void fields_and_links_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // Unfocused fields have a 1 px outline_variant border; the links are as wide as their
    // text, so hovering one does not light a bar across the dialog.
    void fields_and_links() {
        QFETCH(bool, dark);
        // Dialogs built after a switch read the saved theme, as Settings leaves it.
        theme::save_theme_preference(dark ? ThemeMode::DARK : ThemeMode::LIGHT);
        theme::apply_theme(*qApp, dark ? ThemeMode::DARK : ThemeMode::LIGHT);
        LoginDialog dialog;
        show(&dialog);
        auto* password = child<QLineEdit>(&dialog, "LoginPassword");
        QTRY_VERIFY(!password->hasFocus());
        const QImage image = password->grab().toImage();
        const QColor border = image.pixelColor(0, password->height() / 2);
        const QColor expected = theme::to_color(theme::colors_for(dark).at("outline_variant"));
        QVERIFY2(distance(border, expected) < 30, qPrintable(border.name()));

        auto* link = child<QPushButton>(&dialog, "CreateAccountLink");
        QCOMPARE(link->width(), link->sizeHint().width());
        QVERIFY(link->width() < password->width());
        QVERIFY(std::abs(link->geometry().center().x() - password->geometry().center().x()) <= 1);
    }

    // However many lines the heading and subheading take, the gaps around them stay the same.
    void header_spacing_is_the_same_in_every_language() {
        const auto gaps = [](const char* locale) {
            locale_service::set_locale(QString::fromLatin1(locale));
            RegisterDialog dialog;
            dialog.show();
            dialog.adjustSize();
            QTest::qWait(0);
            auto* title = child<QLabel>(&dialog, "AuthTitle");
            auto* subtitle = child<QLabel>(&dialog, "AuthSubtitle");
            auto* name = child<QLineEdit>(&dialog, "RegisterName");
            const int top = title->geometry().top();
            const int between = subtitle->geometry().top() - title->geometry().bottom();
            const int below = name->geometry().top() - subtitle->geometry().bottom();
            const bool text_fits =
                title->height() >= title->heightForWidth(title->width()) &&
                subtitle->height() >= subtitle->heightForWidth(subtitle->width());
            return std::tuple{top, between, below, text_fits};
        };
        const auto en = gaps("en");
        const auto fi = gaps("fi");
        QCOMPARE(std::get<0>(fi), std::get<0>(en));
        QCOMPARE(std::get<1>(fi), std::get<1>(en));
        QCOMPARE(std::get<2>(fi), std::get<2>(en));
        QVERIFY(std::get<3>(en));
        QVERIFY(std::get<3>(fi));
    }
};

TARNWICK_TEST(TestAuthKeyboard)
#include "test_auth_keyboard.moc"
