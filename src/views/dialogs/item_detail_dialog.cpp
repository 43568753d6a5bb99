/*
 * Shows one roadmap step in a modal card. The card holds its reading, two task cards
 * (comprehension and practice) whose buttons generate text through the AI task service on a
 * background thread, a spaced-review answer row, and a button that toggles done. Each generation
 * runs in a TaskGenerationWorker child of the dialog. Its signals cross to the GUI thread and call
 * succeeded or failed for the Kind it was started for, and the destructor hands unfinished workers
 * to worker::adopt. fit_to_screen sizes the dialog to its scrolling body, capped at nine tenths of
 * the screen, and runs again whenever the body or the footer changes height. retext rewrites the
 * texts that depend on the language or on state.
 */
#include "views/dialogs/item_detail_dialog.h"

#include "services/ai_task_service.h"
#include "services/locale_service.h"
#include "services/worker.h"
#include "views/components.h"
#include "views/retranslate.h"
#include "views/style_sheet.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QScreen>
#include <QScrollArea>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace tarnwick {
namespace {

// One generation off the GUI thread: asks the AI service for the text and, when the step has
// an id, stores it; reports by queued signals and touches no widget.
class TaskGenerationWorker final : public QThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TaskGenerationWorker)
public:
    // Takes its own copies of id, title, body and type, so run reads nothing of the dialog or the
    // item from the worker thread.
    TaskGenerationWorker(std::optional<RowId> item_id, QString title, QString body,
                         QString task_type, QObject* parent)
        : QThread(parent), m_item_id(item_id), m_title(std::move(title)), m_body(std::move(body)),
          m_task_type(std::move(task_type)) {}

    QString task_type() const { return m_task_type; }

Q_SIGNALS:
    void succeeded(const QString& text);
    void failed(const QString& error);

protected:
    // Runs on the worker thread. A return from the service emits succeeded and a std::exception
    // emits failed; both are delivered queued to receivers living on the GUI thread.
    void run() override {
        try {
            const QString text =
                ai_task_service::generate_for_step(m_item_id, m_title, m_body, m_task_type);
            Q_EMIT succeeded(text);
        } catch (const std::exception& error) {
            Q_EMIT failed(QString::fromUtf8(error.what()));
        }
    }

private:
    std::optional<RowId> m_item_id;
    QString m_title;
    QString m_body;
    QString m_task_type;
};

// A layout and the layouts nested in it forget their cached sizes.
void invalidate_nested(QLayout* layout) {
    layout->invalidate();
    for (int i = 0; i < layout->count(); ++i) {
        if (QLayout* nested = layout->itemAt(i)->layout()) {
            invalidate_nested(nested);
        }
    }
}

QLabel* section_heading(QWidget* parent, StringKey key) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("DetailSectionHeading"));
    translated(label, key);
    return label;
}

QLabel* field_label(QWidget* parent, StringKey key) {
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("DetailFieldLabel"));
    translated(label, key);
    return label;
}

// A 1 px high empty frame used as the line between sections.
QFrame* rule(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("DetailRule"));
    line->setFixedHeight(1);
    return line;
}

} // namespace

ItemDetailDialog::ItemDetailDialog(const RoadmapItem& item,
                                   const std::optional<ComprehensionTask>& task,
                                   const std::optional<ComprehensionTask>& practice,
                                   QWidget* parent)
    : QDialog(parent), m_item(item), m_done(item.is_done) {
    setObjectName(QStringLiteral("ItemDetailDialog"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::Dialog);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    setFixedWidth(WIDTH);
    setWindowTitle(item.title);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("ItemDetailCard"));
    outer->addWidget(card);
    auto* card_column = new QVBoxLayout(card);
    card_column->setContentsMargins(0, 0, 0, 24);
    card_column->setSpacing(0);

    m_title_bar = new DialogTitleBar(item.title, card);
    // The title is the user's own text, so it is never read as rich text.
    m_title_bar->title_label()->setTextFormat(Qt::PlainText);
    connect(m_title_bar, &DialogTitleBar::close_clicked, this, &QDialog::reject);
    card_column->addWidget(m_title_bar);
    card_column->addWidget(rule(card));

    // The body scrolls when a long reading or task does not fit on the screen; the title
    // bar and the buttons stay in view.
    auto* body = new QWidget(card);
    body->setObjectName(QStringLiteral("DetailBody"));
    auto* content = new QVBoxLayout(body);
    content->setContentsMargins(24, 20, 24, 0);
    content->setSpacing(8);

    content->addWidget(section_heading(card, DIALOG_ITEM_DETAIL_OVERVIEW));
    content->addSpacing(4);
    auto* chips = new QHBoxLayout();
    chips->setSpacing(6);
    m_time_chip = new TimeChip(item.estimated_minutes, card);
    m_time_chip->setObjectName(QStringLiteral("DetailTimeChip"));
    m_status_chip = new StatusChip(m_done ? QStringLiteral("done") : QStringLiteral("to-do"), card);
    m_status_chip->setObjectName(QStringLiteral("DetailStatusChip"));
    chips->addWidget(m_time_chip);
    chips->addWidget(m_status_chip);
    chips->addStretch();
    content->addLayout(chips);

    content->addSpacing(8);
    content->addWidget(field_label(card, DIALOG_ITEM_DETAIL_READING));
    auto* reading_scroll = new QScrollArea(card);
    reading_scroll->setObjectName(QStringLiteral("DetailReadingScroll"));
    reading_scroll->setFrameShape(QFrame::NoFrame);
    reading_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    reading_scroll->setWidgetResizable(true);
    reading_scroll->setMaximumHeight(READING_MAX_HEIGHT);
    auto* reading_box = new QWidget(reading_scroll);
    reading_box->setObjectName(QStringLiteral("DetailReadingBox"));
    auto* reading_column = new QVBoxLayout(reading_box);
    reading_column->setContentsMargins(0, 0, 8, 0);
    m_reading = new QLabel(reading_box);
    m_reading->setObjectName(QStringLiteral("DetailReadingText"));
    m_reading->setTextFormat(Qt::PlainText);
    m_reading->setWordWrap(true);
    m_reading->setAlignment(Qt::AlignTop | Qt::AlignLeading);
    m_reading->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const QString notes = item.body.trimmed();
    // m_has_reading decides whether the label holds the notes or a hint that retext rewrites on a
    // language change.
    m_has_reading = !notes.isEmpty();
    m_reading->setText(m_has_reading ? notes : tarnwick::tr(DIALOG_ITEM_DETAIL_NO_READING));
    reading_column->addWidget(m_reading);
    reading_column->addStretch();
    reading_scroll->setWidget(reading_box);
    content->addWidget(reading_scroll);
    // As tall as the notes, up to the limit: the body around it must not squeeze it.
    const int reading_width = WIDTH - 48 - 8;
    // The reading column is WIDTH wide, less the body's 24 + 24 px margins and its own 8 px right
    // margin, hence WIDTH - 48 - 8. A note needing 120 px there gets a 122 px area; one needing
    // more than READING_MAX_HEIGHT is held to that height and scrolls.
    reading_scroll->setFixedHeight(
        std::min(READING_MAX_HEIGHT, m_reading->heightForWidth(reading_width) + 2));

    content->addSpacing(16);
    content->addWidget(rule(card));
    content->addSpacing(16);
    content->addWidget(section_heading(card, DIALOG_ITEM_DETAIL_TASKS));
    content->addSpacing(8);

    // Fills one Kind's type, empty key, card and text, and adds its label and card to the column;
    // the button is made later with the footer. `shown` decides whether the card starts with the
    // task's trimmed body or the hint. has_text records which, so retext only ever replaces a
    // hint.
    auto build_kind = [&](Kind& kind, const char* task_type, StringKey label, StringKey empty,
                          const std::optional<ComprehensionTask>& shown, const char* card_name) {
        kind.task_type = QLatin1String(task_type);
        kind.empty_key = empty;
        content->addWidget(field_label(card, label));
        kind.card = new QFrame(card);
        kind.card->setObjectName(QStringLiteral("TaskCard"));
        kind.card->setProperty("kind", QLatin1String(card_name));
        auto* inner = new QVBoxLayout(kind.card);
        inner->setContentsMargins(16, 14, 16, 14);
        kind.text = new QLabel(kind.card);
        kind.text->setObjectName(QStringLiteral("TaskCardText"));
        kind.text->setTextFormat(Qt::PlainText);
        kind.text->setWordWrap(true);
        kind.text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        const QString task_text = shown.has_value() ? shown->body.trimmed() : QString();
        kind.has_text = !task_text.isEmpty();
        kind.text->setText(kind.has_text ? task_text : tarnwick::tr(empty));
        inner->addWidget(kind.text);
        content->addWidget(kind.card);
    };
    build_kind(m_comprehension, ai_task_service::TASK_TYPE_COMPREHENSION,
               DIALOG_ITEM_DETAIL_EXERCISE, DIALOG_ITEM_DETAIL_NO_EXERCISE, task, "comprehension");
    content->addSpacing(12);
    build_kind(m_practice, ai_task_service::TASK_TYPE_PRACTICE_EXERCISE,
               DIALOG_ITEM_DETAIL_PRACTICE, DIALOG_ITEM_DETAIL_NO_PRACTICE, practice, "practice");

    content->addStretch();
    auto* footer = new QVBoxLayout();
    footer->setContentsMargins(24, 0, 24, 0);
    footer->setSpacing(0);
    footer->addSpacing(16);
    footer->addWidget(build_review(card));
    footer->addWidget(rule(card));
    footer->addSpacing(16);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    m_comprehension.button = new Md3TextButton(QString(), card);
    m_comprehension.button->setObjectName(QStringLiteral("GenerateTaskButton"));
    // Only Mark read is the default. The other buttons have autoDefault off, so Enter never starts
    // a generation or closes the dialog through them.
    m_comprehension.button->setAutoDefault(false);
    translated(m_comprehension.button, DIALOG_BTN_GENERATE_TASK);
    m_practice.button = new Md3TextButton(QString(), card);
    m_practice.button->setObjectName(QStringLiteral("GeneratePracticeButton"));
    m_practice.button->setAutoDefault(false);
    translated(m_practice.button, DIALOG_BTN_GENERATE_PRACTICE);
    m_close = new Md3TextButton(QString(), card);
    m_close->setObjectName(QStringLiteral("DetailCloseButton"));
    m_close->setAutoDefault(false);
    translated(m_close, DIALOG_BTN_CLOSE);
    m_mark = new Md3FilledButton(QString(), card);
    m_mark->setObjectName(QStringLiteral("MarkReadButton"));
    m_mark->setDefault(true);
    buttons->addWidget(m_comprehension.button);
    buttons->addWidget(m_practice.button);
    buttons->addStretch();
    buttons->addWidget(m_close);
    buttons->addWidget(m_mark);
    footer->addLayout(buttons);
    auto* body_scroll = new QScrollArea(card);
    body_scroll->setObjectName(QStringLiteral("DetailBodyScroll"));
    body_scroll->setFrameShape(QFrame::NoFrame);
    body_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body_scroll->setWidgetResizable(true);
    body_scroll->setWidget(body);
    card_column->addWidget(body_scroll, 1);
    card_column->addLayout(footer);

    connect(m_comprehension.button, &QPushButton::clicked, this, &ItemDetailDialog::generate_task);
    connect(m_practice.button, &QPushButton::clicked, this, &ItemDetailDialog::generate_practice);
    // Close accepts, while the title bar's close and Escape reject.
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_mark, &QPushButton::clicked, this, &ItemDetailDialog::toggle_read);
    connect(locale_changed(), &LocaleNotifier::changed, this, &ItemDetailDialog::retext);

    // The styles need has_text and m_has_reading as set above; fit_to_screen comes last, once
    // every text is in place.
    style_reading();
    style_card(m_comprehension);
    style_card(m_practice);
    retext();
    fit_to_screen();
}

QWidget* ItemDetailDialog::build_review(QWidget* parent) {
    // Its own spacing below, so that hidden it leaves the footer as it was.
    m_review = new QWidget(parent);
    m_review->setObjectName(QStringLiteral("ReviewRow"));
    auto* outer = new QVBoxLayout(m_review);
    outer->setContentsMargins(0, 0, 0, 16);
    auto* box = new QFrame(m_review);
    box->setObjectName(QStringLiteral("ReviewBox"));
    outer->addWidget(box);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);

    m_review_prompt = new QLabel(box);
    m_review_prompt->setObjectName(QStringLiteral("ReviewPrompt"));
    m_review_prompt->setWordWrap(true);
    translated(m_review_prompt, REVIEW_PROMPT);
    column->addWidget(m_review_prompt);

    m_review_answers = new QWidget(box);
    m_review_answers->setObjectName(QStringLiteral("ReviewAnswers"));
    auto* row = new QHBoxLayout(m_review_answers);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    struct AnswerButton {
        spaced_review::Answer answer;
        const char* name;
        StringKey key;
    };
    const std::array<AnswerButton, 4> answers{{
        {spaced_review::Answer::Again, "ReviewAgainButton", REVIEW_ANSWER_AGAIN},
        {spaced_review::Answer::Hard, "ReviewHardButton", REVIEW_ANSWER_HARD},
        {spaced_review::Answer::Good, "ReviewGoodButton", REVIEW_ANSWER_GOOD},
        {spaced_review::Answer::Easy, "ReviewEasyButton", REVIEW_ANSWER_EASY},
    }};
    // m_answer_buttons[i] follows this order: Again, Hard, Good, Easy.
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const AnswerButton& choice = answers[i];
        // Good is the usual answer: the one that stands out.
        QPushButton* button =
            choice.answer == spaced_review::Answer::Good
                ? static_cast<QPushButton*>(new Md3FilledTonalButton(QString(), box))
                : new Md3OutlinedButton(QString(), box);
        button->setObjectName(QLatin1String(choice.name));
        button->setAutoDefault(false);
        // StrongFocus lets the answers be reached with Tab as well as by click.
        button->setFocusPolicy(Qt::StrongFocus);
        translated(button, choice.key);
        row->addWidget(button, 1);
        // The answer is copied into the lambda; the dialog only emits it and keeps no record of
        // it.
        const spaced_review::Answer answer = choice.answer;
        connect(button, &QPushButton::clicked, this,
                [this, answer] { Q_EMIT review_answered(answer); });
        m_answer_buttons[i] = button;
    }
    translated(m_review_answers, REVIEW_ANSWERS_ACCESSIBLE, &QWidget::setAccessibleName);
    column->addWidget(m_review_answers);

    m_review_next = new QLabel(box);
    m_review_next->setObjectName(QStringLiteral("ReviewNext"));
    m_review_next->setWordWrap(true);
    m_review_next->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    m_review_next->hide();
    column->addWidget(m_review_next);

    m_review->hide();
    return m_review;
}

void ItemDetailDialog::set_review_due(bool due) {
    // Clears any shown next date and brings back the prompt and answers, so the row always opens
    // asking.
    m_next_review = QDate();
    m_review_prompt->show();
    m_review_answers->show();
    m_review_next->hide();
    m_review->setVisible(due);
    // The footer's height changed: the size hints cached up to the dialog must not size it
    // (before the dialog is first shown nothing else refreshes them).
    for (QWidget* widget = m_review; widget != nullptr; widget = widget->parentWidget()) {
        widget->updateGeometry();
        if (QLayout* own = widget->layout()) {
            invalidate_nested(own);
        }
        if (widget == this) {
            break;
        }
    }
    fit_to_screen();
}

void ItemDetailDialog::show_next_review(const QDate& date) {
    m_next_review = date;
    // In the answers' place and at their height: the dialog neither jumps nor leaves a gap.
    const int answered_height = m_review_prompt->height() + m_review_answers->height() +
                                m_review_prompt->parentWidget()->layout()->spacing();
    m_review_next->setMinimumHeight(answered_height);
    m_review_prompt->hide();
    m_review_answers->hide();
    m_review_next->show();
    m_review->show();
    // m_next_review is now valid, so retext writes the date.
    retext();
    // The answer that had the focus is gone: the default button takes it.
    m_mark->setFocus(Qt::OtherFocusReason);
}

bool ItemDetailDialog::review_visible() const {
    // isHidden rather than isVisible, so the answer also holds before the dialog itself is shown.
    return !m_review->isHidden();
}

void ItemDetailDialog::fit_to_screen() {
    // The whole body when it fits, else as much as nine tenths of the screen allow.
    auto* body_scroll = findChild<QScrollArea*>(QStringLiteral("DetailBodyScroll"));
    // The body is found by the object name set in the constructor, which must stay as it is.
    QWidget* body = body_scroll->widget();
    // The width is fixed only so heightForWidth measures at WIDTH, then released so the scroll
    // area can size the body again.
    body->setFixedWidth(WIDTH);
    const int body_height =
        body->hasHeightForWidth() ? body->heightForWidth(WIDTH) : body->sizeHint().height();
    body->setMinimumWidth(0);
    body->setMaximumWidth(QWIDGETSIZE_MAX);
    // When the dialog is cut to the screen, at least 160 px of body stay visible; a shorter body
    // keeps its own height as the minimum.
    body_scroll->setMinimumHeight(std::min(body_height, 160));
    // chrome is everything but the body area: title bar, rule, footer and margins, taken as the
    // difference of the two size hints.
    const int chrome = sizeHint().height() - body_scroll->sizeHint().height();
    int limit = 800;
    // With no screen yet, the limit stays at 800 px. On a screen with 1000 px available, the limit
    // is 900: chrome 200 with body 1000 gives 900 and the body scrolls, while body 500 gives 702.
    if (const QScreen* shown_on = screen()) {
        limit = shown_on->availableGeometry().height() * 9 / 10;
    }
    resize(WIDTH, std::min(chrome + body_height + 2, limit));
}

ItemDetailDialog::~ItemDetailDialog() {
    // Generations still running go on without the dialog: they keep their worker object
    // alive elsewhere, so nothing here waits for the network.
    const auto workers = findChildren<TaskGenerationWorker*>(Qt::FindDirectChildrenOnly);
    for (TaskGenerationWorker* worker : workers) {
        // Disconnected first, so nothing the worker emits from now on calls into this dialog.
        disconnect(worker, nullptr, this, nullptr);
        if (worker->isFinished()) {
            continue; // deleted with the dialog
        }
        worker::adopt(worker); // stores its text and deletes itself
    }
}

// Counts the child workers whose thread is still going; a finished one waiting for deleteLater is
// not counted.
int ItemDetailDialog::running_generations() const {
    int running = 0;
    const auto workers = findChildren<TaskGenerationWorker*>(Qt::FindDirectChildrenOnly);
    for (const TaskGenerationWorker* worker : workers) {
        if (!worker->isFinished()) {
            ++running;
        }
    }
    return running;
}

void ItemDetailDialog::set_done(bool done) {
    m_done = done;
    m_status_chip->set_variant(done ? QStringLiteral("done") : QStringLiteral("to-do"));
    retext();
}

void ItemDetailDialog::generate_task() {
    start(m_comprehension);
}

void ItemDetailDialog::generate_practice() {
    start(m_practice);
}

void ItemDetailDialog::start(Kind& kind) {
    // The button's loading state is the per-kind busy flag. Comprehension and practice may run at
    // the same time, but each kind runs only once at a time.
    if (kind.button->is_loading()) {
        return; // one generation of a kind at a time
    }
    kind.button->set_loading(true);
    auto* worker =
        new TaskGenerationWorker(m_item.id, m_item.title, m_item.body, kind.task_type, this);
    // The lambdas hold a pointer to a Kind member, which lives as long as the dialog; with this as
    // context, the connections go when the dialog goes.
    Kind* target = &kind;
    connect(worker, &TaskGenerationWorker::succeeded, this,
            [this, target](const QString& text) { succeeded(*target, text); });
    connect(worker, &TaskGenerationWorker::failed, this, [this, target] { failed(*target); });
    // Once run returns, the worker deletes itself; until then it stays a child of the dialog.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void ItemDetailDialog::succeeded(Kind& kind, const QString& text) {
    kind.button->set_loading(false);
    // has_text stops retext from writing the hint over the generated text on a language change.
    kind.has_text = true;
    kind.text->setText(text);
    style_card(kind);
    // The new text is not left below the fold: the dialog grows as it would have opened with
    // it, and stays on the screen.
    fit_to_screen();
    if (const QScreen* shown_on = screen(); shown_on != nullptr && isVisible()) {
        const QRect available = shown_on->availableGeometry();
        // Worked example: available bottom 1000, frame bottom 1100 and y 300 move the dialog to y
        // 200. A result above the available top is clamped to that top.
        if (frameGeometry().bottom() > available.bottom()) {
            move(x(),
                 std::max(available.top(), y() - (frameGeometry().bottom() - available.bottom())));
        }
    }
    // succeeded reports true and failed reports false, each with the kind's task type.
    Q_EMIT generation_finished(kind.task_type, true);
}

void ItemDetailDialog::failed(Kind& kind) {
    // The card keeps what it showed; the button comes back with its normal text.
    kind.button->set_loading(false);
    Q_EMIT generation_finished(kind.task_type, false);
}

void ItemDetailDialog::toggle_read() {
    // set_done runs first, so the signal carries the new state and the button already reads the
    // new text.
    set_done(!m_done);
    Q_EMIT read_toggled(m_done);
}

void ItemDetailDialog::retext() {
    if (!m_has_reading) {
        m_reading->setText(tarnwick::tr(DIALOG_ITEM_DETAIL_NO_READING));
    }
    for (Kind* kind : {&m_comprehension, &m_practice}) {
        if (!kind->has_text) {
            kind->text->setText(tarnwick::tr(kind->empty_key));
        }
    }
    m_mark->setText(tarnwick::tr(m_done ? DIALOG_BTN_MARK_UNREAD : DIALOG_BTN_MARK_READ));
    // The date uses the current locale's long format and is written again on a language change.
    if (m_next_review.isValid()) {
        m_review_next->setText(tarnwick::tr(
            REVIEW_NEXT_DATE,
            {{"date", QLocale(current_locale()).toString(m_next_review, QLocale::LongFormat)}}));
    }
}

void ItemDetailDialog::style_card(Kind& kind) {
    // A written task stands out; an empty card shows its hint quietly.
    style_sheet::set_state(kind.card, "filled", kind.has_text);
    // Both the card and its text carry the filled state, so each can be styled by it.
    style_sheet::set_state(kind.text, "filled", kind.has_text);
}

void ItemDetailDialog::style_reading() {
    style_sheet::set_state(m_reading, "filled", m_has_reading);
}

void ItemDetailDialog::closeEvent(QCloseEvent* event) {
    // A close from the window system hides the dialog at once, like Escape; generations
    // still running are handed over when the dialog goes (see the destructor).
    event->accept();
    QDialog::closeEvent(event);
}

} // namespace tarnwick

#include "item_detail_dialog.moc"
