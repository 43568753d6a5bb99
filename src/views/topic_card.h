#pragma once

// The home view's topic cards, painted rather than built: a small model with what each card
// shows, a delegate that paints one card (the topic's colour dot, its name elided, the progress
// ring, done/total and, with a daily goal, today's minutes and a slim bar), and the grid that
// lays the cards out in reading order, wrapping at its width. A card costs a row of the model,
// not a tree of widgets, so a first build is as cheap as the cards on screen; a tick changes
// one row and repaints that card.

#include "models/records.h"
#include "services/pace.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QListView>
#include <QStyledItemDelegate>
#include <optional>
#include <vector>

class QTimer;

namespace tarnwick {

class TopicCardModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopicCardModel)
public:
    // Qt::DisplayRole and Qt::AccessibleTextRole give the topic's name; the accessible
    // description is the count line, then today's minutes and the forecast when the topic has
    // a goal. Qt::ToolTipRole is the whole forecast line.
    enum Role {
        TopicIdRole = Qt::UserRole + 1, // qlonglong
        ColorRole,                      // the topic's colour, as stored
        CountTextRole,                  // "2/5 done", in the language's digits
        ProgressRole,                   // done / total (0 without steps)
        ShownProgressRole,              // what the ring shows now: it sweeps to ProgressRole
        GoalTextRole,                   // "15 / 30 min today"; none without a goal
        GoalMinutesRole,                // the goal in minutes; none without a goal
        GoalDoneRole,                   // today's minutes; none without a goal
        GoalShareRole,                  // the bar's fill: 0 to 1, full at the goal and beyond
        ForecastTextRole,               // the forecast's short form; none without one
        ForecastBehindRole,             // bool: the last days' pace is behind the goal
    };
    // How long a ring takes to sweep to a new fraction.
    static constexpr int SWEEP_MS = 700;

    struct Card {
        Topic topic;
        int done = 0;
        int total = 0;
        std::optional<int> goal_minutes;
        int minutes_today = 0;
        std::optional<pace::Forecast> forecast; // with a goal
    };

    explicit TopicCardModel(QObject* parent = nullptr);

    // Shows these cards. The same topics in the same order update their rows in place (a tick
    // changes one row and emits dataChanged for it alone); anything else resets the model. A
    // ring sweeps from what it showed (from empty for a new card) when its fraction changed.
    void set_cards(std::vector<Card> cards);
    // The texts again, in the current language.
    void retext();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The row of a topic's card, else -1.
    int row_of(RowId topic_id) const;

private:
    struct Row {
        Card card;
        QString count_text;
        QString goal_text;
        QString forecast_text; // short, for the card
        QString forecast_line; // whole, for the tooltip and assistive technology
        double fraction = 0.0;
        // The sweep: from this fraction, started at this time on the clock (-1: none).
        double sweep_from = 0.0;
        qint64 sweep_start = -1;
    };
    void fill_texts(Row& row) const;
    double shown(const Row& row) const;
    void start_sweep(Row& row, double from);
    void step_sweeps();

    std::vector<Row> m_rows;
    QElapsedTimer m_clock;
    QTimer* m_sweeps;
};

class TopicCardDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopicCardDelegate)
public:
    static constexpr int CARD_WIDTH = 208;
    static constexpr int CARD_HEIGHT = 172;
    // Half the gap between two cards: each cell keeps it around its card, so the shadow and
    // the focus ring are painted with their card.
    static constexpr int CELL_MARGIN = 8;
    static constexpr int CELL_WIDTH = CARD_WIDTH + 2 * CELL_MARGIN;
    static constexpr int CELL_HEIGHT = CARD_HEIGHT + 2 * CELL_MARGIN;

    explicit TopicCardDelegate(QAbstractItemView* view);

    // The card inside a row's cell.
    static QRect card_rect(const QRect& cell);
    // The name as the card shows it: elided to the room beside the dot.
    QString shown_name(const QModelIndex& index) const;
    // Whether the current card shows the keyboard focus ring (the focus came from the keyboard).
    void set_keyboard_focus(bool keyboard) { m_keyboard_focus = keyboard; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QAbstractItemView* m_view;
    QFont m_name_font;
    QFont m_dot_font;
    QFont m_count_font;
    QFont m_goal_font;
    bool m_keyboard_focus = true;
};

// The grid of cards. A press on a card, Return, Enter or Space on the current one ask for its
// topic (topic_activated); the arrow keys, Home and End move between cards in reading order,
// mirrored right to left. The grid is as tall as its cards need: the view around it scrolls.
class TopicCardGrid final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopicCardGrid)
public:
    explicit TopicCardGrid(QWidget* parent = nullptr);

    TopicCardModel* card_model() const { return m_model; }
    // Cards on one line at a width, and the height their lines need.
    static int columns_for(int width);
    int height_for(int width) const;
    // The card of a row, in the viewport's coordinates (as painted).
    QRect card_rect(int row) const;

Q_SIGNALS:
    void topic_activated(tarnwick::RowId topic_id);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void dataChanged(const QModelIndex& top_left, const QModelIndex& bottom_right,
                     const QList<int>& roles) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;

private:
    void activate(const QModelIndex& index);
    // The row a key moves to from `row`, -1 for a key that is not a move.
    int row_after_key(int row, int key) const;

    TopicCardModel* m_model;
    TopicCardDelegate* m_delegate;
};

} // namespace tarnwick
