#pragma once

// A layout that places items left to right and wraps them onto further lines like words in a
// paragraph. Items keep their size hints; the height follows the width.

#include <QLayout>
#include <QList>

namespace tarnwick {

class FlowLayout final : public QLayout {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FlowLayout)
public:
    explicit FlowLayout(QWidget* parent = nullptr, int h_spacing = 16, int v_spacing = 16);
    ~FlowLayout() override;

    int horizontal_spacing() const { return m_h_spacing; }
    int vertical_spacing() const { return m_v_spacing; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

private:
    int do_layout(const QRect& rect, bool place) const;

    QList<QLayoutItem*> m_items;
    int m_h_spacing;
    int m_v_spacing;
};

} // namespace tarnwick
