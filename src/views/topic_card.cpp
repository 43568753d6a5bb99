/*
 * A wrapping grid of fixed-size topic cards: a list model keeps one row per card with its texts
 * and ring state, a delegate paints each card from the model's roles, and a list view lays the
 * cards out and turns keys, clicks and assistive selection into topic_activated. set_cards updates
 * rows in place when the topic ids and their order are unchanged, emitting dataChanged for each
 * changed row. Otherwise it rebuilds every row under a model reset, carrying each kept topic's
 * ring state over. While any ring is sweeping, a 16 ms timer emits ShownProgressRole changes, and
 * shown() eases the drawn value from the old fraction to the new one. Texts come from the current
 * locale in fill_texts; retext rebuilds them for every row.
 */
#include "views/topic_card.h"

#include "services/locale_service.h"
#include "strings/strings.h"
#include "views/circular_progress.h"
#include "views/theme.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTextOption>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace tarnwick {
namespace {

// The card's layout, in the card's own coordinates, left to right: 16 px of padding inside
// a 1 px border, the dot and the name on the first line, the ring in the middle and the count
// (and the goal's line and bar) at the foot.
constexpr int INSET = 17;
constexpr int TOP = 15;
constexpr int CONTENT_WIDTH = TopicCardDelegate::CARD_WIDTH - 2 * INSET;
constexpr int LINE_HEIGHT = 19;
constexpr int DOT_WIDTH = 10;
// The name starts 8 px after the dot, 17 + 10 + 8 = 35 px from the card's leading edge, and runs
// to the inset on the far side.
constexpr int NAME_LEFT = INSET + DOT_WIDTH + 8;
constexpr int NAME_WIDTH = TopicCardDelegate::CARD_WIDTH - INSET - NAME_LEFT;
constexpr int RING_SIZE = 68;
constexpr int RING_STROKE = 6;
constexpr int RING_TOP = 54;
// With a goal, the ring moves up from 54 to 40 so the goal's line at 134 and its bar at 153 fit
// below the count.
constexpr int RING_TOP_WITH_GOAL = 40;
constexpr int TEXT_HEIGHT = 16;
constexpr int COUNT_TOP = 141;
constexpr int COUNT_TOP_WITH_GOAL = 114;
constexpr int GOAL_TOP = 134;
constexpr int BAR_TOP = 153;
constexpr int BAR_HEIGHT = 4;
// With a forecast under the bar, the ring is smaller and everything moves up.
constexpr int RING_SIZE_WITH_FORECAST = 56;
constexpr int RING_TOP_WITH_FORECAST = 38;
constexpr int COUNT_TOP_WITH_FORECAST = 98;
constexpr int GOAL_TOP_WITH_FORECAST = 117;
constexpr int BAR_TOP_WITH_FORECAST = 137;
constexpr int FORECAST_TOP = 146;
constexpr double CARD_RADIUS = 16.0; // theme::SHAPE_LARGE

// The drop shadow's look: a soft blur a little below the card.
constexpr double SHADOW_BLUR = 14.0;
constexpr int SHADOW_OFFSET = 3;
constexpr int SHADOW_ALPHA = 22;
// Margin around the card in the cached shadow image. It holds the 14 px blur plus the 3 px offset,
// and paint draws the image this far up and left of the card.
constexpr int SHADOW_ROOM = 20;

// Starts from the application font so its family follows the application; only the pixel size and
// weight are set.
QFont font_of(int pixel_size, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(pixel_size);
    font.setWeight(weight);
    return font;
}

QColor color(const theme::ColorMap& c, const char* token) {
    return theme::to_color(c.at(token));
}

// The card's outline, with the corner radius shared by the card, its shadow and the shadow's
// cleared area.
QPainterPath card_path(const QRectF& card) {
    QPainterPath path;
    path.addRoundedRect(card, CARD_RADIUS, CARD_RADIUS);
    return path;
}

// The card's shadow alone, blurred once by the same effect a widget would use, the card's own
// area cleared so its edges stay clean. Every card shares it.
const QImage& card_shadow(qreal ratio) {
    // A single function-level image, rebuilt only when the device pixel ratio differs from the one
    // it was made for. Painting at a second ratio therefore replaces it for all cards.
    static QImage shadow;
    if (!shadow.isNull() && shadow.devicePixelRatio() == ratio) {
        return shadow;
    }
    const QRectF card(0, 0, TopicCardDelegate::CARD_WIDTH, TopicCardDelegate::CARD_HEIGHT);
    // The scene is rendered over a rect SHADOW_ROOM larger on every side, so the card sits at (20,
    // 20) inside the image.
    const QRectF room = card.adjusted(-SHADOW_ROOM, -SHADOW_ROOM, SHADOW_ROOM, SHADOW_ROOM);
    QGraphicsScene scene;
    QGraphicsPathItem* item = scene.addPath(card_path(card), Qt::NoPen, QBrush(Qt::black));
    auto* effect = new QGraphicsDropShadowEffect;
    effect->setBlurRadius(SHADOW_BLUR);
    effect->setOffset(0, SHADOW_OFFSET);
    effect->setColor(QColor(0, 0, 0, SHADOW_ALPHA));
    item->setGraphicsEffect(effect); // the item owns it
    // Sized in device pixels: at ratio 2, a room of (w + 40) x (h + 40) logical pixels takes twice
    // that in each dimension.
    shadow = QImage((room.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    shadow.setDevicePixelRatio(ratio);
    shadow.fill(Qt::transparent);
    QPainter painter(&shadow);
    painter.setRenderHint(QPainter::Antialiasing);
    // Maps the room rectangle onto the image's logical area, which puts the card's origin at
    // (SHADOW_ROOM, SHADOW_ROOM).
    scene.render(&painter, QRectF(QPointF(0, 0), room.size()), room);
    // Clearing the card's own shape leaves only the shadow outside it, so no dark fill lies under
    // the card's antialiased edge.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillPath(card_path(card.translated(SHADOW_ROOM, SHADOW_ROOM)), Qt::black);
    return shadow;
}

// Return, Enter and Space activate only without modifiers. The keypad flag is masked out so the
// numeric keypad's Enter also counts.
bool is_activation_key(const QKeyEvent* event) {
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return modifiers == Qt::NoModifier &&
           (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
            event->key() == Qt::Key_Space);
}

// Ease-out cubic on t clamped to [0, 1]: quick at first and slowing to the end. For example, t =
// 0.5 gives 1 - 0.125 = 0.875.
double out_cubic(double t) {
    const double u = 1.0 - std::clamp(t, 0.0, 1.0);
    return 1.0 - u * u * u;
}

} // namespace

// ---- TopicCardModel ----

TopicCardModel::TopicCardModel(QObject* parent)
    : QAbstractListModel(parent), m_sweeps(new QTimer(this)) {
    // Every row's sweep_start is read from this clock, as milliseconds since this start.
    m_clock.start();
    // About 60 frames a second. The timer runs only while some sweep is under way: start_sweep
    // starts it and step_sweeps stops it.
    m_sweeps->setInterval(16);
    connect(m_sweeps, &QTimer::timeout, this, &TopicCardModel::step_sweeps);
}

int TopicCardModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

Qt::ItemFlags TopicCardModel::flags(const QModelIndex& index) const {
    // Selectable is kept so assistive technology can select a card; the grid turns that selection
    // into opening it.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// Linear search over the rows; returns -1 when no row has this topic id.
int TopicCardModel::row_of(RowId topic_id) const {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].card.topic.id == topic_id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void TopicCardModel::fill_texts(Row& row) const {
    // The digits follow the language like every other number.
    const QLocale locale(current_locale());
    const Card& card = row.card;
    // A topic with no items shows the empty-state text instead of 0/0. Three done of eight gives
    // "3/8 " followed by the done label.
    row.count_text = card.total > 0 ? locale.toString(card.done) + QStringLiteral("/") +
                                          locale.toString(card.total) + QStringLiteral(" ") +
                                          tarnwick::tr(STATUS_DONE)
                                    : tarnwick::tr(ITEMS_PANEL_EMPTY_STATE);
    // Empty without a daily goal; data() also hides the goal roles then.
    row.goal_text =
        card.goal_minutes
            ? tarnwick::tr(HOME_MINUTES_TODAY,
                           {{QStringLiteral("done"), locale.toString(card.minutes_today)},
                            {QStringLiteral("goal"), locale.toString(*card.goal_minutes)}})
            : QString();
    // A forecast is described only alongside a goal, because the full line is phrased against
    // goal_minutes.
    const bool forecast = card.goal_minutes && card.forecast;
    row.forecast_text = forecast ? pace::describe_briefly(*card.forecast) : QString();
    row.forecast_line = forecast ? pace::describe(*card.forecast, *card.goal_minutes) : QString();
}

// Returns the ring value to paint now: the settled fraction, or the eased point between sweep_from
// and fraction during a sweep. For example, sweeping from 0.2 to 0.6, halfway through SWEEP_MS
// gives 0.2 + 0.4 × 0.875 = 0.55.
double TopicCardModel::shown(const Row& row) const {
    // A negative sweep_start marks a row with no sweep under way.
    if (row.sweep_start < 0) {
        return row.fraction;
    }
    const double t = double(m_clock.elapsed() - row.sweep_start) / SWEEP_MS;
    if (t >= 1.0) {
        return row.fraction;
    }
    return row.sweep_from + (row.fraction - row.sweep_from) * out_cubic(t);
}

// Callers pass the value shown() gives, so a ring caught mid-sweep goes on from where it is drawn
// rather than jumping.
void TopicCardModel::start_sweep(Row& row, double from) {
    row.sweep_from = from;
    row.sweep_start = m_clock.elapsed();
    if (!m_sweeps->isActive()) {
        m_sweeps->start();
    }
}

void TopicCardModel::step_sweeps() {
    const qint64 now = m_clock.elapsed();
    bool any = false;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        Row& row = m_rows[i];
        if (row.sweep_start < 0) {
            continue;
        }
        if (now - row.sweep_start >= SWEEP_MS) {
            row.sweep_start = -1; // the last frame shows the fraction itself
        }
        // A row that just finished still gets one more dataChanged so its final frame is painted.
        // The timer stops on a later tick, once no row is sweeping.
        any = true;
        // Row by row: the grid repaints the cards on screen, not the whole grid.
        Q_EMIT dataChanged(index(int(i)), index(int(i)), {ShownProgressRole});
    }
    if (!any) {
        m_sweeps->stop();
    }
}

void TopicCardModel::set_cards(std::vector<Card> cards) {
    // Share of items done, with 0 for an empty topic so nothing is divided by zero.
    const auto fraction_of = [](const Card& card) {
        return card.total > 0 ? double(card.done) / double(card.total) : 0.0;
    };
    // The same count with the same ids in the same order lets the rows be updated in place,
    // without a model reset.
    const bool same_topics =
        cards.size() == m_rows.size() && std::equal(cards.begin(), cards.end(), m_rows.begin(),
                                                    [](const Card& card, const Row& row) {
                                                        return card.topic.id == row.card.topic.id;
                                                    });
    if (same_topics) {
        // A tick: the rows stay; only those whose card shows something else change.
        for (std::size_t i = 0; i < cards.size(); ++i) {
            Row& row = m_rows[i];
            Card& card = cards[i];
            const Card& was = row.card;
            // Every field the card shows is compared, so an unchanged card emits nothing and a
            // tick with nothing new repaints nothing.
            if (card.topic.name == was.topic.name && card.topic.color == was.topic.color &&
                card.done == was.done && card.total == was.total &&
                card.goal_minutes == was.goal_minutes && card.minutes_today == was.minutes_today &&
                card.forecast == was.forecast) {
                continue;
            }
            // Read before fraction is overwritten, so the new sweep starts from what is on screen
            // now.
            const double from = shown(row);
            row.card = std::move(card);
            fill_texts(row);
            const double fraction = fraction_of(row.card);
            // Only a changed share done animates the ring. A new name, colour or goal alone
            // repaints without a sweep.
            if (fraction != row.fraction) {
                row.fraction = fraction;
                start_sweep(row, from);
            }
            // All roles of the row, since its texts and colour may have changed too.
            Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
        return;
    }
    // Other topics or another order: the rows again, each ring going on from where it was.
    std::unordered_map<RowId, std::size_t> before;
    before.reserve(m_rows.size());
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].card.topic.id) {
            before.emplace(*m_rows[i].card.topic.id, i);
        }
    }
    std::vector<Row> rows;
    rows.reserve(cards.size());
    for (Card& card : cards) {
        Row row;
        double from = 0.0;
        // A topic seen before inherits its settled fraction and any sweep in progress, and goes on
        // from the value it currently draws.
        if (const auto kept = card.topic.id ? before.find(*card.topic.id) : before.end();
            kept != before.end()) {
            const Row& was = m_rows[kept->second];
            from = shown(was);
            row.sweep_from = was.sweep_from;
            row.sweep_start = was.sweep_start;
            row.fraction = was.fraction;
        }
        row.card = std::move(card);
        fill_texts(row);
        const double fraction = fraction_of(row.card);
        // A changed fraction sweeps from the value drawn so far. For example, a kept topic going
        // from 3/8 to 4/8 sweeps from 0.375 to 0.5.
        if (fraction != row.fraction || (row.sweep_start < 0 && from != fraction)) {
            row.fraction = fraction;
            start_sweep(row, from);
        }
        rows.push_back(std::move(row));
    }
    // One reset for the whole list, since rows may have been added, removed or reordered.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Rebuilds every row's locale-dependent texts and repaints every row. An empty model returns
// early, since it has no row range to signal.
void TopicCardModel::retext() {
    if (m_rows.empty()) {
        return;
    }
    for (Row& row : m_rows) {
        fill_texts(row);
    }
    Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

QVariant TopicCardModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Row& row = m_rows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.card.topic.name;
    case Qt::AccessibleDescriptionRole: {
        // Joins the count, the goal line and the full forecast with commas, skipping any that are
        // empty.
        QString description = row.count_text;
        for (const QString& more : {row.goal_text, row.forecast_line}) {
            if (!more.isEmpty()) {
                description += QStringLiteral(", ") + more;
            }
        }
        return description;
    }
    case Qt::ToolTipRole:
        return row.forecast_line.isEmpty() ? QVariant() : QVariant(row.forecast_line);
    case ForecastTextRole:
        return row.forecast_text.isEmpty() ? QVariant() : QVariant(row.forecast_text);
    case ForecastBehindRole:
        // True only when a forecast exists and its standing is Behind; the delegate then paints
        // the forecast in the error colour.
        return row.card.forecast && row.card.forecast->standing == pace::Standing::Behind;
    case TopicIdRole:
        return row.card.topic.id ? QVariant(qlonglong(*row.card.topic.id)) : QVariant();
    case ColorRole:
        return row.card.topic.color;
    case CountTextRole:
        return row.count_text;
    case ProgressRole:
        return row.fraction;
    case ShownProgressRole:
        return shown(row);
    case GoalTextRole:
        // The goal roles are invalid without a goal. The delegate tests GoalMinutesRole's validity
        // to choose the goal layout.
        return row.card.goal_minutes ? QVariant(row.goal_text) : QVariant();
    case GoalMinutesRole:
        return row.card.goal_minutes ? QVariant(*row.card.goal_minutes) : QVariant();
    case GoalDoneRole:
        return row.card.goal_minutes ? QVariant(row.card.minutes_today) : QVariant();
    case GoalShareRole:
        // Today's minutes over the goal, clamped to [0, 1], with a goal of 0 treated as 1. For
        // example, 45 minutes against a goal of 30 gives 1.0, a full bar.
        return row.card.goal_minutes
                   ? QVariant(std::clamp(double(row.card.minutes_today) /
                                             double(std::max(*row.card.goal_minutes, 1)),
                                         0.0, 1.0))
                   : QVariant();
    default:
        return {};
    }
}

// ---- TopicCardDelegate ----

TopicCardDelegate::TopicCardDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view), m_view(view),
      m_name_font(font_of(theme::TS_TITLE_SMALL, QFont::DemiBold)),
      m_dot_font(font_of(theme::TS_LABEL_SMALL, QFont::Normal)),
      m_count_font(font_of(theme::TS_BODY_SMALL, QFont::Normal)),
      m_goal_font(font_of(theme::TS_LABEL_MEDIUM, QFont::Medium)) {}

// The card sits CELL_MARGIN in from the cell's top-left corner. The rest of the cell separates
// neighbouring cards and holds the clipped shadow.
QRect TopicCardDelegate::card_rect(const QRect& cell) {
    return {cell.left() + CELL_MARGIN, cell.top() + CELL_MARGIN, CARD_WIDTH, CARD_HEIGHT};
}

// Elided with the name font to NAME_WIDTH, so the drawn name fits between the dot and the far
// inset.
QString TopicCardDelegate::shown_name(const QModelIndex& index) const {
    return QFontMetrics(m_name_font)
        .elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, NAME_WIDTH);
}

// A fixed cell size whatever the content, which matches the grid's uniform item sizes.
QSize TopicCardDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {CELL_WIDTH, CELL_HEIGHT};
}

void TopicCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // Read in every paint: a theme change repaints the grid through the application sheet.
    const theme::ColorMap& c = theme::colors();
    // Cards mirror with the view's layout direction.
    const Qt::LayoutDirection direction = m_view->layoutDirection();
    const QRect card = card_rect(option.rect);
    // A part of the card, given left to right in the card's coordinates, where it is painted.
    const auto place = [&](int x, int y, int width, int height) {
        const QRect local(x, y, width, height);
        // visualRect mirrors the part within the card's own box, then the part is moved to the
        // card's place. In a right-to-left view, the dot given at x = 17 ends 17 px from the
        // card's right edge.
        return QStyle::visualRect(direction, QRect(QPoint(0, 0), card.size()), local)
            .translated(card.topLeft());
    };
    // State_MouseOver covers the whole cell. The cursor check limits the hover border to the card
    // itself, so pointing at the margin leaves the border plain.
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver) &&
                         card.contains(m_view->viewport()->mapFromGlobal(QCursor::pos()));
    const QString topic_color = index.data(TopicCardModel::ColorRole).toString();
    // With an invalid colour string, the dot falls back to on_surface and the goal bar to the
    // palette's highlight.
    const QColor own = QColor::fromString(topic_color);
    const bool has_goal = index.data(TopicCardModel::GoalMinutesRole).isValid();
    const QString forecast = index.data(TopicCardModel::ForecastTextRole).toString();
    // The forecast layout needs both a goal and a non-empty forecast text.
    const bool has_forecast = has_goal && !forecast.isEmpty();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // 1. The shadow (kept inside the cell, so that every cell repaints whole), the card and,
    // for keyboard focus, the ring around it.
    painter->save();
    painter->setClipRect(option.rect);
    // The image's origin lies SHADOW_ROOM up and to the left of the card, matching where the card
    // sits inside the image.
    painter->drawImage(QPointF(card.topLeft() - QPoint(SHADOW_ROOM, SHADOW_ROOM)),
                       card_shadow(painter->device()->devicePixelRatioF()));
    painter->restore();
    // Inset by half a pixel so the 1 px border falls on whole pixels, with the radius reduced to
    // match.
    const QRectF box = QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setBrush(color(c, "surface_container_low"));
    painter->setPen(QPen(color(c, hovered ? "primary" : "outline_variant"), 1.0));
    painter->drawRoundedRect(box, CARD_RADIUS - 0.5, CARD_RADIUS - 0.5);
    // Drawn only when focus came from the keyboard, this card is the current one and the grid
    // itself has focus.
    if (m_keyboard_focus && option.state.testFlag(QStyle::State_HasFocus) && m_view->hasFocus()) {
        // As the application's ring: FOCUS_RING_GAP outside the card, its corners following.
        const double out = theme::FOCUS_RING_GAP + theme::FOCUS_RING_WIDTH / 2.0;
        painter->setPen(QPen(color(c, "primary"), theme::FOCUS_RING_WIDTH));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(card).adjusted(-out, -out, out, out), CARD_RADIUS + out,
                                 CARD_RADIUS + out);
    }

    // 2. The dot in the topic's colour and the name, elided.
    const Qt::Alignment leading =
        QStyle::visualAlignment(direction, Qt::AlignLeft | Qt::AlignVCenter);
    painter->setFont(m_dot_font);
    painter->setPen(own.isValid() ? own : color(c, "on_surface"));
    painter->drawText(place(INSET, TOP, DOT_WIDTH, LINE_HEIGHT), leading, QStringLiteral("\u25CF"));
    // The name runs and aligns in its own writing direction, as a label's text does: a Latin
    // name starts at the left also in a right-to-left layout.
    const QRect name = place(NAME_LEFT, TOP, NAME_WIDTH, LINE_HEIGHT);
    const QString full_name = index.data(Qt::DisplayRole).toString();
    const Qt::LayoutDirection name_direction =
        full_name.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    QTextOption name_option(
        QStyle::visualAlignment(name_direction, Qt::AlignLeft | Qt::AlignVCenter));
    name_option.setTextDirection(name_direction);
    name_option.setWrapMode(QTextOption::NoWrap);
    painter->setFont(m_name_font);
    painter->setPen(color(c, "on_surface"));
    painter->drawText(QRectF(name), shown_name(index), name_option);

    // 3. The ring and the count.
    const int ring_size = has_forecast ? RING_SIZE_WITH_FORECAST : RING_SIZE;
    // Three layouts: with a forecast, with a goal only, or plain. The ring and the count move up
    // as the goal and forecast lines need room below.
    const int ring_top = has_forecast ? RING_TOP_WITH_FORECAST
                         : has_goal   ? RING_TOP_WITH_GOAL
                                      : RING_TOP;
    // Centred across the card, its left edge at (CARD_WIDTH - size) / 2. It draws the animated
    // value rather than the settled fraction, so sweeps show.
    CircularProgressRing::paint(
        *painter, place((CARD_WIDTH - ring_size) / 2, ring_top, ring_size, ring_size),
        RING_STROKE, index.data(TopicCardModel::ShownProgressRole).toDouble(), topic_color, true,
        QApplication::font());
    const int count_top = has_forecast ? COUNT_TOP_WITH_FORECAST
                          : has_goal   ? COUNT_TOP_WITH_GOAL
                                       : COUNT_TOP;
    painter->setFont(m_count_font);
    painter->setPen(color(c, "on_surface_variant"));
    painter->drawText(place(INSET, count_top, CONTENT_WIDTH, TEXT_HEIGHT), Qt::AlignCenter,
                      index.data(TopicCardModel::CountTextRole).toString());

    // 4. Today's minutes against the goal: a line of text and a slim bar, full at the goal.
    if (has_goal) {
        painter->setFont(m_goal_font);
        painter->setPen(color(c, "on_surface"));
        painter->drawText(place(INSET, has_forecast ? GOAL_TOP_WITH_FORECAST : GOAL_TOP,
                                CONTENT_WIDTH, TEXT_HEIGHT),
                          Qt::AlignCenter, index.data(TopicCardModel::GoalTextRole).toString());
        const double share = index.data(TopicCardModel::GoalShareRole).toDouble();
        const QRectF track = place(INSET, has_forecast ? BAR_TOP_WITH_FORECAST : BAR_TOP,
                                   CONTENT_WIDTH, BAR_HEIGHT);
        const double radius = BAR_HEIGHT / 2.0;
        painter->setPen(Qt::NoPen);
        painter->setBrush(color(c, "surface_container_highest"));
        painter->drawRoundedRect(track, radius, radius);
        // Nothing is filled when no minutes have been done today.
        if (share > 0.0) {
            QRectF fill = track;
            fill.setWidth(track.width() * share);
            // The fill grows from the leading edge, so in right-to-left it is pinned to the
            // track's right end.
            if (direction == Qt::RightToLeft) {
                fill.moveRight(track.right());
            }
            painter->setBrush(own.isValid() ? own : m_view->palette().color(QPalette::Highlight));
            painter->drawRoundedRect(fill, radius, radius);
        }
    }
    // 5. The forecast: behind the goal in the error colour, elided to the card.
    if (has_forecast) {
        painter->setFont(m_count_font);
        const bool behind = index.data(TopicCardModel::ForecastBehindRole).toBool();
        painter->setPen(color(c, behind ? "error" : "on_surface_variant"));
        const QRect line = place(INSET, FORECAST_TOP, CONTENT_WIDTH, TEXT_HEIGHT);
        // Elided to the line's width, so a long forecast stays inside the card.
        painter->drawText(line, Qt::AlignCenter,
                          QFontMetrics(m_count_font).elidedText(forecast, Qt::ElideRight,
                                                                line.width()));
    }
    painter->restore();
}

// ---- TopicCardGrid ----

TopicCardGrid::TopicCardGrid(QWidget* parent)
    : QListView(parent), m_model(new TopicCardModel(this)),
      m_delegate(new TopicCardDelegate(this)) {
    setObjectName(QStringLiteral("HomeCardGrid"));
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    // Left-to-right flow with wrapping and Adjust re-lays the cards into as many columns as fit
    // whenever the width changes.
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    // Every card has the same size: the grid places them without asking each one.
    setUniformItemSizes(true);
    setSpacing(0);
    setFrameShape(QFrame::NoFrame);
    // No scroll bars; height_for gives the height that holds every line of cards at a given width.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Single selection serves only the assistive path below. selectionCommand returns NoUpdate for
    // clicks and keys.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setItemDelegate(m_delegate);
    setModel(m_model);
    // Clicks and keys never select: a card is opened, not chosen. What still selects one is
    // assistive technology's action on a list item, and that opens the card as a press would.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList chosen = selectionModel()->selectedIndexes();
        if (chosen.isEmpty()) {
            return;
        }
        const QModelIndex index = chosen.front();
        // Cleared before activating, so a later selection by assistive technology changes the
        // selection again and opens that card too.
        selectionModel()->clearSelection();
        activate(index);
    });
}

// Counts the whole cells that fit, and never fewer than one. A width of 3.5 cells gives 3, and a
// width under one cell still gives 1.
int TopicCardGrid::columns_for(int width) {
    return std::max(1, width / TopicCardDelegate::CELL_WIDTH);
}

// Lines rounded up, times the cell height: 7 cards in 3 columns take 3 lines.
int TopicCardGrid::height_for(int width) const {
    const int count = m_model->rowCount();
    const int columns = columns_for(width);
    return (count + columns - 1) / columns * TopicCardDelegate::CELL_HEIGHT;
}

QRect TopicCardGrid::card_rect(int row) const {
    return TopicCardDelegate::card_rect(visualRect(m_model->index(row)));
}

QItemSelectionModel::SelectionFlags TopicCardGrid::selectionCommand(const QModelIndex&,
                                                                    const QEvent*) const {
    return QItemSelectionModel::NoUpdate;
}

// A card without a topic id opens nothing.
void TopicCardGrid::activate(const QModelIndex& index) {
    const QVariant id = index.data(TopicCardModel::TopicIdRole);
    if (id.isValid()) {
        Q_EMIT topic_activated(id.toLongLong());
    }
}

// Returns the new row for a navigation key, the same row at an edge, or -1 for any other key so it
// falls through to the list view.
int TopicCardGrid::row_after_key(int row, int key) const {
    const int count = m_model->rowCount();
    const int columns = columns_for(viewport()->width());
    // Left and right follow the reading order, which a right-to-left language mirrors.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    switch (key) {
    case Qt::Key_Right:
    case Qt::Key_Left: {
        // Comparing against rtl makes Right move forward in left-to-right and backward in
        // right-to-left; Left does the opposite.
        const int next = row + ((key == Qt::Key_Right) != rtl ? 1 : -1);
        return next >= 0 && next < count ? next : row;
    }
    case Qt::Key_Home:
        return 0;
    case Qt::Key_End:
        return count - 1;
    case Qt::Key_Down: {
        // The card below, or the last one when the line below is shorter.
        const int line = row / columns;
        const int last_line = (count - 1) / columns;
        return line < last_line ? std::min(row + columns, count - 1) : row;
    }
    case Qt::Key_Up:
        // With 3 columns, row 2 is on the first line, so Up leaves it there.
        return row >= columns ? row - columns : row;
    default:
        return -1;
    }
}

void TopicCardGrid::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    // Activation keys are consumed even when no card is current.
    if (is_activation_key(event)) {
        event->accept();
        if (current.isValid()) {
            activate(current);
        }
        return;
    }
    // Navigation happens only without modifiers, so combinations with Ctrl or Alt reach the list
    // view.
    if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && current.isValid()) {
        const int row = row_after_key(current.row(), event->key());
        if (row >= 0) {
            event->accept();
            // Moving by keys turns the focus ring on.
            m_delegate->set_keyboard_focus(true);
            // At the edge the focus stays where it is.
            if (row != current.row()) {
                // NoUpdate moves the current card without touching the selection; a selection
                // change would open the card.
                selectionModel()->setCurrentIndex(m_model->index(row),
                                                  QItemSelectionModel::NoUpdate);
            } else {
                // The ring may have just turned on, so the card is repainted even though the
                // current row stays.
                viewport()->update(visualRect(current));
            }
            return;
        }
    }
    QListView::keyPressEvent(event);
}

// A left press on the card itself, not its margin, opens it at once and hides the focus ring.
// Every other press goes to the list view.
void TopicCardGrid::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (event->button() == Qt::LeftButton && index.isValid() &&
        TopicCardDelegate::card_rect(visualRect(index)).contains(at)) {
        event->accept();
        m_delegate->set_keyboard_focus(false);
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        activate(index);
        return;
    }
    QListView::mousePressEvent(event);
}

void TopicCardGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    const bool on_card =
        index.isValid() && TopicCardDelegate::card_rect(visualRect(index)).contains(at);
    // The pointing hand appears over a card's own area; over the margins between cards the cursor
    // is an arrow.
    viewport()->setCursor(on_card ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (index.isValid()) {
        viewport()->update(visualRect(index)); // the border follows the pointer onto the card
    }
    QListView::mouseMoveEvent(event);
}

void TopicCardGrid::focusInEvent(QFocusEvent* event) {
    // As the application's ring: shown for focus that came from the keyboard.
    switch (event->reason()) {
    // Popup, window-activation and other reasons fall to the default case and leave the ring as it
    // was.
    case Qt::MouseFocusReason:
        m_delegate->set_keyboard_focus(false);
        break;
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason:
        m_delegate->set_keyboard_focus(true);
        break;
    default:
        break;
    }
    QListView::focusInEvent(event);
}

// Calls QAbstractItemView's handler directly, bypassing QListView's own.
void TopicCardGrid::dataChanged(const QModelIndex& top_left, const QModelIndex& bottom_right,
                                const QList<int>& roles) {
    // No change of data changes a card's size: repaint, never lay out again.
    QAbstractItemView::dataChanged(top_left, bottom_right, roles);
}

} // namespace tarnwick
