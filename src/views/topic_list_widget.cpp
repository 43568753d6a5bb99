/*
 * Keeps the sidebar's topic list: a model holds one row per topic with its done/total counts, a
 * pending mark and an active flag, and finds rows by id through a map. A delegate paints each row
 * from the model's roles, and the widget builds the new-topic split button, the Discover button,
 * the heading, the list and an empty state around it. The model's setters touch one row and emit
 * dataChanged with only the roles they change, so one row repaints. The widget keeps the active id
 * itself, because set_topics resets every row, and turns presses, keys and context menus into its
 * signals.
 */
#include "views/topic_list_widget.h"

#include "services/categories.h"
#include "services/locale_service.h"
#include "strings/strings.h"
#include "views/components.h"
#include "views/retranslate.h"
#include "views/style_sheet.h"

#include <QApplication>
#include <QColor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

namespace tarnwick {
namespace {

// A default-constructed QFont starts from the application font, so only the pixel size and the
// weight differ from it.
QFont font_of(int pixel_size, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(pixel_size);
    font.setWeight(weight);
    return font;
}

// The fraction is clamped to 0..1, and a zero or negative total gives 0 instead of dividing: 3 of
// 10 gives 0.3, 12 of 10 gives 1.0 and 0 of 0 gives 0.
double share(int done, int total) {
    return total > 0 ? std::clamp(double(done) / double(total), 0.0, 1.0) : 0.0;
}

} // namespace

// ---- TopicListModel ----

TopicListModel::TopicListModel(QObject* parent) : QAbstractListModel(parent) {}

// A topic without an id, or with an id already listed, is skipped, so the first of duplicates
// wins: ids 4, 7, 4 give two rows and the index {4: 0, 7: 1}. Each new row starts with zero
// counts, no mark and not active, so counts, marks and the active flag must be pushed again after
// every call.
void TopicListModel::set_topics(const std::vector<Topic>& topics) {
    beginResetModel();
    m_rows.clear();
    m_index.clear();
    m_rows.reserve(topics.size());
    for (const Topic& topic : topics) {
        if (!topic.id.has_value() || m_index.count(*topic.id) > 0) {
            continue;
        }
        // The index is taken before push_back, so it equals the new row's position.
        m_index[*topic.id] = static_cast<int>(m_rows.size());
        m_rows.push_back(Row{topic});
    }
    endResetModel();
}

int TopicListModel::row_of(RowId topic_id) const {
    const auto found = m_index.find(topic_id);
    return found == m_index.end() ? -1 : found->second;
}

// The pointer goes into m_rows and becomes invalid when set_topics clears the vector.
const TopicListModel::Row* TopicListModel::row(RowId topic_id) const {
    const int at = row_of(topic_id);
    return at < 0 ? nullptr : &m_rows[std::size_t(at)];
}

// Passing the roles lets the view skip work for roles that did not change.
void TopicListModel::changed(int row, const QList<int>& roles) {
    const QModelIndex at = index(row);
    Q_EMIT dataChanged(at, at, roles);
}

// Nothing is emitted for an unknown id or unchanged counts. Both roles are named because the
// progress share and the spoken count are both derived from done and total.
bool TopicListModel::set_counts(RowId topic_id, int done, int total) {
    const int at = row_of(topic_id);
    if (at < 0) {
        return false;
    }
    Row& target = m_rows[std::size_t(at)];
    if (target.done == done && target.total == total) {
        return false;
    }
    target.done = done;
    target.total = total;
    changed(at, {ProgressRole, Qt::AccessibleDescriptionRole});
    return true;
}

bool TopicListModel::set_pending(RowId topic_id, bool pending) {
    const int at = row_of(topic_id);
    if (at < 0 || m_rows[std::size_t(at)].pending == pending) {
        return false;
    }
    m_rows[std::size_t(at)].pending = pending;
    changed(at, {PendingRole});
    return true;
}

bool TopicListModel::set_active(RowId topic_id, bool active) {
    const int at = row_of(topic_id);
    if (at < 0 || m_rows[std::size_t(at)].active == active) {
        return false;
    }
    m_rows[std::size_t(at)].active = active;
    changed(at, {ActiveRole});
    return true;
}

// An empty role list tells the views that any role may have changed; data() builds its texts from
// the current language on each call, so this signal is enough to bring them up to date. An empty
// model emits nothing, since rowCount() - 1 would be -1.
void TopicListModel::retext() {
    if (!m_rows.empty()) {
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
    }
}

int TopicListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent has no children, which keeps the model a flat list.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant TopicListModel::data(const QModelIndex& index, int role) const {
    // The texts below are built here rather than stored in the row. IdRole dereferences the id
    // without a check, which holds because set_topics only keeps topics that have one.
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Row& row = m_rows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.topic.name;
    case Qt::AccessibleDescriptionRole: {
        // The spoken description is the translated count, then a comma and the category label when
        // the label is not empty: for example "3 of 10 done, Languages".
        QString text =
            tarnwick::tr(TOPIC_ROW_PROGRESS_A11Y, {{"done", QString::number(row.done)},
                                                   {"total", QString::number(row.total)}});
        const QString category = categories::category_label(row.topic.category);
        if (!category.isEmpty()) {
            text += QStringLiteral(", ") + category;
        }
        return text;
    }
    case Qt::ToolTipRole: {
        const QString category = categories::category_label(row.topic.category);
        // An invalid QVariant means the row shows no tooltip when the topic has no category label.
        return category.isEmpty() ? QVariant() : QVariant(category);
    }
    case IdRole:
        return QVariant::fromValue<qlonglong>(*row.topic.id);
    case ColorRole:
        return row.topic.color;
    case ProgressRole:
        return share(row.done, row.total);
    case PendingRole:
        return row.pending;
    case ActiveRole:
        return row.active;
    default:
        return {};
    }
}

Qt::ItemFlags TopicListModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}

// ---- TopicRowDelegate ----

TopicRowDelegate::TopicRowDelegate(QWidget* view)
    : QStyledItemDelegate(view), m_view(view),
      m_name_font(font_of(theme::TS_BODY_MEDIUM, QFont::Medium)),
      m_icon_font(font_of(12, QFont::Normal)) {}

// The height is a row plus its spacing, and paint fills only the top ROW_HEIGHT, so the spacing
// stays as a gap between rows. Paint draws to whatever width option.rect gives.
QSize TopicRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {1, ROW_HEIGHT + ROW_SPACING};
}

void TopicRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // Read in every paint: a theme change repaints the list through the application sheet.
    const theme::ColorMap& c = theme::colors();
    const bool rtl = m_view->layoutDirection() == Qt::RightToLeft;
    const bool active = index.data(TopicListModel::ActiveRole).toBool();
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);
    const QRect row(option.rect.topLeft(), QSize(option.rect.width(), ROW_HEIGHT));
    // A stored colour that does not parse gives an invalid QColor: the row then gets no tint and
    // the dot falls back to the primary colour.
    const QColor topic_color = QColor::fromString(index.data(TopicListModel::ColorRole).toString());

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    // Only one background is drawn: the active pill wins over the hover fill, which wins over the
    // progress tint.
    if (active) {
        // A pill inset from the sidebar's edges, more on the trailing side.
        const QRect pill = row.adjusted(rtl ? 8 : 4, 2, rtl ? -4 : -8, -2);
        painter->setBrush(
            theme::to_color(c.at(hovered ? "state_primary_hover_active" : "primary_container")));
        // A radius of half the height gives fully round ends: a 52 px pill gets a radius of 26.
        const double radius = pill.height() / 2.0;
        painter->drawRoundedRect(QRectF(pill), radius, radius);
    } else if (hovered) {
        painter->fillRect(row, theme::to_color(c.at("state_surface_hover")));
    } else {
        const double progress = index.data(TopicListModel::ProgressRole).toDouble();
        if (progress > 0.0 && topic_color.isValid()) {
            // The tint fills from the leading edge with a hard edge at the share done.
            QColor tint = topic_color;
            tint.setAlpha(40);
            // For a share of 0.3 on a 240 px row, the tint is 72 px wide. In RTL it starts at
            // right() - width + 1; with the row at x 0, right() is 239, so the tint covers 168 to
            // 239 and meets the right edge.
            const int width = static_cast<int>(std::lround(progress * row.width()));
            const QRect fill = rtl ? QRect(row.right() - width + 1, row.top(), width, row.height())
                                   : QRect(row.left(), row.top(), width, row.height());
            painter->fillRect(fill, tint);
        }
    }

    // The content: margins 16 and 12, the dot, the name and the mark, 12 px apart.
    const QRect inner = row.adjusted(rtl ? 12 : 16, 8, rtl ? -16 : -12, -8);
    // alignedRect mirrors AlignLeft to the right in RTL, so the dot stays at the leading edge.
    const QRect icon = QStyle::alignedRect(m_view->layoutDirection(),
                                           Qt::AlignLeft | Qt::AlignVCenter, QSize(20, 20), inner);
    painter->setFont(m_icon_font);
    painter->setPen(topic_color.isValid() ? topic_color : theme::to_color(c.at("primary")));
    painter->drawText(icon, Qt::AlignCenter, QStringLiteral("\u25CF"));

    const bool pending = index.data(TopicListModel::PendingRole).toBool();
    // The name starts 32 px in from the leading edge: the 20 px dot and a 12 px gap.
    QRect name = inner.adjusted(rtl ? 0 : 32, 0, rtl ? -32 : 0, 0);
    if (pending) {
        // The mark sits at the trailing edge, and the name gives up 20 px there: the 8 px dot and
        // a 12 px gap.
        const QRect dot = QStyle::alignedRect(
            m_view->layoutDirection(), Qt::AlignRight | Qt::AlignVCenter, QSize(8, 8), inner);
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme::to_color(c.at("error")));
        painter->drawEllipse(QRectF(dot));
        name.adjust(rtl ? 20 : 0, 0, rtl ? 0 : -20, 0);
    }
    painter->setFont(m_name_font);
    painter->setPen(theme::to_color(c.at(active ? "on_primary_container" : "on_surface_variant")));
    // A long name ends in "…" instead of widening the sidebar.
    const QString text =
        QFontMetrics(m_name_font)
            .elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, name.width());
    painter->drawText(
        name, QStyle::visualAlignment(m_view->layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter),
        text);

    // The ring needs both the current row and a focused view, so an unfocused list shows no ring
    // on its current row.
    if (option.state.testFlag(QStyle::State_HasFocus) && m_view->hasFocus()) {
        painter->setPen(QPen(theme::to_color(c.at("primary")), theme::FOCUS_RING_WIDTH));
        painter->setBrush(Qt::NoBrush);
        const QRectF ring = QRectF(row).adjusted(3, 2, -3, -2);
        painter->drawRoundedRect(ring, ring.height() / 2.0, ring.height() / 2.0);
    }
    // The save and restore around all the pen, brush, font and hint changes keep them out of the
    // next item the view paints.
    painter->restore();
}

// ---- TopicListWidget ----

TopicListWidget::TopicListWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TopicListWidget"));
    // Without this attribute, a plain QWidget subclass does not paint a background from the style
    // sheet.
    setAttribute(Qt::WA_StyledBackground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 0);
    column->setSpacing(0);

    auto* fab_box = new QWidget(this);
    fab_box->setObjectName(QStringLiteral("FabContainer"));
    auto* fab_row = new QHBoxLayout(fab_box);
    fab_row->setContentsMargins(16, 0, 16, 0);
    fab_row->setSpacing(0);
    m_fab = new QPushButton(fab_box);
    m_fab->setObjectName(QStringLiteral("NewTopicFab"));
    m_fab->setFixedHeight(56);
    m_fab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_fab->setFont(font_of(theme::TS_TITLE_MEDIUM, QFont::Medium));
    m_fab->setCursor(Qt::PointingHandCursor);
    fab_row->addWidget(m_fab);
    // A split button: the plain click creates a topic, the arrow beside it (or a right click
    // on the button) offers the other ways to add one.
    m_new_menu = new QMenu(this);
    m_new_menu->setObjectName(QStringLiteral("NewTopicMenu"));
    QAction* create = m_new_menu->addAction(QString());
    create->setObjectName(QStringLiteral("NewTopicAction"));
    translated(create, SIDEBAR_NEW_TOPIC_BUTTON, &QAction::setText);
    connect(create, &QAction::triggered, this, &TopicListWidget::add_topic_requested);
    QAction* import = m_new_menu->addAction(QString());
    import->setObjectName(QStringLiteral("ImportMarkdownAction"));
    translated(import, SIDEBAR_IMPORT_MARKDOWN, &QAction::setText);
    connect(import, &QAction::triggered, this, &TopicListWidget::import_requested);
    QAction* discover = m_new_menu->addAction(QString());
    discover->setObjectName(QStringLiteral("DiscoverAction"));
    translated(discover, DISCOVER_TITLE, &QAction::setText);
    connect(discover, &QAction::triggered, this, &TopicListWidget::discover_requested);
    fab_row->addSpacing(4);
    // With a menu set, pressing this button pops the menu instead of emitting clicked.
    m_fab_menu = new QPushButton(QStringLiteral("\u25BE"), fab_box);
    m_fab_menu->setObjectName(QStringLiteral("NewTopicMenuButton"));
    m_fab_menu->setFixedSize(40, 56);
    m_fab_menu->setFont(font_of(theme::TS_TITLE_MEDIUM, QFont::Medium));
    m_fab_menu->setCursor(Qt::PointingHandCursor);
    m_fab_menu->setMenu(m_new_menu);
    translated(m_fab_menu, SIDEBAR_NEW_TOPIC_MENU, &QWidget::setAccessibleName);
    translated(m_fab_menu, SIDEBAR_NEW_TOPIC_MENU, &QWidget::setToolTip);
    fab_row->addWidget(m_fab_menu);
    // A right click on the main button opens the same menu at the click point, mapped to global
    // coordinates.
    m_fab->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_fab, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_new_menu->popup(m_fab->mapToGlobal(at)); });
    column->addWidget(fab_box);
    column->addSpacing(8);
    m_discover = new QPushButton(this);
    m_discover->setObjectName(QStringLiteral("DiscoverNavButton"));
    m_discover->setFixedHeight(48);
    m_discover->setCursor(Qt::PointingHandCursor);
    translated(m_discover, DISCOVER_NAV, [this](const QString& text) {
        m_discover->setText(QStringLiteral("\U0001F9ED  ") + text);
        m_discover->setAccessibleName(text); // the compass is decoration
    });
    translated(m_discover, DISCOVER_TITLE, &QWidget::setToolTip);
    connect(m_discover, &QPushButton::clicked, this, &TopicListWidget::discover_requested);
    column->addWidget(m_discover);
    column->addSpacing(8);

    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("TopicsHeading"));
    m_heading->setFont(font_of(theme::TS_LABEL_MEDIUM, QFont::Medium));
    column->addWidget(m_heading);

    m_model = new TopicListModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("TopicList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setUniformItemSizes(true); // every row is as tall: 2,000 rows lay out at once
    // The active row comes from ActiveRole, not from a selection; the current index still moves
    // with the arrows and drives the focus ring.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Mouse tracking and WA_Hover on the viewport are what make State_MouseOver reach the delegate
    // for the hover fill.
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    // The viewport is not filled, so the sidebar's own background shows through the gaps between
    // rows and any row without a tint.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->viewport()->setCursor(Qt::PointingHandCursor);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setModel(m_model);
    m_delegate = new TopicRowDelegate(m_list);
    m_list->setItemDelegate(m_delegate);
    // Keys go to the list and presses go to its viewport, so the filter is installed on both; keys
    // it consumes never reach QListView's own handling.
    m_list->installEventFilter(this);
    translated(m_list, TOPICS_HEADING, &QWidget::setAccessibleName);
    column->addWidget(m_list, 1);
    m_list->viewport()->installEventFilter(this);
    // The position arrives in viewport coordinates, which both indexAt and the viewport's
    // mapToGlobal expect.
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        show_menu(m_list->indexAt(at), m_list->viewport()->mapToGlobal(at));
    });

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("EmptyStateWidget"));
    auto* empty_column = new QVBoxLayout(m_empty);
    empty_column->setContentsMargins(16, 32, 16, 16);
    empty_column->setSpacing(8);
    empty_column->setAlignment(Qt::AlignHCenter);
    auto* folder = new QLabel(QStringLiteral("\U0001F4C2"), m_empty);
    folder->setObjectName(QStringLiteral("EmptyStateIcon"));
    folder->setAlignment(Qt::AlignCenter);
    empty_column->addWidget(folder);
    m_empty_text = new QLabel(m_empty);
    m_empty_text->setObjectName(QStringLiteral("EmptyStateText"));
    m_empty_text->setAlignment(Qt::AlignCenter);
    m_empty_text->setWordWrap(true);
    empty_column->addWidget(m_empty_text);
    m_empty_link = new QPushButton(m_empty);
    m_empty_link->setObjectName(QStringLiteral("EmptyStateLink"));
    m_empty_link->setFlat(true);
    m_empty_link->setCursor(Qt::PointingHandCursor);
    empty_column->addWidget(m_empty_link, 0, Qt::AlignHCenter);
    column->addWidget(m_empty);
    // With no topics yet, the list is hidden and the empty state shown; set_topics swaps them once
    // rows exist.
    m_empty->hide();
    m_list->hide();
    m_empty->show();

    connect(m_fab, &QPushButton::clicked, this, &TopicListWidget::add_topic_requested);
    connect(m_empty_link, &QPushButton::clicked, this, &TopicListWidget::add_topic_requested);

    translated(m_fab, SIDEBAR_NEW_TOPIC_BUTTON, [this](const QString& text) {
        m_fab->setText(QStringLiteral("+ ") + text);
        m_fab->setAccessibleName(text); // the "+" is decoration
    });
    translated(m_heading, TOPICS_HEADING);
    translated(m_empty_text, SIDEBAR_EMPTY_STATE);
    translated(m_empty_link, SIDEBAR_EMPTY_STATE_CTA);
    // Progress words and the fill's leading edge move with the language.
    connect(locale_changed(), &LocaleNotifier::changed, this, [this] { m_model->retext(); });
}

void TopicListWidget::set_topics(const std::vector<Topic>& topics) {
    m_model->set_topics(topics);
    // After the reset every row is inactive, so the active flag is set again from m_active_id. If
    // the row exists, set_active returns true; only when the id is gone do both checks hold and
    // the id is cleared. No topic_selected is emitted either way.
    if (m_active_id.has_value() && !m_model->set_active(*m_active_id, true) &&
        m_model->row(*m_active_id) == nullptr) {
        m_active_id.reset();
    }
    const bool any = m_model->rowCount() > 0;
    m_list->setVisible(any);
    m_empty->setVisible(!any);
}

void TopicListWidget::set_discover_active(bool active) {
    style_sheet::set_state(m_discover, "active", active);
}

void TopicListWidget::update_topic_counts(RowId topic_id, int done, int total) {
    m_model->set_counts(topic_id, done, total);
}

void TopicListWidget::select_topic(RowId topic_id) {
    // Returning on the active id keeps a repeated call from emitting topic_selected again.
    if (m_model->row(topic_id) == nullptr || m_active_id == topic_id) {
        return;
    }
    activate(topic_id);
}

// Unlike select_topic, this does not check for the active id: clicking the active row clears and
// sets its flag again and emits topic_selected once more. The old row is cleared first so that at
// most one row is active.
void TopicListWidget::activate(RowId topic_id) {
    if (m_model->row(topic_id) == nullptr) {
        return;
    }
    if (m_active_id.has_value()) {
        m_model->set_active(*m_active_id, false);
    }
    m_active_id = topic_id;
    m_model->set_active(topic_id, true);
    Q_EMIT topic_selected(topic_id);
}

void TopicListWidget::follow_id(RowId local_id, RowId real_id) {
    // Only the stored id changes; the row keeps the old id until set_topics lists the topic under
    // real_id, and then set_topics makes it active again.
    if (m_active_id == local_id) {
        m_active_id = real_id;
    }
}

void TopicListWidget::clear_selection() {
    if (m_active_id.has_value()) {
        m_model->set_active(*m_active_id, false);
    }
    m_active_id.reset();
}

void TopicListWidget::refresh_notification_dots_by_topic(const std::set<RowId>& topic_ids) {
    // Each listed row is set by membership, so rows outside the set lose their mark; ids without a
    // row are ignored, and set_pending emits only for rows whose mark changed.
    for (const TopicListModel::Row& row : m_model->rows()) {
        m_model->set_pending(*row.topic.id, topic_ids.count(*row.topic.id) > 0);
    }
}

std::vector<RowId> TopicListWidget::topic_ids() const {
    std::vector<RowId> ids;
    ids.reserve(m_model->rows().size());
    for (const TopicListModel::Row& row : m_model->rows()) {
        ids.push_back(*row.topic.id);
    }
    return ids;
}

bool TopicListWidget::has_row(RowId topic_id) const {
    return m_model->row(topic_id) != nullptr;
}

double TopicListWidget::progress(RowId topic_id) const {
    const TopicListModel::Row* row = m_model->row(topic_id);
    // This uses the same share as ProgressRole, so it matches the painted tint.
    return row == nullptr ? 0.0 : share(row->done, row->total);
}

QString TopicListWidget::name(RowId topic_id) const {
    const TopicListModel::Row* row = m_model->row(topic_id);
    return row == nullptr ? QString() : row->topic.name;
}

bool TopicListWidget::is_pending(RowId topic_id) const {
    const TopicListModel::Row* row = m_model->row(topic_id);
    return row != nullptr && row->pending;
}

QRect TopicListWidget::row_rect(RowId topic_id) {
    const int at = m_model->row_of(topic_id);
    if (at < 0) {
        return {};
    }
    const QModelIndex index = m_model->index(at);
    // The list scrolls first so that the rectangle returned is on screen.
    m_list->scrollTo(index);
    QRect rect = m_list->visualRect(index);
    // The height is trimmed to ROW_HEIGHT so the spacing below the row is left out.
    rect.setHeight(TopicRowDelegate::ROW_HEIGHT);
    return rect;
}

// The texts are read when the menu is built, so they follow the language in force at that moment.
// Each lambda captures the id by value, so the menu does not depend on the row still being there.
QMenu* TopicListWidget::build_menu(RowId topic_id, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("TopicRowMenu"));
    QAction* edit = menu->addAction(tarnwick::tr(ITEM_CARD_MENU_EDIT));
    edit->setObjectName(QStringLiteral("EditAction"));
    connect(edit, &QAction::triggered, this,
            [this, topic_id] { Q_EMIT edit_topic_requested(topic_id); });
    menu->addSeparator();
    QAction* remove = menu->addAction(tarnwick::tr(DIALOG_BTN_DELETE));
    remove->setObjectName(QStringLiteral("DeleteAction"));
    connect(remove, &QAction::triggered, this,
            [this, topic_id] { Q_EMIT delete_topic_requested(topic_id); });
    return menu;
}

void TopicListWidget::show_menu(const QModelIndex& index, const QPoint& global) {
    if (!index.isValid()) {
        return;
    }
    // exec blocks until the menu closes; the unique_ptr then deletes the menu. A click on empty
    // space gives an invalid index and no menu.
    const std::unique_ptr<QMenu> menu(
        build_menu(index.data(TopicListModel::IdRole).value<qlonglong>(), this));
    menu->exec(global);
}

bool TopicListWidget::eventFilter(QObject* watched, QEvent* event) {
    // The row opens on the press, but the press is still passed on, so the list also makes it the
    // current row. Only the left button opens a row; other buttons only pass through.
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress) {
        // A row opens on the press, as a navigation list does.
        const auto* press = static_cast<QMouseEvent*>(event);
        const QModelIndex index = m_list->indexAt(press->position().toPoint());
        if (press->button() == Qt::LeftButton && index.isValid()) {
            activate(index.data(TopicListModel::IdRole).value<qlonglong>());
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched != m_list || event->type() != QEvent::KeyPress) {
        return QWidget::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const QModelIndex current = m_list->currentIndex();
    // Without a current row, no key is handled here and all of them go to the list.
    if (!current.isValid()) {
        return false;
    }
    const RowId id = current.data(TopicListModel::IdRole).value<qlonglong>();
    // Returning true consumes the key, so QListView does not act on it as well. Keys not listed
    // return false and keep the list's own arrow navigation.
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        activate(id);
        return true;
    case Qt::Key_Delete:
        Q_EMIT delete_topic_requested(id);
        return true;
    case Qt::Key_Menu:
    case Qt::Key_F10:
        // F10 shares the menu key's case, but only Shift+F10 opens the menu; a plain F10 passes
        // through.
        if (key->key() == Qt::Key_F10 && !key->modifiers().testFlag(Qt::ShiftModifier)) {
            return false;
        }
        // A menu opened from the keyboard appears at the centre of the current row, mapped from
        // viewport to global coordinates.
        show_menu(current, m_list->viewport()->mapToGlobal(m_list->visualRect(current).center()));
        return true;
    default:
        return false;
    }
}

} // namespace tarnwick
