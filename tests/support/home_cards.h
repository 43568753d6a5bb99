#pragma once

// Reaching the home view's topic cards as a user does: the grid found by its object name, a
// card by its topic, what the card shows read from the grid's rows, and a press where the card
// is drawn.

#include "views/topic_card.h"

#include <QListView>
#include <QStringList>
#include <QTest>

namespace tarnwick::test {

inline TopicCardGrid* home_card_grid(const QWidget* home) {
    return home->findChild<TopicCardGrid*>(QStringLiteral("HomeCardGrid"));
}

inline int home_card_count(const QWidget* home) {
    const TopicCardGrid* grid = home_card_grid(home);
    return grid != nullptr ? grid->model()->rowCount() : -1;
}

// The card at `row` in reading order; invalid when there is none.
inline QModelIndex home_card_at(const QWidget* home, int row) {
    const TopicCardGrid* grid = home_card_grid(home);
    return grid != nullptr ? grid->model()->index(row, 0) : QModelIndex();
}

// The topic's card; invalid when the topic has none.
inline QModelIndex home_card(const QWidget* home, RowId topic_id) {
    for (int row = 0; row < home_card_count(home); ++row) {
        const QModelIndex index = home_card_at(home, row);
        if (index.data(TopicCardModel::TopicIdRole).toLongLong() == topic_id) {
            return index;
        }
    }
    return {};
}

inline QStringList home_card_names(const QWidget* home) {
    QStringList names;
    for (int row = 0; row < home_card_count(home); ++row) {
        names << home_card_at(home, row).data(Qt::DisplayRole).toString();
    }
    return names;
}

// What the card's ring shows now (it sweeps to the card's fraction) and its count line.
inline double home_card_ring(const QModelIndex& card) {
    return card.data(TopicCardModel::ShownProgressRole).toDouble();
}
inline QString home_card_count_text(const QModelIndex& card) {
    return card.data(TopicCardModel::CountTextRole).toString();
}

// Where the card at `row` is drawn, in the grid's viewport.
inline QRect home_card_rect(const QWidget* home, int row) {
    const TopicCardGrid* grid = home_card_grid(home);
    return grid != nullptr ? grid->card_rect(row) : QRect();
}

// A left press on the card at `row`; false when there is no such card.
inline bool press_home_card(const QWidget* home, int row) {
    const QRect where = home_card_rect(home, row);
    if (where.isEmpty()) {
        return false;
    }
    QTest::mousePress(home_card_grid(home)->viewport(), Qt::LeftButton, {}, where.center());
    return true;
}

} // namespace tarnwick::test
