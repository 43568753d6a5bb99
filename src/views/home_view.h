#pragma once

// The landing content shown while no topic is selected: the tip banner, the "Topics" heading
// with the "All" / "In Progress" filter chips, and a reflowing grid of painted cards (see
// topic_card.h), one per topic that still has work left, each with an animated progress ring.
// Completed topics are left off. A left press on a card asks for that topic; so do Return,
// Enter and Space on the current card, and the arrow keys move from card to card.

#include "models/records.h"
#include "services/pace.h"
#include "views/review_strip.h"
#include "views/theme.h"

#include <QDate>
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
class TopicCardGrid;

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
    // The same without reloading the tip banner: for the data changing under a shown view (a
    // tick, a rename), which leaves the dismissed tips as they were.
    void update_data(const std::vector<Topic>& topics, const std::vector<RoadmapItem>& items);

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
    // Minutes-per-day goals, today's estimated minutes and the forecasts, all by topic id.
    // The cards of topics with a goal show today's minutes against it and the forecast,
    // within their usual size; the heading shows today's minutes against all goals together.
    void set_daily_goals(const std::map<RowId, int>& goal_minutes,
                         const std::map<RowId, int>& minutes_today,
                         const std::map<RowId, pace::Forecast>& forecasts = {});

    QString current_filter() const { return m_filter; }
    const std::vector<Entry>& progress_list() const { return m_entries; }
    // The empty state's text and its button (shown only while the user has no topic).
    QLabel* empty_text() const { return m_empty_text; }
    QPushButton* create_first_topic_button() const { return m_empty_create; }
    // The grid of cards (object name "HomeCardGrid"); its model has a row per card shown, in
    // order, with the roles of TopicCardModel.
    TopicCardGrid* card_grid() const { return m_cards; }

Q_SIGNALS:
    void topic_selected(RowId topic_id);
    void review_step_requested(RowId item_id);
    // The empty state's "Create your first topic" (shown while the user has no topic).
    void new_topic_requested();

private:
    void choose_filter(const QString& filter);
    void retext_chips();
    void retext_minutes_total();
    void rebuild_grid();
    void show_current_card();

    QString m_filter = FILTER_ALL_ID;
    std::vector<Entry> m_entries;
    QVBoxLayout* m_banner_slot;
    QWidget* m_tip_banner = nullptr;
    std::function<void()> m_refresh_tip_banner;
    ReviewStrip* m_review_strip;
    QLabel* m_title;
    QLabel* m_minutes_total; // today's minutes against the sum of the goals
    QPushButton* m_chip_all;
    QPushButton* m_chip_in_progress;
    QScrollArea* m_scroll;
    QWidget* m_grid;
    TopicCardGrid* m_cards;
    QWidget* m_empty;
    QLabel* m_empty_icon;
    QLabel* m_empty_text;
    QPushButton* m_empty_create;
    bool m_has_topics = false;
    ActivitySection* m_activity;
    std::map<RowId, int> m_goal_minutes;
    std::map<RowId, int> m_minutes_today;
    std::map<RowId, pace::Forecast> m_forecasts;
};

} // namespace tarnwick
