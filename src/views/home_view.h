#pragma once

// The landing content shown while no topic is selected: the tip banner, the "Topics" heading
// with the "All" / "In Progress" filter chips, and a reflowing grid of cards, one per topic
// that still has work left, each with an animated progress ring. Completed topics are left
// off. A left press on a card asks for that topic; so do Return, Enter and Space on a focused
// card, and the arrow keys move the focus from card to card.

#include "models/records.h"
#include "views/review_strip.h"
#include "views/theme.h"

#include <QDate>
#include <QFrame>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tarnwick {

class ActivitySection;
class CircularProgressRing;
class ElidedLabel;
class FlowLayout;

// A slim bar of today's minutes against a daily goal, in the topic's colour; full at the
// goal and beyond. Paints itself (cheaper to build per card than a styled progress bar).
class GoalBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GoalBar)
public:
    GoalBar(const QString& color, QWidget* parent = nullptr);
    void set_values(int value, int maximum);
    int value() const { return m_value; }
    int maximum() const { return m_maximum; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
    int m_value = 0;
    int m_maximum = 1;
};

// One unfinished topic on the home view.
class TopicCard final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopicCard)
public:
    TopicCard(const Topic& topic, int done, int total, QWidget* parent = nullptr);

    std::optional<RowId> topic_id() const { return m_topic_id; }
    // Shows the topic's name and counts; the ring moves only when the fraction changed. The
    // card keeps the colour it was built with: the view builds a new card for a new colour.
    void set_topic(const Topic& topic, int done, int total);
    const QString& color() const { return m_color; }
    ElidedLabel* name_label() const { return m_name; }
    CircularProgressRing* ring() const { return m_ring; }
    QLabel* count_label() const { return m_count; }
    // Today's estimated minutes against the topic's daily goal: a line of text and a slim bar
    // under the count. Absent until set.
    void set_daily_goal(int minutes_done, int goal_minutes);
    QLabel* goal_label() const { return m_goal_label; }
    GoalBar* goal_bar() const { return m_goal_bar; }
    // What a click does: asks for the topic (assistive technology's press action too).
    void activate();

Q_SIGNALS:
    void clicked(RowId topic_id);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::optional<RowId> m_topic_id;
    QString m_color;
    QLabel* m_dot;
    ElidedLabel* m_name;
    CircularProgressRing* m_ring;
    QLabel* m_count;
    QLabel* m_goal_label = nullptr;
    GoalBar* m_goal_bar = nullptr;
    int m_goal_done = 0;
    int m_goal_minutes = 0;
    double m_fraction = -1; // none shown yet
    int m_done = -1;
    int m_total = -1;
    QString m_language;
};

class HomeView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomeView)
public:
    // The internal filter ids.
    static inline const QString FILTER_ALL_ID = QStringLiteral("All");
    static inline const QString FILTER_IN_PROGRESS_ID = QStringLiteral("In Progress");

    struct Entry {
        Topic topic;
        int done = 0;
        int total = 0;
    };

    explicit HomeView(QWidget* parent = nullptr);

    // Replaces the progress list from all topics and all steps and rebuilds the grid.
    void set_data(const std::vector<Topic>& topics, const std::vector<RoadmapItem>& items);

    // Places the tip banner at the top of the view (any earlier one is replaced); `refresh`
    // reloads it and is called on every set_data, e.g.
    //     home->set_tip_banner(banner, [banner] { banner->refresh(); });
    void set_tip_banner(QWidget* banner, std::function<void()> refresh);
    QWidget* tip_banner() const { return m_tip_banner; }

    // The steps due for review, oldest due first, for the strip under the tip banner.
    void set_due_steps(const std::vector<DueStep>& steps);
    ReviewStrip* review_strip() const { return m_review_strip; }
    // The study history above the topics: rows per local day, the current streak and the
    // day the activity map ends with.
    void set_history(const std::map<QDate, int>& counts, int streak, const QDate& today);
    ActivitySection* activity_section() const { return m_activity; }
    // Minutes-per-day goals and today's estimated minutes, both by topic id. The cards of
    // topics with a goal show today's minutes against it, within their usual size.
    static constexpr int CARD_HEIGHT = 172;
    void set_daily_goals(const std::map<RowId, int>& goal_minutes,
                         const std::map<RowId, int>& minutes_today);

    QString current_filter() const { return m_filter; }
    const std::vector<Entry>& progress_list() const { return m_entries; }
    // The empty state's text and its button (shown only while the user has no topic).
    QLabel* empty_text() const { return m_empty_text; }
    QPushButton* create_first_topic_button() const { return m_empty_create; }
    // The cards on the grid now, in order.
    std::vector<TopicCard*> cards() const;

Q_SIGNALS:
    void topic_selected(RowId topic_id);
    void review_step_requested(RowId item_id);
    // The empty state's "Create your first topic" (shown while the user has no topic).
    void new_topic_requested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The arrow keys on a card: the focus goes to the card beside, above or below it.
    bool move_focus_from(TopicCard* card, int key);
    void choose_filter(const QString& filter);
    void retext_chips();
    void rebuild_grid();
    void apply_daily_goal(TopicCard* card) const;

    QString m_filter = FILTER_ALL_ID;
    std::vector<Entry> m_entries;
    // The cards shown, by topic: a change of data updates them in place, so a card keeps its
    // focus and only new topics cost a new card.
    std::map<RowId, TopicCard*> m_cards;
    QVBoxLayout* m_banner_slot;
    QWidget* m_tip_banner = nullptr;
    std::function<void()> m_refresh_tip_banner;
    ReviewStrip* m_review_strip;
    QLabel* m_title;
    QPushButton* m_chip_all;
    QPushButton* m_chip_in_progress;
    QScrollArea* m_scroll;
    QWidget* m_grid;
    FlowLayout* m_flow;
    QWidget* m_empty;
    QLabel* m_empty_icon;
    QLabel* m_empty_text;
    QPushButton* m_empty_create;
    bool m_has_topics = false;
    ActivitySection* m_activity;
    std::map<RowId, int> m_goal_minutes;
    std::map<RowId, int> m_minutes_today;
};

} // namespace tarnwick
