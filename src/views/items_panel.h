#pragma once

// The main window's page for one topic: a header with the topic's name, category, total
// estimated time and a progress bar of finished steps; three filter chips; the steps as a
// scrolling column of ItemCards; an empty state; and a round floating button for adding a
// step. The panel never touches the backend: it shows what it is given and reports what the
// user asks for through its six signals.

#include "models/records.h"

#include <QWidget>
#include <map>
#include <optional>
#include <vector>

class QAbstractAnimation;
class QLabel;
class QProgressBar;
class QPropertyAnimation;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tarnwick {

class ItemCard;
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
    static constexpr int NO_MAXIMUM_HEIGHT = 16777215;

    explicit ItemsPanel(QWidget* parent = nullptr);

    // Shows the topic's name, colour and category; the steps are not touched.
    void set_topic(const Topic& topic);
    // Replaces every card. A step without an entry in the map gets no task section; steps
    // without an id are not shown. The filter returns to All.
    void set_items(const std::vector<RoadmapItem>& items,
                   const std::map<RowId, ComprehensionTask>& tasks_by_item = {});
    // A done state changed elsewhere (the detail dialog): updates the copy, the card, the
    // header and the filter, and emits nothing.
    void set_item_done(RowId item_id, bool is_done);

    const std::vector<RoadmapItem>& items() const { return m_items; }
    const std::optional<Topic>& topic() const { return m_topic; }
    Filter filter() const { return m_filter; }
    // The card showing that step, or null.
    ItemCard* card(RowId item_id) const;
    // The cards in list order.
    std::vector<ItemCard*> cards() const;
    // Cards whose entrance has not finished yet.
    int running_entrances() const;

    void restyle(std::optional<bool> is_dark = std::nullopt);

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

private:
    void card_toggled(RowId item_id, bool done);
    void choose_filter(Filter filter);
    void refresh_filter();
    void update_header();
    void retext_header();
    void retext_chips();
    void restyle_chips();
    void restyle_progress();
    void play_entrance(const std::vector<ItemCard*>& cards);
    void stop_entrances();
    void place_fab();

    std::vector<RoadmapItem> m_items;
    std::map<RowId, ItemCard*> m_cards;
    std::vector<ItemCard*> m_card_order;
    Filter m_filter = Filter::All;
    std::optional<Topic> m_topic;
    QString m_topic_color; // empty: the theme's primary
    std::optional<bool> m_is_dark;
    std::vector<QAbstractAnimation*> m_entrances;
    bool m_fab_popped = false;

    QWidget* m_header;
    QLabel* m_name;
    QLabel* m_time_badge;
    QLabel* m_category;
    QProgressBar* m_progress;
    QPropertyAnimation* m_progress_animation;
    QWidget* m_body;
    std::vector<QPushButton*> m_chips;
    QScrollArea* m_scroll;
    QWidget* m_list;
    QVBoxLayout* m_list_column;
    QWidget* m_empty;
    QLabel* m_empty_glyph;
    QLabel* m_empty_text;
    QLabel* m_empty_cta;
    Md3FilledTonalButton* m_empty_button;
    QPushButton* m_fab;
};

} // namespace tarnwick
