/*
 * A QThread whose run() passes an UpdateResult built from the stored version and URL to an Apply
 * function, then emits succeeded or failed. The three-argument constructor plugs in
 * download_and_apply; the four-argument one takes any Apply.
 */
#include "views/dialogs/settings/update_apply_worker.h"

#include "services/update_service.h"

#include <exception>
#include <utility>

namespace tarnwick {

UpdateApplyWorker::UpdateApplyWorker(QString version, QString download_url, QObject* parent)
    : UpdateApplyWorker(std::move(version), std::move(download_url), &download_and_apply, parent) {}

UpdateApplyWorker::UpdateApplyWorker(QString version, QString download_url, Apply apply,
                                     QObject* parent)
    : QThread(parent), m_version(std::move(version)), m_download_url(std::move(download_url)),
      m_apply(std::move(apply)) {}

bool UpdateApplyWorker::download_and_apply(const UpdateResult& update) {
    const std::optional<QString> file = update_service::download_update(update);
    // apply_update runs only when download_update returned a file.
    return file.has_value() && update_service::apply_update(*file);
}

void UpdateApplyWorker::run() {
    const UpdateResult update{true, m_version, m_download_url, QString()};
    bool ok = false;
    try {
        // An empty Apply and a thrown std::exception both end in failed.
        ok = m_apply && m_apply(update);
    } catch (const std::exception&) {
        ok = false;
    }
    if (ok) {
        Q_EMIT succeeded();
    } else {
        Q_EMIT failed();
    }
}

} // namespace tarnwick
