#pragma once

// Account creation, opened over the sign-in dialog. Accepted when the account was created
// with an immediate session; rejected by its sign-in link or by closing it.

#include "models/records.h"

#include <QDialog>
#include <QString>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace tarnwick {

namespace auth {
class Attempt;
}

class Md3FilledButton;
class Md3TextButton;

// The product site's terms of service and privacy policy pages.
extern const QString TERMS_URL;
extern const QString PRIVACY_URL;

class RegisterDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RegisterDialog)
public:
    explicit RegisterDialog(QWidget* parent = nullptr);
    // Gives up an account creation still running without waiting for it.
    ~RegisterDialog() override;

    // Closing while the account is being created discards its late result: no session is
    // kept, none saved, and the session the service issued is revoked.
    void done(int result) override;

    // An account creation is under way (its button shows the busy state).
    bool is_registering() const;

Q_SIGNALS:
    void register_succeeded(const tarnwick::User& user);

protected:
    void changeEvent(QEvent* event) override;

private:
    void create_account();
    void abandon_registration();
    void set_busy(bool busy);
    void show_error(const QString& message);
    // The agreement text with both links in the primary colour of the theme in force.
    void rebuild_agreement();

    QLineEdit* m_name;
    QLineEdit* m_email;
    QLineEdit* m_password;
    QCheckBox* m_agree;
    QLabel* m_agreement;
    QLabel* m_error;
    Md3FilledButton* m_create_account;
    Md3TextButton* m_sign_in;
    std::shared_ptr<auth::Attempt> m_attempt; // the account creation in flight, if any
};

} // namespace tarnwick
