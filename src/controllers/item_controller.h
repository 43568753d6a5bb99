#pragma once

// Connects the items panel to the store for the topic that is shown: ticking steps off and
// on, opening a step in the detail dialog, adding, editing, deleting and moving steps. Reads
// come from the store's memory and changes go to the store, which shows them at once and
// writes them in order on its worker (the study rules say what a tick, an untick, a review
// answer and a delete write); nothing here waits on the network. The panel follows the
// store's change signals for its topic, so a write the server refuses is undone in the panel
// too. After every change of a topic's done or total count the item-changed callback runs
// (the topic controller's refresh_topic_counts). Everything here runs on the GUI thread.

#include "models/records.h"
#include "services/spaced_review.h"

#include <QDate>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <vector>

class QWidget;

namespace tarnwick {

class ItemDetailDialog;
class ItemsPanel;

namespace store {
class Store;
}

// Takes one translated message; bound to the main window's show_error.
using ErrorSink = std::function<void(const QString&)>;

class ItemController final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ItemController)
public:
    // `topic_id` -1: no topic shown yet. Connects the panel's six signals.
    ItemController(ItemsPanel* panel, RowId topic_id, QWidget* dialog_parent, ErrorSink error_sink,
                   std::function<void()> on_item_changed = {}, QObject* parent = nullptr);
    ~ItemController() override;

    // Remembers the topic whose steps the panel shows; nothing else.
    void load_topic(RowId topic_id);
    RowId topic_id() const { return m_topic_id; }

    // Opens the step in the detail dialog (modal).
    void open_item(RowId item_id);

    // Removes the six panel connections; safe to call more than once.
    void disconnect_signals();

    // Stops the repeating reminder notifications of steps that are going away (a deleted
    // topic's steps); ids without a pending notification are skipped.
    static void acknowledge_steps(const std::vector<RowId>& item_ids);

    // The flows behind the panel's signals, public so that other views can start them.
    bool save_done(RowId item_id, bool is_done);
    // Ticks a step off from outside the panel (a reminder notification's Mark done) through
    // save_done; the panel's card follows when the panel holds the step's topic, and so does
    // the step's detail dialog when it is open. False when it could not be stored (reported
    // through the error sink).
    bool mark_done(const RoadmapItem& item);
    void add_item();
    void edit_item(RowId item_id);
    void delete_item(RowId item_id);
    void move_item(RowId item_id, int direction);
    // Reschedules a step by the review answer, records the review as progress and returns the
    // next review date. Reports REVIEW_ERR_SAVE and returns absent when the step is not done
    // (or not known); a write the server then refuses is undone and reported by the store.
    std::optional<QDate> answer_review(RowId item_id, spaced_review::Answer answer);

Q_SIGNALS:
    // A step went into review, left it, or was reviewed: lists of due steps are out of date.
    void reviews_changed();

private:
    // Offers the review answers in the step's dialog when the step is due and stores the
    // answer given there.
    void show_review_in(ItemDetailDialog& dialog, RowId item_id);
    void toggle_from_panel(RowId item_id, bool is_done);
    // Hands the topic's steps with their tasks, from memory, to the panel.
    void reload();
    // The store changed a topic's steps: the panel follows when it shows that topic.
    void topic_changed(RowId topic_id);
    void item_changed();

    QPointer<ItemsPanel> m_panel;
    RowId m_topic_id;
    QPointer<QWidget> m_dialog_parent;
    ErrorSink m_error_sink;
    std::function<void()> m_on_item_changed;
    std::array<QMetaObject::Connection, 6> m_connections;
    store::Store* m_store;
    // A tick from the panel: its card already shows it, so the panel is not rebuilt for it.
    bool m_panel_tick = false;
    // The detail dialog open_item runs, and its step (0 when none runs).
    QPointer<ItemDetailDialog> m_open_dialog;
    RowId m_open_dialog_item = 0;
};

} // namespace tarnwick
