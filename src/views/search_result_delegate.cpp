#include "views/search_result_delegate.h"

#include "services/locale_service.h"
#include "strings/strings.h"
#include "views/search_result_model.h"
#include "views/theme.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace tarnwick {

namespace {

// The row's parts, in pixels: padding, the marker's width and glyph size, the gaps between
// parts, the chip's padding and corner, the gap between title and subtitle.
constexpr int PAD_X = 14;
constexpr int PAD_Y = 6;
constexpr int MARKER_WIDTH = 20;
constexpr int MARKER_PIXELS = 13;
constexpr int GAP = 12;
constexpr int CHIP_PAD_X = 8;
constexpr int CHIP_PAD_Y = 2;
constexpr int CHIP_RADIUS = 8;
constexpr int TEXT_GAP = 1;
constexpr int SELECTION_RADIUS = 12;

QFont sized(const QFont& base, int pixels, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The fonts measured texts are kept under.
constexpr char TITLE_FONT = 't';
constexpr char SUBTITLE_FONT = 's';
constexpr char KIND_FONT = 'k';
constexpr char CHIP_FONT = 'c';

// Shaped texts kept at most: more than a screenful of rows through a few queries.
constexpr qsizetype SHAPED_KEPT = 512;

QColor color(const theme::ColorMap& c, const char* token) {
    return theme::to_color(c.at(token));
}

} // namespace

SearchResultDelegate::SearchResultDelegate(QAbstractItemView* view, QSize row_size)
    : QStyledItemDelegate(view), m_view(view), m_row_size(row_size) {}

int SearchResultDelegate::text_width(char font, const QFontMetrics& metrics,
                                     const QString& text) const {
    const QString key = QLatin1Char(font) + text;
    const auto found = m_widths.constFind(key);
    if (found != m_widths.cend()) {
        return *found;
    }
    if (m_widths.size() >= SHAPED_KEPT) {
        m_widths.clear();
    }
    // The bounding box, as a label sizes itself, not the advance.
    const int width =
        metrics.boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::TextSingleLine, text)
            .width();
    m_widths.insert(key, width);
    return width;
}

QString SearchResultDelegate::elided(char font, const QFontMetrics& metrics, const QString& text,
                                     int width) const {
    const QString key = QLatin1Char(font) + QString::number(width) + QLatin1Char('|') + text;
    const auto found = m_elided.constFind(key);
    if (found != m_elided.cend()) {
        return *found;
    }
    if (m_elided.size() >= SHAPED_KEPT) {
        m_elided.clear();
    }
    const QString shown = metrics.elidedText(text, Qt::ElideRight, width);
    m_elided.insert(key, shown);
    return shown;
}

QSize SearchResultDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return m_row_size;
}

void SearchResultDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    // Read in every paint: a theme change repaints the list.
    const theme::ColorMap& c = theme::colors();
    const Qt::LayoutDirection direction = m_view->layoutDirection();
    // The row's parts are laid out over its full width, which runs on under the view's
    // padding at the line's end; left to right as for a left-to-right line, then mirrored.
    const QRect row = QStyle::visualRect(
        direction, option.rect,
        QRect(option.rect.topLeft(),
              QSize(std::max(option.rect.width(), m_row_size.width()), option.rect.height())));
    const auto place = [&](const QRect& part) {
        return QStyle::visualRect(direction, row, part);
    };
    const QFont base = m_view->font();
    const QFont title_font = sized(base, theme::TS_TITLE_MEDIUM, QFont::Medium);
    const QFont subtitle_font = sized(base, theme::TS_BODY_SMALL, QFont::Normal);
    const QFont kind_font = sized(base, theme::TS_LABEL_SMALL, QFont::Normal);
    const QFont chip_font = sized(base, theme::TS_LABEL_SMALL, QFont::DemiBold);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state.testFlag(QStyle::State_Selected)) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(color(c, "primary_container"));
        painter->drawRoundedRect(QRectF(option.rect), SELECTION_RADIUS, SELECTION_RADIUS);
    }

    const QRect inner = row.adjusted(PAD_X, PAD_Y, -PAD_X, -PAD_Y);
    const Qt::Alignment start = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment visual_start = QStyle::visualAlignment(direction, start);

    // The marker, in the topic's colour when it has a valid one.
    const bool topic = index.data(SearchResultModel::IsTopicRole).toBool();
    const QString color_text = index.data(SearchResultModel::ColorRole).toString();
    painter->setFont(sized(base, MARKER_PIXELS, QFont::Normal));
    painter->setPen(QColor::isValidColorName(color_text) ? QColor(color_text)
                                                         : color(c, "on_background"));
    const QRect marker(inner.left(), inner.top(), MARKER_WIDTH, inner.height());
    painter->drawText(place(marker), Qt::AlignCenter,
                      QString(QChar(topic ? u'\u25CF' : u'\u25CB')));

    // The kind at the end of the line, the chip before it.
    const QString kind = index.data(SearchResultModel::KindTextRole).toString();
    const QFontMetrics kind_metrics(kind_font);
    const int kind_width = text_width(KIND_FONT, kind_metrics, kind);
    const QRect kind_rect(inner.right() + 1 - kind_width, inner.top(), kind_width, inner.height());
    painter->setFont(kind_font);
    painter->setPen(color(c, "on_surface_variant"));
    painter->drawText(place(kind_rect), visual_start, kind);

    int texts_end = kind_rect.left() - GAP; // one past the texts' last pixel
    if (index.data(SearchResultModel::DueRole).toBool()) {
        const QString chip = tarnwick::tr(REVIEW_SEARCH_DUE_CHIP);
        const QFontMetrics chip_metrics(chip_font);
        const QSize chip_size(text_width(CHIP_FONT, chip_metrics, chip) + 2 * CHIP_PAD_X,
                              chip_metrics.height() + 2 * CHIP_PAD_Y);
        const QRect chip_rect(kind_rect.left() - GAP - chip_size.width(),
                              inner.top() + (inner.height() - chip_size.height()) / 2,
                              chip_size.width(), chip_size.height());
        const QRect shown = place(chip_rect);
        painter->setPen(Qt::NoPen);
        painter->setBrush(color(c, "review_bg"));
        painter->drawRoundedRect(QRectF(shown), CHIP_RADIUS, CHIP_RADIUS);
        painter->setFont(chip_font);
        painter->setPen(color(c, "review_fg"));
        painter->drawText(shown, Qt::AlignCenter, chip);
        texts_end = chip_rect.left() - GAP;
    }

    // The title over the subtitle, each elided to the room left: the title's line and one
    // pixel, the gap, the rest for the subtitle, each line centred in its part.
    const int texts_start = marker.right() + 1 + GAP;
    const int texts_width = std::max(0, texts_end - texts_start);
    const QFontMetrics title_metrics(title_font);
    const QFontMetrics subtitle_metrics(subtitle_font);
    const QRect title_rect(texts_start, inner.top(), texts_width, title_metrics.height() + 1);
    const QRect subtitle_rect(texts_start, title_rect.bottom() + 1 + TEXT_GAP, texts_width,
                              inner.bottom() - title_rect.bottom() - TEXT_GAP);
    painter->setFont(title_font);
    painter->setPen(color(c, "on_surface"));
    painter->drawText(
        place(title_rect), visual_start,
        elided(TITLE_FONT, title_metrics, index.data(Qt::DisplayRole).toString(), texts_width));
    painter->setFont(subtitle_font);
    painter->setPen(color(c, "on_surface_variant"));
    painter->drawText(place(subtitle_rect), visual_start,
                      elided(SUBTITLE_FONT, subtitle_metrics,
                             index.data(SearchResultModel::SubtitleRole).toString(), texts_width));
    painter->restore();
}

} // namespace tarnwick
