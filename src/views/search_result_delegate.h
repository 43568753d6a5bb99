#pragma once

// One row of the search overlay's results, painted: a marker in the topic's colour (filled for
// a topic, hollow for a step), the title over its subtitle, the "due for review" chip and the
// kind, and the selected row's rounded background. Rows are all one height, so a keystroke
// lays them out without measuring any text.

#include <QStyledItemDelegate>

class QAbstractItemView;

namespace tarnwick {

class SearchResultDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchResultDelegate)
public:
    // `view` shows the rows, each `row_size` big.
    SearchResultDelegate(QAbstractItemView* view, QSize row_size);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&,
                          const QModelIndex&) const override {
        return nullptr;
    }

private:
    QAbstractItemView* m_view;
    QSize m_row_size;
};

} // namespace tarnwick
