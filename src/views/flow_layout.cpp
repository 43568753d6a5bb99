/*
 * Lays its items out in rows like wrapped text. do_layout walks the items in insertion order and
 * starts a new row when the next size hint would cross the right edge. It either only measures,
 * for heightForWidth, or also sets each item's geometry, for setGeometry. The layout owns its
 * items and deletes them when it is destroyed.
 */
#include "views/flow_layout.h"

#include <QGuiApplication>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace tarnwick {

FlowLayout::FlowLayout(QWidget* parent, int h_spacing, int v_spacing)
    : QLayout(parent), m_h_spacing(h_spacing), m_v_spacing(v_spacing) {}

FlowLayout::~FlowLayout() {
    // takeAt returns nullptr once the list is empty, which ends the loop; every remaining item is
    // deleted because the layout owns it.
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.append(item);
}

int FlowLayout::count() const {
    return static_cast<int>(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= m_items.size()) {
        return nullptr;
    }
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const {
    // No direction expands, so items are never stretched past their size hints.
    return {};
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

int FlowLayout::heightForWidth(int width) const {
    // Measuring pass only: a zero-height rectangle at the asked width, with no geometry set on any
    // item.
    return do_layout(QRect(0, 0, width, 0), false);
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    do_layout(rect, true);
}

QSize FlowLayout::sizeHint() const {
    // The preferred size is the minimum: the largest single item plus the margins, since wrapping
    // can always fit one item per row.
    return minimumSize();
}

QSize FlowLayout::minimumSize() const {
    QSize size(0, 0);
    for (const QLayoutItem* item : m_items) {
        size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

int FlowLayout::do_layout(const QRect& rect, bool place) const {
    const QMargins margins = contentsMargins();
    const QRect effective = rect.marginsRemoved(margins);
    int x = effective.x();
    int y = effective.y();
    int line_height = 0;

    for (QLayoutItem* item : m_items) {
        const QSize hint = item->sizeHint();
        // right() is inclusive: left + width - 1.
        if (x + hint.width() > effective.right() && line_height > 0) {
            x = effective.x();
            y += line_height + m_v_spacing;
            line_height = 0;
        }
        if (place) {
            // Rows start at the side a line of text starts at: the right in a right-to-left
            // language.
            const QWidget* owner = parentWidget();
            const Qt::LayoutDirection direction =
                owner != nullptr ? owner->layoutDirection() : QGuiApplication::layoutDirection();
            // visualRect mirrors the item's rectangle inside the effective area when the direction
            // is right-to-left.
            item->setGeometry(QStyle::visualRect(direction, effective, QRect(QPoint(x, y), hint)));
        }
        x += hint.width() + m_h_spacing;
        line_height = std::max(line_height, hint.height());
    }
    // y already includes the top margin, so subtracting rect.y() leaves the height. For example,
    // with margins of 8 and two 30-high rows spaced 16, the last row starts at 54 and the result
    // is 54 + 30 - 0 + 8 = 92. An empty layout gives the top and bottom margins only.
    return y + line_height - rect.y() + margins.bottom();
}

} // namespace tarnwick
