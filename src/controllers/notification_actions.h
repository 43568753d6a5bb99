#pragma once

// What a reminder notification's buttons do: Mark done ticks the step off the way a click on
// its check circle does, Open shows the window at the step's topic with the step's detail
// open. Both run on the next turn of the event loop after the bus delivered the action (Open
// runs a modal dialog, which must not run inside the bus's signal delivery).
//
// Between sessions, and for a step that is gone or not the signed-in user's, the reminder is
// only acknowledged and its notification closed; Open then says so in one message.

#include "models/records.h"

#include <QObject>
#include <QPointer>
#include <functional>

namespace tarnwick {

class ItemController;
class MainWindow;
class SpotlightOverlay;
class TopicController;

namespace notification {
enum class Action;
class ActionListener;
} // namespace notification

class NotificationActions final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NotificationActions)
public:
    // `show_window` brings the window up the way the tray's Open does.
    NotificationActions(MainWindow* window, SpotlightOverlay* spotlight,
                        std::function<void()> show_window, QObject* parent = nullptr);

    // The signed-in session's controllers; nulls between sessions.
    void set_session(ItemController* items, TopicController* topics);
    // Quitting: actions that arrive afterwards are ignored.
    void stop() { m_stopped = true; }

    void act(RowId item_id, notification::Action action, uint notification_id);

private:
    void mark_done(RowId item_id, uint notification_id);
    void open(RowId item_id, uint notification_id);

    MainWindow* m_window; // not owned, outlives this object
    QPointer<SpotlightOverlay> m_spotlight;
    std::function<void()> m_show_window;
    QPointer<ItemController> m_items;
    QPointer<TopicController> m_topics;
    notification::ActionListener* m_listener; // child
    bool m_stopped = false;
};

} // namespace tarnwick
