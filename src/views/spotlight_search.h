#pragma once

// The search overlay: a dimmed layer over the window's content with a floating card in which
// the user types, sees matching topics and steps at once, moves through them with the arrow
// keys and opens one with Return or a click. It only shows, navigates and reports: ranking is
// the search service's, navigation is the owner's (through the two activation signals).

#include "models/records.h"
#include "services/search_service.h"

#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>
#include <optional>
#include <set>
#include <vector>

class QFrame;
class QLabel;
class QLineEdit;
class QListView;

namespace tarnwick {

class SearchResultModel;

class SpotlightOverlay final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SpotlightOverlay)
    Q_PROPERTY(int scrimAlpha READ scrim_alpha WRITE set_scrim_alpha)
public:
    static constexpr int CARD_WIDTH = 640;
    static constexpr int CARD_TOP = 120;
    static constexpr int ROW_HEIGHT = 56;
    static constexpr int ROW_SPACING = 2;
    static constexpr int VISIBLE_ROWS = 6;
    static constexpr int MAX_RESULTS = 30;
    static constexpr int ENTRANCE_MS = 220;
    static constexpr int EXIT_MS = 140;
    static constexpr int SCRIM_ALPHA_OPEN = 140;

    explicit SpotlightOverlay(QWidget* parent = nullptr);
    ~SpotlightOverlay() override;

    // Opens over the whole parent with an empty query. The search index over these topics
    // and steps is prepared here, once, not at every keystroke.
    // Steps in `due_item_ids` carry a "due for review" chip in the results.
    void show_spotlight(const std::vector<Topic>& topics, const std::vector<RoadmapItem>& items,
                        const std::set<RowId>& due_item_ids = {});

    // Starts the exit (nothing when hidden or already leaving).
    void close_spotlight();

    // The results on show now (at most MAX_RESULTS), in list order.
    const std::vector<SearchResult>& results() const;
    bool is_entering() const { return m_entrance != nullptr; }
    bool is_leaving() const { return m_exit != nullptr; }

    int scrim_alpha() const { return m_scrim_alpha; }
    void set_scrim_alpha(int alpha);

Q_SIGNALS:
    void topic_activated(int topic_id);
    void item_activated(int item_id, int topic_id);
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab and Shift+Tab go round the card's own controls: nothing behind the dim layer takes
    // the focus while the overlay is up.
    bool focusNextPrevChild(bool next) override;
    // Escape closes the overlay wherever in it the focus is.
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void place_card();
    void play_entrance();
    void finish_entrance();
    void activate(int row);
    void move_selection(int step);
    void update_hint();

    QFrame* m_card;
    QLineEdit* m_input;
    QFrame* m_divider;
    QListView* m_list;
    SearchResultModel* m_model;
    QLabel* m_message;
    QLabel* m_hint;

    search_service::SearchIndex m_index; // the last opening's topics and steps, folded once
    std::set<RowId> m_due_item_ids;      // the last opening's steps due for review
    QPointer<QParallelAnimationGroup> m_entrance;
    QPointer<QParallelAnimationGroup> m_exit;
    QPointer<QPropertyAnimation> m_grow; // the entrance's geometry animation
    int m_scrim_alpha = 0;
};

} // namespace tarnwick
