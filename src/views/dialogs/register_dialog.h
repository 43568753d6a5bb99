#pragma once

// Account creation, opened over the sign-in dialog. Accepted when the account was created
// with an immediate session; rejected by its sign-in link or by closing it.

#include "models/records.h"

#include <QDialog>
#include <QString>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace tarnwick {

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

    void restyle(std::optional<bool> is_dark = std::nullopt);

Q_SIGNALS:
    void register_succeeded(const tarnwick::User& user);

private:
    void create_account();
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
    std::optional<bool> m_is_dark;
};

} // namespace tarnwick
