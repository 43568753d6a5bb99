/*
 * Builds the landing view as one column: a slot for the tip banner, the review strip, a heading
 * row with the minutes total and the two filter chips, then a scroll area holding the card grid,
 * the empty state and the activity section. update_data turns topics and roadmap items into
 * m_entries, one per topic with an id and work left. set_daily_goals stores the per-topic goal,
 * minutes and forecast maps, and choose_filter picks a chip. Each of these ends in rebuild_grid,
 * which filters the entries into cards for the model, keeps the current card, resizes the grid box
 * and switches between the grid and the empty state. A locale change redoes every translated text
 * the same way.
 */
#include "views/home_view.h"

#include "services/locale_service.h"
#include "strings/strings.h"
#include "views/activity_map.h"
#include "views/components.h"
#include "views/retranslate.h"
#include "views/topic_card.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

namespace tarnwick {
namespace {

// A default font with only its pixel size and weight set, shared by the chips and the heading.
QFont font_of(int pixel_size, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(pixel_size);
    font.setWeight(weight);
    return font;
}

// A checkable 32 px filter chip; the caller sets its checked state, and retext_chips sets its text
// with or without the tick.
QPushButton* filter_chip(const char* object_name, QWidget* parent) {
    auto* chip = new QPushButton(parent);
    chip->setObjectName(QLatin1String(object_name));
    chip->setCheckable(true);
    chip->setFixedHeight(32);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setFont(font_of(theme::TS_LABEL_LARGE, QFont::Medium));
    chip->setProperty("chip", QStringLiteral("filter"));
    return chip;
}

// The box the cards' grid sits in: as tall as the cards' lines at its width. The grid is a
// cell margin wider and taller on every side than the cards' room (the edges of the cells
// overhang, clipped), so the cards sit where a flow of cards with FLOW_EDGE px margins and
// 2 * CELL_MARGIN px gaps would put them, with as many on a line.
class CardGridBox final : public QWidget {
public:
    // OVERHANG is how far the grid reaches past each edge of the box: the cells' margin less the
    // flow edge the cards keep.
    static constexpr int FLOW_EDGE = 2;
    static constexpr int OVERHANG = TopicCardDelegate::CELL_MARGIN - FLOW_EDGE;

    // Height for width lets the enclosing layout give the box as many lines as its current width
    // needs.
    CardGridBox(QWidget* parent) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Must be set before the box is laid out or resized: heightForWidth and place_grid use the
    // grid without a null check.
    void set_grid(TopicCardGrid* grid) { m_grid = grid; }
    // The number of cards changed: the lines they need may have.
    void cards_changed() {
        // updateGeometry makes the layout ask heightForWidth again; place_grid resizes the grid at
        // once, because the box may keep its size and then no resizeEvent would follow.
        updateGeometry();
        place_grid();
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // The grid is measured at the widened width it is actually given. It starts OVERHANG above
        // the box, so the box needs that height less one OVERHANG to end where the grid ends: a
        // grid needing 300 px at width + 2 * OVERHANG makes the box 300 - OVERHANG tall. No lines,
        // as with no cards, means no height.
        const int lines = m_grid->height_for(width + 2 * OVERHANG);
        return lines > 0 ? lines - OVERHANG : 0;
    }
    QSize sizeHint() const override {
        // Prefers room for one card plus the flow edges on both sides.
        const int width = TopicCardDelegate::CARD_WIDTH + 2 * FLOW_EDGE;
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override {
        // Never narrower than one card, but may be zero high when there are no cards.
        return {TopicCardDelegate::CARD_WIDTH + 2 * FLOW_EDGE, 0};
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        place_grid();
    }

private:
    void place_grid() {
        // Widened by OVERHANG on both sides and shifted up and left by it, so the outer cell
        // margins fall outside the box and are clipped.
        const int width = this->width() + 2 * OVERHANG;
        m_grid->setGeometry(-OVERHANG, -OVERHANG, width, m_grid->height_for(width));
    }

    TopicCardGrid* m_grid = nullptr;
};

} // namespace

// ---- HomeView ----

HomeView::HomeView(QWidget* parent) : QWidget(parent) {
    // Lets a style sheet paint this plain QWidget subclass's background.
    setObjectName(QStringLiteral("HomeView"));
    setAttribute(Qt::WA_StyledBackground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 28, 32, 24);
    column->setSpacing(16);

    auto* banner_box = new QWidget(this);
    banner_box->setObjectName(QStringLiteral("TipBannerSlot"));
    // The slot holds at most the current tip banner; see set_tip_banner.
    m_banner_slot = new QVBoxLayout(banner_box);
    m_banner_slot->setContentsMargins(0, 0, 0, 0);
    m_banner_slot->setSpacing(0);
    // Takes no room until a banner that shows itself is placed in it.
    banner_box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    column->addWidget(banner_box);
    m_review_strip = new ReviewStrip(this);
    // The strip's requests go out unchanged as the view's own signal.
    connect(m_review_strip, &ReviewStrip::step_requested, this, &HomeView::review_step_requested);
    column->addWidget(m_review_strip);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("HomeTitle"));
    m_title->setFont(font_of(theme::TS_HEADLINE_SMALL, QFont::Bold));
    header->addWidget(m_title);
    m_minutes_total = new QLabel(this);
    m_minutes_total->setObjectName(QStringLiteral("HomeMinutesTotal"));
    // Hidden until retext_minutes_total finds a goal above zero.
    m_minutes_total->hide();
    header->addSpacing(8);
    header->addWidget(m_minutes_total, 0, Qt::AlignBottom);
    header->addStretch(1);
    m_chip_all = filter_chip("FilterChipAll", this);
    m_chip_in_progress = filter_chip("FilterChipInProgress", this);
    // Matches the initial m_filter, FILTER_ALL_ID.
    m_chip_all->setChecked(true);
    // Shown by update_data only while some topic has at least one step done.
    m_chip_in_progress->hide();
    header->addWidget(m_chip_all);
    header->addWidget(m_chip_in_progress);
    column->addLayout(header);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("HomeScroll"));
    // Resizable with no horizontal bar, so the content takes the viewport's width, which the grid
    // box's height for width turns into a height.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The topics come first and the study activity after them, in one scrolling column, so
    // that the cards are what a user sees on opening whatever else the view shows.
    auto* content = new QWidget(m_scroll);
    content->setObjectName(QStringLiteral("HomeContent"));
    auto* content_column = new QVBoxLayout(content);
    content_column->setContentsMargins(0, 0, 0, 0);
    content_column->setSpacing(16);
    auto* grid_box = new CardGridBox(content);
    // m_grid is the box and m_cards the grid inside it; rebuild_grid casts m_grid back to
    // CardGridBox.
    m_grid = grid_box;
    m_grid->setObjectName(QStringLiteral("HomeGrid"));
    m_cards = new TopicCardGrid(m_grid);
    grid_box->set_grid(m_cards);
    translated(m_cards, HOME_CARDS_A11Y, &QWidget::setAccessibleName);
    connect(m_cards, &TopicCardGrid::topic_activated, this, &HomeView::topic_selected);
    // The view scrolls, not the grid: the current card is brought into the view's sight.
    connect(m_cards->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { show_current_card(); });
    content_column->addWidget(m_grid);

    m_empty = new QWidget(content);
    m_empty->setObjectName(QStringLiteral("HomeEmptyState"));
    m_empty->setMinimumHeight(240);
    auto* empty_column = new QVBoxLayout(m_empty);
    empty_column->setSpacing(12);
    empty_column->addStretch(1);
    m_empty_icon = new QLabel(m_empty);
    m_empty_icon->setObjectName(QStringLiteral("HomeEmptyIcon"));
    m_empty_icon->setAlignment(Qt::AlignCenter);
    empty_column->addWidget(m_empty_icon);
    m_empty_text = new QLabel(m_empty);
    m_empty_text->setObjectName(QStringLiteral("HomeEmptyText"));
    m_empty_text->setAlignment(Qt::AlignCenter);
    m_empty_text->setWordWrap(true);
    empty_column->addWidget(m_empty_text);
    m_empty_create = new Md3FilledButton(QString(), m_empty);
    m_empty_create->setObjectName(QStringLiteral("HomeCreateFirstTopic"));
    m_empty_create->setAutoDefault(false);
    translated(m_empty_create, SIDEBAR_EMPTY_STATE_CTA);
    connect(m_empty_create, &QPushButton::clicked, this, &HomeView::new_topic_requested);
    empty_column->addWidget(m_empty_create, 0, Qt::AlignHCenter);
    empty_column->addStretch(1);
    content_column->addWidget(m_empty);
    m_activity = new ActivitySection(content);
    content_column->addWidget(m_activity);
    content_column->addStretch(1);
    m_scroll->setWidget(content);
    column->addWidget(m_scroll, 1);
    // Hidden until rebuild_grid finds no card to show.
    m_empty->hide();

    // A checkable chip unchecks itself when clicked while checked, so choose_filter sets both
    // chips' states explicitly after every click.
    connect(m_chip_all, &QPushButton::clicked, this, [this] { choose_filter(FILTER_ALL_ID); });
    connect(m_chip_in_progress, &QPushButton::clicked, this,
            [this] { choose_filter(FILTER_IN_PROGRESS_ID); });

    translated(m_title, TOPICS_HEADING);
    retext_chips();
    // A new language changes the chip labels, the minutes text, the cards' texts and the empty
    // state's texts, so all are redone; rebuild_grid covers the empty state.
    connect(locale_changed(), &LocaleNotifier::changed, this, [this] {
        retext_chips();
        retext_minutes_total();
        m_cards->card_model()->retext();
        rebuild_grid();
    });
}

// A different banner removes the old one from the slot and deletes it later. The same banner
// passed again stays in place, only its refresh callback is swapped, and indexOf keeps it from
// being added twice. A null banner clears both the banner and the callback.
void HomeView::set_tip_banner(QWidget* banner, std::function<void()> refresh) {
    if (m_tip_banner != nullptr && m_tip_banner != banner) {
        m_banner_slot->removeWidget(m_tip_banner);
        m_tip_banner->deleteLater();
    }
    m_tip_banner = banner;
    m_refresh_tip_banner = banner != nullptr ? std::move(refresh) : std::function<void()>();
    if (banner != nullptr && m_banner_slot->indexOf(banner) < 0) {
        m_banner_slot->addWidget(banner);
    }
}

void HomeView::set_due_steps(const std::vector<DueStep>& steps) {
    m_review_strip->set_steps(steps);
}

void HomeView::set_history(const std::map<QDate, int>& counts, int streak, const QDate& today) {
    m_activity->set_history(counts, streak, today);
}

void HomeView::set_daily_goals(const std::map<RowId, int>& goal_minutes,
                               const std::map<RowId, int>& minutes_today,
                               const std::map<RowId, pace::Forecast>& forecasts) {
    // Kept by value for rebuild_grid and retext_minutes_total; a topic missing from goal_minutes
    // has no goal.
    m_goal_minutes = goal_minutes;
    m_minutes_today = minutes_today;
    m_forecasts = forecasts;
    rebuild_grid();
}

void HomeView::retext_minutes_total() {
    // The goals of the topics with work left; the minutes of every topic with a goal, so
    // that finishing a topic today does not take its minutes off the total.
    int goal = 0;
    for (const Entry& entry : m_entries) {
        if (const auto found = m_goal_minutes.find(*entry.topic.id); found != m_goal_minutes.end()) {
            goal += found->second;
        }
    }
    // Example: goals A 20 and B 30, B finished today after 30 minutes, A at 10: goal is 20, since
    // B is no longer an entry, and done is 40.
    int done = 0;
    for (const auto& [topic_id, minutes] : m_goal_minutes) {
        if (const auto today = m_minutes_today.find(topic_id); today != m_minutes_today.end()) {
            done += today->second;
        }
    }
    // Shown only when some topic with work left has a goal above zero.
    m_minutes_total->setVisible(goal > 0);
    const QLocale locale(current_locale());
    m_minutes_total->setText(tarnwick::tr(HOME_MINUTES_TODAY,
                                          {{QStringLiteral("done"), locale.toString(done)},
                                           {QStringLiteral("goal"), locale.toString(goal)}}));
}

void HomeView::retext_chips() {
    const auto retext = [](QPushButton* chip, StringKey key) {
        const QString label = tarnwick::tr(key);
        // The tick is drawn, not said: the checked state tells assistive technology.
        chip->setAccessibleName(label);
        // Only the checked chip carries the tick, so this must run after every change of the
        // checked states.
        chip->setText(chip->isChecked() ? QStringLiteral("\u2713 ") + label : label);
    };
    retext(m_chip_all, FILTER_ALL);
    retext(m_chip_in_progress, FILTER_IN_PROGRESS);
}

void HomeView::set_data(const std::vector<Topic>& topics, const std::vector<RoadmapItem>& items) {
    // The banner is refreshed only on a full reload; the data then take the same path as any other
    // change.
    if (m_tip_banner != nullptr && m_refresh_tip_banner) {
        m_refresh_tip_banner();
    }
    update_data(topics, items);
}

void HomeView::update_data(const std::vector<Topic>& topics,
                           const std::vector<RoadmapItem>& items) {
    // operator[] starts a topic at (0, 0); each item adds one to its total and, if done, one to
    // its done count.
    std::map<RowId, std::pair<int, int>> counts; // topic id -> (done, total)
    for (const RoadmapItem& item : items) {
        auto& [done, total] = counts[item.topic_id];
        ++total;
        if (item.is_done) {
            ++done;
        }
    }
    m_entries.clear();
    // Taken before finished topics are dropped: it tells the empty state whether the user has any
    // topic at all.
    m_has_topics = std::any_of(topics.begin(), topics.end(),
                               [](const Topic& topic) { return topic.id.has_value(); });
    bool any_in_progress = false;
    for (const Topic& topic : topics) {
        // Topics without an id cannot be matched to items or goals and are left out.
        if (!topic.id.has_value()) {
            continue;
        }
        const auto found = counts.find(*topic.id);
        const int done = found == counts.end() ? 0 : found->second.first;
        const int total = found == counts.end() ? 0 : found->second.second;
        // Only finished topics are dropped: 3 of 3 goes, 1 of 3 stays and counts as in progress,
        // and 0 of 0 stays because its total is 0.
        if (total > 0 && done == total) {
            continue;
        }
        m_entries.push_back({topic, done, total});
        any_in_progress = any_in_progress || done > 0;
    }

    m_chip_in_progress->setVisible(any_in_progress);
    // With nothing in progress the In Progress filter would show no card behind a hidden chip, so
    // the view falls back to All.
    if (!any_in_progress && m_filter == FILTER_IN_PROGRESS_ID) {
        m_filter = FILTER_ALL_ID;
        m_chip_all->setChecked(true);
        m_chip_in_progress->setChecked(false);
        retext_chips();
    }
    rebuild_grid();
}

void HomeView::choose_filter(const QString& filter) {
    m_filter = filter;
    m_chip_all->setChecked(filter == FILTER_ALL_ID);
    m_chip_in_progress->setChecked(filter == FILTER_IN_PROGRESS_ID);
    retext_chips();
    rebuild_grid();
}

void HomeView::show_current_card() {
    const QModelIndex current = m_cards->currentIndex();
    // Only while the grid has the focus, so a current index restored by rebuild_grid does not
    // scroll the view.
    if (!current.isValid() || !m_cards->hasFocus()) {
        return;
    }
    const QRect card = m_cards->card_rect(current.row());
    // The card's centre in the scroll content's coordinates, which ensureVisible expects.
    const QPoint centre = m_cards->viewport()->mapTo(m_scroll->widget(), card.center());
    // Margins of half the card plus 8 px keep the whole card and 8 px around it in sight: a 240 x
    // 160 card asks for 128 x 88 around its centre.
    m_scroll->ensureVisible(centre.x(), centre.y(), card.width() / 2 + 8, card.height() / 2 + 8);
}

void HomeView::rebuild_grid() {
    retext_minutes_total();
    const bool in_progress_only = m_filter == FILTER_IN_PROGRESS_ID;
    std::vector<TopicCardModel::Card> cards;
    for (const Entry& entry : m_entries) {
        // The In Progress filter keeps only entries with at least one step done.
        if (in_progress_only && entry.done <= 0) {
            continue;
        }
        TopicCardModel::Card card{entry.topic, entry.done, entry.total, std::nullopt, 0, std::nullopt};
        // Only topics with a goal get a goal, today's minutes (0 when none are logged) and a
        // forecast if one is known; the others keep the card's empty values.
        if (const auto goal = m_goal_minutes.find(*entry.topic.id); goal != m_goal_minutes.end()) {
            const auto done = m_minutes_today.find(*entry.topic.id);
            card.goal_minutes = goal->second;
            card.minutes_today = done == m_minutes_today.end() ? 0 : done->second;
            if (const auto forecast = m_forecasts.find(*entry.topic.id);
                forecast != m_forecasts.end()) {
                card.forecast = forecast->second;
            }
        }
        cards.push_back(std::move(card));
    }
    const int built = static_cast<int>(cards.size());
    TopicCardModel* model = m_cards->card_model();
    // A tick changes a row; other cards or another order reset the model, and the current
    // card stays current when its topic is still shown.
    const QVariant current = m_cards->currentIndex().data(TopicCardModel::TopicIdRole);
    // The row count before set_cards tells whether the grid's number of lines can have changed.
    const int before = model->rowCount();
    model->set_cards(std::move(cards));
    // Restored only when set_cards lost the current index, by the topic id read before; NoUpdate
    // moves the current card without touching the selection.
    if (current.isValid() && !m_cards->currentIndex().isValid()) {
        if (const int row = model->row_of(current.toLongLong()); row >= 0) {
            m_cards->selectionModel()->setCurrentIndex(model->index(row),
                                                       QItemSelectionModel::NoUpdate);
        }
    }
    // The same number of cards needs the same lines, so a tick or a new order needs no relayout of
    // the box.
    if (before != built) {
        static_cast<CardGridBox*>(m_grid)->cards_changed();
    }
    m_grid->setVisible(built > 0);
    // No topic at all is a start, not an end: invite the first one instead of celebrating.
    m_empty_icon->setText(m_has_topics ? QStringLiteral("\U0001F389")
                                       : QStringLiteral("\U0001F331"));
    m_empty_text->setText(tarnwick::tr(m_has_topics ? HOME_EMPTY_STATE : HOME_NO_TOPICS));
    // The create button is offered only when there is no topic at all.
    m_empty_create->setVisible(!m_has_topics);
    // No card means either no topic or every topic finished; update_data moves the filter back to
    // All before In Progress could be left with no card.
    m_empty->setVisible(built == 0);
}

} // namespace tarnwick
