#pragma once

// The navigation sidebar: a new-topic button, the "Topics" heading and one row per topic with
// its colour dot, its name, a tint that fills from the leading edge with the share of steps
// done, and a red dot while reminders for the topic wait to be acknowledged. One row can be
// active (a tinted pill). It holds no data beyond its rows: the controllers push topics,
// counts and notification marks, and it answers with intents.

#include "models/records.h"
#include "views/theme.h"

#include <QString>
#include <QWidget>
#include <map>
#include <optional>
#include <set>
#include <vector>

class QLabel;
class QPushButton;
class QMenu;
class QScrollArea;
class QVBoxLayout;

namespace tarnwick {

class ElidedLabel;

// One topic's row.
class TopicRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopicRow)
public:
    // `colors`: the tokens in force (the sidebar resolves them once for all its rows).
    TopicRow(const Topic& topic, const theme::ColorMap& colors, QWidget* parent = nullptr);

    std::optional<RowId> topic_id() const { return m_topic_id; }
    bool is_active() const { return m_active; }
    bool is_pending() const { return m_pending; }
    double progress() const { return m_progress; }

    void set_active(bool active);
    void set_pending(bool pending);
    // Clamped into [0, 1]; shown at once unless the row is active.
    void set_progress(double progress);
    void restyle(std::optional<bool> is_dark = std::nullopt);
    void set_colors(const theme::ColorMap& colors);

    // The row's background for a topic colour and progress: transparent at 0, else a hard-edged
    // horizontal gradient of the colour at alpha 40 up to `progress`.
    static QString progress_fill(const QString& color, double progress);

    // The row menu with the language and colours in force now; the caller owns it.
    QMenu* build_menu(QWidget* parent);

Q_SIGNALS:
    void clicked(RowId topic_id);
    void edit_requested(RowId topic_id);
    void delete_requested(RowId topic_id);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void apply_style();

    std::optional<RowId> m_topic_id;
    QString m_color;
    bool m_active = false;
    bool m_pending = false;
    double m_progress = 0.0;
    theme::ColorMap m_colors;
    QLabel* m_icon;
    ElidedLabel* m_name; // a long name ends in "…" instead of widening the sidebar
    QLabel* m_dot;
};

class TopicListWidget final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopicListWidget)
public:
    explicit TopicListWidget(QWidget* parent = nullptr);

    // Rebuilds the rows in the given order; topics without an id are not listed. The active
    // row stays active when its topic is still there (no signal).
    void set_topics(const std::vector<Topic>& topics);
    // Progress = done / total (0 for no steps). Ids without a row are ignored.
    void update_topic_counts(RowId topic_id, int done, int total);
    // Activates the row as a click would and emits topic_selected; nothing when the id has no
    // row or is already active.
    void select_topic(RowId topic_id);
    // Deactivates the active row without a signal.
    void clear_selection();
    // The notification dot on exactly the rows of these topics.
    void refresh_notification_dots_by_topic(const std::set<RowId>& topic_ids);

    std::optional<RowId> active_topic_id() const { return m_active_id; }
    // The row of a topic, or null.
    TopicRow* row(RowId topic_id) const;
    // Rows in display order.
    std::vector<TopicRow*> rows() const;

    void restyle(std::optional<bool> is_dark = std::nullopt);

Q_SIGNALS:
    void topic_selected(RowId topic_id);
    void add_topic_requested();
    void edit_topic_requested(RowId topic_id);
    void delete_topic_requested(RowId topic_id);

private:
    void activate(RowId topic_id);

    std::map<RowId, TopicRow*> m_rows;
    std::vector<TopicRow*> m_order;
    std::optional<RowId> m_active_id;
    theme::ColorMap m_colors; // the tokens of the last restyle, handed to new rows
    QPushButton* m_fab;
    QLabel* m_heading;
    QScrollArea* m_scroll;
    QWidget* m_list;
    QVBoxLayout* m_list_layout;
    QWidget* m_empty;
    QLabel* m_empty_text;
    QPushButton* m_empty_link;
};

} // namespace tarnwick
