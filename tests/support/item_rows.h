#pragma once

// Reaching a step's card in the items panel as a user does: a click where a part of the card
// is drawn, and the done state a screen reader hears (the row's check state).

#include "views/item_list_model.h"
#include "views/items_panel.h"

#include <QListView>
#include <QTest>

namespace tarnwick::test {

// Clicks the part of the step's card (scrolled into view first); false when the step has no
// row on screen or its card no such part.
inline bool click_item_part(ItemsPanel* panel, RowId item_id, ItemCardDelegate::Part part) {
    const QRect where = panel->part_rect(item_id, part);
    if (where.isEmpty()) {
        return false;
    }
    QTest::mouseClick(panel->list_view()->viewport(), Qt::LeftButton, {}, where.center());
    return true;
}

// The step's row is checked.
inline bool item_checked(const ItemsPanel* panel, RowId item_id) {
    const int row = panel->model()->row_of(item_id);
    return row >= 0 && panel->model()->index(row).data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

} // namespace tarnwick::test
