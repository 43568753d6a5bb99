#pragma once

// The Updates page of the settings dialog: the running version, the time of the last check,
// a check of the version endpoint on request and, where this installation can update itself
// in place, the download-install-restart of a newer release. The check and the installation
// run on worker threads.

#include "services/locale_service.h"
#include "services/update_service.h"
#include "views/dialogs/settings/update_apply_worker.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QThread;

namespace tarnwick {

class Md3FilledButton;

class UpdatesPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdatesPage)
public:
    // What the page asks of the update service. The defaults are the service's own calls.
    struct Actions {
        std::function<std::optional<UpdateResult>()> check; // on a worker thread
        std::function<bool()> can_apply_silently;
        UpdateApplyWorker::Apply download_and_apply; // on a worker thread
        std::function<void()> restart;               // ends the process
        std::function<void(const QString&)> open_download;
    };
    static Actions default_actions();

    // The preferences member holding the time of the last check, and its format.
    static constexpr const char* LAST_CHECK_KEY = "last_update_check";
    static QString format_check_time(const QDateTime& utc);

    UpdatesPage(QWidget* parent = nullptr);
    // Running workers are left to finish on their own; their late results are dropped.
    ~UpdatesPage() override;

    void set_actions(Actions actions) { m_actions = std::move(actions); }

    void start_check();
    void start_update();
    bool is_checking() const { return m_checking; }
    bool is_applying() const { return m_applying; }

private:
    void check_finished(const std::optional<UpdateResult>& result);
    void apply_failed();
    void retranslate();
    void show_last_checked();

    Actions m_actions;
    QLabel* m_last_checked;
    Md3FilledButton* m_check;
    QLabel* m_result;
    Md3FilledButton* m_update;

    bool m_checking = false;
    std::optional<StringKey> m_result_key;
    TrArgs m_result_args;
    std::optional<UpdateResult> m_applicable; // the update found, when it applies in place
    bool m_applying = false;
    QPointer<QThread> m_check_worker;
    QPointer<QThread> m_apply_worker;
};

} // namespace tarnwick
