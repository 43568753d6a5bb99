/*
 * Implements the Discover page: a search field and a category box ask for public roadmaps, a list
 * shows them, and a preview pane shows the steps of the chosen one with a button to copy it. The
 * widget does no fetching itself. Edits and filter choices emit query_changed, with typing
 * debounced by a single-shot timer, and choosing a row emits roadmap_selected. Outside code
 * answers through set_roadmaps, show_failure and the preview setters, and each preview setter is
 * ignored unless its id is still the selected one, so a late reply for an earlier row changes
 * nothing. The last list and preview states are kept and re-applied when the locale changes, so
 * their texts follow the language.
 */
#include "views/discover_view.h"

#include "services/categories.h"
#include "services/locale_service.h"
#include "strings/strings.h"
#include "views/components.h"
#include "views/retranslate.h"
#include "views/style_sheet.h"
#include "views/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QTextOption>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace tarnwick {
namespace {

// Starts from the default QFont and sets only the pixel size and weight; the delegates and
// headings below share it.
QFont font_of(int pixel_size, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(pixel_size);
    font.setWeight(weight);
    return font;
}

// Fills the "steps" and "minutes" placeholders of the meta template from the roadmap's counts. A
// roadmap with step_count 5 and total_minutes 90 gets 5 and 90 put into the localized text.
QString meta_text(const PublicRoadmap& roadmap) {
    return tarnwick::tr(DISCOVER_ROADMAP_META,
                        {{QStringLiteral("steps"), QString::number(roadmap.step_count)},
                         {QStringLiteral("minutes"), QString::number(roadmap.total_minutes)}});
}

// Same pattern for one step's estimate: 15 fills the "minutes" placeholder with 15.
QString minutes_text(int minutes) {
    return tarnwick::tr(DISCOVER_STEP_MINUTES,
                        {{QStringLiteral("minutes"), QString::number(minutes)}});
}

// Draws one line in the direction of its own text at the given (visual) alignment: an English
// name in a right-to-left window keeps its full stop at its end.
void draw_line(QPainter* painter, const QRect& rect, Qt::Alignment alignment, const QString& text) {
    QTextOption option(alignment);
    // One line only: callers elide the text to the rect width before drawing, so wrapping would
    // never be needed.
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    painter->drawText(QRectF(rect), text, option);
}

bool is_return(const QKeyEvent* key) {
    // Counts both the main Return key and the keypad Enter key.
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

// A list that is read as a list, scrolls by pixel and paints its own rows.
QListView* painted_list(const QString& name, QWidget* parent) {
    // The list is never edited. Both delegates return a fixed row height, which is what makes
    // setUniformItemSizes hold. Mouse tracking and WA_Hover on the viewport are what set
    // State_MouseOver for the hover fills. Without autofill the viewport lets the parent's
    // background show between the painted cards.
    auto* list = new QListView(parent);
    list->setObjectName(name);
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setUniformItemSizes(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setMouseTracking(true);
    list->viewport()->setAttribute(Qt::WA_Hover);
    list->viewport()->setAutoFillBackground(false);
    return list;
}

} // namespace

// ---- RoadmapListModel ----

RoadmapListModel::RoadmapListModel(QObject* parent) : QAbstractListModel(parent) {}

// Copies the vector and resets the model. Views drop their current index on a reset, which is why
// DiscoverView::set_roadmaps puts the selection back itself.
void RoadmapListModel::set_roadmaps(const std::vector<PublicRoadmap>& roadmaps) {
    beginResetModel();
    m_rows = roadmaps;
    endResetModel();
}

// Linear search over the rows; returns the first row with the id, or -1 when it is not listed.
int RoadmapListModel::row_of(RowId id) const {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].id == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// data() builds its texts in the current language on every call, so announcing that every row
// changed makes views repaint in the new language. With no rows, index(rowCount() - 1) would be
// index(-1), hence the guard.
void RoadmapListModel::retext() {
    if (!m_rows.empty()) {
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    }
}

int RoadmapListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant RoadmapListModel::data(const QModelIndex& index, int role) const {
    // Rejects invalid indexes and rows beyond the vector before it is indexed.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const PublicRoadmap& row = m_rows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.name;
    // Screen readers get meta, category label and description joined with ", ". An empty category
    // label or an empty description is left out rather than leaving a dangling separator.
    case Qt::AccessibleDescriptionRole: {
        QStringList parts{meta_text(row)};
        if (const QString category = categories::category_label(row.category);
            !category.isEmpty()) {
            parts << category;
        }
        if (!row.description.isEmpty()) {
            parts << row.description;
        }
        return parts.join(QStringLiteral(", "));
    }
    case Qt::ToolTipRole:
        // A null QVariant when the description is empty, so no blank tooltip appears.
        return row.description.isEmpty() ? QVariant() : QVariant(row.description);
    case IdRole:
        // Stored as qlonglong; select_row reads it back with toLongLong.
        return QVariant::fromValue<qlonglong>(row.id);
    case ColorRole:
        return row.color;
    case MetaRole: {
        // The meta text, then " · " and the category label when the category has one. A roadmap
        // with no category shows only the meta text.
        const QString category = categories::category_label(row.category);
        return category.isEmpty() ? meta_text(row)
                                  : meta_text(row) + QStringLiteral(" · ") + category;
    }
    case DescriptionRole:
        return row.description;
    default:
        return {};
    }
}

// ---- PreviewStepModel ----

PreviewStepModel::PreviewStepModel(QObject* parent) : QAbstractListModel(parent) {}

// Full reset with a copy of the steps. Passing an empty vector is how the preview is cleared.
void PreviewStepModel::set_steps(const std::vector<PublicStep>& steps) {
    beginResetModel();
    m_rows = steps;
    endResetModel();
}

// Same as RoadmapListModel::retext: the minutes text is rebuilt in the new language on repaint.
void PreviewStepModel::retext() {
    if (!m_rows.empty()) {
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    }
}

int PreviewStepModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant PreviewStepModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const PublicStep& row = m_rows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.title;
    // Screen readers and the delegate get the same localized minutes text.
    case Qt::AccessibleDescriptionRole:
    case MinutesRole:
        return minutes_text(row.estimated_minutes);
    case Qt::ToolTipRole:
        return row.body.isEmpty() ? QVariant() : QVariant(row.body);
    default:
        return {};
    }
}

// ---- RoadmapRowDelegate ----

RoadmapRowDelegate::RoadmapRowDelegate(QWidget* view)
    : QStyledItemDelegate(view), m_view(view),
      m_name_font(font_of(theme::TS_TITLE_SMALL, QFont::DemiBold)),
      m_small_font(font_of(theme::TS_BODY_SMALL, QFont::Normal)) {}

// The width is a placeholder because the list lays rows out at its own width; only the constant
// height matters.
QSize RoadmapRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {1, ROW_HEIGHT};
}

// Paints one roadmap as a rounded card: a colour dot on the leading side, then the name, the meta
// line and an optional description line, each elided to one line. Selection and hover change the
// outline and fill colours.
void RoadmapRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const theme::ColorMap& c = theme::colors();
    const Qt::LayoutDirection direction = m_view->layoutDirection();
    const bool rtl = direction == Qt::RightToLeft;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    // Insets of 4 and 3 pixels leave a 6-pixel gap between neighbouring cards and keep them off
    // the list edges.
    const QRect card = option.rect.adjusted(4, 3, -4, -3);
    // An unparsable colour string gives an invalid QColor; the dot then falls back to the primary
    // colour.
    const QColor color = QColor::fromString(index.data(RoadmapListModel::ColorRole).toString());

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(theme::to_color(c.at(selected ? "primary" : "outline_variant")), 1));
    // Selected wins over hovered, which wins over the plain surface colour.
    painter->setBrush(theme::to_color(c.at(selected  ? "primary_container"
                                           : hovered ? "state_surface_hover"
                                                     : "surface")));
    // The half-pixel inset puts the 1-pixel outline on whole pixels inside the card, so it is
    // sharp and not clipped.
    painter->drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

    const QRect inner = card.adjusted(16, 10, -16, -10);
    // alignedRect mirrors the leading-top position in right-to-left layouts. The dot is 12 by 12
    // and sits 4 pixels down to line up with the name.
    const QRect dot = QStyle::alignedRect(direction, Qt::AlignLeft | Qt::AlignTop, QSize(12, 12),
                                          inner.adjusted(0, 4, 0, 0));
    painter->setPen(Qt::NoPen);
    painter->setBrush(color.isValid() ? color : theme::to_color(c.at("primary")));
    painter->drawEllipse(QRectF(dot));

    // Keeps 24 pixels free on the leading side: the 12-pixel dot and a 12-pixel gap. Which side
    // that is depends on the layout direction.
    const QRect text = inner.adjusted(rtl ? 0 : 24, 0, rtl ? -24 : 0, 0);
    const Qt::Alignment leading = QStyle::visualAlignment(direction, Qt::AlignLeft | Qt::AlignTop);
    const QFontMetrics name_metrics(m_name_font);
    const QFontMetrics small_metrics(m_small_font);
    const QColor strong = theme::to_color(c.at(selected ? "on_primary_container" : "on_surface"));
    const QColor quiet =
        theme::to_color(c.at(selected ? "on_primary_container" : "on_surface_variant"));

    QRect line(text.left(), text.top(), text.width(), name_metrics.height());
    painter->setFont(m_name_font);
    painter->setPen(strong);
    draw_line(painter, line, leading,
              name_metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                      line.width()));
    // The meta line starts 3 pixels below the name line.
    line = QRect(text.left(), line.bottom() + 3, text.width(), small_metrics.height());
    painter->setFont(m_small_font);
    painter->setPen(quiet);
    draw_line(painter, line, leading,
              small_metrics.elidedText(index.data(RoadmapListModel::MetaRole).toString(),
                                       Qt::ElideRight, line.width()));
    const QString description = index.data(RoadmapListModel::DescriptionRole).toString();
    if (!description.isEmpty()) {
        // The description reuses the meta line's rect moved down by one small line plus 2 pixels.
        // simplified() turns its line breaks into spaces so it fits one line.
        line.translate(0, small_metrics.height() + 2);
        draw_line(painter, line, leading,
                  small_metrics.elidedText(description.simplified(), Qt::ElideRight, line.width()));
    }

    // The ring is drawn only while the list itself has focus, so the current row does not look
    // focused when focus has moved elsewhere.
    if (option.state.testFlag(QStyle::State_HasFocus) && m_view->hasFocus()) {
        painter->setPen(QPen(theme::to_color(c.at("primary")), theme::FOCUS_RING_WIDTH));
        painter->setBrush(Qt::NoBrush);
        // Inset 1 with radius 11 keeps the ring inside the card's radius-12 outline.
        painter->drawRoundedRect(QRectF(card).adjusted(1, 1, -1, -1), 11, 11);
    }
    painter->restore();
}

// ---- PreviewStepDelegate ----

PreviewStepDelegate::PreviewStepDelegate(QWidget* view)
    : QStyledItemDelegate(view), m_view(view),
      m_font(font_of(theme::TS_BODY_MEDIUM, QFont::Normal)) {}

// Fixed height for the uniform rows set by painted_list.
QSize PreviewStepDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {1, ROW_HEIGHT};
}

// Paints one preview step as a row: the step number on the leading side, the minutes on the
// trailing side and the elided title between them. A divider is drawn under each row.
void PreviewStepDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const theme::ColorMap& c = theme::colors();
    const Qt::LayoutDirection direction = m_view->layoutDirection();
    const bool rtl = direction == Qt::RightToLeft;
    const QRect row = option.rect;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state.testFlag(QStyle::State_MouseOver)) {
        painter->fillRect(row, theme::to_color(c.at("state_surface_hover")));
    }
    painter->setPen(theme::to_color(c.at("outline_variant")));
    painter->drawLine(row.bottomLeft(), row.bottomRight());

    const QFontMetrics metrics(m_font);
    const QRect inner = row.adjusted(12, 0, -12, 0);
    const QString minutes = index.data(PreviewStepModel::MinutesRole).toString();
    const int minutes_width = metrics.horizontalAdvance(minutes) + 4;
    // Numbered from the row, so row 2 shows "3.", with digits in the current locale.
    const QString number = QLocale().toString(index.row() + 1) + QStringLiteral(".");
    // The number column is always measured on "000.", so titles line up at the same place for step
    // numbers of up to three digits whatever the actual number.
    const int number_width = metrics.horizontalAdvance(QStringLiteral("000.")) + 4;

    painter->setFont(m_font);
    painter->setPen(theme::to_color(c.at("on_surface_variant")));
    // alignedRect puts the number box on the leading edge and the minutes box on the trailing
    // edge, mirroring both in right-to-left layouts.
    const QRect number_box = QStyle::alignedRect(direction, Qt::AlignLeft | Qt::AlignVCenter,
                                                 QSize(number_width, inner.height()), inner);
    painter->drawText(number_box,
                      QStyle::visualAlignment(direction, Qt::AlignLeft | Qt::AlignVCenter), number);
    const QRect minutes_box = QStyle::alignedRect(direction, Qt::AlignRight | Qt::AlignVCenter,
                                                  QSize(minutes_width, inner.height()), inner);
    painter->drawText(minutes_box,
                      QStyle::visualAlignment(direction, Qt::AlignRight | Qt::AlignVCenter),
                      minutes);

    // The title sits between the two columns, with an extra 8 pixels before the minutes. With
    // number_width 40 and minutes_width 50 in a left-to-right layout, it runs from inner.left()+40
    // to inner.right()-58; right-to-left swaps the two sides.
    const QRect title = inner.adjusted(rtl ? minutes_width + 8 : number_width, 0,
                                       rtl ? -number_width : -(minutes_width + 8), 0);
    painter->setPen(theme::to_color(c.at("on_surface")));
    draw_line(
        painter, title, QStyle::visualAlignment(direction, Qt::AlignLeft | Qt::AlignVCenter),
        metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, title.width()));

    if (option.state.testFlag(QStyle::State_HasFocus) && m_view->hasFocus()) {
        painter->setPen(QPen(theme::to_color(c.at("primary")), theme::FOCUS_RING_WIDTH));
        painter->setBrush(Qt::NoBrush);
        // Inset 2 keeps the focus ring inside the row and above the divider.
        painter->drawRoundedRect(QRectF(row).adjusted(2, 2, -2, -2), 6, 6);
    }
    painter->restore();
}

// ---- DiscoverView ----

DiscoverView::DiscoverView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("DiscoverView"));
    setAttribute(Qt::WA_StyledBackground);

    // Top to bottom: title, filter row, then a body with the list column (stretch 3) beside the
    // preview card (stretch 2).
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 24, 32, 24);
    column->setSpacing(16);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("DiscoverTitle"));
    m_title->setFont(font_of(theme::TS_HEADLINE_SMALL, QFont::Bold));
    translated(m_title, DISCOVER_TITLE);
    column->addWidget(m_title);

    auto* filters = new QHBoxLayout;
    filters->setSpacing(12);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("DiscoverSearch"));
    m_search->setFixedHeight(40);
    m_search->setClearButtonEnabled(true);
    translated(m_search, DISCOVER_SEARCH_PLACEHOLDER, &QLineEdit::setPlaceholderText);
    translated(m_search, DISCOVER_SEARCH_PLACEHOLDER, &QWidget::setAccessibleName);
    filters->addWidget(m_search, 1);
    m_category = new QComboBox(this);
    m_category->setObjectName(QStringLiteral("DiscoverCategory"));
    m_category->setFixedHeight(40);
    m_category->setMinimumWidth(200);
    translated(m_category, DIALOG_ADD_TOPIC_CATEGORY_LABEL, &QWidget::setAccessibleName);
    filters->addWidget(m_category);
    column->addLayout(filters);
    // Fills the category box before anything reads category(); its first entry, "All", carries an
    // empty slug.
    retranslate_categories();

    auto* body = new QHBoxLayout;
    body->setSpacing(24);

    // The roadmaps, with the line that says what is happening above them.
    auto* list_column = new QVBoxLayout;
    list_column->setSpacing(8);
    auto* status_row = new QHBoxLayout;
    status_row->setSpacing(8);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("DiscoverStatus"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByKeyboard);
    status_row->addWidget(m_status, 1);
    m_retry = new Md3TextButton(QString(), this);
    m_retry->setObjectName(QStringLiteral("DiscoverRetry"));
    translated(m_retry, DISCOVER_RETRY);
    status_row->addWidget(m_retry);
    list_column->addLayout(status_row);
    m_model = new RoadmapListModel(this);
    m_results = painted_list(QStringLiteral("DiscoverResults"), this);
    // At most one roadmap is selected, and it is the one previewed.
    m_results->setSelectionMode(QAbstractItemView::SingleSelection);
    m_results->setModel(m_model);
    m_results->setItemDelegate(new RoadmapRowDelegate(m_results));
    // Lets eventFilter handle Return on the list.
    m_results->installEventFilter(this);
    translated(m_results, DISCOVER_RESULTS_A11Y, &QWidget::setAccessibleName);
    list_column->addWidget(m_results, 1);
    body->addLayout(list_column, 3);

    // The preview of the selected roadmap.
    auto* preview_card = new QWidget(this);
    preview_card->setObjectName(QStringLiteral("DiscoverPreview"));
    preview_card->setAttribute(Qt::WA_StyledBackground);
    auto* preview_column = new QVBoxLayout(preview_card);
    preview_column->setContentsMargins(20, 20, 20, 20);
    preview_column->setSpacing(8);
    m_preview_title = new QLabel(preview_card);
    m_preview_title->setObjectName(QStringLiteral("DiscoverPreviewTitle"));
    m_preview_title->setFont(font_of(theme::TS_TITLE_MEDIUM, QFont::DemiBold));
    m_preview_title->setWordWrap(true);
    preview_column->addWidget(m_preview_title);
    m_preview_description = new QLabel(preview_card);
    m_preview_description->setObjectName(QStringLiteral("DiscoverPreviewDescription"));
    m_preview_description->setWordWrap(true);
    preview_column->addWidget(m_preview_description);
    m_preview_status = new QLabel(preview_card);
    m_preview_status->setObjectName(QStringLiteral("DiscoverPreviewStatus"));
    m_preview_status->setWordWrap(true);
    preview_column->addWidget(m_preview_status);
    m_steps = new PreviewStepModel(this);
    m_preview = painted_list(QStringLiteral("DiscoverPreviewSteps"), preview_card);
    // Preview steps are read-only and cannot be selected.
    m_preview->setSelectionMode(QAbstractItemView::NoSelection);
    m_preview->setModel(m_steps);
    m_preview->setItemDelegate(new PreviewStepDelegate(m_preview));
    translated(m_preview, DISCOVER_PREVIEW_A11Y, &QWidget::setAccessibleName);
    preview_column->addWidget(m_preview, 1);
    m_copy = new Md3FilledButton(QString(), preview_card);
    m_copy->setObjectName(QStringLiteral("DiscoverCopyButton"));
    m_copy->setFixedHeight(40);
    translated(m_copy, DISCOVER_COPY);
    preview_column->addWidget(m_copy, 0, Qt::AlignRight);
    body->addWidget(preview_card, 2);
    column->addLayout(body, 1);

    // Tab goes from the filters through the list and the preview to the copy button, then to
    // retry.
    setTabOrder(m_search, m_category);
    setTabOrder(m_category, m_results);
    setTabOrder(m_results, m_preview);
    setTabOrder(m_preview, m_copy);
    setTabOrder(m_copy, m_retry);

    // Each textEdited restarts the single-shot timer, so query_changed fires once, SEARCH_DELAY_MS
    // after the last keystroke.
    m_search_timer = new QTimer(this);
    m_search_timer->setSingleShot(true);
    m_search_timer->setInterval(SEARCH_DELAY_MS);
    connect(m_search_timer, &QTimer::timeout, this, &DiscoverView::query_changed);
    connect(m_search, &QLineEdit::textEdited, m_search_timer, qOverload<>(&QTimer::start));
    // Return searches at once and stops the pending timer so the same query is not sent twice.
    connect(m_search, &QLineEdit::returnPressed, this, [this] {
        m_search_timer->stop();
        Q_EMIT query_changed();
    });
    // The clear button does not count as an edit.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Emptying the field by typing also restarts the timer through textEdited; starting it
        // twice only restarts the delay.
        if (text.isEmpty()) {
            m_search_timer->start();
        }
    });
    // activated fires only on a user choice, so the repopulation in retranslate_categories does
    // not start a query.
    connect(m_category, &QComboBox::activated, this, [this] { Q_EMIT query_changed(); });
    // Keyboard moves go through currentChanged and clicks through clicked. select_row ignores the
    // row already previewed, so both firing for one click loads once.
    connect(m_results->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { select_row(current); });
    connect(m_results, &QListView::clicked, this, &DiscoverView::select_row);
    connect(m_retry, &QPushButton::clicked, this, &DiscoverView::retry_requested);
    connect(m_copy, &QPushButton::clicked, this, [this] {
        // Also checks the button is enabled, so a click while the steps are not shown emits
        // nothing.
        if (m_selected && m_copy->isEnabled()) {
            Q_EMIT copy_requested(*m_selected);
        }
    });
    connect(locale_changed(), &LocaleNotifier::changed, this, [this] {
        // Rebuilds the category names, repaints both lists in the new language, and re-applies the
        // saved states so the status texts are translated too.
        retranslate_categories();
        m_model->retext();
        m_steps->retext();
        set_list_state(m_list_state);
        set_preview_state(m_preview_state);
    });

    // The view starts out waiting for its first results, with the hint in the preview.
    set_list_state(ListState::Loading);
    set_preview_state(PreviewState::None);
}

void DiscoverView::retranslate_categories() {
    // Remembers the chosen slug so the choice survives repopulating the box.
    const QString current = m_category->currentData().toString();
    m_category->clear();
    m_category->addItem(tarnwick::tr(DISCOVER_CATEGORY_ALL), QString());
    for (const auto& [slug, label] : categories::CATEGORIES) {
        m_category->addItem(categories::category_label(slug), slug);
    }
    // findData gives -1 when the slug is gone, and max turns that into 0, the "All" entry.
    m_category->setCurrentIndex(std::max(0, m_category->findData(current)));
}

QString DiscoverView::search_text() const {
    // Leading and trailing spaces never reach the query.
    return m_search->text().trimmed();
}

std::optional<QString> DiscoverView::category() const {
    const QString slug = m_category->currentData().toString();
    // The "All" entry's empty slug becomes "no category".
    return slug.isEmpty() ? std::nullopt : std::optional<QString>(slug);
}

// Looks the selected id up in the rows now listed. Returns nothing when there is no selection or
// the id is no longer in the list.
std::optional<PublicRoadmap> DiscoverView::selected() const {
    if (!m_selected) {
        return std::nullopt;
    }
    const int row = m_model->row_of(*m_selected);
    return row < 0 ? std::nullopt : std::optional(m_model->roadmaps()[std::size_t(row)]);
}

void DiscoverView::show_loading() {
    set_list_state(ListState::Loading);
}

void DiscoverView::set_roadmaps(const std::vector<PublicRoadmap>& roadmaps) {
    // The id is read before the reset because the reset clears the list's current index.
    const std::optional<RowId> kept = m_selected;
    m_model->set_roadmaps(roadmaps);
    // The state is set before the selection is restored, so the list is already visible when its
    // current row is set.
    set_list_state(roadmaps.empty() ? ListState::Empty : ListState::Shown);
    const int row = kept ? m_model->row_of(*kept) : -1;
    if (row >= 0) {
        // The roadmap shown in the preview is still listed: it stays selected (select_row
        // sees the same id and leaves the preview as it is).
        m_results->setCurrentIndex(m_model->index(row));
    } else if (kept) {
        // The previewed roadmap left the results: the selection, steps and preview are cleared.
        // With no earlier selection neither branch runs.
        m_selected.reset();
        m_steps->set_steps({});
        set_preview_state(PreviewState::None);
    }
}

void DiscoverView::show_failure(bool offline) {
    set_list_state(offline ? ListState::Offline : ListState::Failed);
}

void DiscoverView::show_preview_loading(RowId id) {
    // Replies for any id other than the selected one are dropped. The same check guards the two
    // setters below.
    if (m_selected == id) {
        m_steps->set_steps({});
        set_preview_state(PreviewState::Loading);
    }
}

void DiscoverView::set_preview(RowId id, const std::vector<PublicStep>& steps) {
    if (m_selected == id) {
        m_steps->set_steps(steps);
        set_preview_state(PreviewState::Shown);
    }
}

void DiscoverView::show_preview_failure(RowId id, bool offline) {
    if (m_selected == id) {
        // The steps stay in the model but are hidden, because only the Shown state makes the step
        // list visible.
        set_preview_state(offline ? PreviewState::Offline : PreviewState::Failed);
    }
}

void DiscoverView::select_row(const QModelIndex& index) {
    // The list passes an invalid index when it has no current row.
    if (!index.isValid()) {
        return;
    }
    const RowId id = index.data(RoadmapListModel::IdRole).toLongLong();
    // Choosing the roadmap already previewed does not reload it.
    if (m_selected == id) {
        return;
    }
    // The selection changes before the signal is sent, so a reply arriving during the emit already
    // passes the id check.
    m_selected = id;
    m_steps->set_steps({});
    set_preview_state(PreviewState::Loading);
    // Outside code fetches the steps and replies through show_preview_loading, set_preview or
    // show_preview_failure with this id.
    Q_EMIT roadmap_selected(id);
}

void DiscoverView::set_list_state(ListState state) {
    m_list_state = state;
    switch (state) {
    case ListState::Loading:
        m_status->setText(tarnwick::tr(DISCOVER_LOADING));
        break;
    case ListState::Shown:
        m_status->clear();
        break;
    case ListState::Empty:
        m_status->setText(tarnwick::tr(DISCOVER_EMPTY));
        break;
    case ListState::Failed:
        m_status->setText(tarnwick::tr(DISCOVER_ERROR));
        break;
    case ListState::Offline:
        m_status->setText(tarnwick::tr(DISCOVER_OFFLINE));
        break;
    }
    // Offline counts as a failure: both show the retry button and the error tone.
    const bool failed = state == ListState::Failed || state == ListState::Offline;
    m_status->setVisible(state != ListState::Shown);
    // An empty value clears the "tone" state, so the style sheet goes back to the plain status
    // look.
    style_sheet::set_state(m_status, "tone", failed ? QStringLiteral("error") : QString());
    m_retry->setVisible(failed);
    // What was found stays while a new search runs; after a failure nothing stale is offered.
    m_results->setVisible(state == ListState::Shown ||
                          (state == ListState::Loading && m_model->rowCount() > 0));
}

void DiscoverView::set_preview_state(PreviewState state) {
    m_preview_state = state;
    // The title and description come from the list row of the selected id; without one both are
    // hidden.
    const std::optional<PublicRoadmap> roadmap = selected();
    m_preview_title->setText(roadmap ? roadmap->name : QString());
    m_preview_title->setVisible(roadmap.has_value());
    m_preview_description->setText(roadmap ? roadmap->description : QString());
    m_preview_description->setVisible(roadmap && !roadmap->description.isEmpty());
    switch (state) {
    case PreviewState::None:
        m_preview_status->setText(tarnwick::tr(DISCOVER_PREVIEW_HINT));
        break;
    case PreviewState::Loading:
        m_preview_status->setText(tarnwick::tr(DISCOVER_PREVIEW_LOADING));
        break;
    case PreviewState::Shown:
        m_preview_status->clear();
        break;
    case PreviewState::Failed:
        m_preview_status->setText(tarnwick::tr(DISCOVER_ERROR));
        break;
    case PreviewState::Offline:
        m_preview_status->setText(tarnwick::tr(DISCOVER_OFFLINE));
        break;
    }
    m_preview_status->setVisible(state != PreviewState::Shown);
    m_preview->setVisible(state == PreviewState::Shown);
    // Every preview state change re-evaluates the copy button.
    update_copy_enabled();
}

void DiscoverView::update_copy_enabled() {
    // A copy is made from the steps on screen: it waits for them, and then works offline.
    m_copy->setEnabled(m_selected.has_value() && m_preview_state == PreviewState::Shown);
}

bool DiscoverView::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses on the result list are handled; everything else goes to the base filter.
    if (watched == m_results && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (is_return(key)) {
            // Return previews the current row, which is ignored if it is already previewed, and
            // moves focus to the copy button. Returning true keeps the key from going on.
            select_row(m_results->currentIndex());
            m_copy->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tarnwick
