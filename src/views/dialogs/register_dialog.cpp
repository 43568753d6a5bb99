#include "views/dialogs/register_dialog.h"

#include "build_settings.h"
#include "services/auth.h"
#include "services/error_text.h"
#include "services/locale_service.h"
#include "services/worker.h"
#include "strings/strings.h"
#include "views/components.h"
#include "views/dialogs/auth_form.h"
#include "views/focus_ring.h"
#include "views/retranslate.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <exception>
#include <memory>

namespace tarnwick {
namespace {

QString site_page(const char* page) {
    QString base = QString::fromUtf8(build_settings::SITE_URL);
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base + QLatin1Char('/') + QLatin1String(page);
}

constexpr int MIN_PASSWORD_LENGTH = 6;

// Stand-ins for the links while the template is escaped; control characters never occur in
// a catalog text.
const QString TERMS_MARK = QStringLiteral("\u0001terms\u0001");
const QString PRIVACY_MARK = QStringLiteral("\u0001privacy\u0001");

} // namespace

const QString TERMS_URL = site_page("terms");
const QString PRIVACY_URL = site_page("privacy");

RegisterDialog::RegisterDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("RegisterDialog"));
    setModal(true);
    setFixedWidth(440);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(8);

    auth_form::add_header(column, this, AUTH_REGISTER_HEADING, AUTH_REGISTER_SUBHEADING);

    m_name = auth_form::make_field(this, "RegisterName", AUTH_NAME_PLACEHOLDER);
    column->addWidget(m_name);
    column->addSpacing(12);
    m_email = auth_form::make_field(this, "RegisterEmail", AUTH_EMAIL_PLACEHOLDER);
    column->addWidget(m_email);
    column->addSpacing(12);
    m_password = auth_form::make_field(this, "RegisterPassword", AUTH_PASSWORD_PLACEHOLDER, true);
    column->addWidget(m_password);
    column->addSpacing(12);

    auto* agreement_row = new QHBoxLayout;
    agreement_row->setSpacing(8);
    m_agree = new QCheckBox(this);
    m_agree->setObjectName(QStringLiteral("AgreeCheck"));
    m_agree->setCursor(Qt::PointingHandCursor);
    agreement_row->addWidget(m_agree, 0, Qt::AlignTop);
    m_agreement = new QLabel(this);
    m_agreement->setObjectName(QStringLiteral("AgreeLabel"));
    m_agreement->setWordWrap(true);
    m_agreement->setTextFormat(Qt::RichText);
    m_agreement->setOpenExternalLinks(false); // the default browser opens them, below
    m_agreement->setTextInteractionFlags(Qt::LinksAccessibleByMouse |
                                         Qt::LinksAccessibleByKeyboard);
    // Reached by Tab: ringed like a control while one of its links has the focus.
    set_focus_ring_radius(m_agreement, 4);
    agreement_row->addWidget(m_agreement, 1);
    column->addLayout(agreement_row);
    column->addSpacing(8);

    m_error = auth_form::make_error_label(this);
    column->addWidget(m_error);
    column->addSpacing(8);

    m_create_account = new Md3FilledButton(QString(), this);
    m_create_account->setObjectName(QStringLiteral("CreateAccountButton"));
    m_create_account->setDefault(true);
    column->addWidget(m_create_account);
    column->addSpacing(4);

    m_sign_in = new Md3TextButton(QString(), this);
    m_sign_in->setObjectName(QStringLiteral("SignInLink"));
    m_sign_in->setAutoDefault(false);
    // As wide as its text: a link, not a bar across the dialog.
    column->addWidget(m_sign_in, 0, Qt::AlignHCenter);
    column->addStretch(1); // spare height goes below the form, in every language

    // Keyboard: the fields, the agreement (Space ticks it, Tab reaches its links, Return opens
    // one), then the action and the link; Return in a field moves on while the next one is
    // empty; Escape goes back to signing in.
    setTabOrder(m_name, m_email);
    setTabOrder(m_email, m_password);
    setTabOrder(m_password, m_agree);
    setTabOrder(m_agree, m_agreement);
    setTabOrder(m_agreement, m_create_account);
    setTabOrder(m_create_account, m_sign_in);
    auth_form::return_advances(m_name, m_email);
    auth_form::return_advances(m_email, m_password);
    auth_form::fit_height_to_text(this);
    m_name->setFocus();

    connect(m_agreement, &QLabel::linkActivated, this,
            [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    connect(m_create_account, &QPushButton::clicked, this, &RegisterDialog::create_account);
    connect(m_sign_in, &QPushButton::clicked, this, &QDialog::reject);

    rebuild_agreement();
    translated(this, AUTH_CREATE_ACCOUNT_ACTION,
               [this](const QString& text) { setWindowTitle(text); });
    translated(m_create_account, AUTH_CREATE_ACCOUNT_ACTION);
    translated(m_sign_in, AUTH_SIGNIN_LINK);
    connect(locale_changed(), &LocaleNotifier::changed, this, &RegisterDialog::rebuild_agreement);
}

void RegisterDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // A new application sheet (a theme change): the links are drawn in the new primary.
    if (event->type() == QEvent::StyleChange) {
        rebuild_agreement();
    }
}

void RegisterDialog::rebuild_agreement() {
    const QString primary = theme::colors().at("primary");
    const auto anchor = [&primary](const QString& url, StringKey key) -> QString {
        return QStringLiteral("<a href=\"") + url.toHtmlEscaped() +
               QStringLiteral("\" style=\"color: ") + primary + QStringLiteral(";\">") +
               tarnwick::tr(key).toHtmlEscaped() + QStringLiteral("</a>");
    };
    // The catalog text is plain text: escape it, then put the two anchors in.
    QString text = tarnwick::tr(AUTH_AGREE_TERMS_TEMPLATE,
                                {{"terms_link", TERMS_MARK}, {"privacy_link", PRIVACY_MARK}})
                       .toHtmlEscaped();
    text.replace(TERMS_MARK, anchor(TERMS_URL, AUTH_TERMS_OF_SERVICE));
    text.replace(PRIVACY_MARK, anchor(PRIVACY_URL, AUTH_PRIVACY_POLICY));
    m_agreement->setText(text);
    // The box itself shows no text: screen readers name it by the agreement.
    m_agree->setAccessibleName(tarnwick::tr(AUTH_AGREE_TERMS_TEMPLATE,
                                            {{"terms_link", tarnwick::tr(AUTH_TERMS_OF_SERVICE)},
                                             {"privacy_link", tarnwick::tr(AUTH_PRIVACY_POLICY)}}));
}

void RegisterDialog::show_error(const QString& message) {
    m_error->setText(message);
    m_error->show();
    adjustSize(); // the height follows the message
}

void RegisterDialog::create_account() {
    if (m_attempt) {
        return; // one account at a time
    }
    const QString name = m_name->text().trimmed();
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text(); // never trimmed: blanks count
    m_error->hide();
    adjustSize();

    if (name.isEmpty()) {
        show_error(tarnwick::tr(AUTH_ERR_NAME_REQUIRED));
        return;
    }
    if (email.isEmpty()) {
        show_error(tarnwick::tr(AUTH_ERR_EMAIL_REQUIRED));
        return;
    }
    if (password.toUcs4().size() < MIN_PASSWORD_LENGTH) { // characters, not UTF-16 units
        show_error(tarnwick::tr(AUTH_ERR_PASSWORD_TOO_SHORT));
        return;
    }
    if (!m_agree->isChecked()) {
        show_error(tarnwick::tr(AUTH_ERR_MUST_AGREE));
        return;
    }

    auto attempt = std::make_shared<auth::Attempt>();
    m_attempt = attempt;
    set_busy(true);
    attempt->job = worker::run<std::optional<User>>(
        this,
        [attempt, email, password, name] {
            std::optional<User> user =
                auth::sign_up(email, password, name, [&attempt] { return attempt->keep(); });
            if (user && !attempt->finish()) {
                throw auth::SignInAbandoned();
            }
            return user;
        },
        [this, attempt](const worker::Outcome<std::optional<User>>& outcome) {
            if (m_attempt != attempt) {
                return;
            }
            m_attempt.reset();
            set_busy(false);
            if (!outcome.ok()) {
                show_error(error_text::for_user(outcome.error(), ERR_REGISTER));
            } else if (!outcome.value().has_value()) {
                show_error(tarnwick::tr(AUTH_REGISTER_CHECK_EMAIL));
            } else {
                auth::keep_session(); // only now: an account given up earlier is never saved
                Q_EMIT register_succeeded(*outcome.value());
                accept();
            }
        });
}

RegisterDialog::~RegisterDialog() {
    abandon_registration(); // the request goes on alone; nothing of it is kept
}

void RegisterDialog::done(int result) {
    abandon_registration();
    QDialog::done(result);
}

bool RegisterDialog::is_registering() const {
    return m_attempt != nullptr;
}

void RegisterDialog::abandon_registration() {
    if (!m_attempt) {
        return;
    }
    m_attempt->abandon();
    m_attempt.reset();
    set_busy(false);
}

void RegisterDialog::set_busy(bool busy) {
    m_create_account->set_loading(busy);
    if (busy) {
        setCursor(Qt::BusyCursor);
    } else {
        unsetCursor();
    }
}

} // namespace tarnwick
