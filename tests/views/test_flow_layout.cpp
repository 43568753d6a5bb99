/*
 * Checks how FlowLayout places fixed-size items in lines that wrap at the available width. Data
 * rows give the item sizes and a width, and expect each item's top-left corner and the height
 * reported for that width. Other slots cover margins, an empty layout, size hints, takeAt and the
 * reflow of real widgets. The expected numbers show a 16 px gap between items on a line and
 * between lines.
 */
#include "support/test_registry.h"
#include "views/flow_layout.h"

#include <QSpacerItem>
#include <QWidget>
#include <memory>

using namespace tarnwick;

namespace {

using Sizes = QList<QSize>;
using Points = QList<QPoint>;

// A layout of fixed-size items with no margins unless asked.
std::unique_ptr<FlowLayout> make_layout(const Sizes& sizes, QMargins margins = {}) {
    auto layout = std::make_unique<FlowLayout>();
    layout->setContentsMargins(margins);
    for (const QSize& size : sizes) {
        // With fixed policies both ways, each given size is the spacer's hint and minimum, so
        // expected rectangles can be written straight from the sizes.
        layout->addItem(
            new QSpacerItem(size.width(), size.height(), QSizePolicy::Fixed, QSizePolicy::Fixed));
    }
    return layout;
}

} // namespace

class TestFlowLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void places_items_data() {
        QTest::addColumn<Sizes>("sizes");
        QTest::addColumn<int>("width");
        QTest::addColumn<Points>("positions");
        QTest::addColumn<int>("height");
        const QSize card(208, 100);
        QTest::newRow("two cards share a line at 433")
            << Sizes{card, card} << 433 << Points{{0, 0}, {224, 0}} << 100;
        // At 433 the second card spans 224 to 431. At 432 it would end exactly at the width, which
        // counts as not fitting, so it wraps to 100 + 16 = 116 and the height becomes 216.
        QTest::newRow("right edge is inclusive: 432 wraps")
            << Sizes{card, card} << 432 << Points{{0, 0}, {0, 116}} << 216;
        // The third item would end at 232 + 100 = 332 > 240, so it wraps to a line starting below
        // the 120 px item, at 136, and the height is 136 + 30.
        QTest::newRow("tallest item sets the line height")
            << Sizes{{100, 50}, {100, 120}, {100, 30}} << 240 << Points{{0, 0}, {116, 0}, {0, 136}}
            << 166;
        // The 500 px item opens line two at 36. The third item cannot share that line and goes to
        // 36 + 40 + 16 = 92.
        QTest::newRow("too wide item sits alone") << Sizes{{50, 20}, {500, 40}, {50, 20}} << 300
                                                  << Points{{0, 0}, {0, 36}, {0, 92}} << 112;
        QTest::newRow("first item wider than the rect")
            << Sizes{{500, 40}} << 300 << Points{{0, 0}} << 40;
    }

    void places_items() {
        QFETCH(Sizes, sizes);
        QFETCH(int, width);
        QFETCH(Points, positions);
        QFETCH(int, height);
        auto layout = make_layout(sizes);
        layout->setGeometry(QRect(0, 0, width, 1000));
        for (int i = 0; i < sizes.size(); ++i) {
            QCOMPARE(layout->itemAt(i)->geometry(), QRect(positions.at(i), sizes.at(i)));
        }
        QVERIFY(layout->hasHeightForWidth());
        QCOMPARE(layout->heightForWidth(width), height);
    }

    void margins_and_offsets_are_respected() {
        auto layout = make_layout({{208, 100}, {208, 100}}, QMargins(10, 20, 30, 40));
        // E = 433 wide only when R is 433 + 10 + 30.
        layout->setGeometry(QRect(5, 7, 473, 500));
        QCOMPARE(layout->itemAt(1)->geometry().topLeft(), QPoint(5 + 10 + 224, 7 + 20));
        QCOMPARE(layout->heightForWidth(473), 20 + 100 + 40);
        // 473 - 10 - 30 leaves 433, so both cards fit on one line. One pixel less leaves 432, and
        // the second card wraps.
        QCOMPARE(layout->heightForWidth(472), 20 + 216 + 40);
    }

    void empty_layout() {
        auto layout = make_layout({}, QMargins(3, 5, 7, 11));
        QCOMPARE(layout->count(), 0);
        // With no items the height is just the top and bottom margins, 5 + 11. The hint width is 3
        // + 7.
        QCOMPARE(layout->heightForWidth(300), 16);
        QCOMPARE(layout->sizeHint(), QSize(10, 16));
        QCOMPARE(layout->itemAt(0), nullptr);
    }

    void size_hint_is_the_largest_minimum_plus_margins() {
        auto layout = make_layout({{50, 80}, {120, 30}}, QMargins(1, 2, 3, 4));
        // Width and height are maximised separately: 120 (second item) + 1 + 3, and 80 (first
        // item) + 2 + 4.
        QCOMPARE(layout->sizeHint(), QSize(124, 86));
        QCOMPARE(layout->minimumSize(), layout->sizeHint());
        QCOMPARE(layout->expandingDirections(), Qt::Orientations());
    }

    void take_at_empties_in_order() {
        auto layout = make_layout({{10, 10}, {20, 20}, {30, 30}});
        QCOMPARE(layout->takeAt(3), nullptr);
        QCOMPARE(layout->takeAt(-1), nullptr);
        QCOMPARE(layout->count(), 3);
        for (int width : {10, 20, 30}) {
            // takeAt hands the item to the caller, so the unique_ptr deletes it. Taking index 0
            // each time must give the items back in insertion order.
            std::unique_ptr<QLayoutItem> item(layout->takeAt(0));
            QVERIFY(item != nullptr);
            QCOMPARE(item->sizeHint().width(), width);
        }
        QCOMPARE(layout->count(), 0);
        QCOMPARE(layout->takeAt(0), nullptr);
    }

    void widgets_reflow_when_the_owner_resizes() {
        QWidget owner;
        auto* layout = new FlowLayout(&owner);
        layout->setContentsMargins(0, 0, 0, 0);
        QList<QWidget*> cards;
        for (int i = 0; i < 3; ++i) {
            auto* card = new QWidget(&owner);
            card->setFixedSize(208, 100);
            layout->addWidget(card);
            cards.append(card);
        }
        owner.resize(700, 400);
        owner.show();
        QTRY_COMPARE(cards.at(2)->pos(), QPoint(448, 0));
        owner.resize(440, 400);
        // At 700 px the third card starts at 2 * 224 = 448. At 440 px it would end at 656, so it
        // wraps to y 116.
        QTRY_COMPARE(cards.at(2)->pos(), QPoint(0, 116));
    }
};

TARNWICK_TEST(TestFlowLayout)
#include "test_flow_layout.moc"
