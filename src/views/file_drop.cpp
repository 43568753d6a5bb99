/*
 * Accepts drags onto the target widget only when their data names exactly one local file ending in
 * md, markdown or txt, in any letter case, and emits that file's path on drop. The constructor
 * installs the object as an event filter on the target, and markdown_path is the one check shared
 * by the drag and drop handlers, so the cursor's feedback matches what a drop will do.
 */
#include "views/file_drop.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace tarnwick {

MarkdownDropTarget::MarkdownDropTarget(QWidget* target) : QObject(target) {
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

QString MarkdownDropTarget::markdown_path(const QMimeData* data) {
    // Several files, no files or no data at all give an empty string, which the callers read as
    // "not ours".
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1) {
        return {};
    }
    const QUrl url = data->urls().constFirst();
    if (!url.isLocalFile()) {
        return {};
    }
    const QString path = url.toLocalFile();
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("md") && suffix != QLatin1String("markdown") &&
        suffix != QLatin1String("txt")) {
        return {};
    }
    return path;
}

bool MarkdownDropTarget::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases; returning
        // false lets the watched widget handle a rejected drag as usual.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!markdown_path(drag->mimeData()).isEmpty()) {
            drag->acceptProposedAction();
            return true;
        }
        return false;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString path = markdown_path(drop->mimeData());
        if (path.isEmpty()) {
            return false;
        }
        drop->acceptProposedAction();
        Q_EMIT file_dropped(path);
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace tarnwick
