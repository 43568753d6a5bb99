#pragma once

// The Data page of the settings dialog: export of the user's progress to Markdown or PDF,
// a manual sync with its progress bar, and when and from which device the data was last
// synced. Both the export and the sync run on worker threads; their results arrive queued.

#include "models/records.h"
#include "services/sync_service.h"
#include "strings/strings.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QThread;

namespace tarnwick {

class LinearProgressBar;
class Md3FilledButton;

class DataPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DataPage)
public:
    DataPage(std::optional<QString> last_sync_at, std::optional<QString> last_sync_device,
             QWidget* parent = nullptr);
    // Running workers are left to finish on their own; their late results are dropped.
    ~DataPage() override;

    // The export format for a chosen file: PDF when the path ends in ".pdf", else Markdown
    // when the Markdown filter was chosen or the path ends in ".md", PDF otherwise.
    static bool is_markdown(const QString& path, const QString& selected_filter);
    // The file dialog's filter list.
    static QString file_filters();

    // The last-sync value as shown: "Mar 05, 2025 14:30 from Desktop", or the "never" text.
    static QString last_sync_text(const std::optional<QString>& when,
                                  const std::optional<QString>& device);

    // Writes the export to `path` (no file dialog); the outcome shows as after the button.
    void export_to(const QString& path, bool markdown);
    void start_sync();
    // The account's last sync could not be read: the line says so instead of "Never".
    void set_last_sync_unknown();
    bool is_syncing() const { return !m_sync_worker.isNull(); }
    bool is_exporting() const { return !m_export_worker.isNull(); }

protected:
    void changeEvent(QEvent* event) override;

private:
    void choose_export_file();
    void sync_progressed(int percent);
    void sync_succeeded(const SyncResult& result, const std::optional<User>& user);
    void sync_failed(const QString& message);
    void finish_sync();
    void export_succeeded(const QString& path);
    void export_failed(bool while_reading, const QString& message);
    void retranslate();

    std::optional<QString> m_last_sync_at;
    std::optional<QString> m_last_sync_device;
    bool m_last_sync_unknown = false;

    Md3FilledButton* m_export;
    QLabel* m_export_result;
    Md3FilledButton* m_sync;
    LinearProgressBar* m_bar;
    QLabel* m_percent;
    QLabel* m_sync_result;
    QLabel* m_last_sync_value;

    std::optional<StringKey> m_sync_outcome; // the key of the last sync outcome
    std::optional<StringKey> m_export_outcome;
    QString m_export_path; // the file of the last export outcome
    QPointer<QThread> m_sync_worker;
    QPointer<QThread> m_export_worker;
};

} // namespace tarnwick
