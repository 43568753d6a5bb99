#pragma once

// Connects the Discover view to the public roadmaps (services/public_roadmaps) and the store:
// reads the list on a worker whenever Discover is shown or the search changes, the selected
// roadmap's steps for the preview (kept per roadmap, so going back to one asks nothing), and
// copies the previewed roadmap into the user's topics as one store change, then opens the copy.
// The GUI thread never waits: an answer that arrives after a newer question is dropped.

#include "models/records.h"
#include "services/worker.h"

#include <QObject>
#include <QPointer>
#include <cstdint>
#include <map>
#include <vector>

class QStackedWidget;

namespace tarnwick {

class DiscoverView;
class TopicListWidget;

namespace store {
class Store;
}

class DiscoverController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiscoverController)
public:
    // Adds its view to `content` (which owns it until the controller goes); `sidebar` is where
    // a copy is opened.
    DiscoverController(QStackedWidget* content, TopicListWidget* sidebar, store::Store* store,
                       QObject* parent = nullptr);
    // Takes its view along; answers still on their way are dropped.
    ~DiscoverController() override;

    DiscoverView* view() const;
    // Shows the view and reads the list again.
    void show();
    bool is_shown() const;

Q_SIGNALS:
    // A list read ended; `ok` false: it failed (the view says why).
    void roadmaps_loaded(bool ok);
    // A preview read ended.
    void preview_loaded(tarnwick::RowId roadmap_id, bool ok);
    // A copy is in the store (and on its way to the server); `topic_id` is its local id.
    void copied(tarnwick::RowId topic_id);

private:
    void load();
    void load_preview(RowId roadmap_id);
    void copy(RowId roadmap_id);

    QPointer<QStackedWidget> m_content; // the window's; it may go first at the very end
    QPointer<TopicListWidget> m_sidebar;
    store::Store* m_store;
    QPointer<DiscoverView> m_view;
    std::uint64_t m_generation = 0; // the newest list question; older answers are dropped
    worker::Job m_list_job;
    std::map<RowId, std::vector<PublicStep>> m_steps; // previews read so far
    std::map<RowId, worker::Job> m_preview_jobs;
};

} // namespace tarnwick
