/*
 * Builds the import preview dialog and turns a markdown_import::Plan into a topic tree and a list
 * of problems by line. The tree lists each topic with its step count and shows the steps as
 * children. set_plan fills the widgets and resets the run flags. show_progress, show_cancelling
 * and show_finished then move through the run, and each ends in retext, which rewrites every
 * translated text from m_plan and the stored counts. The Import button only emits
 * import_requested, and during a run Cancel and reject only emit cancel_requested; a listener does
 * the actual work.
 */
#include "views/dialogs/import_dialog.h"

#include "services/locale_service.h"
#include "views/components.h"
#include "views/retranslate.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarnwick {

namespace {

namespace mi = markdown_import;

QString number(int value) {
    return QString::number(value);
}

// A step as the preview lists it under its topic: tick, title, minutes.
QString step_text(const mi::PlannedStep& step) {
    // A tick or an empty circle, so that the titles line up.
    return (step.done ? QStringLiteral("\u2713 ") : QStringLiteral("\u25CB ")) + step.title +
           QStringLiteral(" \u00B7 ") + QString::number(step.minutes) +
           tarnwick::tr(DIALOG_ADD_ITEM_TIME_SUFFIX);
}

} // namespace

QString import_problem_text(const mi::Problem& problem) {
    QString what;
    switch (problem.kind) {
    case mi::ProblemKind::StepOutsideTopic:
        what = tarnwick::tr(IMPORT_PROBLEM_OUTSIDE);
        break;
    case mi::ProblemKind::EmptyTitle:
        what = tarnwick::tr(IMPORT_PROBLEM_EMPTY_TITLE);
        break;
    case mi::ProblemKind::EmptyTopicName:
        what = tarnwick::tr(IMPORT_PROBLEM_EMPTY_HEADING);
        break;
    case mi::ProblemKind::AbsurdMinutes:
        what = tarnwick::tr(IMPORT_PROBLEM_MINUTES,
                            {{QStringLiteral("minutes"), number(mi::DEFAULT_MINUTES)}});
        break;
    case mi::ProblemKind::NoSteps:
        what = tarnwick::tr(IMPORT_PROBLEM_NO_STEPS, {{QStringLiteral("name"), problem.text}});
        break;
    }
    return tarnwick::tr(IMPORT_PROBLEM_LINE, {{QStringLiteral("line"), number(problem.line)},
                                              {QStringLiteral("problem"), what}});
}

ImportDialog::ImportDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ImportDialog"));
    // Frameless and translucent: the ImportCard frame fills the window at zero margins and is the
    // visible surface.
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setMinimumSize(520, 480);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("ImportCard"));
    outer->addWidget(card);

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 20);
    column->setSpacing(0);

    m_title_bar = new DialogTitleBar(QString(), card);
    translated(m_title_bar->title_label(), IMPORT_DIALOG_TITLE);
    translated(this, IMPORT_DIALOG_TITLE, [this](const QString& text) { setWindowTitle(text); });
    // The title bar's close goes through reject, so during a run it asks to cancel instead of
    // closing.
    connect(m_title_bar, &DialogTitleBar::close_clicked, this, &ImportDialog::reject);
    column->addWidget(m_title_bar);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 4, 24, 0);
    body->setSpacing(10);
    column->addLayout(body, 1);

    m_summary = new QLabel(card);
    m_summary->setObjectName(QStringLiteral("ImportSummary"));
    m_summary->setWordWrap(true);
    body->addWidget(m_summary);

    m_nothing = new QLabel(card);
    m_nothing->setObjectName(QStringLiteral("ImportNothing"));
    m_nothing->setWordWrap(true);
    translated(m_nothing, IMPORT_NOTHING);
    body->addWidget(m_nothing);

    m_topics = new QTreeWidget(card);
    m_topics->setObjectName(QStringLiteral("ImportTopics"));
    m_topics->setColumnCount(2);
    m_topics->setRootIsDecorated(true);
    m_topics->setUniformRowHeights(true);
    m_topics->setSelectionMode(QAbstractItemView::SingleSelection);
    // Column 0 (names) takes the spare width; column 1 (step counts) is only as wide as its
    // numbers.
    m_topics->header()->setStretchLastSection(false);
    m_topics->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_topics->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    translated(m_topics, IMPORT_DIALOG_TITLE, &QWidget::setAccessibleName);
    // The tree gets three parts of the spare body height for the problem list's one.
    body->addWidget(m_topics, 3);

    m_problems_heading = new QLabel(card);
    m_problems_heading->setObjectName(QStringLiteral("ImportProblemsHeading"));
    body->addWidget(m_problems_heading);
    m_problems = new QListWidget(card);
    m_problems->setObjectName(QStringLiteral("ImportProblems"));
    m_problems->setWordWrap(true);
    body->addWidget(m_problems, 1);

    m_progress = new LinearProgressBar(card);
    m_progress->setObjectName(QStringLiteral("ImportProgress"));
    m_progress->setTextVisible(false);
    translated(m_progress, IMPORT_PROGRESS_NAME, &QWidget::setAccessibleName);
    body->addWidget(m_progress);
    m_status = new QLabel(card);
    m_status->setObjectName(QStringLiteral("ImportStatus"));
    m_status->setWordWrap(true);
    body->addWidget(m_status);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 16, 24, 0);
    buttons->addStretch(1);
    m_cancel = new Md3TextButton(QString(), card);
    m_cancel->setObjectName(QStringLiteral("ImportCancelButton"));
    buttons->addWidget(m_cancel);
    m_import = new Md3FilledButton(QString(), card);
    m_import->setObjectName(QStringLiteral("ImportButton"));
    m_import->setDefault(true);
    translated(m_import, IMPORT_BUTTON);
    buttons->addWidget(m_import);
    column->addLayout(buttons);

    connect(m_import, &QPushButton::clicked, this, [this] {
        // The click is checked again here: a request goes out only when nothing runs, nothing has
        // finished and the plan has at least one topic.
        if (!m_running && !m_finished && !m_plan.topics.empty()) {
            Q_EMIT import_requested();
        }
    });
    connect(m_cancel, &QPushButton::clicked, this, &ImportDialog::reject);
    connect(locale_changed(), &LocaleNotifier::changed, this, &ImportDialog::retext);

    // Progress and status stay hidden until show_progress; retext still fills them, so their texts
    // are ready.
    m_progress->hide();
    m_status->hide();
    retext();
}

void ImportDialog::set_plan(const markdown_import::Plan& plan, const QString& file_name) {
    m_plan = plan;
    m_file_name = file_name;
    // Clearing all three flags lets the Import handler fire again after an earlier run on this
    // dialog.
    m_running = m_finished = m_cancelling = false;
    m_topics->clear();
    for (const mi::PlannedTopic& topic : plan.topics) {
        auto* row = new QTreeWidgetItem(m_topics,
                                        {topic.name, number(static_cast<int>(topic.steps.size()))});
        row->setTextAlignment(1, Qt::AlignTrailing | Qt::AlignVCenter);
        row->setToolTip(0, topic.description);
        for (const mi::PlannedStep& step : topic.steps) {
            // Step rows get only a tooltip here. retext writes their language-dependent text and
            // maps row s of topic t back to m_plan.topics[t].steps[s], so the tree must keep the
            // plan's order.
            auto* child = new QTreeWidgetItem(row);
            child->setToolTip(0, step.notes);
        }
    }
    if (m_topics->topLevelItemCount() > 0) {
        m_topics->setCurrentItem(m_topics->topLevelItem(0));
    }
    // An empty plan shows the nothing-to-import text in place of the tree and leaves Import
    // disabled.
    m_topics->setVisible(!plan.topics.empty());
    m_nothing->setVisible(plan.topics.empty());
    m_problems_heading->setVisible(!plan.problems.empty());
    m_problems->setVisible(!plan.problems.empty());
    m_import->setEnabled(!plan.topics.empty());
    m_import->show();
    m_progress->hide();
    m_status->hide();
    retext();
}

void ImportDialog::show_progress(int done_steps, int total_steps) {
    m_running = true;
    m_done_steps = done_steps;
    m_total_steps = total_steps;
    m_import->setEnabled(false);
    m_topics->setEnabled(false);
    // std::max keeps the range from being empty. With total_steps 0 the bar spans 0..1 rather than
    // 0..0, which a QProgressBar would draw as a busy indicator.
    m_progress->setRange(0, std::max(1, total_steps));
    m_progress->setValue(done_steps);
    m_progress->show();
    m_status->show();
    retext();
}

void ImportDialog::show_cancelling() {
    m_cancelling = true;
    // Disabling Cancel stops a second press from asking again; reject checks m_cancelling for
    // Escape and the close light.
    m_cancel->setEnabled(false);
    retext();
}

void ImportDialog::show_finished(int done_topics, int total_topics) {
    m_running = false;
    m_finished = true;
    m_done_topics = done_topics;
    m_total_topics = total_topics;
    m_cancel->setEnabled(true);
    // Import is hidden, not just disabled, and only set_plan shows it again. Cancel, now labelled
    // Close by retext, takes the focus.
    m_import->hide();
    m_topics->setEnabled(true);
    m_progress->show();
    m_status->show();
    retext();
    m_cancel->setFocus();
}

void ImportDialog::reject() {
    // During a run, reject never closes. The first call emits cancel_requested and later calls do
    // nothing until show_finished clears m_running.
    if (m_running) {
        if (!m_cancelling) {
            Q_EMIT cancel_requested();
        }
        return; // closes once the topic under way has landed
    }
    QDialog::reject();
}

void ImportDialog::retext() {
    m_topics->setHeaderLabels(
        {tarnwick::tr(SPOTLIGHT_KIND_TOPIC), tarnwick::tr(ITEMS_PANEL_STEPS_A11Y)});
    m_summary->setText(tarnwick::tr(
        IMPORT_SUMMARY, {{QStringLiteral("file"), m_file_name},
                         {QStringLiteral("topics"), number(static_cast<int>(m_plan.topics.size()))},
                         {QStringLiteral("steps"), number(m_plan.step_count())}}));
    m_problems_heading->setText(tarnwick::tr(
        IMPORT_PROBLEMS_HEADING,
        {{QStringLiteral("count"), number(static_cast<int>(m_plan.problems.size()))}}));
    m_problems->setAccessibleName(m_problems_heading->text());
    // Row t is m_plan.topics[t] and child s is its steps[s], as set_plan built them.
    for (int t = 0; t < m_topics->topLevelItemCount(); ++t) {
        QTreeWidgetItem* row = m_topics->topLevelItem(t);
        const mi::PlannedTopic& topic = m_plan.topics[static_cast<std::size_t>(t)];
        for (int s = 0; s < row->childCount(); ++s) {
            row->child(s)->setText(0, step_text(topic.steps[static_cast<std::size_t>(s)]));
        }
    }
    // The problem list is rebuilt in full so its texts follow the language. Each row keeps its
    // line number under Qt::UserRole and the raw text as its tooltip.
    m_problems->clear();
    for (const mi::Problem& problem : m_plan.problems) {
        auto* row = new QListWidgetItem(import_problem_text(problem), m_problems);
        row->setToolTip(problem.text);
        row->setData(Qt::UserRole, problem.line);
    }
    // Finished wins over cancelling. After a cancelled run ends, m_cancelling is still true, but
    // the status shows the final counts and the button reads Close.
    if (m_finished) {
        m_status->setText(
            tarnwick::tr(IMPORT_FINISHED, {{QStringLiteral("done"), number(m_done_topics)},
                                           {QStringLiteral("total"), number(m_total_topics)}}));
        m_cancel->setText(tarnwick::tr(DIALOG_BTN_CLOSE));
    } else if (m_cancelling) {
        m_status->setText(tarnwick::tr(IMPORT_CANCELLING));
        m_cancel->setText(tarnwick::tr(DIALOG_BTN_CANCEL));
    } else {
        m_status->setText(
            tarnwick::tr(IMPORT_PROGRESS, {{QStringLiteral("done"), number(m_done_steps)},
                                           {QStringLiteral("total"), number(m_total_steps)}}));
        m_cancel->setText(tarnwick::tr(DIALOG_BTN_CANCEL));
    }
    // The bar shows no text of its own, so the status line becomes its accessible description.
    m_progress->setAccessibleDescription(m_status->text());
}

} // namespace tarnwick
