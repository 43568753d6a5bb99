#include "controllers/item_controller.h"

#include "db/repository.h"
#include "services/ai_task_service.h"
#include "services/locale_service.h"
#include "services/notification.h"
#include "services/scheduler.h"
#include "services/study_day.h"
#include "strings/strings.h"
#include "views/dialogs/item_detail_dialog.h"
#include "views/dialogs/item_dialogs.h"
#include "views/items_panel.h"

#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <exception>
#include <map>
#include <utility>

namespace tarnwick {
namespace {

// The study clock's moment as ISO-8601 with its UTC offset: the progress row's date_read.
QString progress_moment() {
    const QDateTime now = study_day::now();
    return now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// The comprehension tasks of the steps, best effort: a failure gives cards without tasks.
std::map<RowId, ComprehensionTask> tasks_for(const std::vector<RoadmapItem>& items) {
    std::vector<RowId> ids;
    ids.reserve(items.size());
    for (const RoadmapItem& item : items) {
        if (item.id.has_value()) {
            ids.push_back(*item.id);
        }
    }
    try {
        return repository::get_comprehension_tasks_by_item_ids(ids);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

ItemController::ItemController(ItemsPanel* panel, RowId topic_id, QWidget* dialog_parent,
                               ErrorSink error_sink, std::function<void()> on_item_changed,
                               QObject* parent)
    : QObject(parent), m_panel(panel), m_topic_id(topic_id), m_dialog_parent(dialog_parent),
      m_error_sink(std::move(error_sink)), m_on_item_changed(std::move(on_item_changed)) {
    m_connections = {
        connect(panel, &ItemsPanel::item_toggled, this, &ItemController::toggle_from_panel),
        connect(panel, &ItemsPanel::open_item_requested, this, &ItemController::open_item),
        connect(panel, &ItemsPanel::add_item_requested, this, &ItemController::add_item),
        connect(panel, &ItemsPanel::edit_item_requested, this, &ItemController::edit_item),
        connect(panel, &ItemsPanel::delete_item_requested, this, &ItemController::delete_item),
        connect(panel, &ItemsPanel::reorder_item_requested, this, &ItemController::move_item),
    };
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
        connection = {};
    }
}

void ItemController::acknowledge_steps(const std::vector<RowId>& item_ids) {
    for (const RowId id : item_ids) {
        notification::acknowledge(id, scheduler::get_scheduler());
    }
}

void ItemController::item_changed() {
    if (m_on_item_changed) {
        m_on_item_changed();
    }
}

bool ItemController::reload() {
    std::vector<RoadmapItem> items;
    try {
        items = repository::get_items_by_topic(m_topic_id);
    } catch (const std::exception&) {
        m_error_sink(tarnwick::tr(ERR_LOAD_ITEMS));
        return false;
    }
    if (m_panel != nullptr) {
        m_panel->set_items(items, tasks_for(items));
    }
    return true;
}

bool ItemController::save_done(RowId item_id, bool is_done) {
    try {
        repository::update_item_done(item_id, is_done);
    } catch (const std::exception&) {
        m_error_sink(tarnwick::tr(ERR_SAVE_ITEM));
        return false;
    }
    if (is_done) {
        // Stops the repeating reminder for this step; unticking restarts nothing.
        notification::acknowledge(item_id, scheduler::get_scheduler());
    }
    follow_tick(item_id, is_done);
    item_changed();
    return true;
}

void ItemController::follow_tick(RowId item_id, bool is_done) {
    // The tick itself is stored: a failure here is reported and leaves it as it is.
    bool failed = false;
    if (is_done) {
        const spaced_review::Schedule entering = spaced_review::entering();
        try {
            repository::update_item_sr(
                item_id, entering.ease_factor, entering.interval_days,
                spaced_review::next_review(study_day::today(), entering).toString(Qt::ISODate));
        } catch (const std::exception&) {
            failed = true;
        }
        try {
            repository::record_progress(item_id, progress_moment());
        } catch (const std::exception&) {
            failed = true;
        }
    } else {
        try {
            repository::clear_item_sr(item_id);
        } catch (const std::exception&) {
            failed = true;
        }
    }
    if (failed) {
        m_error_sink(tarnwick::tr(REVIEW_ERR_SAVE));
    }
    Q_EMIT reviews_changed();
}

std::optional<QDate> ItemController::answer_review(RowId item_id, spaced_review::Answer answer) {
    const QDate today = study_day::today();
    spaced_review::Schedule next;
    try {
        const std::optional<ReviewState> state = repository::get_review_state(item_id);
        if (!state.has_value() || !state->is_done) {
            m_error_sink(tarnwick::tr(REVIEW_ERR_SAVE));
            return std::nullopt;
        }
        // A step ticked before it could enter review starts from the entering schedule.
        const spaced_review::Schedule current =
            spaced_review::schedule_of(*state).value_or(spaced_review::entering());
        next = spaced_review::answer(current, answer);
        repository::update_item_sr(item_id, next.ease_factor, next.interval_days,
                                   spaced_review::next_review(today, next).toString(Qt::ISODate));
    } catch (const std::exception&) {
        m_error_sink(tarnwick::tr(REVIEW_ERR_SAVE));
        return std::nullopt;
    }
    try {
        repository::record_progress(item_id, progress_moment());
    } catch (const std::exception&) {
        m_error_sink(tarnwick::tr(REVIEW_ERR_SAVE));
    }
    Q_EMIT reviews_changed();
    return spaced_review::next_review(today, next);
}

bool ItemController::mark_done(const RoadmapItem& item) {
    const RowId item_id = item.id.value_or(0);
    if (!save_done(item_id, true)) {
        return false;
    }
    if (m_panel != nullptr && item.topic_id == m_topic_id) {
        m_panel->set_item_done(item_id, true);
    }
    if (m_open_dialog != nullptr && m_open_dialog_item == item_id) {
        m_open_dialog->set_done(true); // the step's dialog is open: it shows the tick too
        m_open_dialog->set_review_due(false);
    }
    return true;
}

void ItemController::toggle_from_panel(RowId item_id, bool is_done) {
    // The panel already shows the new state. When it cannot be stored, the card goes back
    // to the stored one instead of showing a state that a reload would take away.
    if (!save_done(item_id, is_done) && m_panel != nullptr) {
        m_panel->set_item_done(item_id, !is_done);
    }
}

void ItemController::open_item(RowId item_id) {
    std::optional<RoadmapItem> item;
    std::vector<ComprehensionTask> tasks;
    try {
        item = repository::get_item_by_id(item_id);
        if (item.has_value()) {
            tasks = repository::get_tasks_by_item(item_id);
        }
    } catch (const std::exception&) {
        m_error_sink(tarnwick::tr(ERR_LOAD_ITEMS));
        return;
    }
    if (!item.has_value()) {
        return;
    }
    std::optional<ComprehensionTask> task;
    std::optional<ComprehensionTask> practice;
    for (const ComprehensionTask& candidate : tasks) {
        if (!task &&
            candidate.task_type == QLatin1String(ai_task_service::TASK_TYPE_COMPREHENSION)) {
            task = candidate;
        } else if (!practice && candidate.task_type ==
                                    QLatin1String(ai_task_service::TASK_TYPE_PRACTICE_EXERCISE)) {
            practice = candidate;
        }
    }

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
    bool task_added = false;
    connect(&dialog, &ItemDetailDialog::generation_finished, this,
            [&task_added](const QString& task_type, bool ok) {
                if (ok && task_type == QLatin1String(ai_task_service::TASK_TYPE_COMPREHENSION)) {
                    task_added = true;
                }
            });
    m_open_dialog = &dialog;
    m_open_dialog_item = item_id;
    dialog.exec();
    m_open_dialog_item = 0;
    if (task_added && item->topic_id == m_topic_id) {
        // The card shows the comprehension task; a new one replaces what it shows.
        reload();
    }
}

void ItemController::show_review_in(ItemDetailDialog& dialog, RowId item_id) {
    std::optional<ReviewState> state;
    try {
        state = repository::get_review_state(item_id);
    } catch (const std::exception&) {
        return;
    }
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
    int next_order = 1;
    try {
        const std::vector<RoadmapItem> items = repository::get_items_by_topic(m_topic_id);
        for (const RoadmapItem& item : items) {
            next_order = std::max(next_order, item.item_order + 1);
        }
    } catch (const std::exception&) {
        next_order = 1;
    }

    AddItemDialog dialog(next_order, m_dialog_parent);
    connect(&dialog, &AddItemDialog::item_created, this,
            [this](const QString& title, const QString& body, int minutes, int order) {
                try {
                    repository::create_roadmap_item(m_topic_id, title, body, order, minutes);
                } catch (const std::exception&) {
                    m_error_sink(tarnwick::tr(ERR_SAVE_ITEM));
                    return;
                }
                reload();
                item_changed();
            });
    dialog.exec();
}

void ItemController::edit_item(RowId item_id) {
    std::optional<RoadmapItem> item;
    try {
        item = repository::get_item_by_id(item_id);
    } catch (const std::exception&) {
        m_error_sink(tarnwick::tr(ERR_LOAD_ITEMS));
        return;
    }
    if (!item.has_value()) {
        return;
    }
    EditItemDialog dialog(*item, m_dialog_parent);
    connect(&dialog, &EditItemDialog::item_updated, this,
            [this, item_id](const QString& title, const QString& body, int minutes) {
                try {
                    repository::update_roadmap_item(item_id, title, body, minutes);
                } catch (const std::exception&) {
                    m_error_sink(tarnwick::tr(ERR_SAVE_ITEM));
                    return;
                }
                reload(); // an edit changes no counts
            });
    dialog.exec();
}

void ItemController::delete_item(RowId item_id) {
    QString title = tarnwick::tr(DIALOG_DELETE_ITEM_FALLBACK_TITLE);
    try {
        if (const auto item = repository::get_item_by_id(item_id)) {
            title = item->title;
        }
    } catch (const std::exception&) {
        // Counts as not found: the fallback title.
    }

    QMessageBox box(m_dialog_parent);
    box.setObjectName(QStringLiteral("DeleteItemConfirm"));
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(tarnwick::tr(DIALOG_DELETE_ITEM_TITLE));
    box.setTextFormat(Qt::PlainText);
    box.setText(tarnwick::tr(DIALOG_DELETE_ITEM_MSG, {{"title", title}}));
    QPushButton* destroy =
        box.addButton(tarnwick::tr(DIALOG_BTN_DELETE), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    if (box.clickedButton() != destroy) {
        return;
    }

    try {
        repository::delete_roadmap_item(item_id);
    } catch (const std::exception&) {
        m_error_sink(tarnwick::tr(ERR_DELETE_ITEM));
        return;
    }
    // A reminder still repeating for a step that no longer exists could never be answered.
    notification::acknowledge(item_id, scheduler::get_scheduler());
    reload();
    item_changed();
}

void ItemController::move_item(RowId item_id, int direction) {
    std::vector<RoadmapItem> items;
    try {
        items = repository::get_items_by_topic(m_topic_id);
    } catch (const std::exception&) {
        m_error_sink(tarnwick::tr(ERR_LOAD_ITEMS));
        return;
    }
    std::stable_sort(items.begin(), items.end(), [](const RoadmapItem& a, const RoadmapItem& b) {
        if (a.item_order != b.item_order) {
            return a.item_order < b.item_order;
        }
        return a.id.value_or(0) < b.id.value_or(0);
    });
    const auto it = std::find_if(items.begin(), items.end(),
                                 [item_id](const RoadmapItem& item) { return item.id == item_id; });
    if (it == items.end()) {
        return;
    }
    const auto position = it - items.begin();
    const auto neighbour_position = position + direction;
    if (neighbour_position < 0 || neighbour_position >= static_cast<long>(items.size())) {
        return; // the first step up or the last one down: nothing to do
    }
    const RoadmapItem& moved = items[static_cast<std::size_t>(position)];
    const RoadmapItem& neighbour = items[static_cast<std::size_t>(neighbour_position)];
    const RowId neighbour_id = neighbour.id.value_or(0);

    try {
        repository::update_item_order(item_id, neighbour.item_order);
    } catch (const std::exception&) {
        m_error_sink(tarnwick::tr(ERR_SAVE_ITEM));
        return;
    }
    try {
        repository::update_item_order(neighbour_id, moved.item_order);
    } catch (const std::exception&) {
        // Two steps would now share one order: put the first one back, as far as possible.
        try {
            repository::update_item_order(item_id, moved.item_order);
        } catch (const std::exception&) {
        }
        m_error_sink(tarnwick::tr(ERR_SAVE_ITEM));
        return;
    }
    reload(); // moving changes no counts
}

} // namespace tarnwick
