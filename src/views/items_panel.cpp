/*
 * Builds a topic's view: a gradient header with name, category, pace line, total-time badge and an
 * animated progress bar, then filter chips above a card list, an empty state and a floating add
 * button placed by hand. The list shows ItemListModel through ItemFilterModel and is drawn by
 * ItemCardDelegate; the panel also keeps its own copy of the steps for header totals, and every
 * public change updates model and copy, then calls update_header and refresh_filter. Requests from
 * cards and keys on the list are re-emitted as the panel's signals; the panel itself only folds
 * tasks and forwards ticks. After set_items a staggered entrance fades in the first screen's rows.
 */
#include "views/items_panel.h"

#include "services/categories.h"
#include "services/locale_service.h"
#include "strings/strings.h"
#include "views/components.h"
#include "views/item_card.h"
#include "views/item_list_model.h"
#include "views/retranslate.h"

#include <QAccessible>
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <array>

namespace tarnwick {
namespace {

// A card is at least this tall (padding and the check circle, with the gap below it): enough
// to tell how many rows the first screen holds before they are laid out.
constexpr int MIN_ROW_HEIGHT = 16 + 24 + 16 + ItemCardDelegate::CARD_GAP;
// Rows laid out per pass of the event loop: more than a tall screen holds, so the first pass
// lays out what is seen and the rest follow while input and paint go on.
constexpr int LAYOUT_BATCH = 100;

// Chip i in m_chips matches FILTERS[i]; choose_filter, set_items and retext_chips depend on that
// order.
struct FilterChoice {
    ItemsPanel::Filter filter;
    StringKey key;
    const char* object_name;
};

constexpr std::array<FilterChoice, 3> FILTERS{{
    {ItemsPanel::Filter::All, FILTER_ALL, "FilterChipAll"},
    {ItemsPanel::Filter::ToDo, FILTER_TODO, "FilterChipToDo"},
    {ItemsPanel::Filter::Done, FILTER_DONE, "FilterChipDone"},
}};

// The list of cards. A list whose rows differ in height lays out every row again after any
// change of data; a tick changes no row's height, so it repaints its row and nothing else.
class StepListView final : public QListView {
public:
    using QListView::QListView;

protected:
    void dataChanged(const QModelIndex& top_left, const QModelIndex& bottom_right,
                     const QList<int>& roles) override {
        // A tick's narrow role list goes to QAbstractItemView's handler, which repaints the row,
        // bypassing QListView's handler and the relayout of every row it would start.
        if (ItemCardDelegate::changes_size(roles)) {
            QListView::dataChanged(top_left, bottom_right, roles);
        } else {
            QAbstractItemView::dataChanged(top_left, bottom_right, roles);
        }
    }
};

// The header's background: a vertical gradient over its full height, in the theme's colours.
class GradientHeader final : public QWidget {
public:
    explicit GradientHeader(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("ItemsPanelHeader"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Colours are read on every paint, so a theme change shows at the next repaint.
        const theme::ColorMap c = theme::colors();
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0.0, theme::to_color(c.at("header_gradient_top")));
        gradient.setColorAt(1.0, theme::to_color(c.at("header_gradient_bottom")));
        QPainter painter(this);
        painter.fillRect(rect(), gradient);
    }
};

// "2h 5m", "1h" or "45 min".
QString time_text(int total_minutes) {
    // For example 125 gives hours 2 and minutes 5, so "2", the hour suffix, a space, "5" and the
    // minute suffix; 60 gives the hour part alone; 45 gives "45" with the time suffix.
    if (total_minutes >= 60) {
        const int hours = total_minutes / 60;
        const int minutes = total_minutes % 60;
        QString text = QString::number(hours) + tarnwick::tr(TIME_UNIT_HOUR_SHORT);
        if (minutes != 0) {
            text +=
                QLatin1Char(' ') + QString::number(minutes) + tarnwick::tr(TIME_UNIT_MINUTE_SHORT);
        }
        return text;
    }
    return QString::number(total_minutes) + tarnwick::tr(DIALOG_ADD_ITEM_TIME_SUFFIX);
}

} // namespace

ItemsPanel::ItemsPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ItemsPanel"));
    setAttribute(Qt::WA_StyledBackground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // 1. The header.
    m_header = new GradientHeader(this);
    auto* header_column = new QVBoxLayout(m_header);
    header_column->setContentsMargins(32, 24, 32, 20);
    header_column->setSpacing(14);
    auto* name_row = new QHBoxLayout();
    name_row->setSpacing(12);
    m_name = new QLabel(m_header);
    m_name->setObjectName(QStringLiteral("TopicNameLabel"));
    m_name->setTextFormat(Qt::PlainText);
    m_name->setWordWrap(true);
    // Ignored horizontal policy and a one-pixel minimum let a long topic name wrap within the
    // header instead of widening the panel.
    m_name->setMinimumWidth(1);
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_time_badge = new QLabel(m_header);
    m_time_badge->setObjectName(QStringLiteral("TotalTimeBadge"));
    m_time_badge->hide(); // nothing to show until there are steps
    name_row->addWidget(m_name, 1);
    name_row->addWidget(m_time_badge, 0, Qt::AlignVCenter);
    header_column->addLayout(name_row);
    m_category = new QLabel(m_header);
    m_category->setObjectName(QStringLiteral("TopicCategoryLabel"));
    m_category->hide();
    header_column->addWidget(m_category);
    m_pace = new QLabel(m_header);
    m_pace->setObjectName(QStringLiteral("TopicPaceLabel"));
    m_pace->setTextFormat(Qt::PlainText);
    m_pace->setWordWrap(true);
    m_pace->hide();
    header_column->addWidget(m_pace);
    m_progress = new QProgressBar(m_header);
    m_progress->setObjectName(QStringLiteral("TopicProgressBar"));
    m_progress->setFixedHeight(6);
    m_progress->setTextVisible(false);
    // A range of 0 to 1 at 0 draws an empty bar; a 0 to 0 range would turn QProgressBar into a
    // busy indicator.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    translated(m_progress, A11Y_TOPIC_PROGRESS, &QWidget::setAccessibleName);
    header_column->addWidget(m_progress);
    // Animates the bar's value; update_header sets its start and end each time.
    m_progress_animation = new QPropertyAnimation(m_progress, "value", this);
    m_progress_animation->setDuration(PROGRESS_ANIMATION_MS);
    m_progress_animation->setEasingCurve(QEasingCurve::OutCubic);
    column->addWidget(m_header);

    // 2. The body: filters, the card list and the empty state.
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("ItemsPanelBody"));
    m_body->setAttribute(Qt::WA_StyledBackground);
    auto* body_column = new QVBoxLayout(m_body);
    body_column->setContentsMargins(32, 16, 32, 24);
    body_column->setSpacing(0);

    auto* filter_row = new QHBoxLayout();
    filter_row->setSpacing(8);
    for (const FilterChoice& choice : FILTERS) {
        auto* chip = new QPushButton(m_body);
        chip->setObjectName(QLatin1String(choice.object_name));
        chip->setCheckable(true);
        chip->setProperty("chip", QStringLiteral("filter"));
        chip->setFixedHeight(32);
        chip->setCursor(Qt::PointingHandCursor);
        // All starts checked, matching the filter model's initial Show::All.
        chip->setChecked(choice.filter == Filter::All);
        const Filter filter = choice.filter;
        // Each chip captures its own filter value.
        connect(chip, &QPushButton::clicked, this, [this, filter] { choose_filter(filter); });
        filter_row->addWidget(chip);
        m_chips.push_back(chip);
    }
    filter_row->addStretch();
    body_column->addLayout(filter_row);
    body_column->addSpacing(16);

    m_model = new ItemListModel(this);
    m_filtered = new ItemFilterModel(this);
    // The view sees only proxy indexes, so code starting from a step id maps through the proxy
    // first.
    m_filtered->setSourceModel(m_model);
    m_list = new StepListView(m_body);
    m_list->setObjectName(QStringLiteral("ItemsList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Per-pixel scrolling, because cards differ in height; one wheel step moves 24 pixels.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->verticalScrollBar()->setSingleStep(24);
    // Adjust lays the rows out again on resize, since a card's wrapped height depends on the
    // viewport's width.
    m_list->setResizeMode(QListView::Adjust);
    // A new list or a filter change lays out every shown row, each its own height: the first
    // batch before the list is painted, the others in later passes.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(LAYOUT_BATCH);
    // No selection, but the list still has a current index, which the keyboard handling acts on.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Mouse tracking plus hover lets MouseMove reach the viewport filter without a pressed button.
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    m_list->viewport()->setCursor(Qt::PointingHandCursor);
    m_list->setModel(m_filtered);
    m_delegate = new ItemCardDelegate(m_list);
    // The room below the last card lets it scroll out from under the floating add button.
    m_delegate->set_bottom_room(FAB_SIZE + FAB_MARGIN - ItemCardDelegate::CARD_GAP);
    m_delegate->set_entrance([this](int row) { return entrance_of(row); });
    m_list->setItemDelegate(m_delegate);
    // The list's filter catches keys; the viewport's catches mouse moves.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    translated(m_list, ITEMS_PANEL_STEPS_A11Y, &QWidget::setAccessibleName);
    body_column->addWidget(m_list, 1);

    m_entrance = new QVariantAnimation(this);
    m_entrance->setStartValue(0.0);
    m_entrance->setEndValue(1.0);
    // Every animation step repaints the viewport, and the delegate then reads each row's opacity
    // through entrance_of.
    connect(m_entrance, &QVariantAnimation::valueChanged, m_list->viewport(),
            qOverload<>(&QWidget::update));
    connect(m_entrance, &QVariantAnimation::finished, this, [this] {
        // Zero staggered rows makes entrance_of report every row settled.
        m_entrance_rows = 0;
        m_list->viewport()->update();
        Q_EMIT entrance_finished();
    });

    // User ticks in the model reach row_toggled, which updates the panel and re-emits them.
    connect(m_model, &ItemListModel::toggled, this, &ItemsPanel::row_toggled);
    connect(m_delegate, &ItemCardDelegate::open_requested, this, &ItemsPanel::open_item_requested);
    connect(m_delegate, &ItemCardDelegate::edit_requested, this, &ItemsPanel::edit_item_requested);
    connect(m_delegate, &ItemCardDelegate::delete_requested, this,
            &ItemsPanel::delete_item_requested);
    connect(m_delegate, &ItemCardDelegate::move_requested, this,
            &ItemsPanel::reorder_item_requested);
    // Folding stays inside the panel: it flips the row's current state and ignores ids the model
    // does not hold.
    connect(m_delegate, &ItemCardDelegate::task_toggle_requested, this, [this](RowId item_id) {
        const ItemListModel::Row* row = m_model->row(item_id);
        if (row != nullptr) {
            m_model->set_task_expanded(item_id, !row->task_expanded);
        }
    });

    m_empty = new QWidget(m_body);
    m_empty->setObjectName(QStringLiteral("EmptyStateContainer"));
    auto* empty_column = new QVBoxLayout(m_empty);
    empty_column->setSpacing(16);
    empty_column->addStretch();
    m_empty_glyph = new QLabel(QStringLiteral("\U0001F4CB"), m_empty);
    m_empty_glyph->setObjectName(QStringLiteral("EmptyStateGlyph"));
    m_empty_glyph->setAlignment(Qt::AlignCenter);
    m_empty_text = new QLabel(m_empty);
    m_empty_text->setObjectName(QStringLiteral("EmptyStateText"));
    m_empty_text->setAlignment(Qt::AlignCenter);
    m_empty_text->setWordWrap(true);
    m_empty_cta = new QLabel(m_empty);
    m_empty_cta->setObjectName(QStringLiteral("EmptyStateCta"));
    m_empty_cta->setAlignment(Qt::AlignCenter);
    m_empty_cta->setWordWrap(true);
    m_empty_button = new Md3FilledTonalButton(QString(), m_empty);
    m_empty_button->setObjectName(QStringLiteral("EmptyStateAddButton"));
    empty_column->addWidget(m_empty_glyph);
    empty_column->addWidget(m_empty_text);
    empty_column->addWidget(m_empty_cta);
    empty_column->addWidget(m_empty_button, 0, Qt::AlignHCenter);
    empty_column->addStretch();
    // Hidden until refresh_filter finds no shown rows.
    m_empty->hide();
    body_column->addWidget(m_empty, 1);
    column->addWidget(m_body, 1);

    // 3. The floating add button, outside every layout.
    m_fab = new QPushButton(QStringLiteral("+"), this);
    m_fab->setObjectName(QStringLiteral("AddItemFAB"));
    m_fab->resize(FAB_SIZE, FAB_SIZE); // not fixed: the pop-in animates its geometry
    m_fab->setCursor(Qt::PointingHandCursor);
    auto* fab_shadow = new QGraphicsDropShadowEffect(m_fab);
    fab_shadow->setBlurRadius(16);
    fab_shadow->setOffset(0, 4);
    fab_shadow->setColor(QColor(79, 114, 255, 80));
    m_fab->setGraphicsEffect(fab_shadow);
    // Raised above the body, which is an earlier child and would otherwise cover it.
    m_fab->raise();
    translated(m_fab, ITEMS_PANEL_ADD_ITEM_CTA, &QWidget::setToolTip);
    translated(m_fab, ITEMS_PANEL_ADD_ITEM_CTA, &QWidget::setAccessibleName);

    connect(m_fab, &QPushButton::clicked, this, &ItemsPanel::add_item_requested);
    connect(m_empty_button, &QPushButton::clicked, this, &ItemsPanel::add_item_requested);

    translated(m_empty_text, ITEMS_PANEL_EMPTY_STATE);
    translated(m_empty_cta, ITEMS_PANEL_EMPTY_STATE_CTA);
    translated(m_empty_button, ITEMS_PANEL_ADD_ITEM_CTA, [this](const QString& text) {
        // The visible text gets a plus prefix; the accessible name is the plain label.
        m_empty_button->setText(QStringLiteral("+ ") + text);
        m_empty_button->setAccessibleName(text);
    });
    connect(locale_changed(), &LocaleNotifier::changed, this, [this] {
        retext_header();
        retext_chips();
        // retext on the model renews every revision, so cached card heights are measured again in
        // the new language.
        m_model->retext();
    });
    retext_header();
    retext_chips();
    // A transparent viewport lets the body's styled background show through.
    m_list->viewport()->setAutoFillBackground(false);
    // An initial placement; resizeEvent places the button again on every resize.
    place_fab();
}

// Ids come back in the list's shown order, read through IdRole on proxy rows.
std::vector<RowId> ItemsPanel::shown_ids() const {
    std::vector<RowId> ids;
    const int n = m_filtered->rowCount();
    ids.reserve(std::size_t(n));
    for (int row = 0; row < n; ++row) {
        ids.push_back(m_filtered->index(row, 0).data(ItemListModel::IdRole).value<qlonglong>());
    }
    return ids;
}

bool ItemsPanel::has_row(RowId item_id) const {
    return m_model->row(item_id) != nullptr;
}

bool ItemsPanel::has_task(RowId item_id) const {
    const ItemListModel::Row* row = m_model->row(item_id);
    return row != nullptr && row->task.has_value();
}

QRect ItemsPanel::part_rect(RowId item_id, ItemCardDelegate::Part part) {
    const int source_row = m_model->row_of(item_id);
    if (source_row < 0) {
        return {};
    }
    // An invalid proxy index means the current filter hides the step, so it has no rectangle.
    const QModelIndex index = m_filtered->mapFromSource(m_model->index(source_row));
    if (!index.isValid()) {
        return {};
    }
    // An invalid visual rectangle means a later batch has not laid the row out yet.
    if (!m_list->visualRect(index).isValid()) {
        // Not laid out yet (the later batches of a long list): lay out the rest now.
        m_list->setLayoutMode(QListView::SinglePass);
        m_list->doItemsLayout();
        m_list->setLayoutMode(QListView::Batched);
    }
    // Scrolling comes first, because the delegate reports viewport coordinates that depend on the
    // scroll position.
    m_list->scrollTo(index);
    return m_delegate->part_rect(index, part);
}

QMenu* ItemsPanel::open_menu() const {
    return m_delegate->open_menu();
}

int ItemsPanel::running_entrances() const {
    // Counts only the staggered rows still below full opacity; an idle animation counts none.
    if (m_entrance->state() != QAbstractAnimation::Running) {
        return 0;
    }
    int running = 0;
    for (int row = 0; row < m_entrance_rows; ++row) {
        running += entrance_of(row) < 1.0 ? 1 : 0;
    }
    return running;
}

double ItemsPanel::entrance_of(int row) const {
    if (row >= m_entrance_rows || m_entrance->state() != QAbstractAnimation::Running) {
        return 1.0;
    }
    // Row r starts r times CARD_STAGGER_MS into the animation; before that it is invisible, then
    // it eases over CARD_ENTRANCE_MS and stays at 1.
    const double elapsed = m_entrance->currentTime() - row * CARD_STAGGER_MS;
    if (elapsed <= 0) {
        return 0.0;
    }
    return QEasingCurve(QEasingCurve::OutCubic)
        .valueForProgress(std::min(elapsed / CARD_ENTRANCE_MS, 1.0));
}

void ItemsPanel::set_topic(const Topic& topic) {
    m_topic = topic;
    m_topic_color = topic.color;
    m_name->setText(topic.name);
    color_progress();
    // retext_header brings in the category and, with a topic set, no longer writes the placeholder
    // name.
    retext_header();
}

void ItemsPanel::set_pace(const QString& line) {
    m_pace->setText(line);
    m_pace->setAccessibleName(line);
    // An empty pace line hides the label.
    m_pace->setVisible(!line.isEmpty());
}

void ItemsPanel::set_items(const std::vector<RoadmapItem>& items,
                           const std::map<RowId, ComprehensionTask>& tasks_by_item) {
    // The running entrance stops before the rows are replaced, so old row numbers stop fading.
    stop_entrance();
    // The copy keeps every given step, including those the model skips for lacking an id, and the
    // header totals count them all.
    m_items = items;
    // Back to All.
    m_filter = Filter::All;
    for (std::size_t i = 0; i < m_chips.size(); ++i) {
        m_chips[i]->setChecked(FILTERS[i].filter == Filter::All);
    }
    // The proxy is back at All before the model resets, so the new rows are filtered once under
    // the right choice.
    m_filtered->set_show(ItemFilterModel::Show::All);
    m_model->set_items(items, tasks_by_item);
    retext_chips();
    m_list->scrollToTop();
    update_header();
    refresh_filter();
    // The next resize pops the add button in again.
    m_fab_popped = false;
    m_fab->raise();
    // The entrance runs after refresh_filter, so it counts the rows actually shown.
    play_entrance();
}

void ItemsPanel::copy_done(RowId item_id, bool done) {
    for (RoadmapItem& item : m_items) {
        // Every copy with a matching id is updated.
        if (item.id == item_id) {
            item.is_done = done;
        }
    }
}

void ItemsPanel::set_item_done(RowId item_id, bool is_done) {
    copy_done(item_id, is_done);
    // set_done emits no toggled, so a change made from outside is not echoed back as item_toggled.
    m_model->set_done(item_id, is_done);
    update_header();
    refresh_filter();
}

void ItemsPanel::update_item(const RoadmapItem& item) {
    // A step the model does not hold is ignored, and the copy stays as it is.
    if (!item.id.has_value() || !m_model->update_item(item)) {
        return;
    }
    for (RoadmapItem& copy : m_items) {
        if (copy.id == item.id) {
            copy = item;
        }
    }
    update_header();
    refresh_filter();
}

void ItemsPanel::remove_item(RowId item_id) {
    if (!m_model->remove_item(item_id)) {
        return;
    }
    // The copy drops the step only after the model removed it.
    std::erase_if(m_items, [item_id](const RoadmapItem& item) { return item.id == item_id; });
    update_header();
    refresh_filter();
}

// Reached only through the model's toggled signal, so only from a user tick; the header and filter
// catch up before the signal goes out.
void ItemsPanel::row_toggled(RowId item_id, bool done) {
    copy_done(item_id, done);
    update_header();
    refresh_filter();
    Q_EMIT item_toggled(item_id, done);
}

void ItemsPanel::choose_filter(Filter filter) {
    m_filter = filter;
    for (std::size_t i = 0; i < m_chips.size(); ++i) {
        // A checkable button unchecks itself on a click; setting every chip here restores the one
        // just chosen.
        m_chips[i]->setChecked(FILTERS[i].filter == filter); // a click on the checked one keeps it
    }
    // The chip texts change with their checked state, so they are rewritten.
    retext_chips();
    refresh_filter();
}

void ItemsPanel::refresh_filter() {
    // set_show returns early when the choice is unchanged.
    m_filtered->set_show(m_filter == Filter::All    ? ItemFilterModel::Show::All
                         : m_filter == Filter::ToDo ? ItemFilterModel::Show::ToDo
                                                    : ItemFilterModel::Show::Done);
    if (QAccessible::isActive()) {
        // The tree caches one entry per row and keeps stale ones when the filter drops rows
        // (seen with Qt 6.4): a reset makes a screen reader read the rows now shown.
        QAccessibleTableModelChangeEvent reset(m_list,
                                               QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&reset);
    }
    // Under To do with only done steps the list is empty too, so the empty state shows then as
    // well.
    const bool any_visible = m_filtered->rowCount() > 0;
    m_list->setVisible(any_visible);
    m_empty->setVisible(!any_visible);
}

void ItemsPanel::update_header() {
    // Stopping first makes the bar's current in-between value the start of the next run.
    m_progress_animation->stop();
    if (m_items.empty()) {
        m_time_badge->clear();
        m_time_badge->hide(); // an empty badge would still draw its outline
        m_progress->setRange(0, 1);
        m_progress->setValue(0);
        return;
    }
    int done = 0;
    for (const RoadmapItem& item : m_items) {
        if (item.is_done) {
            ++done;
        }
    }
    // retext_header refreshes the badge text and the bar's spoken description.
    retext_header();
    m_time_badge->show();
    // The start is capped at the new total: at 3 of 5 with one step removed, leaving 4 with 2
    // done, the bar runs from 3 down to 2 over a range of 0 to 4.
    const int start = std::min(m_progress->value(), static_cast<int>(m_items.size()));
    m_progress->setRange(0, static_cast<int>(m_items.size()));
    // The start is kept at no less than 0.
    m_progress->setValue(std::max(start, 0));
    m_progress_animation->setStartValue(std::max(start, 0));
    m_progress_animation->setEndValue(done);
    m_progress_animation->start();
}

void ItemsPanel::retext_header() {
    if (!m_topic.has_value()) {
        // Until a topic is set, the name label holds the placeholder text.
        m_name->setText(tarnwick::tr(ITEMS_PANEL_SELECT_TOPIC_PLACEHOLDER));
    }
    const QString category =
        m_topic.has_value() ? categories::category_label(m_topic->category) : QString();
    m_category->setText(category);
    // An empty category label is hidden.
    m_category->setVisible(!category.isEmpty());
    if (m_items.empty()) {
        m_time_badge->clear();
        m_progress->setAccessibleDescription(QString());
        return;
    }
    // Minutes and done steps are summed over the copied steps.
    int total = 0;
    int done = 0;
    for (const RoadmapItem& item : m_items) {
        total += item.estimated_minutes;
        done += item.is_done ? 1 : 0;
    }
    // The badge shows a symbol and the total in time_text's form.
    m_time_badge->setText(QStringLiteral("\u23F1 ") + time_text(total));
    // The bar's value is animated; the count in words is where it ends.
    m_progress->setAccessibleDescription(
        tarnwick::tr(TOPIC_ROW_PROGRESS_A11Y, {{"done", QString::number(done)},
                                               {"total", QString::number(m_items.size())}}));
}

void ItemsPanel::retext_chips() {
    for (std::size_t i = 0; i < m_chips.size(); ++i) {
        const QString label = tarnwick::tr(FILTERS[i].key);
        // The checked chip gets a tick prefix in its text.
        m_chips[i]->setText(m_chips[i]->isChecked() ? QStringLiteral("\u2713 ") + label : label);
        // The tick is the checked state, which the chip reports as such.
        m_chips[i]->setAccessibleName(label);
    }
}

void ItemsPanel::color_progress() {
    // The bar fills in the topic's own colour (data, not theme); without one the application
    // sheet's primary.
    m_progress->setStyleSheet(QColor::isValidColorName(m_topic_color)
                                  ? QStringLiteral("QProgressBar::chunk { background-color: ") +
                                        m_topic_color + QStringLiteral("; border-radius: 3px; }")
                                  : QString());
}

void ItemsPanel::stop_entrance() {
    m_entrance->stop();
    // With no staggered rows left, entrance_of reports every row settled.
    m_entrance_rows = 0;
}

void ItemsPanel::play_entrance() {
    // Only the rows on the first screen enter, one after the other; a hidden panel (or one
    // without effects) shows them settled and stays idle.
    const int on_screen = m_list->viewport()->height() / MIN_ROW_HEIGHT + 1;
    m_entrance_rows = std::min({m_filtered->rowCount(), on_screen, MAX_STAGGERED_CARDS});
    // entrance_finished is emitted even when nothing animates, so listeners hear it after every
    // set_items.
    if (m_entrance_rows == 0 || !isVisible()) {
        m_entrance_rows = 0;
        Q_EMIT entrance_finished();
        return;
    }
    // The last row starts at (n − 1) staggers and needs one full entrance more: three rows take
    // two staggers plus one entrance.
    m_entrance->setDuration((m_entrance_rows - 1) * CARD_STAGGER_MS + CARD_ENTRANCE_MS);
    m_entrance->start();
}

void ItemsPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The button follows the bottom trailing corner on every resize.
    place_fab();
    // Only the first resize after construction or set_items pops the button.
    if (!m_fab_popped) {
        m_fab_popped = true;
        // The pop plays only when the platform's general UI effects are on.
        if (QApplication::isEffectEnabled(Qt::UI_General)) {
            const QRect full = m_fab->geometry();
            auto* pop = new QPropertyAnimation(m_fab, "geometry", m_fab);
            pop->setDuration(FAB_POP_MS);
            // The button grows from five pixels in on each side to full size, with an overshoot;
            // the animation belongs to the button and deletes itself when stopped.
            pop->setStartValue(full.adjusted(5, 5, -5, -5));
            pop->setEndValue(full);
            pop->setEasingCurve(QEasingCurve::OutBack);
            pop->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
}

void ItemsPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) {
        place_fab(); // the language changed between left-to-right and right-to-left
    }
}

void ItemsPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Nothing animates out of sight: the entrance ends where it would have.
    if (m_entrance->state() == QAbstractAnimation::Running) {
        // Reaching the end stops the animation, so the finished handler still zeroes the rows and
        // emits entrance_finished.
        m_entrance->setCurrentTime(m_entrance->duration());
    }
}

bool ItemsPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        // A key handle_key does not take goes on to the list, which keeps its own navigation.
        return handle_key(static_cast<QKeyEvent*>(event));
    }
    if (watched == m_list->viewport() && event->type() == QEvent::MouseMove) {
        // The hover of the circle and the round buttons belongs to one row.
        const QModelIndex under =
            m_list->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (under.isValid()) {
            // Only the row under the pointer is repainted.
            m_list->viewport()->update(m_list->visualRect(under));
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool ItemsPanel::handle_key(QKeyEvent* event) {
    const QModelIndex current = m_list->currentIndex();
    // With no current row every key goes on to the list.
    if (!current.isValid()) {
        return false;
    }
    const RowId id = current.data(ItemListModel::IdRole).value<qlonglong>();
    const bool alt = event->modifiers().testFlag(Qt::AltModifier);
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Q_EMIT open_item_requested(id);
        return true;
    case Qt::Key_Space: {
        const bool done = current.data(ItemListModel::DoneRole).toBool();
        // The proxy passes this to the model's setData, so a Space tick takes the same path as a
        // click, through toggled.
        m_filtered->setData(current, done ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        return true;
    }
    case Qt::Key_Delete:
        Q_EMIT delete_item_requested(id);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (!alt) {
            // Plain arrows still move between rows; only Alt with an arrow reorders.
            return false;
        }
        // The first step cannot move up nor the last down; the key is consumed either way, and -1
        // asks for up, +1 for down.
        if (!current
                 .data(event->key() == Qt::Key_Up ? ItemListModel::FirstRole
                                                  : ItemListModel::LastRole)
                 .toBool()) {
            Q_EMIT reorder_item_requested(id, event->key() == Qt::Key_Up ? -1 : +1);
        }
        return true;
    case Qt::Key_Menu:
        // The menu key and Shift+F10 both open the row's menu.
        m_delegate->show_menu(current);
        return true;
    case Qt::Key_F10:
        if (event->modifiers().testFlag(Qt::ShiftModifier)) {
            m_delegate->show_menu(current);
            return true;
        }
        return false;
    default:
        return false;
    }
}

void ItemsPanel::place_fab() {
    // Clamped at 0 when the panel is smaller than the button and its margin.
    const int y = std::max(height() - FAB_SIZE - FAB_MARGIN, 0);
    // Mirrored in a right-to-left layout: the button keeps to the trailing corner.
    const int x = layoutDirection() == Qt::RightToLeft
                      ? FAB_MARGIN
                      : std::max(width() - FAB_SIZE - FAB_MARGIN, 0);
    m_fab->setGeometry(x, y, FAB_SIZE, FAB_SIZE);
    // Raised again after each move so it stays above the list.
    m_fab->raise();
}

} // namespace tarnwick
