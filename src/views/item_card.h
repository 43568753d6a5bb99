#pragma once

// One step of a topic's roadmap in the items panel: a check circle, the title, an optional
// collapsible comprehension task, a time chip, a status chip, arrows to move the step and a
// menu for editing and deleting. The card changes nothing itself; it restyles to show the
// done state and reports every request as a signal carrying the step's id.

#include "models/records.h"

#include <QFrame>
#include <QMenu>
#include <QPointer>
#include <optional>

class QLabel;
class QPushButton;

namespace tarnwick {

class AppleCheckCircle;

class ItemCard final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ItemCard)
public:
    explicit ItemCard(const RoadmapItem& item, bool is_first = false, bool is_last = false,
                      const std::optional<ComprehensionTask>& task = std::nullopt,
                      QWidget* parent = nullptr);

    RowId item_id() const { return m_item_id; }
    bool is_done() const;
    bool has_task() const { return m_task.has_value(); }

    // Shows the state without animation and emits nothing.
    void set_done(bool is_done);

    void restyle(std::optional<bool> is_dark = std::nullopt);

    // The menu of the "⋮" button while it is open (for tests and accessibility tools).
    QMenu* open_menu() const { return m_menu.data(); }

Q_SIGNALS:
    void item_toggled(tarnwick::RowId item_id, bool done);
    void open_requested(tarnwick::RowId item_id);
    void edit_requested(tarnwick::RowId item_id);
    void delete_requested(tarnwick::RowId item_id);
    void move_up_requested(tarnwick::RowId item_id);
    void move_down_requested(tarnwick::RowId item_id);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void circle_toggled(bool done);
    void toggle_task();
    void show_menu();
    void retext();
    void update_state();

    RowId m_item_id;
    int m_minutes;
    bool m_is_first;
    bool m_is_last;
    std::optional<ComprehensionTask> m_task;
    std::optional<bool> m_is_dark; // the flag of the last theme change, if any

    AppleCheckCircle* m_check;
    QLabel* m_title;
    QPushButton* m_task_toggle = nullptr;
    QLabel* m_task_label = nullptr;
    QLabel* m_task_body = nullptr;
    QLabel* m_time_chip;
    QLabel* m_status_chip;
    QPushButton* m_up;
    QPushButton* m_down;
    QPushButton* m_kebab;
    QPointer<QMenu> m_menu; // while open
    bool m_press_on_check = false;
};

} // namespace tarnwick
