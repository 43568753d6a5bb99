#pragma once

// One row of the search overlay's results, painted: a marker in the topic's colour (filled for
// a topic, hollow for a step), the title over its subtitle, the "due for review" chip and the
// kind, and the selected row's rounded background. Rows are all one height, so a keystroke
// lays them out without measuring any text.

#include <QHash>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QFontMetrics;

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
    // A text's width and an elided text, measured once: the same titles come back as a query
    // grows and at every repaint of the list.
    // `font` tells the row's fonts apart.
    int text_width(char font, const QFontMetrics& metrics, const QString& text) const;
    QString elided(char font, const QFontMetrics& metrics, const QString& text, int width) const;

    QAbstractItemView* m_view;
    QSize m_row_size;
    mutable QHash<QString, int> m_widths;     // font, text
    mutable QHash<QString, QString> m_elided; // font, width, "|", text
};

} // namespace tarnwick
