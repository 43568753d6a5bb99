#pragma once

// Lets a widget take a Markdown file dropped on it (from a file manager): the drag is
// accepted only for one local file named *.md, *.markdown or *.txt, and the drop hands its
// path on. Installed on a window, it takes drops anywhere a child does not take them itself.

#include <QObject>
#include <QString>

class QMimeData;
class QWidget;

namespace tarnwick {

class MarkdownDropTarget final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MarkdownDropTarget)
public:
    // Starts accepting drops on `target` (and is its child).
    explicit MarkdownDropTarget(QWidget* target);

    // The dropped file's path, or empty when the data is not one Markdown file.
    static QString markdown_path(const QMimeData* data);

Q_SIGNALS:
    void file_dropped(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace tarnwick
