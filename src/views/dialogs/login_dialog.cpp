#include "views/dialogs/login_dialog.h"

#include "services/auth.h"
#include "strings/strings.h"
#include "views/components.h"
#include "views/dialogs/auth_form.h"
#include "views/dialogs/register_dialog.h"
#include "views/restyle.h"
#include "views/retranslate.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <QVBoxLayout>
#include <atomic>
#include <exception>
#include <utility>

namespace tarnwick {
namespace {

// Runs one sign-in off the GUI thread and reports it by a queued signal. The dialog may give
// it up at any moment (abandon()); whatever the worker has reached then, the sign-in leaves
// nothing behind: no session, no session file, no sign-in record.
class SignInWorker final : public QThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SignInWorker)
public:
    SignInWorker(QString email, QString password, QObject* parent)
        : QThread(parent), m_email(std::move(email)), m_password(std::move(password)) {}

    // Called on the GUI thread when the dialog closes without this sign-in's result.
    void abandon() {
        int state = RUNNING;
        if (m_state.compare_exchange_strong(state, ABANDONED)) {
            return; // the worker discards its tokens before keeping anything
        }
        if (state == KEPT && m_state.compare_exchange_strong(state, ABANDONED_AFTER_KEPT)) {
            return; // the worker signs out again when it is done
        }
        if (state == DONE) {
            // Finished, its result still on the way: sign out again here, off this thread.
            QThread* undo = QThread::create([] { sign_out_quietly(); });
            connect(undo, &QThread::finished, undo, &QObject::deleteLater);
            undo->start();
        }
    }

Q_SIGNALS:
    void succeeded(const tarnwick::User& user);
    void failed(const QString& message);

protected:
    void run() override {
        try {
            const User user = auth::sign_in(m_email, m_password, [this] {
                int state = RUNNING;
                return m_state.compare_exchange_strong(state, KEPT);
            });
            int state = KEPT;
            if (m_state.compare_exchange_strong(state, DONE)) {
                Q_EMIT succeeded(user);
            } else {
                sign_out_quietly(); // given up while the session was being kept
            }
        } catch (const auth::SignInAbandoned&) {
            // Nothing was kept; nobody waits for the answer.
        } catch (const std::exception& error) {
            Q_EMIT failed(QString::fromUtf8(error.what()));
        }
        m_password.clear();
    }

private:
    enum State { RUNNING, KEPT, ABANDONED, ABANDONED_AFTER_KEPT, DONE };

    static void sign_out_quietly() noexcept {
        try {
            auth::sign_out();
        } catch (...) {
            // The file is gone either way; the tokens expire at the service.
        }
    }

    QString m_email;
    QString m_password;
    std::atomic<int> m_state{RUNNING};
};

} // namespace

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

    follow_theme(this, &LoginDialog::restyle);
    translated(this, AUTH_SIGNIN_ACTION, [this](const QString& text) { setWindowTitle(text); });
    translated(m_sign_in, AUTH_SIGNIN_ACTION);
    translated(m_create_account, AUTH_CREATE_ACCOUNT_LINK);
}

LoginDialog::~LoginDialog() {
    // A sign-in still out is given up and left to end on its own: its request may take until
    // its time-out, which nobody should wait for. It deletes itself when it finishes.
    if (!m_worker.isNull()) {
        static_cast<SignInWorker*>(m_worker.data())->abandon();
    }
    // Finished workers too may still be winding down; each deletes itself when it has.
    const auto workers = findChildren<SignInWorker*>(Qt::FindDirectChildrenOnly);
    for (SignInWorker* worker : workers) {
        disconnect(worker, nullptr, this, nullptr);
        worker->setParent(nullptr);
    }
}

void LoginDialog::restyle(std::optional<bool> is_dark) {
    if (is_dark.has_value()) {
        m_is_dark = is_dark;
    }
    setStyleSheet(auth_form::style_sheet(restyle_colors(m_is_dark), objectName()));
}

void LoginDialog::done(int result) {
    if (!m_worker.isNull()) {
        // Closed while signing in: the late result must not reach this dialog, and unless the
        // dialog closes signed in (by a registration) it must not sign anyone in either.
        auto* worker = static_cast<SignInWorker*>(m_worker.data());
        disconnect(worker, nullptr, this, nullptr);
        if (result != QDialog::Accepted) {
            worker->abandon();
        }
        m_worker.clear();
        m_sign_in->set_loading(false);
    }
    QDialog::done(result);
}

void LoginDialog::start_sign_in() {
    if (!m_worker.isNull()) {
        return; // one sign-in at a time (the button is disabled meanwhile anyway)
    }
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text(); // exactly as typed
    m_error->hide();
    adjustSize();
    m_sign_in->set_loading(true);

    auto* worker = new SignInWorker(email, password, this);
    m_worker = worker;
    connect(worker, &SignInWorker::succeeded, this, &LoginDialog::sign_in_succeeded);
    connect(worker, &SignInWorker::failed, this, &LoginDialog::sign_in_failed);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void LoginDialog::sign_in_succeeded(const User& user) {
    m_worker.clear();
    m_sign_in->set_loading(false);
    Q_EMIT login_succeeded(user);
    accept();
}

void LoginDialog::sign_in_failed(const QString& message) {
    m_worker.clear();
    m_sign_in->set_loading(false);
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

#include "login_dialog.moc"
