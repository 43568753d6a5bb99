#pragma once

// The main window's page for one topic: a header with the topic's name, category, total
// estimated time and a progress bar of finished steps; three filter chips; the steps as a
// list view over a model, each row painted as a card; an empty state; and a round floating
// button for adding a step. A change to one step repaints one row and a filter filters the
// model. The panel never touches the backend: it shows what it is given and reports what the
// user asks for through its six signals.
//
// From the keyboard the arrows move between steps, Enter opens one, Space ticks it, Delete asks
// to delete it, Alt+Up and Alt+Down move it and the menu key opens its menu.

#include "models/records.h"
#include "views/item_card.h"

#include <QWidget>
#include <map>
#include <optional>
#include <vector>

class QLabel;
class QListView;
class QMenu;
class QProgressBar;
class QPropertyAnimation;
class QPushButton;
class QVariantAnimation;

namespace tarnwick {

class ItemFilterModel;
class ItemListModel;
class Md3FilledTonalButton;

class ItemsPanel final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ItemsPanel)
public:
    // In chip order.
    enum class Filter { All, ToDo, Done };

    static constexpr int CARD_ENTRANCE_MS = 260;
    static constexpr int CARD_STAGGER_MS = 45;
    static constexpr int PROGRESS_ANIMATION_MS = 500;
    static constexpr int FAB_SIZE = 56;
    static constexpr int FAB_MARGIN = 20;
    static constexpr int FAB_POP_MS = 220;
    // At most this many rows on screen enter one after the other; the rest are simply there.
    static constexpr int MAX_STAGGERED_CARDS = 16;

    explicit ItemsPanel(QWidget* parent = nullptr);

    // Shows the topic's name, colour and category; the steps are not touched.
    void set_topic(const Topic& topic);
    // The topic's forecast under its name (see pace::describe); empty hides it.
    void set_pace(const QString& line);
    // Replaces every row. A step without an entry in the map gets no task section; steps
    // without an id are not shown. The filter returns to All.
    void set_items(const std::vector<RoadmapItem>& items,
                   const std::map<RowId, ComprehensionTask>& tasks_by_item = {});
    // A done state changed elsewhere (the detail dialog): updates the copy, the row, the
    // header and the filter, and emits nothing.
    void set_item_done(RowId item_id, bool is_done);
    // One step changed elsewhere (matched by id): repaints its row only, and the header.
    // Nothing for a step that is not listed.
    void update_item(const RoadmapItem& item);
    // One step is gone: its row leaves, the header follows.
    void remove_item(RowId item_id);

    const std::vector<RoadmapItem>& items() const { return m_items; }
    const std::optional<Topic>& topic() const { return m_topic; }
    Filter filter() const { return m_filter; }
    // The ids of the rows the filter lets through, in list order.
    std::vector<RowId> shown_ids() const;
    // Whether the step has a row (whatever the filter) and whether that row has a task.
    bool has_row(RowId item_id) const;
    bool has_task(RowId item_id) const;
    // Brings the step's row into view and gives where a part of its card is, in the list's
    // viewport coordinates; empty when the row is filtered out or has no such part.
    QRect part_rect(RowId item_id, ItemCardDelegate::Part part);
    QListView* list_view() const { return m_list; }
    ItemListModel* model() const { return m_model; }
    // The open row menu, or null.
    QMenu* open_menu() const;
    // Rows whose entrance has not finished yet.
    int running_entrances() const;

Q_SIGNALS:
    void item_toggled(tarnwick::RowId item_id, bool done);
    void open_item_requested(tarnwick::RowId item_id);
    void add_item_requested();
    void edit_item_requested(tarnwick::RowId item_id);
    void delete_item_requested(tarnwick::RowId item_id);
    void reorder_item_requested(tarnwick::RowId item_id, int direction);
    // Every card of the last set_items has settled (its entrance animation finished).
    void entrance_finished();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void row_toggled(RowId item_id, bool done);
    bool handle_key(QKeyEvent* event);
    double entrance_of(int row) const;
    void copy_done(RowId item_id, bool done);
    void choose_filter(Filter filter);
    void refresh_filter();
    void update_header();
    void retext_header();
    void retext_chips();
    void color_progress();
    void play_entrance();
    void stop_entrance();
    void place_fab();

    std::vector<RoadmapItem> m_items;
    Filter m_filter = Filter::All;
    std::optional<Topic> m_topic;
    QString m_topic_color; // empty: the theme's primary
    bool m_fab_popped = false;
    int m_entrance_rows = 0; // rows on screen when the list was filled

    QWidget* m_header;
    QLabel* m_name;
    QLabel* m_time_badge;
    QLabel* m_category;
    QLabel* m_pace;
    QProgressBar* m_progress;
    QPropertyAnimation* m_progress_animation;
    QWidget* m_body;
    std::vector<QPushButton*> m_chips;
    ItemListModel* m_model;
    ItemFilterModel* m_filtered;
    ItemCardDelegate* m_delegate;
    QListView* m_list;
    QVariantAnimation* m_entrance;
    QWidget* m_empty;
    QLabel* m_empty_glyph;
    QLabel* m_empty_text;
    QLabel* m_empty_cta;
    Md3FilledTonalButton* m_empty_button;
    QPushButton* m_fab;
};

} // namespace tarnwick
