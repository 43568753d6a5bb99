#pragma once

// Connects the topic sidebar and the items panel to the store: shows the user's topic list,
// the home view (kept by the home controller) or one topic's steps in the content area, keeps
// the sidebar's progress counts current, and runs the create, edit and delete flows for topics,
// including filling a new topic with steps proposed by the AI service. Reads come from the
// store's memory and the views follow its change signals; changes go to the store, which
// writes them in order on its worker and reports a refused one through the error sink.

#include "models/records.h"
#include "services/worker.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QStackedWidget;
class QWidget;

namespace tarnwick {

class AddTopicDialog;
class HomeController;
class ItemController;
class ItemsPanel;
class TopicListWidget;

namespace store {
class Store;
}

// Takes one translated message; bound to the main window's show_error.
using ErrorSink = std::function<void(const QString&)>;

class TopicController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TopicController)
public:
    // Adds the items panel to the content area, connects the views and the store, shows the
    // topics in memory (on the home view unless a topic is selected) and reads them again in
    // the background.
    TopicController(TopicListWidget* sidebar, QStackedWidget* content, ItemsPanel* panel,
                    HomeController* home, QWidget* dialog_parent, ErrorSink error_sink,
                    QObject* parent = nullptr);
    // Waits for a step proposal still being stored.
    ~TopicController() override;

    std::vector<Topic> topics() const { return m_topics; }
    std::optional<RowId> selected_topic_id() const { return m_selected; }
    // Told the topic id whenever a topic is shown.
    void set_item_controller(ItemController* controller);

    // Deselects the topic and shows the home view.
    void show_home();
    // Recomputes the sidebar's done/total counts from memory.
    void refresh_topic_counts();

    // Removes every connection this controller made to the views (before it is dropped).
    void disconnect_signals();

Q_SIGNALS:
    // A new topic's flow has finished: the topic, and its proposed steps (if any), are in
    // the store and on their way to the server.
    void topic_creation_finished();

private:
    // Reads everything again in the background; the views follow when it lands.
    void load_topics();
    // The store's topic list changed: the sidebar, the counts and the views showing a topic.
    void apply_topics();
    // The store's steps of one topic changed.
    void apply_topic(RowId topic_id);
    void loaded(bool ok);
    void show_topic(RowId topic_id);
    // The open topic's forecast line, from its goal, its steps left and the recent history.
    void update_pace();
    void create_topic();
    void on_topic_created(AddTopicDialog* dialog, const QString& name, const QString& description,
                          const QString& color, const QString& category, bool generate);
    void steps_generated(AddTopicDialog* dialog, RowId topic_id, const QStringList& titles,
                         bool failed);
    void edit_topic(RowId topic_id);
    void delete_topic(RowId topic_id);
    const Topic* find(RowId topic_id) const;

    TopicListWidget* m_sidebar;   // the window's
    QStackedWidget* m_content;    // the window's
    QPointer<ItemsPanel> m_panel; // shared with the item controller
    QWidget* m_dialog_parent;     // the window
    HomeController* m_home;       // outlives this controller
    QPointer<ItemController> m_item_controller;
    ErrorSink m_error_sink;
    store::Store* m_store;
    std::vector<Topic> m_topics; // as last shown
    std::optional<RowId> m_selected;
    std::vector<QMetaObject::Connection> m_connections;
    worker::Job m_proposal; // the step proposal in flight, if any
};

} // namespace tarnwick
