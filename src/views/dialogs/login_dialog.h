#pragma once

// The sign-in dialog shown at start when no session can be restored, and after a sign-out.
// Accepted means a user is signed in (the account service saved the session); rejected means
// the user gave up.

#include "models/records.h"

#include <QDialog>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;

namespace tarnwick {

namespace auth {
class Attempt;
}

class Md3FilledButton;
class Md3TextButton;

class LoginDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginDialog)
public:
    explicit LoginDialog(QWidget* parent = nullptr);
    // Gives up any sign-in still running without waiting for it: the thread ends on its own.
    ~LoginDialog() override;

    // Closing (other than by a registration) while a sign-in is in flight discards its late
    // result and everything it would have kept: no session, no session file, no record.
    void done(int result) override;

    // A sign-in is under way (its button shows the busy state).
    bool is_signing_in() const;

Q_SIGNALS:
    void login_succeeded(const tarnwick::User& user);

private:
    void start_sign_in();
    void abandon_sign_in();
    void set_busy(bool busy);
    void sign_in_succeeded(const User& user);
    void sign_in_failed(const QString& message);
    void open_register();

    QLineEdit* m_email;
    QLineEdit* m_password;
    QLabel* m_error;
    Md3FilledButton* m_sign_in;
    Md3TextButton* m_create_account;
    std::shared_ptr<auth::Attempt> m_attempt; // the sign-in in flight, if any
};

} // namespace tarnwick
