#pragma once

// The reader view of one step: its estimated time, done state and notes, its comprehension
// task and practice exercise, buttons to generate either with the AI service, and a button
// that marks the step read or unread. Generations run on worker threads; the dialog shows a
// loading button meanwhile and is never destroyed under a running worker. A step due for
// review also shows the four review answers; the owner stores an answer and hands back the
// next review date, which replaces the answers.

#include "models/records.h"
#include "services/spaced_review.h"
#include "strings/strings.h"

#include <QDate>
#include <QDialog>
#include <QPointer>
#include <array>
#include <optional>

class QFrame;
class QLabel;
class QPushButton;
class QThread;
class QWidget;

namespace tarnwick {

class DialogTitleBar;
class Md3FilledButton;
class Md3TextButton;
class StatusChip;
class TimeChip;

class ItemDetailDialog final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ItemDetailDialog)
public:
    static constexpr int WIDTH = 560;
    static constexpr int READING_MAX_HEIGHT = 180;

    ItemDetailDialog(const RoadmapItem& item, const std::optional<ComprehensionTask>& task,
                     const std::optional<ComprehensionTask>& practice, QWidget* parent = nullptr);
    // Waits for the generations still running: their workers are the dialog's children.
    ~ItemDetailDialog() override;

    bool is_done() const { return m_done; }
    // Shows a done state decided elsewhere (a save that failed puts the old one back);
    // emits nothing.
    void set_done(bool done);
    // Generations of either kind still running.
    int running_generations() const;

    // Starts a generation of that kind (what the two buttons do).
    void generate_task();
    void generate_practice();

    // Shows the review answers (the step is due) or hides the whole review row; emits nothing.
    void set_review_due(bool due);
    // Replaces the answers with the date of the next review.
    void show_next_review(const QDate& date);
    bool review_visible() const;

Q_SIGNALS:
    void read_toggled(bool done);
    // One of the review answers was chosen; the answers stay until show_next_review.
    void review_answered(tarnwick::spaced_review::Answer answer);
    // A generation ended (for the step's owner and for tests); `ok` false when it failed.
    void generation_finished(const QString& task_type, bool ok);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Kind {
        QString task_type;
        Md3TextButton* button = nullptr;
        QFrame* card = nullptr;
        QLabel* text = nullptr;
        bool has_text = false;
        StringKey empty_key{""};
    };

    void start(Kind& kind);
    void succeeded(Kind& kind, const QString& text);
    void failed(Kind& kind);
    void toggle_read();
    void retext();
    void style_card(Kind& kind);
    void style_reading();
    void fit_to_screen();
    QWidget* build_review(QWidget* parent);

    RoadmapItem m_item;
    bool m_done;
    bool m_has_reading = false;

    DialogTitleBar* m_title_bar;
    TimeChip* m_time_chip;
    StatusChip* m_status_chip;
    QLabel* m_reading;
    Kind m_comprehension;
    Kind m_practice;
    Md3TextButton* m_close;
    Md3FilledButton* m_mark;
    QWidget* m_review = nullptr; // the whole review row, hidden unless due
    QLabel* m_review_prompt = nullptr;
    QWidget* m_review_answers = nullptr; // the four buttons
    std::array<QPushButton*, 4> m_answer_buttons{};
    QLabel* m_review_next = nullptr;
    QDate m_next_review;
};

} // namespace tarnwick
