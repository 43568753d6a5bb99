#include "views/items_panel.h"

#include "services/categories.h"
#include "services/locale_service.h"
#include "strings/strings.h"
#include "views/components.h"
#include "views/item_card.h"
#include "views/restyle.h"
#include "views/retranslate.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSequentialAnimationGroup>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace tarnwick {
namespace {

// Cards past this many enter together with the last staggered one: with a long roadmap the
// stagger would otherwise keep cards below the fold blank for seconds.
constexpr int MAX_STAGGERED_CARDS = 16;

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

// The header's background: a vertical gradient over its full height, in the theme's colours.
class GradientHeader final : public QWidget {
public:
    explicit GradientHeader(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("ItemsPanelHeader"));
        repaint_on_theme_change(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const theme::ColorMap c = paint_colors();
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0.0, theme::to_color(c.at("header_gradient_top")));
        gradient.setColorAt(1.0, theme::to_color(c.at("header_gradient_bottom")));
        QPainter painter(this);
        painter.fillRect(rect(), gradient);
    }
};

// "2h 5m", "1h" or "45 min".
QString time_text(int total_minutes) {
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

void settle_card(ItemCard* card) {
    card->setMaximumHeight(ItemsPanel::NO_MAXIMUM_HEIGHT);
    auto* shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 20));
    card->setGraphicsEffect(shadow); // deletes the opacity effect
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
    m_progress = new QProgressBar(m_header);
    m_progress->setObjectName(QStringLiteral("TopicProgressBar"));
    m_progress->setFixedHeight(6);
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    header_column->addWidget(m_progress);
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
        chip->setFixedHeight(32);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setChecked(choice.filter == Filter::All);
        const Filter filter = choice.filter;
        connect(chip, &QPushButton::clicked, this, [this, filter] { choose_filter(filter); });
        filter_row->addWidget(chip);
        m_chips.push_back(chip);
    }
    filter_row->addStretch();
    body_column->addLayout(filter_row);
    body_column->addSpacing(16);

    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(QStringLiteral("ItemsScrollArea"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_list = new QWidget(m_scroll);
    m_list->setObjectName(QStringLiteral("ItemsList"));
    m_list_column = new QVBoxLayout(m_list);
    // 8 px on the trailing side keeps the cards clear of the scroll bar; the room below the
    // last card lets it scroll out from under the floating add button.
    m_list_column->setContentsMargins(0, 0, 8, FAB_SIZE + FAB_MARGIN);
    m_list_column->setSpacing(10);
    m_list_column->addStretch();
    m_scroll->setWidget(m_list);
    body_column->addWidget(m_scroll, 1);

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
    m_fab->raise();
    translated(m_fab, ITEMS_PANEL_ADD_ITEM_CTA, &QWidget::setToolTip);
    translated(m_fab, ITEMS_PANEL_ADD_ITEM_CTA, &QWidget::setAccessibleName);

    connect(m_fab, &QPushButton::clicked, this, &ItemsPanel::add_item_requested);
    connect(m_empty_button, &QPushButton::clicked, this, &ItemsPanel::add_item_requested);

    translated(m_empty_text, ITEMS_PANEL_EMPTY_STATE);
    translated(m_empty_cta, ITEMS_PANEL_EMPTY_STATE_CTA);
    translated(m_empty_button, ITEMS_PANEL_ADD_ITEM_CTA, [this](const QString& text) {
        m_empty_button->setText(QStringLiteral("+ ") + text);
    });
    connect(locale_changed(), &LocaleNotifier::changed, this, [this] {
        retext_header();
        retext_chips();
    });
    connect(&theme::theme_changed(), &ThemeNotifier::changed, this, [this](bool is_dark) {
        m_is_dark = is_dark;
        restyle(is_dark);
    });

    retext_header();
    retext_chips();
    restyle();
    place_fab();
}

ItemCard* ItemsPanel::card(RowId item_id) const {
    const auto it = m_cards.find(item_id);
    return it == m_cards.end() ? nullptr : it->second;
}

std::vector<ItemCard*> ItemsPanel::cards() const {
    return m_card_order;
}

int ItemsPanel::running_entrances() const {
    return static_cast<int>(std::count_if(
        m_entrances.begin(), m_entrances.end(), [](const QAbstractAnimation* animation) {
            return animation != nullptr && animation->state() != QAbstractAnimation::Stopped;
        }));
}

void ItemsPanel::set_topic(const Topic& topic) {
    m_topic = topic;
    m_topic_color = topic.color;
    m_name->setText(topic.name);
    restyle_progress();
    retext_header();
}

void ItemsPanel::set_items(const std::vector<RoadmapItem>& items,
                           const std::map<RowId, ComprehensionTask>& tasks_by_item) {
    // 1. Drop what the previous list left behind.
    stop_entrances();
    for (ItemCard* old : m_card_order) {
        m_list_column->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    while (QLayoutItem* item = m_list_column->takeAt(0)) {
        delete item; // the stretch
    }
    m_cards.clear();
    m_card_order.clear();
    m_items = items;

    // 2. Back to All.
    m_filter = Filter::All;
    for (std::size_t i = 0; i < m_chips.size(); ++i) {
        m_chips[i]->setChecked(FILTERS[i].filter == Filter::All);
    }
    restyle_chips();
    retext_chips();

    // 3. One card per step that has an id.
    const std::size_t n = items.size();
    m_list->setUpdatesEnabled(false);
    for (std::size_t i = 0; i < n; ++i) {
        const RoadmapItem& item = items[i];
        if (!item.id.has_value()) {
            continue;
        }
        const RowId id = *item.id;
        std::optional<ComprehensionTask> task;
        if (const auto found = tasks_by_item.find(id); found != tasks_by_item.end()) {
            task = found->second;
        }
        auto* card = new ItemCard(item, i == 0, i + 1 == n, task, m_list);
        connect(card, &ItemCard::item_toggled, this, &ItemsPanel::card_toggled);
        connect(card, &ItemCard::open_requested, this, &ItemsPanel::open_item_requested);
        connect(card, &ItemCard::edit_requested, this, &ItemsPanel::edit_item_requested);
        connect(card, &ItemCard::delete_requested, this, &ItemsPanel::delete_item_requested);
        connect(card, &ItemCard::move_up_requested, this,
                [this](RowId item_id) { Q_EMIT reorder_item_requested(item_id, -1); });
        connect(card, &ItemCard::move_down_requested, this,
                [this](RowId item_id) { Q_EMIT reorder_item_requested(item_id, +1); });
        m_list_column->addWidget(card);
        m_cards[id] = card;
        m_card_order.push_back(card);
    }
    // 4. Gather the cards at the top.
    m_list_column->addStretch();
    m_list->setUpdatesEnabled(true);
    update_header();
    refresh_filter();
    m_fab_popped = false;
    m_fab->raise();
    play_entrance(m_card_order);
}

void ItemsPanel::set_item_done(RowId item_id, bool is_done) {
    for (RoadmapItem& item : m_items) {
        if (item.id == item_id) {
            item.is_done = is_done;
        }
    }
    if (ItemCard* shown = card(item_id)) {
        shown->set_done(is_done);
    }
    update_header();
    refresh_filter();
}

void ItemsPanel::card_toggled(RowId item_id, bool done) {
    for (RoadmapItem& item : m_items) {
        if (item.id == item_id) {
            item.is_done = done;
        }
    }
    update_header();
    refresh_filter();
    Q_EMIT item_toggled(item_id, done);
}

void ItemsPanel::choose_filter(Filter filter) {
    m_filter = filter;
    for (std::size_t i = 0; i < m_chips.size(); ++i) {
        m_chips[i]->setChecked(FILTERS[i].filter == filter); // a click on the checked one keeps it
    }
    restyle_chips();
    retext_chips();
    refresh_filter();
}

void ItemsPanel::refresh_filter() {
    bool any_visible = false;
    for (const RoadmapItem& item : m_items) {
        if (!item.id.has_value()) {
            continue;
        }
        ItemCard* shown = card(*item.id);
        if (shown == nullptr) {
            continue;
        }
        const bool visible = m_filter == Filter::All ||
                             (m_filter == Filter::ToDo && !item.is_done) ||
                             (m_filter == Filter::Done && item.is_done);
        shown->setVisible(visible);
        any_visible = any_visible || visible;
    }
    m_scroll->setVisible(any_visible);
    m_empty->setVisible(!any_visible);
}

void ItemsPanel::update_header() {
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
    retext_header();
    m_time_badge->show();
    const int start = std::min(m_progress->value(), static_cast<int>(m_items.size()));
    m_progress->setRange(0, static_cast<int>(m_items.size()));
    m_progress->setValue(std::max(start, 0));
    m_progress_animation->setStartValue(std::max(start, 0));
    m_progress_animation->setEndValue(done);
    m_progress_animation->start();
}

void ItemsPanel::retext_header() {
    if (!m_topic.has_value()) {
        m_name->setText(tarnwick::tr(ITEMS_PANEL_SELECT_TOPIC_PLACEHOLDER));
    }
    const QString category =
        m_topic.has_value() ? categories::category_label(m_topic->category) : QString();
    m_category->setText(category);
    m_category->setVisible(!category.isEmpty());
    if (m_items.empty()) {
        m_time_badge->clear();
        return;
    }
    int total = 0;
    for (const RoadmapItem& item : m_items) {
        total += item.estimated_minutes;
    }
    m_time_badge->setText(QStringLiteral("\u23F1 ") + time_text(total));
}

void ItemsPanel::retext_chips() {
    for (std::size_t i = 0; i < m_chips.size(); ++i) {
        const QString label = tarnwick::tr(FILTERS[i].key);
        m_chips[i]->setText(m_chips[i]->isChecked() ? QStringLiteral("\u2713 ") + label : label);
    }
}

void ItemsPanel::restyle(std::optional<bool> is_dark) {
    if (is_dark.has_value()) {
        m_is_dark = is_dark;
    }
    const theme::ColorMap c = restyle_colors(m_is_dark);
    setStyleSheet(QStringLiteral("QWidget#ItemsPanel { background-color: ") + c.at("surface") +
                  QStringLiteral("; }\n"));
    m_body->setStyleSheet(
        QStringLiteral("QWidget#ItemsPanelBody { background-color: ") + c.at("surface") +
        QStringLiteral("; }\nQScrollArea#ItemsScrollArea, QWidget#ItemsList { "
                       "background: transparent; border: none; }\n"
                       "QWidget#EmptyStateContainer { background: transparent; }\n"
                       "QLabel#EmptyStateGlyph { background: transparent; font-size: 52px; }\n"
                       "QLabel#EmptyStateText { background: transparent; color: ") +
        c.at("on_surface") + QStringLiteral("; font-size: ") + px(theme::TS_BODY_MEDIUM) +
        QStringLiteral("; font-weight: 500; }\nQLabel#EmptyStateCta { background: transparent; "
                       "color: ") +
        c.at("on_surface_variant") + QStringLiteral("; font-size: ") + px(theme::TS_LABEL_MEDIUM) +
        QStringLiteral("; }\n"));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_name->setStyleSheet(QStringLiteral("QLabel { background: transparent; color: ") +
                          c.at("on_surface") + QStringLiteral("; font-size: ") +
                          px(theme::TS_TITLE_LARGE) + QStringLiteral("; font-weight: 700; }"));
    m_time_badge->setStyleSheet(
        QStringLiteral("QLabel { background: transparent; color: ") + c.at("on_surface_variant") +
        QStringLiteral("; border: 1px solid ") + c.at("outline_variant") +
        QStringLiteral("; border-radius: ") + theme::SHAPE_MEDIUM +
        QStringLiteral("; padding: 6px 14px; font-size: ") + px(theme::TS_LABEL_LARGE) +
        QStringLiteral("; font-weight: 500; }"));
    m_category->setStyleSheet(QStringLiteral("QLabel { background: transparent; color: ") +
                              c.at("on_surface_variant") + QStringLiteral("; font-size: ") +
                              px(theme::TS_LABEL_MEDIUM) + QStringLiteral("; }"));
    m_fab->setStyleSheet(
        QStringLiteral("QPushButton#AddItemFAB { background-color: ") + c.at("primary") +
        QStringLiteral("; color: ") + c.at("on_primary") +
        QStringLiteral("; border: none; border-radius: ") + theme::SHAPE_LARGE +
        QStringLiteral("; font-size: 24px; font-weight: 300; padding: 0px; }\n"
                       "QPushButton#AddItemFAB:hover { background-color: ") +
        c.at("primary_hover") +
        QStringLiteral("; }\nQPushButton#AddItemFAB:pressed { background-color: ") +
        c.at("primary_pressed") + QStringLiteral("; }"));
    restyle_progress();
    restyle_chips();
    m_header->update();
}

void ItemsPanel::restyle_progress() {
    const theme::ColorMap c = restyle_colors(m_is_dark);
    const QString fill = m_topic_color.isEmpty() ? c.at("primary") : m_topic_color;
    m_progress->setStyleSheet(QStringLiteral("QProgressBar { background-color: ") +
                              c.at("surface_container_highest") +
                              QStringLiteral("; border: none; border-radius: 3px; }\n"
                                             "QProgressBar::chunk { background-color: ") +
                              fill + QStringLiteral("; border-radius: 3px; }"));
}

void ItemsPanel::restyle_chips() {
    const theme::ColorMap c = restyle_colors(m_is_dark);
    const QString font = QStringLiteral("font-size: ") + px(theme::TS_LABEL_LARGE) +
                         QStringLiteral("; font-weight: 500; ");
    const QString checked = QStringLiteral("QPushButton { background-color: ") +
                            c.at("secondary_container") + QStringLiteral("; color: ") +
                            c.at("on_secondary_container") +
                            QStringLiteral("; border: none; border-radius: ") + theme::SHAPE_SMALL +
                            QStringLiteral("; padding: 0px 12px; ") + font + QStringLiteral("}");
    const QString unchecked =
        QStringLiteral("QPushButton { background-color: transparent; color: ") +
        c.at("on_surface_variant") + QStringLiteral("; border: 1px solid ") +
        c.at("outline_variant") + QStringLiteral("; border-radius: ") + theme::SHAPE_SMALL +
        QStringLiteral("; padding: 0px 16px; ") + font +
        QStringLiteral("}\nQPushButton:hover { background-color: ") + c.at("state_primary_hover") +
        QStringLiteral("; border-color: ") + c.at("primary") + QStringLiteral("; color: ") +
        c.at("primary") + QStringLiteral("; }");
    for (QPushButton* chip : m_chips) {
        chip->setStyleSheet(chip->isChecked() ? checked : unchecked);
    }
}

void ItemsPanel::stop_entrances() {
    for (QAbstractAnimation* animation : m_entrances) {
        if (animation != nullptr) {
            animation->stop();
            animation->deleteLater();
        }
    }
    m_entrances.clear();
}

void ItemsPanel::play_entrance(const std::vector<ItemCard*>& cards) {
    int index = 0;
    for (ItemCard* card : cards) {
        if (index >= MAX_STAGGERED_CARDS) {
            settle_card(card);
            ++index;
            continue;
        }
        auto* opacity = new QGraphicsOpacityEffect(card);
        opacity->setOpacity(0.0);
        card->setGraphicsEffect(opacity);
        const int preferred = card->sizeHint().height();
        card->setMaximumHeight(0);

        auto* fade = new QPropertyAnimation(opacity, "opacity");
        fade->setDuration(CARD_ENTRANCE_MS);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setEasingCurve(QEasingCurve::OutCubic);
        auto* grow = new QPropertyAnimation(card, "maximumHeight");
        grow->setDuration(CARD_ENTRANCE_MS);
        grow->setStartValue(0);
        grow->setEndValue(preferred);
        grow->setEasingCurve(QEasingCurve::OutCubic);
        auto* together = new QParallelAnimationGroup();
        together->addAnimation(fade);
        together->addAnimation(grow);

        auto* staggered = new QSequentialAnimationGroup(card);
        staggered->addPause(index * CARD_STAGGER_MS);
        staggered->addAnimation(together);
        connect(staggered, &QAbstractAnimation::finished, this, [this, card, staggered] {
            settle_card(card);
            std::erase(m_entrances, staggered);
            staggered->deleteLater();
            if (m_entrances.empty()) {
                Q_EMIT entrance_finished();
            }
        });
        m_entrances.push_back(staggered);
        staggered->start();
        ++index;
    }
    if (m_entrances.empty()) {
        Q_EMIT entrance_finished();
    }
}

void ItemsPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place_fab();
    if (!m_fab_popped) {
        m_fab_popped = true;
        if (QApplication::isEffectEnabled(Qt::UI_General)) {
            const QRect full = m_fab->geometry();
            auto* pop = new QPropertyAnimation(m_fab, "geometry", m_fab);
            pop->setDuration(FAB_POP_MS);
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

void ItemsPanel::place_fab() {
    const int y = std::max(height() - FAB_SIZE - FAB_MARGIN, 0);
    // Mirrored in a right-to-left layout: the button keeps to the trailing corner.
    const int x = layoutDirection() == Qt::RightToLeft
                      ? FAB_MARGIN
                      : std::max(width() - FAB_SIZE - FAB_MARGIN, 0);
    m_fab->setGeometry(x, y, FAB_SIZE, FAB_SIZE);
    m_fab->raise();
}

} // namespace tarnwick
