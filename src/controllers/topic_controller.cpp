/*
 * Mirrors the store's topics into the sidebar and the items panel, and runs the topic dialogs. The
 * constructor wires sidebar requests to show_topic, create_topic, edit_topic and delete_topic. It
 * wires the store's change signals to apply_topics, which rebuilds m_topics and every row's
 * counts, and to apply_topic, which updates one row. m_selected tracks the open topic by id and
 * follows id_assigned when a locally made id is replaced. Creating a topic with generation waits
 * for the server's id before asking the AI service on a worker, then stores each proposed title as
 * a step in steps_generated.
 */
#include "controllers/topic_controller.h"

#include "controllers/home_controller.h"
#include "controllers/item_controller.h"
#include "services/ai_step_service.h"
#include "services/locale_service.h"
#include "services/pace.h"
#include "services/worker.h"
#include "store/store.h"
#include "strings/strings.h"
#include "views/dialogs/confirmation.h"
#include "views/dialogs/topic_dialogs.h"
#include "views/home_view.h"
#include "views/items_panel.h"
#include "views/topic_list_widget.h"

#include <QStackedWidget>
#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <utility>

namespace tarnwick {
namespace {

// Empty category text means no category; any other text is passed on as the slug.
std::optional<QString> slug_or_none(const QString& slug) {
    return slug.isEmpty() ? std::nullopt : std::optional<QString>(slug);
}

} // namespace

TopicController::TopicController(TopicListWidget* sidebar, QStackedWidget* content,
                                 ItemsPanel* panel, HomeController* home, QWidget* dialog_parent,
                                 ErrorSink error_sink, QObject* parent)
    : QObject(parent), m_sidebar(sidebar), m_content(content), m_panel(panel),
      m_dialog_parent(dialog_parent), m_home(home), m_error_sink(std::move(error_sink)),
      m_store(&store::get_store()) {
    // The panel is added to the stack only if it is not already there, so it is never added twice.
    if (m_panel && m_content->indexOf(m_panel) < 0) {
        m_content->addWidget(m_panel);
    }

    // View connections are kept in m_connections so that disconnect_signals can cut them. The
    // store and locale connections below are cut by sender and receiver instead.
    m_connections.push_back(
        connect(m_sidebar, &TopicListWidget::topic_selected, this, &TopicController::show_topic));
    m_connections.push_back(connect(m_sidebar, &TopicListWidget::add_topic_requested, this,
                                    &TopicController::create_topic));
    m_connections.push_back(connect(m_sidebar, &TopicListWidget::edit_topic_requested, this,
                                    &TopicController::edit_topic));
    m_connections.push_back(connect(m_sidebar, &TopicListWidget::delete_topic_requested, this,
                                    &TopicController::delete_topic));
    // A topic picked on the home view goes to the sidebar's select_topic, not to show_topic
    // directly.
    m_connections.push_back(connect(m_home->home_view(), &HomeView::topic_selected, m_sidebar,
                                    &TopicListWidget::select_topic));
    // The store's signals end with this controller (their receiver).
    connect(m_store, &store::Store::topics_changed, this, &TopicController::apply_topics);
    connect(m_store, &store::Store::topic_changed, this, &TopicController::apply_topic);
    connect(m_store, &store::Store::loaded, this, &TopicController::loaded);
    // A refused change of a step is the item controller's to report.
    connect(m_store, &store::Store::write_failed, this,
            [this](const QString& message, bool about_step) {
                // A write failure about a step arrives with about_step true and is left out; only
                // other refusals reach the error sink.
                if (!about_step) {
                    m_error_sink(message);
                }
            });
    // The forecast follows the goal, the history (reloaded after every change of a step) and
    // the language.
    connect(m_store, &store::Store::goals_changed, this, &TopicController::update_pace);
    m_connections.push_back(
        connect(m_home, &HomeController::history_loaded, this, &TopicController::update_pace));
    connect(locale_changed(), &LocaleNotifier::changed, this, &TopicController::update_pace);
    // When the server replaces a locally made id, the open topic's id is swapped, so later
    // comparisons with real ids still match.
    connect(m_store, &store::Store::id_assigned, this, [this](RowId local_id, RowId real_id) {
        if (m_selected == local_id) {
            m_selected = real_id;
        }
        m_sidebar->follow_id(local_id, real_id); // the rows follow with the next topics_changed
    });
    // follow_signed_in_user reports whether a read is already under way; only when it is not does
    // the constructor start one.
    const bool reading = m_store->follow_signed_in_user();
    // Runs before any read, so the sidebar at once shows whatever memory already holds.
    apply_topics(); // what memory holds now, maybe nothing yet
    if (!m_selected.has_value()) {
        m_home->show(false);
    }
    if (!reading) {
        load_topics();
    }
}

TopicController::~TopicController() {
    disconnect_signals();
    m_proposal.abandon(); // its request ends by its own time-out; nobody waits for it
}

void TopicController::disconnect_signals() {
    for (const QMetaObject::Connection& connection : m_connections) {
        QObject::disconnect(connection); // one already gone is skipped
    }
    m_connections.clear();
    // Removing every connection from the store and the locale notifier to this object also ends
    // the write_failed and id_assigned lambdas, which use this as context.
    disconnect(m_store, nullptr, this, nullptr);
    disconnect(locale_changed(), nullptr, this, nullptr);
}

void TopicController::set_item_controller(ItemController* controller) {
    m_item_controller = controller;
}

// Both sides are compared after resolve, so a topic asked for by its local id is found after its
// real id arrived, and vice versa. Topics without an id never match. The pointer points into
// m_topics and is valid only until apply_topics replaces the vector.
const Topic* TopicController::find(RowId topic_id) const {
    const RowId id = m_store->resolve(topic_id);
    for (const Topic& topic : m_topics) {
        if (topic.id && m_store->resolve(*topic.id) == id) {
            return &topic;
        }
    }
    return nullptr;
}

void TopicController::load_topics() {
    m_store->refresh();
}

void TopicController::loaded(bool ok) {
    if (!ok) {
        m_error_sink(tarnwick::tr(ERR_LOAD_TOPICS));
    }
}

void TopicController::apply_topics() {
    // Replacing m_topics invalidates any pointer find returned earlier.
    m_topics = m_store->topics();
    m_sidebar->set_topics(m_topics);
    // A missing selected topic counts as gone only once the store reports Loaded. While a read is
    // under way the list may just be incomplete, so the selection is kept.
    if (m_selected.has_value() && find(*m_selected) == nullptr &&
        m_store->load_state() == store::LoadState::Loaded) {
        // The topic shown is gone (deleted here, or its add was refused).
        m_selected.reset();
        m_sidebar->clear_selection();
        m_home->show();
    } else if (m_selected.has_value()) {
        // The panel is refreshed only while it is the visible page, so an open home view stays in
        // front.
        if (const Topic* topic = find(*m_selected);
            topic != nullptr && m_panel && m_content->currentWidget() == m_panel) {
            m_panel->set_topic(*topic);
        }
    }
    // Counts are rebuilt for every row on each list change, so new rows get theirs too.
    refresh_topic_counts();
}

void TopicController::apply_topic(RowId topic_id) {
    const std::vector<RoadmapItem> steps = m_store->steps(topic_id);
    const auto done = std::count_if(steps.begin(), steps.end(),
                                    [](const RoadmapItem& item) { return item.is_done; });
    // Steps of a topic not in m_topics, for example one already deleted, update no row. A row is
    // addressed by the resolved id.
    if (find(topic_id) != nullptr) {
        m_sidebar->update_topic_counts(m_store->resolve(topic_id), static_cast<int>(done),
                                       static_cast<int>(steps.size()));
    }
    // The forecast is recomputed only when the changed topic is the open one.
    if (m_selected.has_value() && m_store->resolve(*m_selected) == m_store->resolve(topic_id)) {
        update_pace();
    }
}

void TopicController::refresh_topic_counts() {
    // Example: a topic whose steps are done, not done, done gets (2, 3). A topic with no steps has
    // no entry and is set to (0, 0) below.
    std::map<RowId, std::pair<int, int>> counts; // topic id -> (done, total)
    for (const RoadmapItem& item : m_store->all_steps()) {
        // Keyed by resolved id, so steps stored under a local id count toward the same topic as
        // those under its real id.
        auto& [done, total] = counts[m_store->resolve(item.topic_id)];
        ++total;
        if (item.is_done) {
            ++done;
        }
    }
    for (const Topic& topic : m_topics) {
        if (!topic.id.has_value()) {
            continue;
        }
        const auto found = counts.find(m_store->resolve(*topic.id));
        if (found == counts.end()) {
            // Setting zero explicitly clears a row's old counts once its last step is gone.
            m_sidebar->update_topic_counts(*topic.id, 0, 0);
        } else {
            m_sidebar->update_topic_counts(*topic.id, found->second.first, found->second.second);
        }
    }
}

void TopicController::show_home() {
    m_selected.reset();
    m_sidebar->clear_selection();
    m_home->show();
}

void TopicController::show_topic(RowId topic_id) {
    // The id is kept even when the topic is not found or there is no panel; nothing changes on
    // screen then. Once the store is Loaded, apply_topics clears the selection if the topic is
    // still missing.
    m_selected = topic_id;
    const Topic* topic = find(topic_id);
    if (topic == nullptr || !m_panel) {
        return;
    }
    m_panel->set_topic(*topic);
    m_panel->set_items(m_store->steps(topic_id), m_store->comprehension_tasks(topic_id));
    update_pace();
    // The panel is filled before it becomes the current page.
    m_content->setCurrentWidget(m_panel);
    if (m_item_controller) {
        m_item_controller->load_topic(topic_id);
    }
}

void TopicController::update_pace() {
    if (!m_selected.has_value() || !m_panel) {
        return;
    }
    const std::optional<DailySchedule> goal = m_store->schedule(*m_selected);
    // With no daily goal stored, 0 minutes per day is passed to pace::describe.
    m_panel->set_pace(
        pace::describe(m_home->forecast(*m_selected), goal ? goal->minutes_per_day : 0));
}

void TopicController::create_topic() {
    // The dialog lives on the stack only while exec runs. The &dialog capture is used only from
    // topic_created, which fires inside exec; later callbacks reach the dialog through a QPointer
    // that becomes null once it is destroyed.
    AddTopicDialog dialog(m_dialog_parent);
    connect(&dialog, &AddTopicDialog::topic_created, this,
            [this, &dialog](const QString& name, const QString& description, const QString& color,
                            const QString& category, bool generate) {
                on_topic_created(&dialog, name, description, color, category, generate);
            });
    dialog.exec();
}

void TopicController::on_topic_created(AddTopicDialog* dialog, const QString& name,
                                       const QString& description, const QString& color,
                                       const QString& category, bool generate) {
    // add_topic returns an id at once, before the server has taken the topic. With generation off,
    // the flow ends here.
    const RowId topic_id = m_store->add_topic(name, description, color, slug_or_none(category),
                                              dialog->fields()->daily_goal());
    if (!generate) {
        Q_EMIT topic_creation_finished();
        return;
    }
    // The dialog stays open, busy, until the topic is stored and the proposal is in; the
    // window keeps painting meanwhile and the topic is already listed. The AI is asked only
    // once the server has taken the topic; the request can take minutes with its retries.
    dialog->set_busy(true);
    // waiting is the context of the id_assigned and topics_changed watches below; deleting it
    // disconnects both, so every path that ends the wait deletes it.
    auto* waiting = new QObject(this); // ends both connections below with it
    const QPointer<AddTopicDialog> guarded(dialog);
    // start deletes waiting first, so once the AI request begins, the list-change watch stops
    // checking the topic.
    const auto start = [this, waiting, guarded, topic_id, name, description] {
        waiting->deleteLater();
        m_proposal = worker::run<QStringList>(
            this,
            [name, description] {
                return ai_step_service::generate_roadmap_steps(name, description);
            },
            [this, guarded, topic_id](const worker::Outcome<QStringList>& proposal) {
                // A failed request becomes an empty title list with failed set, so steps_generated
                // still finishes the dialog and emits the signal.
                steps_generated(guarded, topic_id, proposal.ok() ? proposal.value() : QStringList(),
                                !proposal.ok());
            });
    };
    // Closed while waiting: the topic stays as it is, and a proposal arriving later adds
    // nothing.
    connect(dialog, &AddTopicDialog::wait_abandoned, this, [this, alive = QPointer(waiting)] {
        // This connection uses this as context, so it can run after waiting is already deleted;
        // alive is null then.
        if (alive) {
            alive->deleteLater();
        }
        m_proposal.abandon();
        Q_EMIT topic_creation_finished();
    });
    connect(m_store, &store::Store::id_assigned, waiting, [topic_id, start](RowId local_id, RowId) {
        // Only the assignment for this new topic's local id starts the request; assignments for
        // other rows are ignored.
        if (local_id == topic_id) {
            start();
        }
    });
    connect(m_store, &store::Store::topics_changed, waiting, [this, waiting, guarded, topic_id] {
        // Each list change while waiting checks that the new topic is still in the store. Its
        // absence ends the flow without asking the AI service.
        if (!m_store->topic(topic_id)) {
            // The server refused the topic (reported by the store): nothing to fill.
            waiting->deleteLater();
            if (guarded != nullptr) {
                guarded->finish();
            }
            Q_EMIT topic_creation_finished();
        }
    });
}

void TopicController::steps_generated(AddTopicDialog* dialog, RowId topic_id,
                                      const QStringList& titles, bool failed) {
    // The finished job is cleared, so a later abandon does not touch it.
    m_proposal = {};
    if (failed) {
        m_error_sink(tarnwick::tr(ERR_GENERATE_STEPS));
    }
    // Titles are added in proposal order, each with its index as its order value; an empty list
    // adds nothing.
    for (int order = 0; order < titles.size(); ++order) {
        m_store->add_step(topic_id, titles.at(order), QString(), 30, order);
    }
    // dialog is null here when its QPointer was cleared because the dialog was destroyed.
    if (dialog != nullptr) {
        dialog->finish();
    }
    Q_EMIT topic_creation_finished();
}

void TopicController::edit_topic(RowId topic_id) {
    const Topic* found = find(topic_id);
    if (found == nullptr) {
        return;
    }
    EditTopicDialog dialog(*found, m_dialog_parent);
    const std::optional<DailySchedule> goal = m_store->schedule(topic_id);
    // With no goal stored, the field is set to an empty optional.
    dialog.fields()->set_daily_goal(goal ? std::optional<int>(goal->minutes_per_day)
                                         : std::nullopt);
    connect(&dialog, &EditTopicDialog::topic_updated, this,
            [this, topic_id, &dialog](const QString& name, const QString& description,
                                      const QString& color, const QString& category) {
                // The daily goal and the visibility are read from the dialog when the signal
                // fires. A false return means the topic is no longer in the store.
                if (!m_store->edit_topic(topic_id, name, description, color, slug_or_none(category),
                                         dialog.fields()->daily_goal(), dialog.is_public())) {
                    m_error_sink(tarnwick::tr(ERR_SAVE_TOPIC)); // deleted meanwhile
                }
            });
    dialog.exec();
}

void TopicController::delete_topic(RowId topic_id) {
    const Topic* found = find(topic_id);
    // A topic not in memory still gets a confirmation, with the fallback name, and its deletion is
    // still attempted.
    const QString name =
        found != nullptr ? found->name : tarnwick::tr(DIALOG_DELETE_TOPIC_FALLBACK_NAME);

    if (!confirmation::ask(m_dialog_parent,
                           {QStringLiteral("DeleteTopicConfirm"),
                            tarnwick::tr(DIALOG_DELETE_TOPIC_TITLE),
                            tarnwick::tr(DIALOG_DELETE_TOPIC_MSG, {{QStringLiteral("name"), name}}),
                            tarnwick::tr(DIALOG_DELETE_TOPIC_TITLE)})) {
        return;
    }
    // Whether the topic is the open one is decided before the store changes.
    const bool selected =
        m_selected.has_value() && m_store->resolve(*m_selected) == m_store->resolve(topic_id);
    // The store also stops the reminders of the topic's steps.
    if (!m_store->delete_topic(topic_id)) {
        m_error_sink(tarnwick::tr(ERR_DELETE_TOPIC));
        return;
    }
    // Only deleting the open topic returns to the home view; any other selection stays.
    if (selected) {
        m_selected.reset();
        m_sidebar->clear_selection();
        m_home->show();
    }
}

} // namespace tarnwick
