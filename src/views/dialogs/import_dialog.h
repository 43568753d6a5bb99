#pragma once

// The preview of a Markdown import: which topics will be created with how many steps each
// (a topic opens to list its steps), and what the file held that cannot be imported, by line.
// Nothing is written until Import is pressed; then the dialog shows the progress in steps and
// Cancel stops after the topic under way (a topic comes in whole or not at all). It only shows
// and asks: the import controller does the work.

#include "services/markdown_import.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace tarnwick {

class DialogTitleBar;
class Md3FilledButton;
class Md3TextButton;

class ImportDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImportDialog)
public:
    explicit ImportDialog(QWidget* parent = nullptr);

    // What the file would give. Import is offered only when there is a topic to create.
    void set_plan(const markdown_import::Plan& plan, const QString& file_name);

    // The import under way: steps stored of all, then the state after Cancel, then the end
    // (topics created of those planned), when Cancel becomes Close.
    void show_progress(int done_steps, int total_steps);
    void show_cancelling();
    void show_finished(int done_topics, int total_topics);
    bool running() const { return m_running; }

    QTreeWidget* topic_tree() const { return m_topics; }
    QListWidget* problem_list() const { return m_problems; }

Q_SIGNALS:
    void import_requested();
    // Cancel (or Escape, or the close light) while the import runs.
    void cancel_requested();

protected:
    void reject() override;

private:
    void retext();

    DialogTitleBar* m_title_bar;
    QLabel* m_summary;
    QLabel* m_nothing;
    QTreeWidget* m_topics;
    QLabel* m_problems_heading;
    QListWidget* m_problems;
    QProgressBar* m_progress;
    QLabel* m_status;
    Md3FilledButton* m_import;
    Md3TextButton* m_cancel;

    markdown_import::Plan m_plan;
    QString m_file_name;
    bool m_running = false;
    bool m_finished = false;
    bool m_cancelling = false;
    int m_done_topics = 0;
    int m_total_topics = 0;
    int m_done_steps = 0;
    int m_total_steps = 0;
};

// The words for one problem of an import ("a step without a title, left out").
QString import_problem_text(const markdown_import::Problem& problem);

} // namespace tarnwick
