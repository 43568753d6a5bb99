#include "views/dialogs/login_dialog.h"

#include "services/auth.h"
#include "services/error_text.h"
#include "services/worker.h"
#include "strings/strings.h"
#include "views/components.h"
#include "views/dialogs/auth_form.h"
#include "views/dialogs/register_dialog.h"
#include "views/retranslate.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <exception>
#include <utility>

namespace tarnwick {
LoginDialog::LoginDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("LoginDialog"));
    setModal(true);
    setFixedWidth(440);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(8);

    auth_form::add_header(column, this, AUTH_SIGNIN_HEADING, AUTH_SIGNIN_SUBHEADING);

    m_email = auth_form::make_field(this, "LoginEmail", AUTH_EMAIL_PLACEHOLDER);
    column->addWidget(m_email);
    column->addSpacing(12);
    m_password = auth_form::make_field(this, "LoginPassword", AUTH_PASSWORD_PLACEHOLDER, true);
    column->addWidget(m_password);
    column->addSpacing(8);

    m_error = auth_form::make_error_label(this);
    column->addWidget(m_error);
    column->addSpacing(8);

    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("AuthDivider"));
    divider->setFixedHeight(1);
    column->addWidget(divider);
    column->addSpacing(8);

    m_sign_in = new Md3FilledButton(QString(), this);
    m_sign_in->setObjectName(QStringLiteral("SignInButton"));
    m_sign_in->setDefault(true); // Enter in either field signs in
    column->addWidget(m_sign_in);
    column->addSpacing(4);

    m_create_account = new Md3TextButton(QString(), this);
    m_create_account->setObjectName(QStringLiteral("CreateAccountLink"));
    m_create_account->setAutoDefault(false);
    // As wide as its text: a link, not a bar across the dialog.
    column->addWidget(m_create_account, 0, Qt::AlignHCenter);
    column->addStretch(1); // spare height goes below the form

    // Keyboard: fields, then the action, then the link; Return in the e-mail field moves on
    // to the password while that is empty; Escape closes the dialog.
    setTabOrder(m_email, m_password);
    setTabOrder(m_password, m_sign_in);
    setTabOrder(m_sign_in, m_create_account);
    auth_form::return_advances(m_email, m_password);
    auth_form::fit_height_to_text(this);
    m_email->setFocus();

    connect(m_sign_in, &QPushButton::clicked, this, &LoginDialog::start_sign_in);
    connect(m_create_account, &QPushButton::clicked, this, &LoginDialog::open_register);

    translated(this, AUTH_SIGNIN_ACTION, [this](const QString& text) { setWindowTitle(text); });
    translated(m_sign_in, AUTH_SIGNIN_ACTION);
    translated(m_create_account, AUTH_CREATE_ACCOUNT_LINK);
}

LoginDialog::~LoginDialog() {
    // A sign-in still out is given up and left to end on its own: its request may take until
    // its time-out, which nobody should wait for.
    abandon_sign_in();
}

void LoginDialog::done(int result) {
    // Closed while signing in: the late result must not reach this dialog, nor sign anyone in.
    abandon_sign_in();
    QDialog::done(result);
}

bool LoginDialog::is_signing_in() const {
    return m_attempt != nullptr;
}

void LoginDialog::abandon_sign_in() {
    if (!m_attempt) {
        return;
    }
    m_attempt->abandon();
    m_attempt.reset();
    set_busy(false);
}

void LoginDialog::set_busy(bool busy) {
    m_sign_in->set_loading(busy);
    m_create_account->setEnabled(!busy); // one account at a time
    if (busy) {
        setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
    }
}

void LoginDialog::start_sign_in() {
    if (m_attempt) {
        return; // one sign-in at a time (the button is disabled meanwhile anyway)
    }
    const QString email = m_email->text().trimmed();
    QString password = m_password->text(); // exactly as typed
    auto attempt = std::make_shared<auth::Attempt>();
    m_error->hide();
    adjustSize();
    set_busy(true);

    m_attempt = attempt;
    attempt->job = worker::run<User>(
        this,
        [attempt, email, password = std::move(password)]() mutable {
            const User user = auth::sign_in(email, std::exchange(password, QString()),
                                            [&attempt] { return attempt->keep(); });
            if (!attempt->finish()) {
                throw auth::SignInAbandoned();
            }
            return user;
        },
        [this, attempt](const worker::Outcome<User>& outcome) {
            if (m_attempt != attempt) {
                return;
            }
            m_attempt.reset();
            set_busy(false);
            if (outcome.ok()) {
                sign_in_succeeded(outcome.value());
            } else {
                sign_in_failed(error_text::for_user(outcome.error(), ERR_SIGN_IN));
            }
        });
}

void LoginDialog::sign_in_succeeded(const User& user) {
    auth::keep_session(); // only now: a sign-in given up earlier never reaches the file
    Q_EMIT login_succeeded(user);
    accept();
}

void LoginDialog::sign_in_failed(const QString& message) {
    m_error->setText(message);
    m_error->show();
    adjustSize(); // the height follows the message
}

void LoginDialog::open_register() {
    RegisterDialog dialog(this);
    connect(&dialog, &RegisterDialog::register_succeeded, this, [this](const User& user) {
        Q_EMIT login_succeeded(user);
        accept();
    });
    dialog.exec();
}

} // namespace tarnwick
