/*
 * Turns a Markdown file into topics in the store, one topic per round trip. A file from the file
 * chooser, a drop or a caller reaches open_file, which reads it and hands the text to preview.
 * preview parses the text into m_plan and opens a new ImportDialog, whose Import and Cancel
 * signals drive start and cancel. start resets the counters and calls next_topic, which hands one
 * topic to the store and remembers its local id. The store's import_settled for that id reaches
 * settled, which counts the topic and calls next_topic again, until the plan is used up or
 * cancelled and finish reports.
 */
#include "controllers/import_controller.h"

#include "services/locale_service.h"
#include "store/store.h"
#include "views/dialogs/import_dialog.h"
#include "views/file_drop.h"
#include "views/topic_list_widget.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

namespace tarnwick {

ImportController::ImportController(QWidget* window, TopicListWidget* sidebar, store::Store* store,
                                   ErrorSink error_sink, QObject* parent)
    : QObject(parent), m_window(window), m_store(store), m_error_sink(std::move(error_sink)) {
    m_drop = new MarkdownDropTarget(window);
    connect(m_drop, &MarkdownDropTarget::file_dropped, this, &ImportController::open_file);
    connect(sidebar, &TopicListWidget::import_requested, this, &ImportController::choose_file);
    connect(m_store, &store::Store::import_settled, this, &ImportController::settled);
    // The check runs on the next turn of the event loop, after the drain's delivery. Without it,
    // an import still waiting while the store has no user id would stay running, and preview would
    // refuse every later file.
    connect(m_store, &store::Store::drained, this, [this] {
        // A session ended under the import: its answers will never come.
        QTimer::singleShot(0, this, [this] {
            if (m_running && m_waiting_for != 0 && m_store->user_id().isEmpty()) {
                m_waiting_for = 0;
                finish();
            }
        });
    });
}

ImportDialog* ImportController::dialog() const {
    return m_dialog;
}

void ImportController::choose_file() {
    const QString path =
        QFileDialog::getOpenFileName(m_window, tarnwick::tr(IMPORT_DIALOG_TITLE), QString(),
                                     QStringLiteral("Markdown (*.md *.markdown *.txt);;* (*)"));
    if (!path.isEmpty()) {
        open_file(path);
    }
}

void ImportController::open_file(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (m_error_sink) {
            m_error_sink(
                tarnwick::tr(IMPORT_READ_ERROR, {{QStringLiteral("file"), name},
                                                 {QStringLiteral("error"), file.errorString()}}));
        }
        return;
    }
    preview(QString::fromUtf8(file.readAll()), name);
}

void ImportController::preview(const QString& markdown, const QString& file_name) {
    if (m_running) {
        if (m_dialog) {
            m_dialog->raise();
            m_dialog->activateWindow();
        }
        return; // one import at a time; the one under way keeps its dialog
    }
    // A preview already open is replaced. m_dialog is a QPointer and the dialog deletes itself on
    // close, so it reads null once the dialog is gone.
    if (m_dialog) {
        m_dialog->close();
        m_dialog->deleteLater();
    }
    m_plan = markdown_import::parse(markdown);
    auto* dialog = new ImportDialog(m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = dialog;
    dialog->set_plan(m_plan, file_name);
    connect(dialog, &ImportDialog::import_requested, this, &ImportController::start);
    connect(dialog, &ImportDialog::cancel_requested, this, &ImportController::cancel);
    dialog->open();
    Q_EMIT preview_shown(dialog);
}

void ImportController::start() {
    if (m_running || m_plan.topics.empty()) {
        return;
    }
    m_running = true;
    m_cancelled = false;
    m_next = 0;
    m_stored_topics = 0;
    m_done_steps = 0;
    if (m_dialog) {
        m_dialog->show_progress(0, m_plan.step_count());
    }
    next_topic();
}

void ImportController::next_topic() {
    if (m_cancelled || m_next >= m_plan.topics.size()) {
        finish();
        return;
    }
    // m_next moves past the topic before the store is asked, so settled finds the topic under way
    // at m_next - 1.
    const markdown_import::PlannedTopic& topic = m_plan.topics[m_next++];
    std::vector<store::Store::NewStep> steps;
    steps.reserve(topic.steps.size());
    for (const markdown_import::PlannedStep& step : topic.steps) {
        steps.push_back({step.title, step.notes, step.minutes, step.done});
    }
    m_waiting_for = m_store->import_topic(topic.name, topic.description, steps);
}

void ImportController::settled(RowId local_id, bool stored) {
    // Answers for other local ids, or answers arriving after finish, are ignored.
    if (!m_running || local_id != m_waiting_for) {
        return;
    }
    m_waiting_for = 0;
    if (stored) {
        ++m_stored_topics;
        // Only stored topics count their steps. With topics of 2, 4 and 1 steps where the second
        // is refused, progress ends at 3 of 7.
        m_done_steps += static_cast<int>(m_plan.topics[m_next - 1].steps.size());
    }
    if (m_dialog) {
        m_dialog->show_progress(m_done_steps, m_plan.step_count());
    }
    next_topic();
}

void ImportController::cancel() {
    if (!m_running) {
        return;
    }
    m_cancelled = true;
    if (m_dialog) {
        m_dialog->show_cancelling();
    }
}

void ImportController::finish() {
    m_running = false;
    if (m_dialog) {
        m_dialog->show_finished(m_stored_topics, static_cast<int>(m_plan.topics.size()));
    }
    Q_EMIT import_finished(m_stored_topics, static_cast<int>(m_plan.topics.size()));
}

} // namespace tarnwick
