#pragma once

// Connects the topic sidebar, the home view and the items panel to the repository: keeps the
// user's topic list, shows the home view or one topic's steps in the content area, keeps the
// sidebar's progress counts current, and runs the create, edit and delete flows for topics,
// including filling a new topic with steps proposed by the AI service.

#include "models/records.h"
#include "views/home_view.h"

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QStackedWidget;
class QTimer;
class QWidget;

namespace tarnwick {

class AddTopicDialog;
class ItemController;
class ItemsPanel;
class TopicListWidget;

// Takes one translated message; bound to the main window's show_error.
using ErrorSink = std::function<void(const QString&)>;

class TopicController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopicController)
public:
    // Adds the items panel and a new home view to the content area, connects the views and
    // loads the topics.
    TopicController(TopicListWidget* sidebar, QStackedWidget* content, ItemsPanel* panel,
                    QWidget* dialog_parent, ErrorSink error_sink, QObject* parent = nullptr);
    // Waits for a step proposal still being stored.
    ~TopicController() override;

    std::vector<Topic> topics() const { return m_topics; }
    std::optional<RowId> selected_topic_id() const { return m_selected; }
    HomeView* home_view() const { return m_home; }

    // Told the topic id whenever a topic is shown; opens the steps picked on the review strip
    // and tells when reviews change.
    void set_item_controller(ItemController* controller);
    // Reloads the home view's "Due for review" strip (steps due up to today).
    void load_due_reviews();

    // Deselects the topic and shows the home view.
    void show_home();
    // Recomputes the sidebar's done/total counts, and the home view's study history.
    void refresh_topic_counts();
    // The newest study-history load has not landed yet (see history_loaded()).
    bool is_loading_history() const { return m_history_loading; }

    // Removes every connection this controller made to the views (before it is dropped).
    void disconnect_signals();

Q_SIGNALS:
    // A new topic's flow has finished: the topic was stored, its proposed steps (if any) too,
    // and the topics were reloaded.
    void topic_creation_finished();
    // The newest study-history load has ended (applied, or failed and left as it was).
    void history_loaded();

private:
    void load_topics();
    // The home view follows the study day over midnight (see day_turned).
    void arm_day_timer();
    void day_turned();
    // `with_history`: also reload the study history (load_topics has just done so).
    void show_home_view(bool with_history = true);
    void show_topic(RowId topic_id);
    void create_topic();
    void on_topic_created(AddTopicDialog* dialog, const QString& name, const QString& description,
                          const QString& color, const QString& category, bool generate);
    void steps_generated(AddTopicDialog* dialog, bool failed);
    void edit_topic(RowId topic_id);
    void delete_topic(RowId topic_id);
    const Topic* find(RowId topic_id) const;
    // Reads the progress rows of the last HISTORY_WEEKS weeks and the topics' daily goals on a
    // worker and hands them, with today's minutes computed from `items`, to the home view;
    // history_loaded() follows. Best effort: a failed read leaves the home view's history as
    // it was.
    void load_history(const std::vector<RoadmapItem>& items);
    void apply_history(const std::vector<Progress>& rows,
                       const std::vector<DailySchedule>& schedules,
                       const std::vector<RoadmapItem>& items, const QDate& today);
    // Stores a topic's daily goal: a schedule row for minutes, none for "Off". Reports
    // ERR_SCHEDULE on failure.
    void save_daily_goal(RowId topic_id, std::optional<int> minutes);

    TopicListWidget* m_sidebar;   // the window's
    QStackedWidget* m_content;    // the window's
    QPointer<ItemsPanel> m_panel; // shared with the item controller
    QWidget* m_dialog_parent;     // the window
    QPointer<HomeView> m_home;    // owned: deleted with this controller
    QPointer<ItemController> m_item_controller;
    ErrorSink m_error_sink;
    std::vector<Topic> m_topics;
    std::map<RowId, DailySchedule> m_schedules; // by topic id, as last loaded
    std::optional<RowId> m_selected;
    std::vector<QMetaObject::Connection> m_connections;
    QPointer<QObject> m_worker;       // the step proposal in flight, if any
    quint64 m_history_generation = 0; // of the newest history load
    bool m_history_loading = false;
    QTimer* m_day_timer; // fires just after the study day's midnight
};

} // namespace tarnwick
