#include "views/home_view.h"

#include "services/locale_service.h"
#include "strings/strings.h"
#include "views/activity_map.h"
#include "views/circular_progress.h"
#include "views/components.h"
#include "views/flow_layout.h"
#include "views/focus_ring.h"
#include "views/retranslate.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <map>

namespace tarnwick {
namespace {

QFont font_of(int pixel_size, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(pixel_size);
    font.setWeight(weight);
    return font;
}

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

// What assistive technology sees of a topic card: a button named by its topic that opens it.
class TopicCardAccessible final : public QAccessibleWidget {
public:
    explicit TopicCardAccessible(TopicCard* card) : QAccessibleWidget(card, QAccessible::Button) {}

    QStringList actionNames() const override {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& name) override {
        if (name == pressAction()) {
            static_cast<TopicCard*>(widget())->activate();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

QAccessibleInterface* topic_card_factory(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String(TopicCard::staticMetaObject.className())) {
        return new TopicCardAccessible(static_cast<TopicCard*>(object));
    }
    return nullptr;
}

bool is_activation_key(const QKeyEvent* event) {
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return modifiers == Qt::NoModifier &&
           (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
            event->key() == Qt::Key_Space);
}

} // namespace

// ---- GoalBar ----

GoalBar::GoalBar(const QString& color, QWidget* parent)
    : QWidget(parent), m_color(QColor::fromString(color)) {
    setObjectName(QStringLiteral("TopicCardGoalBar"));
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void GoalBar::set_values(int value, int maximum) {
    m_maximum = std::max(maximum, 1);
    m_value = std::clamp(value, 0, m_maximum);
    update();
}

void GoalBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track = QRectF(rect());
    const qreal radius = track.height() / 2;
    painter.setBrush(QColor::fromString(theme::colors().at("surface_container_highest")));
    painter.drawRoundedRect(track, radius, radius);
    if (m_value <= 0) {
        return;
    }
    QRectF fill = track;
    fill.setWidth(track.width() * m_value / m_maximum);
    if (layoutDirection() == Qt::RightToLeft) {
        fill.moveRight(track.right());
    }
    painter.setBrush(m_color.isValid() ? m_color : palette().color(QPalette::Highlight));
    painter.drawRoundedRect(fill, radius, radius);
}

// ---- TopicCard ----

TopicCard::TopicCard(const Topic& topic, int done, int total, QWidget* parent)
    : QFrame(parent), m_topic_id(topic.id), m_color(topic.color) {
    static const bool factory_installed = [] {
        QAccessible::installFactory(&topic_card_factory);
        return true;
    }();
    Q_UNUSED(factory_installed);
    setObjectName(QStringLiteral("TopicCard"));
    setFixedSize(208, HomeView::CARD_HEIGHT);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    set_focus_ring_radius(this, 16); // theme::SHAPE_LARGE
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(14);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 22));
    setGraphicsEffect(shadow);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_dot = new QLabel(this);
    m_dot->setObjectName(QStringLiteral("TopicCardDot"));
    show_color_dot(m_dot, topic.color);
    header->addWidget(m_dot);
    m_name = new ElidedLabel(QString(), this);
    m_name->setObjectName(QStringLiteral("TopicCardName"));
    m_name->setFont(font_of(theme::TS_TITLE_SMALL, QFont::DemiBold));
    header->addWidget(m_name, 1);
    column->addLayout(header);
    column->addStretch(1);

    auto* ring_row = new QHBoxLayout;
    ring_row->addStretch(1);
    m_ring = new CircularProgressRing(68, 6, true, topic.color, this);
    m_ring->setObjectName(QStringLiteral("TopicCardRing"));
    ring_row->addWidget(m_ring);
    ring_row->addStretch(1);
    column->addLayout(ring_row);
    column->addStretch(1);

    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("TopicCardCount"));
    m_count->setAlignment(Qt::AlignCenter);
    m_count->setFont(font_of(theme::TS_BODY_SMALL, QFont::Normal));
    column->addWidget(m_count);

    set_topic(topic, done, total);
}

void TopicCard::set_topic(const Topic& topic, int done, int total) {
    // A tick elsewhere sets every card again: only the changed ones do the work.
    const QString language = current_locale();
    if (topic.name == m_name->text() && done == m_done && total == m_total &&
        language == m_language) {
        return;
    }
    m_done = done;
    m_total = total;
    m_language = language;
    m_name->setText(topic.name);
    // The digits follow the language like every other number (the view sets every card's
    // topic again when the language changes).
    const QLocale locale(language);
    m_count->setText(total > 0 ? locale.toString(done) + QStringLiteral("/") +
                                     locale.toString(total) + QStringLiteral(" ") +
                                     tarnwick::tr(STATUS_DONE)
                               : tarnwick::tr(ITEMS_PANEL_EMPTY_STATE));
    setAccessibleName(topic.name);
    setAccessibleDescription(m_goal_label != nullptr && m_goal_label->isVisible()
                                 ? m_count->text() + QStringLiteral(", ") + m_goal_label->text()
                                 : m_count->text());
    const double fraction = total > 0 ? double(done) / double(total) : 0.0;
    if (fraction != m_fraction) {
        m_ring->set_progress(fraction, true);
        m_fraction = fraction;
    }
}

void TopicCard::set_daily_goal(int minutes_done, int goal_minutes) {
    if (m_goal_label == nullptr) {
        m_goal_label = new QLabel(this);
        m_goal_label->setObjectName(QStringLiteral("TopicCardGoal"));
        m_goal_label->setAlignment(Qt::AlignCenter);
        m_goal_label->setFont(font_of(theme::TS_LABEL_MEDIUM, QFont::Medium));
        m_goal_bar = new GoalBar(m_color, this);
        // The goal line fits the card's fixed size by closing up the column a little.
        auto* column = static_cast<QVBoxLayout*>(layout());
        column->setSpacing(4);
        auto* goal = new QVBoxLayout;
        goal->setSpacing(3);
        goal->addWidget(m_goal_label);
        goal->addWidget(m_goal_bar);
        column->addLayout(goal);
        connect(locale_changed(), &LocaleNotifier::changed, this,
                [this] { set_daily_goal(m_goal_done, m_goal_minutes); });
    }
    m_goal_done = minutes_done;
    m_goal_minutes = goal_minutes;
    const QLocale locale(current_locale());
    m_goal_label->setText(tarnwick::tr(HOME_MINUTES_TODAY,
                                       {{QStringLiteral("done"), locale.toString(minutes_done)},
                                        {QStringLiteral("goal"), locale.toString(goal_minutes)}}));
    m_goal_bar->set_values(minutes_done, goal_minutes);
    m_goal_bar->setAccessibleName(m_goal_label->text());
    m_goal_label->show();
    m_goal_bar->show();
    setAccessibleDescription(m_count->text() + QStringLiteral(", ") + m_goal_label->text());
}

void TopicCard::activate() {
    if (m_topic_id.has_value()) {
        Q_EMIT clicked(*m_topic_id);
    }
}

void TopicCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_topic_id.has_value()) {
        event->accept();
        activate();
        return;
    }
    QFrame::mousePressEvent(event);
}

void TopicCard::keyPressEvent(QKeyEvent* event) {
    if (is_activation_key(event) && m_topic_id.has_value()) {
        event->accept();
        activate();
        return;
    }
    QFrame::keyPressEvent(event);
}

// ---- HomeView ----

HomeView::HomeView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HomeView"));
    setAttribute(Qt::WA_StyledBackground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 28, 32, 24);
    column->setSpacing(16);

    auto* banner_box = new QWidget(this);
    banner_box->setObjectName(QStringLiteral("TipBannerSlot"));
    m_banner_slot = new QVBoxLayout(banner_box);
    m_banner_slot->setContentsMargins(0, 0, 0, 0);
    m_banner_slot->setSpacing(0);
    // Takes no room until a banner that shows itself is placed in it.
    banner_box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    column->addWidget(banner_box);
    m_review_strip = new ReviewStrip(this);
    connect(m_review_strip, &ReviewStrip::step_requested, this, &HomeView::review_step_requested);
    column->addWidget(m_review_strip);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("HomeTitle"));
    m_title->setFont(font_of(theme::TS_HEADLINE_SMALL, QFont::Bold));
    header->addWidget(m_title);
    header->addStretch(1);
    m_chip_all = filter_chip("FilterChipAll", this);
    m_chip_in_progress = filter_chip("FilterChipInProgress", this);
    m_chip_all->setChecked(true);
    m_chip_in_progress->hide();
    header->addWidget(m_chip_all);
    header->addWidget(m_chip_in_progress);
    column->addLayout(header);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("HomeScroll"));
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
    m_grid = new QWidget(content);
    m_grid->setObjectName(QStringLiteral("HomeGrid"));
    m_flow = new FlowLayout(m_grid, 16, 16);
    // Room for the cards' drop shadows at the edges of the scroll area.
    m_flow->setContentsMargins(2, 2, 2, 8);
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
    m_empty->hide();

    connect(m_chip_all, &QPushButton::clicked, this, [this] { choose_filter(FILTER_ALL_ID); });
    connect(m_chip_in_progress, &QPushButton::clicked, this,
            [this] { choose_filter(FILTER_IN_PROGRESS_ID); });

    translated(m_title, TOPICS_HEADING);
    retext_chips();
    connect(locale_changed(), &LocaleNotifier::changed, this, [this] {
        retext_chips();
        rebuild_grid();
    });
}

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
                               const std::map<RowId, int>& minutes_today) {
    m_goal_minutes = goal_minutes;
    m_minutes_today = minutes_today;
    for (TopicCard* card : cards()) {
        apply_daily_goal(card);
    }
}

void HomeView::apply_daily_goal(TopicCard* card) const {
    if (!card->topic_id()) {
        return;
    }
    const auto goal = m_goal_minutes.find(*card->topic_id());
    if (goal != m_goal_minutes.end()) {
        const auto done = m_minutes_today.find(*card->topic_id());
        card->set_daily_goal(done == m_minutes_today.end() ? 0 : done->second, goal->second);
    } else if (card->goal_label() != nullptr) {
        card->goal_label()->hide();
        card->goal_bar()->hide();
    }
}

void HomeView::retext_chips() {
    const auto retext = [](QPushButton* chip, StringKey key) {
        const QString label = tarnwick::tr(key);
        // The tick is drawn, not said: the checked state tells assistive technology.
        chip->setAccessibleName(label);
        chip->setText(chip->isChecked() ? QStringLiteral("\u2713 ") + label : label);
    };
    retext(m_chip_all, FILTER_ALL);
    retext(m_chip_in_progress, FILTER_IN_PROGRESS);
}

void HomeView::set_data(const std::vector<Topic>& topics, const std::vector<RoadmapItem>& items) {
    std::map<RowId, std::pair<int, int>> counts; // topic id -> (done, total)
    for (const RoadmapItem& item : items) {
        auto& [done, total] = counts[item.topic_id];
        ++total;
        if (item.is_done) {
            ++done;
        }
    }
    m_entries.clear();
    m_has_topics = std::any_of(topics.begin(), topics.end(),
                               [](const Topic& topic) { return topic.id.has_value(); });
    bool any_in_progress = false;
    for (const Topic& topic : topics) {
        if (!topic.id.has_value()) {
            continue;
        }
        const auto found = counts.find(*topic.id);
        const int done = found == counts.end() ? 0 : found->second.first;
        const int total = found == counts.end() ? 0 : found->second.second;
        if (total > 0 && done == total) {
            continue;
        }
        m_entries.push_back({topic, done, total});
        any_in_progress = any_in_progress || done > 0;
    }

    if (m_tip_banner != nullptr && m_refresh_tip_banner) {
        m_refresh_tip_banner();
    }

    m_chip_in_progress->setVisible(any_in_progress);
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

std::vector<TopicCard*> HomeView::cards() const {
    std::vector<TopicCard*> found;
    for (int i = 0; i < m_flow->count(); ++i) {
        if (auto* card = qobject_cast<TopicCard*>(m_flow->itemAt(i)->widget())) {
            found.push_back(card);
        }
    }
    return found;
}

bool HomeView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        if (auto* card = qobject_cast<TopicCard*>(watched)) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
                move_focus_from(card, key->key())) {
                return true;
            }
        }
    } else if (event->type() == QEvent::FocusIn) {
        if (auto* card = qobject_cast<TopicCard*>(watched)) {
            m_scroll->ensureWidgetVisible(card, 8, 8);
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool HomeView::move_focus_from(TopicCard* card, int key) {
    const std::vector<TopicCard*> all = cards();
    const auto at = std::find(all.begin(), all.end(), card);
    if (at == all.end()) {
        return false;
    }
    const std::ptrdiff_t index = at - all.begin();
    // Left and right follow the reading order, which a right-to-left language mirrors.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    TopicCard* target = nullptr;
    if (key == Qt::Key_Right || key == Qt::Key_Left) {
        const std::ptrdiff_t step = (key == Qt::Key_Right) != rtl ? 1 : -1;
        const std::ptrdiff_t next = index + step;
        if (next >= 0 && next < std::ssize(all)) {
            target = all.at(std::size_t(next));
        }
    } else if (key == Qt::Key_Home || key == Qt::Key_End) {
        target = key == Qt::Key_Home ? all.front() : all.back();
    } else if (key == Qt::Key_Up || key == Qt::Key_Down) {
        // The card of the row above or below whose centre is nearest to this one's.
        const QRect from = card->geometry();
        int best_distance = 0;
        for (TopicCard* other : all) {
            const QRect to = other->geometry();
            const bool beyond =
                key == Qt::Key_Down ? to.top() > from.bottom() : to.bottom() < from.top();
            if (!beyond) {
                continue;
            }
            const int rows = std::abs(to.center().y() - from.center().y());
            const int distance = rows * 4 + std::abs(to.center().x() - from.center().x());
            if (target == nullptr || distance < best_distance) {
                target = other;
                best_distance = distance;
            }
        }
    } else {
        return false;
    }
    if (target != nullptr) {
        target->setFocus(Qt::TabFocusReason);
    }
    return true; // at the edge the focus stays where it is
}

void HomeView::rebuild_grid() {
    std::map<RowId, TopicCard*> previous;
    previous.swap(m_cards);
    const bool in_progress_only = m_filter == FILTER_IN_PROGRESS_ID;
    std::vector<TopicCard*> shown;
    for (const Entry& entry : m_entries) {
        if (in_progress_only && entry.done <= 0) {
            continue;
        }
        const RowId id = *entry.topic.id;
        TopicCard* card = nullptr;
        if (const auto kept = previous.find(id);
            kept != previous.end() && kept->second->color() == entry.topic.color) {
            card = kept->second;
            previous.erase(kept);
            card->set_topic(entry.topic, entry.done, entry.total);
        } else {
            card = new TopicCard(entry.topic, entry.done, entry.total, m_grid);
            connect(card, &TopicCard::clicked, this, &HomeView::topic_selected);
            card->installEventFilter(this);
        }
        apply_daily_goal(card);
        m_cards[id] = card;
        shown.push_back(card);
    }
    for (const auto& [id, card] : previous) {
        card->hide();
        card->deleteLater();
    }
    const int built = static_cast<int>(shown.size());
    // A tick changes counts, not places: the flow is filled again only when the cards differ.
    if (shown != cards()) {
        while (QLayoutItem* item = m_flow->takeAt(0)) {
            delete item; // the card stays, placed again below or let go above
        }
        for (TopicCard* card : shown) {
            m_flow->addWidget(card);
            card->show();
        }
        m_flow->invalidate();
        m_flow->activate();
    }
    m_grid->setVisible(built > 0);
    // No topic at all is a start, not an end: invite the first one instead of celebrating.
    m_empty_icon->setText(m_has_topics ? QStringLiteral("\U0001F389")
                                       : QStringLiteral("\U0001F331"));
    m_empty_text->setText(tarnwick::tr(m_has_topics ? HOME_EMPTY_STATE : HOME_NO_TOPICS));
    m_empty_create->setVisible(!m_has_topics);
    m_empty->setVisible(built == 0);
}

} // namespace tarnwick
