#pragma once

// The navigation sidebar: a new-topic button, the "Topics" heading and one row per topic with
// its colour dot, its name, a tint that fills from the leading edge with the share of steps
// done, and a red dot while reminders for the topic wait to be acknowledged. One row can be
// active (a tinted pill). The rows are a list view over a model, each painted by a delegate:
// a change of one topic's counts repaints one row. It holds no data beyond its rows: the
// controllers push topics, counts and notification marks, and it answers with intents.
//
// From the keyboard the arrows move between topics, Enter or Space opens one, Delete asks to
// delete it and the menu key opens its menu. A screen reader hears each row as a list item
// named by its topic, with "3 of 10 done".

#include "models/records.h"
#include "views/theme.h"

#include <QAbstractListModel>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

class QLabel;
class QListView;
class QMenu;
class QPushButton;

namespace tarnwick {

// The sidebar's rows.
class TopicListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopicListModel)
public:
    enum Role { IdRole = Qt::UserRole + 1, ColorRole, ProgressRole, PendingRole, ActiveRole };

    struct Row {
        Topic topic;
        int done = 0;
        int total = 0;
        bool pending = false;
        bool active = false;
    };

    explicit TopicListModel(QObject* parent = nullptr);

    void set_topics(const std::vector<Topic>& topics);
    // Each returns false when the id has no row or nothing changed; a change repaints one row.
    bool set_counts(RowId topic_id, int done, int total);
    bool set_pending(RowId topic_id, bool pending);
    bool set_active(RowId topic_id, bool active);

    int row_of(RowId topic_id) const;
    const Row* row(RowId topic_id) const;
    const std::vector<Row>& rows() const { return m_rows; }
    // Repaints every row (the language changed).
    void retext();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void changed(int row, const QList<int>& roles);

    std::vector<Row> m_rows;
    std::unordered_map<RowId, int> m_index;
};

// Paints one sidebar row: the progress tint or the active pill, the dot, the name, the mark.
class TopicRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopicRowDelegate)
public:
    static constexpr int ROW_HEIGHT = 56;
    static constexpr int ROW_SPACING = 2;

    explicit TopicRowDelegate(QWidget* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QWidget* m_view;
    QFont m_name_font;
    QFont m_icon_font;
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
    // A topic's local id became its server id: an active row stays active under the new id
    // once the rows are set again. No signal.
    void follow_id(RowId local_id, RowId real_id);
    // The notification dot on exactly the rows of these topics.
    void refresh_notification_dots_by_topic(const std::set<RowId>& topic_ids);

    std::optional<RowId> active_topic_id() const { return m_active_id; }
    // The listed topics' ids in display order.
    std::vector<RowId> topic_ids() const;
    bool has_row(RowId topic_id) const;
    // The row's share of steps done (0 for an id without a row), its name and its mark.
    double progress(RowId topic_id) const;
    QString name(RowId topic_id) const;
    bool is_pending(RowId topic_id) const;
    // Brings the row into view and gives its rectangle in the list's viewport coordinates.
    QRect row_rect(RowId topic_id);
    QListView* list_view() const { return m_list; }
    TopicListModel* model() const { return m_model; }
    // The row menu with the language and colours in force now; the caller owns it.
    QMenu* build_menu(RowId topic_id, QWidget* parent);
    // The new-topic button's arrow and its menu (new topic, import from Markdown).
    QPushButton* new_topic_menu_button() const { return m_fab_menu; }
    QMenu* new_topic_menu() const { return m_new_menu; }
    // The way to the public roadmaps of others (also in the new-topic menu).
    QPushButton* discover_button() const { return m_discover; }
    // Marks the Discover button as the page shown (a tinted pill, like an active topic).
    void set_discover_active(bool active);

Q_SIGNALS:
    void topic_selected(RowId topic_id);
    void add_topic_requested();
    void import_requested();
    void discover_requested();
    void edit_topic_requested(RowId topic_id);
    void delete_topic_requested(RowId topic_id);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void activate(RowId topic_id);
    void show_menu(const QModelIndex& index, const QPoint& global);

    TopicListModel* m_model;
    TopicRowDelegate* m_delegate;
    std::optional<RowId> m_active_id;
    QPushButton* m_fab;
    QPushButton* m_fab_menu;
    QMenu* m_new_menu;
    QPushButton* m_discover;
    QLabel* m_heading;
    QListView* m_list;
    QWidget* m_empty;
    QLabel* m_empty_text;
    QPushButton* m_empty_link;
};

} // namespace tarnwick
