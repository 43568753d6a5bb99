/*
 * Turns the items panel's signals and outside requests into store calls for one topic's steps, and
 * keeps the panel and any open detail dialog matching the store. Each write goes through the store
 * and reports a refusal to the error sink. A tick passes through save_done, which also emits
 * reviews_changed and runs the item-changed callback. The store's topic_changed drives reload,
 * except during a tick from the panel. id_assigned swaps local ids for real ones in m_topic_id and
 * the open dialog's step, so later comparisons still match.
 */
#include "controllers/item_controller.h"

#include "services/ai_task_service.h"
#include "services/locale_service.h"
#include "services/study_day.h"
#include "store/store.h"
#include "store/study_rules.h"
#include "strings/strings.h"
#include "views/dialogs/confirmation.h"
#include "views/dialogs/item_detail_dialog.h"
#include "views/dialogs/item_dialogs.h"
#include "views/items_panel.h"

#include <algorithm>
#include <utility>

namespace tarnwick {

ItemController::ItemController(ItemsPanel* panel, RowId topic_id, QWidget* dialog_parent,
                               ErrorSink error_sink, std::function<void()> on_item_changed,
                               QObject* parent)
    : QObject(parent), m_panel(panel), m_topic_id(topic_id), m_dialog_parent(dialog_parent),
      m_error_sink(std::move(error_sink)), m_on_item_changed(std::move(on_item_changed)),
      m_store(&store::get_store()) {
    // Only the panel connections are kept in the array, so disconnect_signals can cut just the
    // panel loose while the store connections below stay.
    m_connections = {
        connect(panel, &ItemsPanel::item_toggled, this, &ItemController::toggle_from_panel),
        connect(panel, &ItemsPanel::open_item_requested, this, &ItemController::open_item),
        connect(panel, &ItemsPanel::add_item_requested, this, &ItemController::add_item),
        connect(panel, &ItemsPanel::edit_item_requested, this, &ItemController::edit_item),
        connect(panel, &ItemsPanel::delete_item_requested, this, &ItemController::delete_item),
        connect(panel, &ItemsPanel::reorder_item_requested, this, &ItemController::move_item),
    };
    m_store->follow_signed_in_user();
    // Owned by this controller, so they go with it.
    connect(m_store, &store::Store::topic_changed, this, &ItemController::topic_changed);
    connect(m_store, &store::Store::write_failed, this,
            [this](const QString& message, bool about_step) {
                // Only failures about steps reach the sink here; other write failures are not
                // reported from this controller.
                if (about_step) {
                    m_error_sink(message);
                }
            });
    // A local id is replaced by its real one once assigned, so later comparisons with m_topic_id
    // and m_open_dialog_item keep matching.
    connect(m_store, &store::Store::id_assigned, this, [this](RowId local_id, RowId real_id) {
        if (m_topic_id == local_id) {
            m_topic_id = real_id;
        }
        if (m_open_dialog_item == local_id) {
            m_open_dialog_item = real_id;
        }
    });
}

ItemController::~ItemController() {
    disconnect_signals();
}

void ItemController::load_topic(RowId topic_id) {
    m_topic_id = topic_id;
}

void ItemController::disconnect_signals() {
    for (QMetaObject::Connection& connection : m_connections) {
        if (connection) {
            QObject::disconnect(connection);
        }
        // Resetting each handle leaves nothing to disconnect on a second call.
        connection = {};
    }
}

void ItemController::acknowledge_steps(const std::vector<RowId>& item_ids) {
    study_rules::acknowledge(item_ids);
}

void ItemController::item_changed() {
    if (m_on_item_changed) {
        m_on_item_changed();
    }
}

void ItemController::topic_changed(RowId topic_id) {
    // The open dialog is brought into line before the topic check, since the dialog's step need
    // not belong to the topic the panel shows.
    if (m_open_dialog != nullptr && m_open_dialog_item != 0) {
        // A tick the server refused is undone in the step's open dialog too.
        const std::optional<RoadmapItem> item = m_store->step(m_open_dialog_item);
        if (item && item->is_done != m_open_dialog->is_done()) {
            m_open_dialog->set_done(item->is_done);
        }
    }
    // Both ids go through resolve before they are compared. A change during a panel tick is
    // skipped because the card already shows it.
    if (m_panel_tick || m_store->resolve(topic_id) != m_store->resolve(m_topic_id)) {
        return;
    }
    reload();
}

void ItemController::reload() {
    if (m_panel != nullptr) {
        m_panel->set_items(m_store->steps(m_topic_id), m_store->comprehension_tasks(m_topic_id));
    }
}

bool ItemController::save_done(RowId item_id, bool is_done) {
    if (!m_store->set_done(item_id, is_done)) {
        m_error_sink(tarnwick::tr(ERR_SAVE_ITEM)); // a step the store does not hold
        return false;
    }
    Q_EMIT reviews_changed();
    item_changed();
    return true;
}

std::optional<QDate> ItemController::answer_review(RowId item_id, spaced_review::Answer answer) {
    const std::optional<QDate> next = m_store->answer_review(item_id, answer);
    if (!next) {
        m_error_sink(tarnwick::tr(REVIEW_ERR_SAVE));
        return std::nullopt;
    }
    Q_EMIT reviews_changed();
    return next;
}

bool ItemController::mark_done(const RoadmapItem& item) {
    const RowId item_id = item.id.value_or(0);
    if (!save_done(item_id, true)) {
        return false;
    }
    if (m_panel != nullptr && m_store->resolve(item.topic_id) == m_store->resolve(m_topic_id)) {
        m_panel->set_item_done(item_id, true);
    }
    // m_open_dialog_item holds a resolved id, so item_id is resolved the same way before
    // comparing.
    if (m_open_dialog != nullptr && m_open_dialog_item == m_store->resolve(item_id)) {
        m_open_dialog->set_done(true); // the step's dialog is open: it shows the tick too
        m_open_dialog->set_review_due(false);
    }
    return true;
}

void ItemController::toggle_from_panel(RowId item_id, bool is_done) {
    // The panel already shows the new state; a refusal later rebuilds it from the store.
    m_panel_tick = true;
    const bool saved = save_done(item_id, is_done);
    m_panel_tick = false;
    // A failed save puts the card back to its earlier state.
    if (!saved && m_panel != nullptr) {
        m_panel->set_item_done(item_id, !is_done);
    }
}

void ItemController::open_item(RowId item_id) {
    const std::optional<RoadmapItem> item = m_store->step(item_id);
    if (!item.has_value()) {
        return;
    }
    std::optional<ComprehensionTask> task;
    std::optional<ComprehensionTask> practice;
    // Only the first comprehension task and the first practice exercise are passed to the dialog;
    // further tasks of either type are ignored.
    for (const ComprehensionTask& candidate : m_store->tasks(item_id)) {
        if (!task &&
            candidate.task_type == QLatin1String(ai_task_service::TASK_TYPE_COMPREHENSION)) {
            task = candidate;
        } else if (!practice && candidate.task_type ==
                                    QLatin1String(ai_task_service::TASK_TYPE_PRACTICE_EXERCISE)) {
            practice = candidate;
        }
    }

    // The dialog lives on the stack. The lambdas below capture it by reference, which holds
    // because exec returns before the dialog is destroyed.
    ItemDetailDialog dialog(*item, task, practice, m_dialog_parent);
    show_review_in(dialog, item_id);
    connect(&dialog, &ItemDetailDialog::read_toggled, this, [this, &dialog, item_id](bool done) {
        if (save_done(item_id, done)) {
            if (m_panel != nullptr) {
                m_panel->set_item_done(item_id, done);
            }
            dialog.set_review_due(false); // ticked: due tomorrow; unticked: out of review
        } else {
            dialog.set_done(!done); // the dialog must not show a state that was not stored
        }
    });
    // Set only for a successful comprehension task; a generated practice exercise does not trigger
    // the refresh.
    bool task_added = false;
    connect(&dialog, &ItemDetailDialog::generation_finished, this,
            [&task_added](const QString& task_type, bool ok) {
                if (ok && task_type == QLatin1String(ai_task_service::TASK_TYPE_COMPREHENSION)) {
                    task_added = true;
                }
            });
    m_open_dialog = &dialog;
    m_open_dialog_item = m_store->resolve(item_id);
    dialog.exec();
    // Cleared after exec so topic_changed and mark_done stop touching the dialog. m_open_dialog, a
    // QPointer, turns null when the dialog is destroyed at the end of this function.
    m_open_dialog_item = 0;
    if (task_added) {
        // The dialog stored the new task itself; the card shows it once read back.
        m_store->refresh();
    }
}

void ItemController::show_review_in(ItemDetailDialog& dialog, RowId item_id) {
    const std::optional<ReviewState> state = m_store->review_state(item_id);
    // A step without review state, or not due on the study day's today, gets no review answers in
    // its dialog.
    if (!state.has_value() || !spaced_review::is_due(*state, study_day::today())) {
        return;
    }
    dialog.set_review_due(true);
    connect(&dialog, &ItemDetailDialog::review_answered, this,
            [this, &dialog, item_id](spaced_review::Answer answer) {
                if (const std::optional<QDate> next = answer_review(item_id, answer)) {
                    dialog.show_next_review(*next);
                }
            });
}

void ItemController::add_item() {
    // The suggested order is one past the highest in the topic, and at least 1. Orders 1, 2 and 5
    // give 6; an empty topic gives 1.
    int next_order = 1;
    for (const RoadmapItem& item : m_store->steps(m_topic_id)) {
        next_order = std::max(next_order, item.item_order + 1);
    }

    AddItemDialog dialog(next_order, m_dialog_parent);
    connect(&dialog, &AddItemDialog::item_created, this,
            [this, &dialog](const QString& title, const QString& body, int minutes, int order) {
                // A returned id of 0 means no step was added.
                if (m_store->add_step(m_topic_id, title, body, minutes, order) == 0) {
                    // The topic is gone: what was typed stays in the dialog.
                    dialog.keep_open();
                    m_error_sink(tarnwick::tr(ERR_SAVE_ITEM));
                    return;
                }
                item_changed();
            });
    dialog.exec();
}

void ItemController::edit_item(RowId item_id) {
    const std::optional<RoadmapItem> item = m_store->step(item_id);
    if (!item.has_value()) {
        return;
    }
    EditItemDialog dialog(*item, m_dialog_parent);
    connect(&dialog, &EditItemDialog::item_updated, this,
            [this, item_id, &dialog](const QString& title, const QString& body, int minutes) {
                // On a refused edit the dialog stays open with the typed text, as in add_item.
                if (!m_store->edit_step(item_id, title, body, minutes)) {
                    dialog.keep_open();
                    m_error_sink(tarnwick::tr(ERR_SAVE_ITEM));
                }
            });
    dialog.exec();
}

void ItemController::delete_item(RowId item_id) {
    const std::optional<RoadmapItem> item = m_store->step(item_id);
    // A step the store does not hold still gets a confirmation, under the fallback title, and its
    // delete is then tried.
    const QString title = item ? item->title : tarnwick::tr(DIALOG_DELETE_ITEM_FALLBACK_TITLE);

    if (!confirmation::ask(m_dialog_parent,
                           {QStringLiteral("DeleteItemConfirm"),
                            tarnwick::tr(DIALOG_DELETE_ITEM_TITLE),
                            tarnwick::tr(DIALOG_DELETE_ITEM_MSG, {{"title", title}}),
                            tarnwick::tr(DIALOG_BTN_DELETE)})) {
        return;
    }
    // The store also stops the step's repeating reminder.
    if (!m_store->delete_step(item_id)) {
        m_error_sink(tarnwick::tr(ERR_DELETE_ITEM));
        return;
    }
    item_changed();
}

void ItemController::move_item(RowId item_id, int direction) {
    m_store->move_step(item_id, direction); // the first step up or the last down: nothing
}

} // namespace tarnwick
