#pragma once

// Connects the items panel to the repository for the topic that is shown: ticking steps off
// and on, opening a step in the detail dialog, adding, editing, deleting and moving steps.
// Marking a step done, and deleting it, acknowledges its pending reminder notification. After
// every change of a topic's done or total count the item-changed callback runs (the topic
// controller's refresh_topic_counts). Everything here runs on the GUI thread.
//
// Spaced review: a successful tick records one progress row and puts the step into review
// (first review the next study day); an untick takes it out of review. A due step's detail
// dialog offers the review answers, and each answer reschedules the step and records one
// progress row. Dates come from study_day.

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
    // next review date. Reports REVIEW_ERR_SAVE and returns absent when the new schedule
    // cannot be stored; a progress row that cannot be recorded is reported the same way but
    // leaves the stored schedule (and the returned date) as they are.
    std::optional<QDate> answer_review(RowId item_id, spaced_review::Answer answer);

Q_SIGNALS:
    // A step went into review, left it, or was reviewed: lists of due steps are out of date.
    void reviews_changed();

private:
    // After a stored tick (into review, with a progress row) or untick (out of review).
    void follow_tick(RowId item_id, bool is_done);
    // Offers the review answers in the step's dialog when the step is due (best effort: a
    // state that cannot be read offers none) and stores the answer given there.
    void show_review_in(ItemDetailDialog& dialog, RowId item_id);
    void toggle_from_panel(RowId item_id, bool is_done);
    // Reads the topic's steps and hands them with their tasks to the panel. Reports
    // ERR_LOAD_ITEMS and returns false when the steps cannot be read.
    bool reload();
    void item_changed();

    QPointer<ItemsPanel> m_panel;
    RowId m_topic_id;
    QPointer<QWidget> m_dialog_parent;
    ErrorSink m_error_sink;
    std::function<void()> m_on_item_changed;
    std::array<QMetaObject::Connection, 6> m_connections;
    // The detail dialog open_item runs, and its step (0 when none runs).
    QPointer<ItemDetailDialog> m_open_dialog;
    RowId m_open_dialog_item = 0;
};

} // namespace tarnwick
