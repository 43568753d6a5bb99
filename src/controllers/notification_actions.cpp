#include "controllers/notification_actions.h"

#include "controllers/item_controller.h"
#include "controllers/topic_controller.h"
#include "services/locale_service.h"
#include "services/notification.h"
#include "services/scheduler.h"
#include "services/spaced_review.h"
#include "services/worker.h"
#include "store/store.h"
#include "strings/strings.h"
#include "views/main_window.h"
#include "views/spotlight_search.h"
#include "views/topic_list_widget.h"

#include <QApplication>
#include <QTimer>

namespace tarnwick {
namespace {

void settle(RowId item_id, uint notification_id) {
    notification::acknowledge(item_id, scheduler::get_scheduler());
    notification::close_notification(notification_id);
}

} // namespace

NotificationActions::NotificationActions(MainWindow* window, SpotlightOverlay* spotlight,
                                         std::function<void()> show_window, QObject* parent)
    : QObject(parent), m_window(window), m_spotlight(spotlight),
      m_show_window(std::move(show_window)), m_listener(new notification::ActionListener(this)) {
    connect(m_listener, &notification::ActionListener::action_requested, this,
            [this](RowId item_id, notification::Action action, uint notification_id) {
                QTimer::singleShot(0, this, [this, item_id, action, notification_id] {
                    act(item_id, action, notification_id);
                });
            });
}

void NotificationActions::set_session(ItemController* items, TopicController* topics) {
    m_items = items;
    m_topics = topics;
}

void NotificationActions::act(RowId item_id, notification::Action action, uint notification_id) {
    if (m_stopped) {
        return;
    }
    if (action == notification::Action::MARK_DONE) {
        mark_done(item_id, notification_id);
    } else {
        open(item_id, notification_id);
    }
}

void NotificationActions::mark_done(RowId item_id, uint notification_id) {
    if (!m_items) {
        // Between sessions: nothing of the step's user is shown or may be written.
        settle(item_id, notification_id);
        return;
    }
    const std::optional<RoadmapItem> item = store::get_store().step(item_id);
    if (!item.has_value() || item->is_done) {
        // Deleted meanwhile, not this user's, or ticked off already (a repeated action).
        settle(item_id, notification_id);
        return;
    }
    // A reminder can outlive what memory knows: the step may have been ticked on another
    // device. The server's word decides, read off the window's thread; a second tick would
    // add a history entry and set the review schedule back. Unreadable, the tick goes ahead
    // through the queue.
    const QPointer<ItemController> asking = m_items;
    worker::run<std::optional<ReviewState>>(
        this, [item_id] { return spaced_review::read_state(item_id); },
        [this, asking, item_id,
         notification_id](const worker::Outcome<std::optional<ReviewState>>& read) {
            if (!asking || asking != m_items) {
                return; // that session has ended
            }
            const std::optional<RoadmapItem> current = store::get_store().step(item_id);
            if (!current.has_value() || current->is_done) {
                settle(item_id, notification_id);
                return;
            }
            if (read.ok() && read.value().has_value() && read.value()->is_done) {
                settle(item_id, notification_id);
                store::get_store().refresh(); // memory catches up with the other device
                return;
            }
            if (!m_items->mark_done(*current)) {
                return; // reported; the reminder stays pending
            }
            notification::close_notification(notification_id);
            if (m_topics && !m_topics->selected_topic_id().has_value()) {
                m_topics->show_home(); // the home view's progress follows
            }
        });
}

void NotificationActions::open(RowId item_id, uint notification_id) {
    if (!m_items) {
        settle(item_id, notification_id);
        return;
    }
    m_show_window();
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // A dialog is open (maybe this step's, from an earlier click): it stays in charge.
        modal->raise();
        modal->activateWindow();
        return;
    }
    const std::optional<RoadmapItem> item = store::get_store().step(item_id);
    if (!item.has_value()) {
        settle(item_id, notification_id);
        m_window->show_error(tarnwick::tr(NOTIF_STEP_GONE));
        return;
    }
    if (m_spotlight) {
        m_spotlight->hide();
    }
    m_window->topic_list()->select_topic(item->topic_id);
    m_items->open_item(item_id);
}

} // namespace tarnwick
