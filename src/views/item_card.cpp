/*
 * Paints each row of an item list as a card and turns clicks on its parts into actions. geometry
 * lays out one card from the row rectangle and the model's roles (check circle, wrapped title, an
 * optional task toggle and body, time and status chips, up, down and menu buttons) and mirrors it
 * for right to left; sizeHint, paint, part_at and part_rect all call it, so what is painted and
 * what is hit agree. Text heights and chip widths are cached by text, row heights by item id,
 * width and revision. A press records the part under it, and a release on the same part acts,
 * through the model for the check and through signals otherwise.
 */
#include "views/item_card.h"

#include "services/locale_service.h"
#include "strings/strings.h"
#include "views/custom_controls.h"
#include "views/focus_ring.h"
#include "views/item_list_model.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace tarnwick {
namespace {

// Paddings and gaps of the card layout, in px; see geometry.
constexpr int PAD_LEADING = 16;
constexpr int PAD_TRAILING = 12;
constexpr int PAD_VERTICAL = 16;
constexpr int COLUMN_GAP = 14;
constexpr int CONTENT_SPACING = 4;
constexpr int CHIP_SPACING = 6;
constexpr int ACTION_SPACING = 2;
constexpr int CHIP_PAD_H = 10;
constexpr int CHIP_PAD_V = 4;
constexpr double CARD_RADIUS = 12.0;
constexpr double CHIP_RADIUS = 8.0;
// A card slides up this far while it fades in.
constexpr double ENTRANCE_SLIDE = 10.0;

enum class FontKind { Title, Label, Body };

// The item's id, as carried by every signal.
RowId id_of(const QModelIndex& index) {
    return index.data(ItemListModel::IdRole).value<qlonglong>();
}

QString time_chip_text(const QModelIndex& index) {
    return QStringLiteral("\u23F1 ") +
           QString::number(index.data(ItemListModel::MinutesRole).toInt()) +
           tarnwick::tr(DIALOG_ADD_ITEM_TIME_SUFFIX);
}

QString status_chip_text(bool done) {
    return tarnwick::tr(done ? FILTER_DONE : FILTER_TODO);
}

QColor color(const theme::ColorMap& c, const char* token) {
    return theme::to_color(c.at(token));
}

// Leading and top aligned for the given direction, wrapping at word boundaries and inside a word
// longer than a line.
QTextOption wrapping(Qt::LayoutDirection direction) {
    QTextOption option(QStyle::visualAlignment(direction, Qt::AlignLeft | Qt::AlignTop));
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(direction);
    return option;
}

} // namespace

// Every rectangle of one card, in viewport coordinates, already mirrored for right to left.
struct ItemCardDelegate::Geometry {
    // A null rect marks a part the card does not show: the task rects without a task, the body
    // while it is folded.
    QRect card;
    QRect check;
    QRect title;
    QRect task_toggle;
    QRect task_label;
    QRect task_body;
    QRect time_chip;
    QRect status_chip;
    QRect up;
    QRect down;
    QRect menu;
};

ItemCardDelegate::ItemCardDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view), m_view(view) {
    // The three fonts are copies of the application font taken at construction.
    m_title_font = QApplication::font();
    m_title_font.setPixelSize(theme::TS_TITLE_MEDIUM);
    m_title_font.setWeight(QFont::DemiBold);
    m_label_font = QApplication::font();
    m_label_font.setPixelSize(theme::TS_LABEL_MEDIUM);
    m_label_font.setWeight(QFont::Medium);
    m_body_font = QApplication::font();
    // Chip and title texts depend on the language, so the cached sizes are forgotten on every
    // locale change.
    connect(locale_changed(), &LocaleNotifier::changed, this, [this] { forget_sizes(); });
}

int ItemCardDelegate::text_height(const QString& text, const QFont& font, int width) const {
    // No width to wrap at: one line's height, not cached.
    if (width <= 0) {
        return QFontMetrics(font).height();
    }
    // The font is told apart by which member it is, not by its value, so any other font shares the
    // Body key.
    const FontKind kind = &font == &m_title_font   ? FontKind::Title
                          : &font == &m_label_font ? FontKind::Label
                                                   : FontKind::Body;
    const QString key = QString::number(static_cast<int>(kind)) + QLatin1Char('|') +
                        QString::number(width) + QLatin1Char('|') + text;
    if (const auto found = m_heights.constFind(key); found != m_heights.constEnd()) {
        return *found;
    }
    // Measured left to right whatever the view's direction.
    QTextLayout layout(text, font);
    layout.setTextOption(wrapping(Qt::LeftToRight));
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        height += line.height();
    }
    layout.endLayout();
    // Rounded up and never below one line: two lines of 17.5 px give 35.
    const int result = std::max(static_cast<int>(std::ceil(height)), QFontMetrics(font).height());
    m_heights.insert(key, result);
    return result;
}

int ItemCardDelegate::chip_width(const QString& text) const {
    if (const auto found = m_chip_widths.constFind(text); found != m_chip_widths.constEnd()) {
        return *found;
    }
    // The text's advance plus 10 px on each side plus 2: text 40 px wide gives a 62 px chip.
    const int width = QFontMetrics(m_label_font).horizontalAdvance(text) + 2 * CHIP_PAD_H + 2;
    m_chip_widths.insert(text, width);
    return width;
}

ItemCardDelegate::Geometry ItemCardDelegate::geometry(const QRect& row_rect,
                                                      const QModelIndex& index) const {
    const Qt::LayoutDirection direction = m_view->layoutDirection();
    Geometry g;
    // Laid out left to right inside the row, then mirrored.
    QRect card = row_rect;
    // TRAILING_ROOM stays free at the row's trailing end; the width is kept at least 1.
    card.setWidth(std::max(row_rect.width() - TRAILING_ROOM, 1));
    const QFontMetrics label_metrics(m_label_font);
    // One label line, 4 px above and below, plus 2.
    const int chip_height = label_metrics.height() + 2 * CHIP_PAD_V + 2;
    const bool done = index.data(ItemListModel::DoneRole).toBool();
    const int time_width = chip_width(time_chip_text(index));
    const int status_width = chip_width(status_chip_text(done));
    // Room for the wider status text, so a tick never wraps the title differently.
    const int status_room =
        std::max(chip_width(status_chip_text(true)), chip_width(status_chip_text(false)));
    const int actions_width = 3 * ACTION_SIZE + 2 * ACTION_SPACING;
    // The right column is the wider of the chip pair and the three actions: chips of 70 and 62
    // take 70 + 6 + 62 = 138 px.
    const int right_width = std::max(time_width + CHIP_SPACING + status_room, actions_width);

    const int top = card.top() + PAD_VERTICAL;
    // QRect::right() is left + width - 1, hence the + 1 when placing from the right edge.
    const int right_edge = card.right() - PAD_TRAILING;
    g.check = QRect(card.left() + PAD_LEADING, top, CHECK_SIZE, CHECK_SIZE);
    g.status_chip = QRect(right_edge - status_width + 1, top, status_width, chip_height);
    g.time_chip =
        QRect(g.status_chip.left() - CHIP_SPACING - time_width, top, time_width, chip_height);
    // The actions sit one chip spacing under the chips: the menu at the trailing edge, down and up
    // before it.
    const int actions_top = top + chip_height + CHIP_SPACING;
    g.menu = QRect(right_edge - ACTION_SIZE + 1, actions_top, ACTION_SIZE, ACTION_SIZE);
    g.down = g.menu.translated(-(ACTION_SIZE + ACTION_SPACING), 0);
    g.up = g.down.translated(-(ACTION_SIZE + ACTION_SPACING), 0);

    // The content column fills what lies between the check circle and the right column, COLUMN_GAP
    // from each, at least 1 px wide.
    const int content_left = g.check.right() + 1 + COLUMN_GAP;
    const int content_right = right_edge - right_width - COLUMN_GAP;
    const int content_width = std::max(content_right - content_left + 1, 1);
    const QString title = index.data(Qt::DisplayRole).toString();
    g.title =
        QRect(content_left, top, content_width, text_height(title, m_title_font, content_width));
    int content_bottom = g.title.bottom();
    // The toggle and label line appear only for items with a task, the body under them only while
    // expanded.
    if (index.data(ItemListModel::HasTaskRole).toBool()) {
        const int task_top = content_bottom + 1 + CONTENT_SPACING + 2;
        g.task_toggle = QRect(content_left, task_top, TASK_TOGGLE_SIZE, TASK_TOGGLE_SIZE);
        g.task_label = QRect(g.task_toggle.right() + 1 + 4, task_top,
                             std::max(content_width - TASK_TOGGLE_SIZE - 4, 1), TASK_TOGGLE_SIZE);
        content_bottom = g.task_toggle.bottom();
        if (index.data(ItemListModel::TaskExpandedRole).toBool()) {
            const QString body = index.data(ItemListModel::TaskBodyRole).toString();
            g.task_body = QRect(content_left, content_bottom + 1 + CONTENT_SPACING, content_width,
                                text_height(body, m_body_font, content_width));
            content_bottom = g.task_body.bottom();
        }
    }
    // The card ends PAD_VERTICAL below the lowest of content, check circle and actions, so a
    // one-line title still leaves room for the buttons.
    const int bottom = std::max({content_bottom, g.check.bottom(), g.menu.bottom()});
    card.setBottom(bottom + PAD_VERTICAL);
    g.card = card;

    if (direction == Qt::RightToLeft) {
        for (QRect* r : {&g.card, &g.check, &g.title, &g.task_toggle, &g.task_label, &g.task_body,
                         &g.time_chip, &g.status_chip, &g.up, &g.down, &g.menu}) {
            // Null rects stay null, so the isNull and contains tests in paint and part_at keep
            // meaning that the part is absent.
            if (!r->isNull()) {
                *r = QStyle::visualRect(direction, row_rect, *r);
            }
        }
    }
    return g;
}

QSize ItemCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    // Laid out at the viewport's width, never under 200 px.
    const int width = std::max(m_view->viewport()->width(), 200);
    const qlonglong id = index.data(ItemListModel::IdRole).toLongLong();
    const quint64 revision = index.data(ItemListModel::RevisionRole).toULongLong();
    RowSize& size = m_row_sizes[id];
    // Recomputed only when the width or the row's revision changed; keyed by item id, a moved row
    // keeps its cached height.
    if (size.width != width || size.revision != revision) {
        // geometry grows the 1 px tall rect to the card's own height.
        size = {width, revision, geometry(QRect(0, 0, width, 1), index).card.height()};
    }
    const bool last = index.row() + 1 == index.model()->rowCount();
    // CARD_GAP under every card, and m_bottom_room more under the last.
    return {width, size.height + CARD_GAP + (last ? m_bottom_room : 0)};
}

// An empty list means any role may have changed; only a tick leaves the size alone, as the title's
// width already allows for either status text.
bool ItemCardDelegate::changes_size(const QList<int>& roles) {
    return roles.isEmpty() || std::any_of(roles.begin(), roles.end(), [](int role) {
               return role != Qt::CheckStateRole && role != ItemListModel::DoneRole;
           });
}

QRect ItemCardDelegate::part_rect(const QModelIndex& index, Part part) const {
    if (!index.isValid()) {
        return {};
    }
    // visualRect is the same rect paint gets as option.rect, so the parts match what is drawn.
    const Geometry g = geometry(m_view->visualRect(index), index);
    switch (part) {
    case Part::Check:
        return g.check;
    case Part::Body:
        return g.title;
    case Part::TaskToggle:
        return g.task_toggle;
    case Part::TaskBody:
        return g.task_body;
    case Part::Up:
        return g.up;
    case Part::Down:
        return g.down;
    case Part::Menu:
        return g.menu;
    case Part::None:
        break;
    }
    return {};
}

ItemCardDelegate::Part ItemCardDelegate::part_at(const QModelIndex& index, const QPoint& at) const {
    if (!index.isValid()) {
        return Part::None;
    }
    const Geometry g = geometry(m_view->visualRect(index), index);
    // The trailing room and the gap outside the card hit nothing.
    if (!g.card.contains(at)) {
        return Part::None;
    }
    // Tested in this order; anything else inside the card, chips and task label included, counts
    // as Body and opens the item.
    if (g.check.contains(at)) {
        return Part::Check;
    }
    if (g.up.contains(at)) {
        return Part::Up;
    }
    if (g.down.contains(at)) {
        return Part::Down;
    }
    if (g.menu.contains(at)) {
        return Part::Menu;
    }
    if (g.task_toggle.contains(at)) {
        return Part::TaskToggle;
    }
    if (g.task_body.contains(at)) {
        return Part::TaskBody;
    }
    return Part::Body;
}

void ItemCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const Geometry g = geometry(option.rect, index);
    // Read in every paint: a theme change repaints the list through the application sheet.
    const theme::ColorMap& c = theme::colors();
    const bool done = index.data(ItemListModel::DoneRole).toBool();
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    // The option carries no mouse position, so the cursor is mapped into the viewport, only while
    // the row is hovered.
    const QPoint mouse = hovered ? m_view->viewport()->mapFromGlobal(QCursor::pos()) : QPoint();
    const Qt::LayoutDirection direction = m_view->layoutDirection();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // m_entrance gives each row's progress from 0 to 1; without it cards are drawn in place. At
    // 0.4 a card is drawn at 40% opacity, 6 px below its place.
    const double entrance = m_entrance ? std::clamp(m_entrance(index.row()), 0.0, 1.0) : 1.0;
    if (entrance < 1.0) {
        painter->setOpacity(entrance);
        painter->translate(0, (1.0 - entrance) * ENTRANCE_SLIDE);
    }

    // 1. A soft shadow under the card, then the card.
    const QRectF card = QRectF(g.card).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(Qt::NoPen);
    // Three faint layers, each starting 2 px below the card's top and reaching spread px below its
    // bottom and spread - 1 px past each side, stack into a shadow darkest near the card.
    for (int spread = 1; spread <= 3; ++spread) {
        painter->setBrush(QColor(0, 0, 0, 7));
        painter->drawRoundedRect(card.adjusted(-spread + 1, 2, spread - 1, spread),
                                 CARD_RADIUS + spread, CARD_RADIUS + spread);
    }
    painter->setBrush(color(c, hovered ? "surface_container_low"
                               : done  ? "surface_container"
                                       : "surface"));
    painter->setPen(QPen(color(c, hovered ? "on_surface_variant" : "outline_variant"), 1.0));
    painter->drawRoundedRect(card, CARD_RADIUS, CARD_RADIUS);
    // Drawn only while the view itself has the focus, about FOCUS_RING_GAP plus half the stroke
    // outside the card, with the radius grown by as much so the corners stay concentric.
    if (option.state.testFlag(QStyle::State_HasFocus) && m_view->hasFocus()) {
        const double out = theme::FOCUS_RING_GAP + theme::FOCUS_RING_WIDTH / 2.0;
        painter->setPen(QPen(color(c, "primary"), theme::FOCUS_RING_WIDTH));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(card.adjusted(-out + 1, -out + 1, out - 1, out - 1),
                                 CARD_RADIUS + out, CARD_RADIUS + out);
    }

    // 2. The check circle and the title.
    paint_check_circle(*painter, QRectF(g.check), done ? 1.0 : 0.0,
                       hovered && g.check.contains(mouse), c);
    QFont title_font = m_title_font;
    // A done item's title is struck through.
    title_font.setStrikeOut(done);
    painter->setFont(title_font);
    painter->setPen(color(c, done ? "on_surface_variant" : "on_surface"));
    painter->drawText(QRectF(g.title), index.data(Qt::DisplayRole).toString(), wrapping(direction));

    // 3. The task section.
    auto hover_disc = [&](const QRect& r, bool enabled) {
        // A disc shows only under the mouse and only on an enabled part.
        if (enabled && hovered && r.contains(mouse)) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(color(c, "state_surface_hover"));
            painter->drawEllipse(QRectF(r));
        }
    };
    auto glyph = [&](const QRect& r, const QString& text, int pixels, const char* token) {
        QFont font = m_body_font;
        font.setPixelSize(pixels);
        painter->setFont(font);
        painter->setPen(color(c, token));
        painter->drawText(r, Qt::AlignCenter, text);
    };
    // No task, no toggle, label or body.
    if (!g.task_toggle.isNull()) {
        const bool expanded = index.data(ItemListModel::TaskExpandedRole).toBool();
        hover_disc(g.task_toggle, true);
        glyph(g.task_toggle, expanded ? QStringLiteral("\u25BE") : QStringLiteral("\u25B8"), 11,
              "on_surface_variant");
        painter->setFont(m_label_font);
        painter->setPen(color(c, "on_surface_variant"));
        painter->drawText(g.task_label,
                          QStyle::visualAlignment(direction, Qt::AlignLeft | Qt::AlignVCenter),
                          tarnwick::tr(ITEM_CARD_TASK_LABEL));
        if (!g.task_body.isNull()) {
            painter->setFont(m_body_font);
            painter->drawText(QRectF(g.task_body),
                              index.data(ItemListModel::TaskBodyRole).toString(),
                              wrapping(direction));
        }
    }

    // 4. The chips and the actions.
    auto chip = [&](const QRect& r, const QString& text, bool filled) {
        const QRectF box = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
        if (filled) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(color(c, "tertiary_container"));
        } else {
            painter->setPen(QPen(color(c, "outline_variant"), 1.0));
            painter->setBrush(Qt::NoBrush);
        }
        painter->drawRoundedRect(box, CHIP_RADIUS, CHIP_RADIUS);
        painter->setFont(m_label_font);
        painter->setPen(color(c, filled ? "on_tertiary_container" : "on_surface_variant"));
        painter->drawText(r, Qt::AlignCenter, text);
    };
    chip(g.time_chip, time_chip_text(index), false);
    // The status chip is filled once the item is done.
    chip(g.status_chip, status_chip_text(done), done);
    // Up and down are dimmed, with no hover disc, at the list's ends.
    const bool can_go_up = !index.data(ItemListModel::FirstRole).toBool();
    const bool can_go_down = !index.data(ItemListModel::LastRole).toBool();
    hover_disc(g.up, can_go_up);
    glyph(g.up, QStringLiteral("\u2191"), 12, can_go_up ? "on_surface_variant" : "outline_variant");
    hover_disc(g.down, can_go_down);
    glyph(g.down, QStringLiteral("\u2193"), 12,
          can_go_down ? "on_surface_variant" : "outline_variant");
    hover_disc(g.menu, true);
    glyph(g.menu, QStringLiteral("\u22EE"), 16, "on_surface_variant");
    painter->restore();
}

bool ItemCardDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                   const QStyleOptionViewItem&, const QModelIndex& index) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // A double click is handled as another press.
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            return false;
        }
        m_pressed = part_at(index, mouse->position().toPoint());
        m_pressed_index = index;
        // The press selects the row as usual; the release acts.
        return false;
    }
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // m_pressed is reset on every release, whatever follows.
        const Part pressed = std::exchange(m_pressed, Part::None);
        // Acts only when press and release hit the same row and then the same part.
        if (mouse->button() != Qt::LeftButton || m_pressed_index != index) {
            return false;
        }
        if (part_at(index, mouse->position().toPoint()) != pressed) {
            return false; // released elsewhere: a press that was taken back
        }
        return handle_press(index, model, pressed);
    }
    case QEvent::MouseMove:
        // Hover discs follow the mouse, so the card is repainted on every move.
        m_view->viewport()->update(m_view->visualRect(index));
        return false;
    default:
        return false;
    }
}

bool ItemCardDelegate::handle_press(const QModelIndex& index, QAbstractItemModel* model,
                                    Part part) {
    const RowId id = id_of(index);
    switch (part) {
    case Part::Check: {
        const bool done = index.data(ItemListModel::DoneRole).toBool();
        // The tick goes through the model as a check state, the opposite of the current done
        // state.
        model->setData(index, done ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        return true;
    }
    case Part::Up:
        // At an end no move is asked for, but the click is still consumed.
        if (!index.data(ItemListModel::FirstRole).toBool()) {
            Q_EMIT move_requested(id, -1);
        }
        return true;
    case Part::Down:
        if (!index.data(ItemListModel::LastRole).toBool()) {
            Q_EMIT move_requested(id, +1);
        }
        return true;
    case Part::Menu:
        show_menu(index);
        return true;
    case Part::TaskToggle:
        Q_EMIT task_toggle_requested(id);
        return true;
    case Part::TaskBody:
        return true; // the unfolded task is for reading
    case Part::Body:
        Q_EMIT open_requested(id);
        return true;
    case Part::None:
        break;
    }
    return false;
}

void ItemCardDelegate::show_menu(const QModelIndex& index) {
    if (!index.isValid()) {
        return;
    }
    const RowId id = id_of(index);
    const QRect button = part_rect(index, Part::Menu);
    QWidget* viewport = m_view->viewport();
    // On the heap: the panel may reload its rows while the menu runs.
    QPointer<QMenu> menu = new QMenu(m_view);
    menu->setObjectName(QStringLiteral("ItemCardMenu"));
    QAction* edit = menu->addAction(tarnwick::tr(ITEM_CARD_MENU_EDIT));
    edit->setObjectName(QStringLiteral("ItemCardMenuEdit"));
    menu->addSeparator();
    QAction* remove = menu->addAction(tarnwick::tr(DIALOG_BTN_DELETE));
    remove->setObjectName(QStringLiteral("ItemCardMenuDelete"));

    // Under the button, flush with its leading edge (the right one in a right-to-left layout).
    QPoint at = viewport->mapToGlobal(button.bottomLeft() + QPoint(0, 1));
    // In right to left the menu's right edge lines up with the button's right edge.
    if (m_view->layoutDirection() == Qt::RightToLeft) {
        at = viewport->mapToGlobal(button.bottomRight() + QPoint(1, 1)) -
             QPoint(menu->sizeHint().width(), 0);
    }
    // m_menu points at the running menu until it returns.
    m_menu = menu;
    const QPointer<ItemCardDelegate> alive(this);
    QAction* chosen = menu->exec(at);
    // exec runs a nested event loop; if the delegate or the menu was destroyed meanwhile, nothing
    // more is touched.
    if (alive.isNull() || menu.isNull()) {
        return;
    }
    m_menu = nullptr;
    // The choice is read before the menu and its actions are deleted, and the signals go out
    // after.
    const bool edit_chosen = chosen == edit;
    const bool delete_chosen = chosen == remove;
    delete menu.data();
    if (edit_chosen) {
        Q_EMIT edit_requested(id);
    } else if (delete_chosen) {
        Q_EMIT delete_requested(id);
    }
}

} // namespace tarnwick
