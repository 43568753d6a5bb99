#pragma once

// Downloads a new release and installs it in place, off the GUI thread. Used by the Updates
// page of the settings dialog and by the main window's update banner; both restart the
// application on `succeeded` and open the download page on `failed`.

#include <QString>
#include <QThread>
#include <functional>

namespace tarnwick {

struct UpdateResult;

class UpdateApplyWorker final : public QThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateApplyWorker)
public:
    // Runs on the worker thread; true only when the package was downloaded, verified and
    // installed.
    using Apply = std::function<bool(const UpdateResult&)>;

    UpdateApplyWorker(QString version, QString download_url, QObject* parent = nullptr);
    UpdateApplyWorker(QString version, QString download_url, Apply apply, QObject* parent);

    // download_update, then apply_update on the file it returned.
    static bool download_and_apply(const UpdateResult& update);

Q_SIGNALS:
    void succeeded();
    void failed();

protected:
    void run() override;

private:
    QString m_version;
    QString m_download_url;
    Apply m_apply;
};

} // namespace tarnwick
