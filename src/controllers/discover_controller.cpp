/*
 * Builds the Discover page and answers its requests on workers: the roadmap list, each roadmap's
 * step preview, and copying a previewed roadmap. Each list read increments m_generation and
 * abandons the previous job, so only the newest answer reaches the view. Successful previews are
 * kept in m_steps, and a pending job per roadmap in m_preview_jobs stops duplicate reads. copy()
 * builds its steps from m_steps, so a roadmap can only be copied once its preview has arrived. The
 * sidebar's Discover highlight follows which page the stack shows.
 */
#include "controllers/discover_controller.h"

#include "services/error_text.h"
#include "services/public_roadmaps.h"
#include "store/store.h"
#include "views/discover_view.h"
#include "views/topic_list_widget.h"

#include <QLineEdit>
#include <QStackedWidget>

namespace tarnwick {

DiscoverController::DiscoverController(QStackedWidget* content, TopicListWidget* sidebar,
                                       store::Store* store, QObject* parent)
    : QObject(parent), m_content(content), m_sidebar(sidebar), m_store(store),
      m_view(new DiscoverView(content)) {
    m_content->addWidget(m_view);
    connect(m_view, &DiscoverView::query_changed, this, &DiscoverController::load);
    // Retry reloads the list and, if a roadmap is selected whose preview is not shown, asks for
    // that preview again.
    connect(m_view, &DiscoverView::retry_requested, this, [this] {
        load();
        if (const std::optional<PublicRoadmap> roadmap = m_view->selected();
            roadmap && m_view->preview_state() != DiscoverView::PreviewState::Shown) {
            load_preview(roadmap->id);
        }
    });
    connect(m_view, &DiscoverView::roadmap_selected, this, &DiscoverController::load_preview);
    connect(m_view, &DiscoverView::copy_requested, this, &DiscoverController::copy);
    connect(m_content, &QStackedWidget::currentChanged, this, [this] {
        if (m_sidebar) {
            m_sidebar->set_discover_active(is_shown());
        }
    });
}

// Abandoning the jobs keeps their callbacks from running on a controller being destroyed. The
// disconnect keeps the view's removal from the stack from calling back into is_shown().
DiscoverController::~DiscoverController() {
    m_list_job.abandon();
    for (auto& [id, job] : m_preview_jobs) {
        job.abandon();
    }
    if (m_content) {
        disconnect(m_content, nullptr, this, nullptr);
    }
    if (m_sidebar) {
        m_sidebar->set_discover_active(false);
    }
    // m_view is null if the stack already deleted it, and deleting null does nothing.
    delete m_view.data();
}

DiscoverView* DiscoverController::view() const {
    return m_view;
}

bool DiscoverController::is_shown() const {
    return m_view && m_content && m_content->currentWidget() == m_view;
}

void DiscoverController::show() {
    m_content->setCurrentWidget(m_view);
    m_view->search_field()->setFocus(Qt::OtherFocusReason);
    load();
}

void DiscoverController::load() {
    // Both the abandon and the new generation are needed: the abandon covers the job itself, and
    // the generation check covers any answer already queued.
    m_list_job.abandon();
    const std::uint64_t generation = ++m_generation;
    public_roadmaps::Query query;
    query.search = m_view->search_text();
    query.category = m_view->category();
    query.exclude_user = m_store->user_id();
    m_view->show_loading();
    m_list_job = worker::run<std::vector<PublicRoadmap>>(
        this, [query] { return public_roadmaps::list(query); },
        [this, generation](const worker::Outcome<std::vector<PublicRoadmap>>& outcome) {
            // m_view can go null when the stack deletes it first.
            if (generation != m_generation || !m_view) {
                return; // a newer question is on its way
            }
            if (outcome.ok()) {
                m_view->set_roadmaps(outcome.value());
            } else {
                m_view->show_failure(error_text::is_connection_failure(outcome.error()));
            }
            Q_EMIT roadmaps_loaded(outcome.ok());
        });
}

void DiscoverController::load_preview(RowId roadmap_id) {
    // A cached preview is shown at once and still reports preview_loaded(true), just as a read
    // would.
    if (const auto known = m_steps.find(roadmap_id); known != m_steps.end()) {
        m_view->set_preview(roadmap_id, known->second);
        Q_EMIT preview_loaded(roadmap_id, true);
        return;
    }
    if (const auto running = m_preview_jobs.find(roadmap_id);
        running != m_preview_jobs.end() && running->second.pending()) {
        return; // its answer will show it
    }
    m_view->show_preview_loading(roadmap_id);
    m_preview_jobs[roadmap_id] = worker::run<std::vector<PublicStep>>(
        this, [roadmap_id] { return public_roadmaps::steps(roadmap_id); },
        [this, roadmap_id](const worker::Outcome<std::vector<PublicStep>>& outcome) {
            // The entry goes whatever the outcome, so a failed preview can be asked for again.
            m_preview_jobs.erase(roadmap_id);
            if (!m_view) {
                return;
            }
            if (outcome.ok()) {
                // Only successes are cached; a failure is read again the next time that roadmap is
                // selected.
                m_steps[roadmap_id] = outcome.value();
                m_view->set_preview(roadmap_id, outcome.value());
            } else {
                m_view->show_preview_failure(roadmap_id,
                                             error_text::is_connection_failure(outcome.error()));
            }
            Q_EMIT preview_loaded(roadmap_id, outcome.ok());
        });
}

void DiscoverController::copy(RowId roadmap_id) {
    const std::optional<PublicRoadmap> roadmap = m_view->selected();
    const auto steps = m_steps.find(roadmap_id);
    // Both conditions must hold: the selection is the roadmap asked for, and its steps are cached.
    if (!roadmap || roadmap->id != roadmap_id || steps == m_steps.end()) {
        return; // the button waits for the preview
    }
    Topic original;
    original.name = roadmap->name;
    original.description = roadmap->description;
    original.color = roadmap->color;
    original.category = roadmap->category;
    std::vector<store::Store::NewStep> new_steps;
    new_steps.reserve(steps->second.size());
    for (const PublicStep& step : steps->second) {
        // Each public step keeps its title, body and estimated minutes, and its last field is set
        // false.
        new_steps.push_back({step.title, step.body, step.estimated_minutes, false});
    }
    // copy_topic returns the copy's local id, which the sidebar and copied() use.
    const RowId local = m_store->copy_topic(original, new_steps);
    // The store listed it at once: the sidebar opens it like a click would.
    if (m_sidebar) {
        m_sidebar->select_topic(local);
    }
    Q_EMIT copied(local);
}

} // namespace tarnwick
