#pragma once

// Brings roadmaps in from Markdown files: from the sidebar's new-topic menu, a file dropped on
// the window, or the command line (`tarnwick --import FILE`, forwarded by a second start).
// It reads and parses the file (markdown_import), shows the preview, and on Import hands the
// store one topic at a time, each with all of its steps as one change: the next topic goes
// once the server has settled the one before. Cancel therefore stops between topics and never
// leaves half a topic; the topic under way lands whole. The GUI thread never waits: the
// store's queue does the requests.

#include "models/records.h"
#include "services/markdown_import.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QWidget;

namespace tarnwick {

class ImportDialog;
class MarkdownDropTarget;
class TopicListWidget;

namespace store {
class Store;
}

using ErrorSink = std::function<void(const QString&)>;

class ImportController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImportController)
public:
    // `window`: the dialogs' parent and where files may be dropped. `sidebar`: its menu's
    // import action. Both outlive the controller.
    ImportController(QWidget* window, TopicListWidget* sidebar, store::Store* store,
                     ErrorSink error_sink, QObject* parent = nullptr);

    // Asks for a file, then previews it.
    void choose_file();
    // Reads the file and previews it; a file that cannot be read is said through the sink.
    void open_file(const QString& path);
    // Previews Markdown text under a file's name. While an import runs, its dialog stays.
    void preview(const QString& markdown, const QString& file_name);

    // The preview while it is open; null otherwise.
    ImportDialog* dialog() const;
    bool running() const { return m_running; }

Q_SIGNALS:
    void preview_shown(tarnwick::ImportDialog* dialog);
    // An import ended: the topics stored whole of those planned (fewer after Cancel, or when
    // the server refused one).
    void import_finished(int stored_topics, int planned_topics);

private:
    void start();
    void next_topic();
    void settled(RowId local_id, bool stored);
    void cancel();
    void finish();

    QWidget* m_window;
    store::Store* m_store;
    ErrorSink m_error_sink;
    MarkdownDropTarget* m_drop;
    QPointer<ImportDialog> m_dialog;

    markdown_import::Plan m_plan;
    bool m_running = false;
    bool m_cancelled = false;
    std::size_t m_next = 0;  // the next topic to hand the store
    RowId m_waiting_for = 0; // the local id of the topic under way
    int m_stored_topics = 0;
    int m_done_steps = 0;
};

} // namespace tarnwick
