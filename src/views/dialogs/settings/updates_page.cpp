/*
 * Builds the Updates page and runs an update check and an in-place update on worker threads. A
 * click on the check button starts an UpdateCheckWorker; its checked signal crosses back to the
 * page's thread and lands in check_finished. That method stores the check time, picks the result
 * text and shows the update button only when the release can be applied silently. The update
 * button starts an UpdateApplyWorker, which ends either in a restart or in apply_failed. Every
 * outside call goes through the m_actions callbacks, and the result text is kept as a key with
 * arguments so retranslate can redraw it.
 */
#include "views/dialogs/settings/updates_page.h"

#include "config/preferences.h"
#include "config/version.h"
#include "services/worker.h"
#include "strings/strings.h"
#include "views/components.h"
#include "views/dialogs/settings/settings_style.h"
#include "views/retranslate.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QThread>
#include <QVBoxLayout>
#include <exception>
#include <utility>

namespace tarnwick {
namespace {

// One check of the version endpoint, off the GUI thread.
class UpdateCheckWorker final : public QThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateCheckWorker)
public:
    UpdateCheckWorker(std::function<std::optional<UpdateResult>()> check, QObject* parent)
        : QThread(parent), m_check(std::move(check)) {}

Q_SIGNALS:
    void checked(const std::optional<tarnwick::UpdateResult>& result);

protected:
    // An empty check function and a thrown exception both emit nullopt, which check_finished shows
    // as a failed check.
    void run() override {
        std::optional<UpdateResult> result;
        try {
            result = m_check ? m_check() : std::nullopt;
        } catch (const std::exception&) {
            result.reset(); // a failure counts as no result
        }
        Q_EMIT checked(result);
    }

private:
    std::function<std::optional<UpdateResult>()> m_check;
};

// A translated caption on the left and a value label on the right. The value label is returned
// through `value`, so the caller keeps the pointer and can fill it in later.
QHBoxLayout* value_row(QWidget* parent, StringKey key, QLabel** value, const char* value_name) {
    auto* row = new QHBoxLayout();
    auto* label = settings_style::text_label(parent, "on_surface_variant", theme::TS_BODY_MEDIUM);
    translated(label, key);
    row->addWidget(label);
    row->addStretch();
    *value = settings_style::text_label(parent, "on_surface", theme::TS_BODY_MEDIUM);
    (*value)->setObjectName(QLatin1String(value_name));
    row->addWidget(*value);
    return row;
}

} // namespace

// The real services behind each action; the apply step is the same function UpdateApplyWorker uses
// by default.
UpdatesPage::Actions UpdatesPage::default_actions() {
    return Actions{
        [] { return update_service::check(); },
        [] { return update_service::can_apply_silently(); },
        &UpdateApplyWorker::download_and_apply,
        [] { update_service::restart_app(); },
        [](const QString& url) { update_service::open_download(url); },
    };
}

QString UpdatesPage::format_check_time(const QDateTime& utc) {
    // Converted to UTC first, so a local 14:30 in a zone two hours ahead is written with "12:30
    // UTC".
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral(" UTC");
}

UpdatesPage::UpdatesPage(QWidget* parent) : QWidget(parent), m_actions(default_actions()) {
    setObjectName(QStringLiteral("UpdatesPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 0);
    column->setSpacing(12);
    column->setAlignment(Qt::AlignTop);

    // Filled in by value_row through its out-parameter.
    QLabel* version = nullptr;
    column->addLayout(value_row(this, SETTINGS_CURRENT_VERSION, &version, "CurrentVersionValue"));
    version->setText(QString::fromLatin1(APP_VERSION));
    // m_last_checked must be assigned here before show_last_checked uses it.
    column->addLayout(value_row(this, SETTINGS_LAST_CHECKED, &m_last_checked, "LastCheckedValue"));
    show_last_checked();

    column->addSpacing(8);
    m_check = new Md3FilledButton(QString(), this);
    m_check->setObjectName(QStringLiteral("CheckUpdatesButton"));
    column->addWidget(m_check);

    m_result = settings_style::text_label(this, "on_surface_variant", theme::TS_BODY_SMALL);
    m_result->setObjectName(QStringLiteral("UpdateResult"));
    m_result->setAlignment(Qt::AlignCenter);
    m_result->setWordWrap(true);
    column->addWidget(m_result);

    m_update = new Md3FilledButton(QString(), this);
    m_update->setObjectName(QStringLiteral("UpdateRestartButton"));
    m_update->hide();
    column->addWidget(m_update);
    column->addStretch();

    connect(m_check, &QPushButton::clicked, this, &UpdatesPage::start_check);
    connect(m_update, &QPushButton::clicked, this, &UpdatesPage::start_update);
    connect(locale_changed(), &LocaleNotifier::changed, this, &UpdatesPage::retranslate);
    retranslate();
}

// A check or an update under way goes on unowned (worker::adopt).
UpdatesPage::~UpdatesPage() = default;

void UpdatesPage::show_last_checked() {
    const std::optional<QString> stored = preferences::read_string(LAST_CHECK_KEY);
    // A missing or empty stored value shows an em dash.
    m_last_checked->setText(stored && !stored->isEmpty() ? *stored : QStringLiteral("\u2014"));
}

void UpdatesPage::start_check() {
    // A click during a check does nothing, so only one check worker runs at a time.
    if (m_checking) {
        return;
    }
    m_checking = true;
    // Drops any earlier offer, so the update button cannot apply a stale result while the new
    // check runs.
    m_applicable.reset();
    m_update->hide();
    m_check->set_loading(true);
    m_result_key = SETTINGS_CHECKING_UPDATES;
    m_result_args.clear();
    retranslate();

    // The worker gets its own copy of the check callback and is parented to the page.
    auto* worker = new UpdateCheckWorker(m_actions.check, this);
    m_check_worker = worker;
    connect(worker, &UpdateCheckWorker::checked, this, &UpdatesPage::check_finished);
    worker->start();
    worker::adopt(worker); // it may outlive the page
}

void UpdatesPage::check_finished(const std::optional<UpdateResult>& result) {
    // The check is over, so the tracked pointer is cleared.
    m_check_worker.clear();
    // The attempt is recorded whatever its outcome.
    preferences::set_member(LAST_CHECK_KEY,
                            format_check_time(QDateTime::currentDateTimeUtc()).toStdString());
    show_last_checked();

    m_result_args.clear();
    if (!result) {
        m_result_key = SETTINGS_UPDATE_CHECK_FAILED;
    } else if (result->available) {
        m_result_key = SETTINGS_UPDATE_AVAILABLE;
        m_result_args = {{"version", result->version}};
        // The button is offered only when can_apply_silently exists and returns true; an exception
        // counts as false, and then only the result text tells of the release.
        bool in_place = false;
        try {
            in_place = m_actions.can_apply_silently && m_actions.can_apply_silently();
        } catch (const std::exception&) {
            in_place = false;
        }
        if (in_place) {
            // Kept so start_update knows which version and URL to install.
            m_applicable = result;
            m_update->show();
        }
    } else {
        m_result_key = SETTINGS_UP_TO_DATE;
    }
    // m_checking is cleared before retranslate, so the check button gets its text back.
    m_checking = false;
    m_check->set_loading(false);
    retranslate();
}

void UpdatesPage::start_update() {
    // Nothing happens without an offered release or while an update is already running.
    if (!m_applicable || m_applying) {
        return;
    }
    m_applying = true;
    // Stays disabled on success because the application restarts; apply_failed enables it again.
    m_update->setEnabled(false);
    retranslate();

    auto* worker = new UpdateApplyWorker(m_applicable->version, m_applicable->download_url,
                                         m_actions.download_and_apply, this);
    m_apply_worker = worker;
    connect(worker, &UpdateApplyWorker::succeeded, this, [this] {
        m_apply_worker.clear();
        if (m_actions.restart) {
            m_actions.restart(); // the application ends and the new version starts
        }
    });
    connect(worker, &UpdateApplyWorker::failed, this, &UpdatesPage::apply_failed);
    worker->start();
    worker::adopt(worker); // it may outlive the page
}

// Re-enables the button and shows the failure, then opens the download page for the offered
// release.
void UpdatesPage::apply_failed() {
    m_apply_worker.clear();
    m_applying = false;
    m_result_key = SETTINGS_UPDATE_APPLY_FAILED;
    m_result_args.clear();
    m_update->setEnabled(true);
    retranslate();
    if (m_applicable && m_actions.open_download) {
        m_actions.open_download(m_applicable->download_url); // install by hand instead
    }
}

void UpdatesPage::retranslate() {
    // While checking, the button shows its spinner; it gets its text back when done.
    if (!m_checking) {
        m_check->setText(tarnwick::tr(SETTINGS_BTN_CHECK_NOW));
    }
    // The arguments fill the key's placeholders; for an available update, {"version", ...}
    // supplies the release number.
    m_result->setText(m_result_key ? tarnwick::tr(*m_result_key, m_result_args) : QString());
    // The update button reads SETTINGS_UPDATING while an update runs.
    m_update->setText(tarnwick::tr(m_applying ? SETTINGS_UPDATING : SETTINGS_BTN_UPDATE_RESTART));
}

} // namespace tarnwick

#include "updates_page.moc"
