#pragma once

// One step of a topic's roadmap in the items panel, painted: a check circle, the title, an
// optional collapsible comprehension task, a time chip, a status chip, arrows to move the step
// and a menu for editing and deleting. The delegate changes nothing itself: a tick goes through
// the model's check state, and every other request is a signal carrying the step's id. Rows are
// laid out by their content, so one step alone is as tall as its text needs.

#include "models/records.h"
#include "views/theme.h"

#include <QHash>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

class QAbstractItemView;

namespace tarnwick {

class ItemCardDelegate final : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ItemCardDelegate)
public:
    // The places on a card a press can land on.
    enum class Part { None, Check, Body, TaskToggle, TaskBody, Up, Down, Menu };

    static constexpr int CARD_GAP = 10;     // between two cards
    static constexpr int TRAILING_ROOM = 8; // keeps the cards clear of the scroll bar
    static constexpr int CHECK_SIZE = 24;
    static constexpr int ACTION_SIZE = 24;
    static constexpr int TASK_TOGGLE_SIZE = 20;

    // `view` shows the rows; its viewport's width lays them out.
    explicit ItemCardDelegate(QAbstractItemView* view);

    // Room left below the last row (for a floating button), in pixels.
    void set_bottom_room(int pixels) { m_bottom_room = pixels; }
    // The opacity of a row during the entrance (1 when settled), by its row in the view.
    void set_entrance(std::function<double(int row)> entrance) { m_entrance = std::move(entrance); }

    // Where a part of the row's card is, in the view's viewport coordinates; empty when the row
    // has no such part.
    QRect part_rect(const QModelIndex& index, Part part) const;
    // The part under a viewport point of the row.
    Part part_at(const QModelIndex& index, const QPoint& at) const;

    // The row menu while it is open (for tests and accessibility tools).
    QMenu* open_menu() const { return m_menu.data(); }
    // Opens the row's menu under its "⋮" (from the keyboard too).
    void show_menu(const QModelIndex& index);

    // Forgets measured text heights and row sizes (the language or the fonts changed).
    void forget_sizes() {
        m_heights.clear();
        m_chip_widths.clear();
        m_row_sizes.clear();
    }
    // False when a change of only these roles leaves every row's height as it was: a tick
    // changes the check and the status chip, whose room is kept for the wider of its texts.
    static bool changes_size(const QList<int>& roles);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    QWidget* createEditor(QWidget*, const QStyleOptionViewItem&,
                          const QModelIndex&) const override {
        return nullptr;
    }

Q_SIGNALS:
    void open_requested(tarnwick::RowId item_id);
    void edit_requested(tarnwick::RowId item_id);
    void delete_requested(tarnwick::RowId item_id);
    void move_requested(tarnwick::RowId item_id, int direction);
    void task_toggle_requested(tarnwick::RowId item_id);

private:
    struct Geometry;
    Geometry geometry(const QRect& row_rect, const QModelIndex& index) const;
    int text_height(const QString& text, const QFont& font, int width) const;
    int chip_width(const QString& text) const;
    bool handle_press(const QModelIndex& index, QAbstractItemModel* model, Part part);

    QAbstractItemView* m_view;
    QFont m_title_font;
    QFont m_label_font;
    QFont m_body_font;
    int m_bottom_room = 0;
    std::function<double(int)> m_entrance;
    Part m_pressed = Part::None;
    QPersistentModelIndex m_pressed_index;
    QPointer<QMenu> m_menu;
    mutable QHash<QString, int> m_heights; // "width|text" → wrapped height, per font below
    // A chip's width by its text: every row is measured again whenever the list lays out.
    mutable QHash<QString, int> m_chip_widths;
    // A row's height by its step's id, for the width and the row's revision it was measured
    // at: the list lays out every row again after any insert, removal or filter change.
    struct RowSize {
        int width = 0;
        quint64 revision = 0;
        int height = 0;
    };
    mutable QHash<qlonglong, RowSize> m_row_sizes;
};

} // namespace tarnwick
