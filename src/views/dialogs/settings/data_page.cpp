/*
 * Builds the Data page of the settings: an export button that asks for a file and writes every
 * topic as Markdown or PDF, and a sync button that pushes local changes and then runs a manual
 * sync, with progress and the last-sync moment shown below. Each job runs on its own QThread
 * subclass, and the signals it emits from run() on that thread reach the page's slots queued on
 * the GUI thread. The slots store only what happened, as a string key plus the path or last-sync
 * values. retranslate turns that state into text, so a locale or theme change redraws results
 * already shown.
 */
#include "views/dialogs/settings/data_page.h"

#include "models/error.h"
#include "services/auth.h"
#include "services/export_service.h"
#include "services/locale_service.h"
#include "services/worker.h"
#include "store/store.h"
#include "strings/strings.h"
#include "views/components.h"
#include "views/dialogs/settings/settings_style.h"
#include "views/retranslate.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QSaveFile>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <utility>

namespace tarnwick {
namespace {

// These strings are compared with the filter the save dialog reports as selected, so they must
// stay identical to what file_filters offers.
const QString MARKDOWN_FILTER = QStringLiteral("Markdown (*.md)");
const QString PDF_FILTER = QStringLiteral("PDF (*.pdf)");

// Runs one manual sync and reports its progress and outcome by queued signals.
class SyncWorker final : public QThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SyncWorker)
public:
    using QThread::QThread;

Q_SIGNALS:
    // A value from 0 to 100, passed straight to the bar and the percent label.
    void progress(int percent);
    // With the user as read again after a sync that recorded a moment (absent otherwise).
    void succeeded(const tarnwick::SyncResult& result, const std::optional<tarnwick::User>& user);
    void failed(const QString& message);

protected:
    // Runs on the worker thread and emits exactly one of succeeded or failed; a std::exception's
    // what() becomes the failure message.
    void run() override {
        try {
            // current_user() answers "nobody" both when signed out and when the backend
            // cannot be reached; neither is an up-to-date account, so both count as failures.
            if (!auth::current_user()) {
                throw Error(std::string("no signed-in user could be confirmed"));
            }
            // The progress callback runs on this thread, so emitting here is what carries each
            // percent to the page.
            const SyncResult result = sync_service::sync_now(
                QStringLiteral("Desktop"), [this](int percent) { Q_EMIT progress(percent); });
            std::optional<User> user;
            // The account is read again only when the sync changed something; if that read returns
            // nobody, the page receives an empty user and shows the last sync as unknown.
            if (result.changed) {
                user = auth::current_user();
            }
            Q_EMIT succeeded(result, user);
        } catch (const std::exception& error) {
            Q_EMIT failed(QString::fromUtf8(error.what()));
        }
    }
};

// Reads every topic with its steps and writes the export file.
class ExportWorker final : public QThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ExportWorker)
public:
    ExportWorker(QString path, bool markdown, QObject* parent)
        : QThread(parent), m_path(std::move(path)), m_markdown(markdown) {}

Q_SIGNALS:
    void succeeded(const QString& path);
    void failed(bool while_reading, const QString& message);

protected:
    // The two phases fail differently: a read failure reports while_reading as true, a write
    // failure reports false, and the page shows a different text for each.
    void run() override {
        export_service::Snapshot snapshot;
        try {
            snapshot = export_service::read_snapshot();
        } catch (const std::exception& error) {
            Q_EMIT failed(true, QString::fromUtf8(error.what()));
            return;
        }
        try {
            if (m_markdown) {
                // Written whole to a temporary file beside the target, then renamed over it.
                QSaveFile file(m_path);
                if (!file.open(QIODevice::WriteOnly)) {
                    throw Error(file.errorString());
                }
                file.write(
                    export_service::export_markdown(snapshot.topics, snapshot.items).toUtf8());
                // A failed commit leaves the target file as it was and discards the temporary
                // copy.
                if (!file.commit()) {
                    throw Error(file.errorString());
                }
            } else {
                export_service::export_pdf(snapshot.topics, snapshot.items, m_path);
            }
            Q_EMIT succeeded(m_path);
        } catch (const std::exception& error) {
            Q_EMIT failed(false, QString::fromUtf8(error.what()));
        }
    }

private:
    QString m_path;
    bool m_markdown;
};

// Lets a long path wrap after its separators.
QString breakable(const QString& text) {
    // Escaping comes first so the zero-width space added after each slash is not escaped itself;
    // for example, "a/b.md" becomes "a/" + U+200B + "b.md".
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
    return escaped;
}

} // namespace

// The last-sync moment and device come from the caller and are shown until a sync that changed
// something replaces them.
DataPage::DataPage(std::optional<QString> last_sync_at, std::optional<QString> last_sync_device,
                   QWidget* parent)
    : QWidget(parent), m_last_sync_at(std::move(last_sync_at)),
      m_last_sync_device(std::move(last_sync_device)) {
    setObjectName(QStringLiteral("DataPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 0);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignTop);
    column->addWidget(settings_style::heading(this, SETTINGS_SECTION_DATA));

    m_export = new Md3FilledButton(QString(), this);
    m_export->setObjectName(QStringLiteral("ExportButton"));
    translated(m_export, SETTINGS_EXPORT_PROGRESS);
    column->addWidget(m_export);

    m_export_result = settings_style::text_label(this, "on_surface_variant", theme::TS_BODY_SMALL);
    m_export_result->setObjectName(QStringLiteral("ExportResult"));
    m_export_result->setWordWrap(true);
    m_export_result->setTextFormat(Qt::RichText);
    m_export_result->setTextInteractionFlags(Qt::LinksAccessibleByMouse |
                                             Qt::LinksAccessibleByKeyboard);
    // Hidden until an export ends; retranslate shows it once there is an outcome.
    m_export_result->hide();
    column->addWidget(m_export_result);

    column->addSpacing(16);
    m_sync = new Md3FilledButton(QString(), this);
    m_sync->setObjectName(QStringLiteral("SyncButton"));
    translated(m_sync, SETTINGS_BTN_SYNC_NOW);
    column->addWidget(m_sync);

    auto* progress_row = new QHBoxLayout();
    progress_row->setSpacing(8);
    m_bar = new LinearProgressBar(this);
    m_bar->setObjectName(QStringLiteral("SyncProgress"));
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    // The bar and percent label appear only while a sync runs; finish_sync hides them again.
    m_bar->hide();
    progress_row->addWidget(m_bar, 1);
    m_percent = settings_style::text_label(this, "on_surface_variant", theme::TS_BODY_SMALL);
    m_percent->setObjectName(QStringLiteral("SyncPercent"));
    m_percent->setText(QStringLiteral("0%"));
    m_percent->hide();
    progress_row->addWidget(m_percent);
    column->addLayout(progress_row);

    m_sync_result = settings_style::text_label(this, "on_surface_variant", theme::TS_BODY_SMALL);
    m_sync_result->setObjectName(QStringLiteral("SyncResult"));
    m_sync_result->setWordWrap(true);
    column->addWidget(m_sync_result);

    column->addSpacing(8);
    auto* last_row = new QHBoxLayout();
    auto* last_label =
        settings_style::text_label(this, "on_surface_variant", theme::TS_BODY_MEDIUM);
    last_label->setObjectName(QStringLiteral("LastSyncedLabel"));
    translated(last_label, SETTINGS_LAST_SYNCED);
    last_row->addWidget(last_label);
    last_row->addStretch();
    m_last_sync_value = settings_style::text_label(this, "on_surface", theme::TS_BODY_MEDIUM);
    m_last_sync_value->setObjectName(QStringLiteral("LastSyncedValue"));
    m_last_sync_value->setWordWrap(true);
    m_last_sync_value->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    last_row->addWidget(m_last_sync_value, 1);
    column->addLayout(last_row);
    column->addStretch();

    connect(m_export, &QPushButton::clicked, this, &DataPage::choose_export_file);
    connect(m_sync, &QPushButton::clicked, this, &DataPage::start_sync);
    connect(m_export_result, &QLabel::linkActivated, this,
            [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });
    // Results already shown are stored as keys, so a locale change can render them again in the
    // new language.
    connect(locale_changed(), &LocaleNotifier::changed, this, &DataPage::retranslate);
    retranslate();
}

void DataPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new application sheet (a theme change): the link's colour is in the text itself.
    if (event->type() == QEvent::StyleChange) {
        retranslate();
    }
}

// A worker outlives the page: it finishes its request unowned (worker::adopt).
DataPage::~DataPage() = default;

// Examples: "notes.PDF" with the Markdown filter gives PDF; "notes" with the PDF filter gives PDF;
// "notes.md" with the PDF filter gives Markdown.
bool DataPage::is_markdown(const QString& path, const QString& selected_filter) {
    // A suffix the user typed wins over the filter left selected.
    if (path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
        return false;
    }
    return selected_filter == MARKDOWN_FILTER ||
           path.endsWith(QStringLiteral(".md"), Qt::CaseInsensitive);
}

QString DataPage::file_filters() {
    return MARKDOWN_FILTER + QStringLiteral(";;") + PDF_FILTER;
}

// Absent time gives the "never" text. The time is parsed as ISO with milliseconds, then as plain
// ISO. An unparsable value is shown as it came, and a missing or empty device becomes the
// unknown-device text.
QString DataPage::last_sync_text(const std::optional<QString>& when,
                                 const std::optional<QString>& device) {
    if (!when) {
        return tarnwick::tr(SETTINGS_LAST_SYNCED_NEVER);
    }
    QString shown = *when;
    QDateTime moment = QDateTime::fromString(*when, Qt::ISODateWithMs);
    if (!moment.isValid()) {
        moment = QDateTime::fromString(*when, Qt::ISODate);
    }
    if (moment.isValid()) {
        // A time without a zone is taken as local already.
        shown = QLocale(current_locale())
                    .toString(moment.toLocalTime(), QStringLiteral("MMM dd, yyyy HH:mm"));
    }
    const QString from =
        device && !device->isEmpty() ? *device : tarnwick::tr(SETTINGS_UNKNOWN_DEVICE);
    return tarnwick::tr(SETTINGS_LAST_SYNCED_FROM, {{"when", shown}, {"device", from}});
}

void DataPage::choose_export_file() {
    if (is_exporting()) {
        return;
    }
    QString selected_filter;
    const QString path =
        QFileDialog::getSaveFileName(this, tarnwick::tr(SETTINGS_EXPORT_DIALOG_TITLE), QString(),
                                     file_filters(), &selected_filter);
    // A cancelled dialog returns an empty path, and nothing is exported.
    if (path.isEmpty()) {
        return;
    }
    export_to(path, is_markdown(path, selected_filter));
}

void DataPage::export_to(const QString& path, bool markdown) {
    if (is_exporting()) {
        return;
    }
    m_export->set_loading(true);
    // The previous outcome is cleared, so a retranslate during the export shows no stale result.
    m_export_outcome.reset();
    m_export_result->hide();
    // The worker's parent is the page, and its signals arrive queued on the page's thread.
    auto* worker = new ExportWorker(path, markdown, this);
    m_export_worker = worker;
    connect(worker, &ExportWorker::succeeded, this, &DataPage::export_succeeded);
    connect(worker, &ExportWorker::failed, this, &DataPage::export_failed);
    worker->start();
    worker::adopt(worker); // it may outlive the page
}

void DataPage::export_succeeded(const QString& path) {
    m_export->set_loading(false);
    // Only the key and path are kept; retranslate builds the visible text from them.
    m_export_outcome = SETTINGS_EXPORT_DONE;
    m_export_path = path;
    retranslate();
}

void DataPage::export_failed(bool while_reading, const QString& message) {
    // The raw message goes only to the log; the user sees the translated read or write failure
    // text.
    qWarning("Export failed: %s", qUtf8Printable(message));
    m_export->set_loading(false);
    m_export_outcome = while_reading ? SETTINGS_EXPORT_READ_FAILED : SETTINGS_EXPORT_WRITE_FAILED;
    retranslate();
}

void DataPage::start_sync() {
    if (is_syncing()) {
        return; // the button is disabled meanwhile; this guards a programmatic second start
    }
    // The button stays disabled until finish_sync, after success or failure.
    m_sync->setEnabled(false);
    m_sync_outcome = SETTINGS_SYNCING;
    m_sync_result->setText(tarnwick::tr(SETTINGS_SYNCING));
    m_bar->setValue(0);
    m_bar->show();
    m_percent->setText(QStringLiteral("0%"));
    m_percent->show();
    // The changes waiting on this machine go first, at once; the store reads again after them.
    store::get_store().sync_now();

    auto* worker = new SyncWorker(this);
    m_sync_worker = worker;
    connect(worker, &SyncWorker::progress, this, &DataPage::sync_progressed);
    connect(worker, &SyncWorker::succeeded, this, &DataPage::sync_succeeded);
    connect(worker, &SyncWorker::failed, this, &DataPage::sync_failed);
    worker->start();
    worker::adopt(worker); // it may outlive the page
}

void DataPage::sync_progressed(int percent) {
    m_percent->setText(QString::number(percent) + QLatin1Char('%'));
    m_bar->setValue(percent);
}

void DataPage::finish_sync() {
    // Shared by both outcomes: it drops the worker pointer and restores the idle controls before
    // the result text is set.
    m_sync_worker.clear();
    m_bar->hide();
    m_percent->hide();
    m_sync->setEnabled(true);
}

// An unchanged sync keeps the last-sync values and any earlier unknown flag; a changed one takes
// them from the account read again, or marks them unknown when there was none.
void DataPage::sync_succeeded(const SyncResult& result, const std::optional<User>& user) {
    finish_sync();
    if (result.changed) {
        m_last_sync_unknown = !user.has_value(); // read again after the sync, or not
        m_last_sync_at = user ? user->last_sync_at : std::nullopt;
        m_last_sync_device = user ? user->last_sync_device : std::nullopt;
        m_sync_outcome = SETTINGS_SYNC_DONE;
    } else {
        m_sync_outcome = SETTINGS_SYNC_UP_TO_DATE;
    }
    retranslate();
}

void DataPage::sync_failed(const QString& message) {
    finish_sync();
    qWarning("Sync Now failed: %s", qUtf8Printable(message));
    m_sync_outcome = SETTINGS_SYNC_ERROR;
    retranslate();
}

// The unknown flag stays set until a sync that changed something brings back a user.
void DataPage::set_last_sync_unknown() {
    m_last_sync_unknown = true;
    retranslate();
}

// Renders the whole state; called at construction, on locale and style changes, and after each
// export or sync outcome.
void DataPage::retranslate() {
    m_last_sync_value->setText(m_last_sync_unknown
                                   ? tarnwick::tr(ERR_LOAD_LAST_SYNC)
                                   : last_sync_text(m_last_sync_at, m_last_sync_device));
    m_sync_result->setText(m_sync_outcome ? tarnwick::tr(*m_sync_outcome) : QString());
    if (!m_export_outcome) {
        m_export_result->clear();
        m_export_result->hide();
        return;
    }
    // The path becomes a link that opens its folder; the rest of the text stays plain.
    const QString marker = QStringLiteral("\u0001PATH\u0001");
    QString text = tarnwick::tr(*m_export_outcome, {{"path", marker}}).toHtmlEscaped();
    QString shown_path = breakable(QDir::toNativeSeparators(m_export_path));
    // Only a successful export turns the path into a link; after a failure the path stays plain
    // text.
    if (*m_export_outcome == SETTINGS_EXPORT_DONE) {
        // The folder URL is fully percent-encoded and then HTML-escaped, because it sits inside an
        // attribute.
        const QString folder = QUrl::fromLocalFile(QFileInfo(m_export_path).absolutePath())
                                   .toString(QUrl::FullyEncoded);
        shown_path = QStringLiteral("<a style=\"color: ") + theme::colors().at("primary") +
                     QStringLiteral("\" href=\"") + folder.toHtmlEscaped() + QStringLiteral("\">") +
                     shown_path + QStringLiteral("</a>");
    }
    text.replace(marker, shown_path);
    m_export_result->setText(text);
    // The tooltip holds the full path with no break characters, so it can be read exactly.
    m_export_result->setToolTip(m_export_path);
    m_export_result->show();
}

} // namespace tarnwick

#include "data_page.moc"
