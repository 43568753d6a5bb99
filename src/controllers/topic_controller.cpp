#include "controllers/topic_controller.h"

#include "controllers/item_controller.h"
#include "db/repository.h"
#include "services/ai_step_service.h"
#include "services/locale_service.h"
#include "services/study_day.h"
#include "services/study_history.h"
#include "strings/strings.h"
#include "views/dialogs/topic_dialogs.h"
#include "views/home_view.h"
#include "views/items_panel.h"
#include "views/tip_banner.h"
#include "views/topic_list_widget.h"

#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <utility>

namespace tarnwick {
namespace {

// Proposes a new topic's step titles and stores them in order, off the GUI thread: the AI
// request can take minutes with its retries. Touches no widget.
class StepProposalWorker final : public QThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StepProposalWorker)
public:
    StepProposalWorker(RowId topic_id, QString name, QString description, QObject* parent)
        : QThread(parent), m_topic_id(topic_id), m_name(std::move(name)),
          m_description(std::move(description)) {}

Q_SIGNALS:
    // `failed`: the proposal or one of the writes failed; the steps stored before remain.
    void proposal_done(bool failed);

protected:
    void run() override {
        bool failed = false;
        try {
            const QStringList titles =
                ai_step_service::generate_roadmap_steps(m_name, m_description);
            for (int order = 0; order < titles.size(); ++order) {
                repository::create_roadmap_item(m_topic_id, titles.at(order), QString(), order, 30);
            }
        } catch (const std::exception&) {
            failed = true;
        }
        Q_EMIT proposal_done(failed);
    }

private:
    RowId m_topic_id;
    QString m_name;
    QString m_description;
};

std::optional<QString> slug_or_none(const QString& slug) {
    return slug.isEmpty() ? std::nullopt : std::optional<QString>(slug);
}

} // namespace

TopicController::TopicController(TopicListWidget* sidebar, QStackedWidget* content,
                                 ItemsPanel* panel, QWidget* dialog_parent, ErrorSink error_sink,
                                 QObject* parent)
    : QObject(parent), m_sidebar(sidebar), m_content(content), m_panel(panel),
      m_dialog_parent(dialog_parent), m_home(new HomeView(content)),
      m_error_sink(std::move(error_sink)), m_day_timer(new QTimer(this)) {
    auto* banner = new TipBanner;
    m_home->set_tip_banner(banner, [banner] { banner->refresh(); });
    if (m_panel && m_content->indexOf(m_panel) < 0) {
        m_content->addWidget(m_panel);
    }
    if (m_content->indexOf(m_home) < 0) {
        m_content->addWidget(m_home);
    }

    m_connections.push_back(
        connect(m_sidebar, &TopicListWidget::topic_selected, this, &TopicController::show_topic));
    m_connections.push_back(connect(m_sidebar, &TopicListWidget::add_topic_requested, this,
                                    &TopicController::create_topic));
    m_connections.push_back(connect(m_sidebar, &TopicListWidget::edit_topic_requested, this,
                                    &TopicController::edit_topic));
    m_connections.push_back(connect(m_sidebar, &TopicListWidget::delete_topic_requested, this,
                                    &TopicController::delete_topic));
    m_connections.push_back(
        connect(m_home, &HomeView::topic_selected, m_sidebar, &TopicListWidget::select_topic));
    m_day_timer->setSingleShot(true);
    connect(m_day_timer, &QTimer::timeout, this, &TopicController::day_turned);
    load_topics();
    arm_day_timer();
}

TopicController::~TopicController() {
    disconnect_signals();
    if (auto* worker = qobject_cast<QThread*>(m_worker.data())) {
        disconnect(worker, nullptr, this, nullptr);
        worker->wait(); // its writes end by their own time-outs at the latest
    }
    delete m_home.data();
}

void TopicController::disconnect_signals() {
    for (const QMetaObject::Connection& connection : m_connections) {
        QObject::disconnect(connection); // one already gone is skipped
    }
    m_connections.clear();
}

void TopicController::set_item_controller(ItemController* controller) {
    m_item_controller = controller;
    if (controller == nullptr) {
        return;
    }
    // Off the home view the strip is not seen; showing the home view reloads it anyway.
    m_connections.push_back(connect(controller, &ItemController::reviews_changed, this, [this] {
        if (m_home && m_content->currentWidget() == m_home) {
            load_due_reviews();
        }
    }));
    m_connections.push_back(
        connect(m_home, &HomeView::review_step_requested, controller, &ItemController::open_item));
}

void TopicController::load_due_reviews() {
    if (!m_home) {
        return;
    }
    std::vector<ReviewState> due;
    try {
        due = repository::get_due_reviews(study_day::today());
    } catch (const std::exception&) {
        due.clear(); // best effort, like the cards: no strip rather than a message
    }
    std::vector<DueStep> steps;
    steps.reserve(due.size());
    for (const ReviewState& state : due) {
        DueStep step{state.item_id, state.title, QString(), Topic().color,
                     state.next_review_date.value_or(QDate())};
        if (const Topic* topic = find(state.topic_id)) {
            step.topic_name = topic->name;
            step.topic_color = topic->color;
        }
        steps.push_back(std::move(step));
    }
    m_home->set_due_steps(steps);
}

const Topic* TopicController::find(RowId topic_id) const {
    for (const Topic& topic : m_topics) {
        if (topic.id == topic_id) {
            return &topic;
        }
    }
    return nullptr;
}

void TopicController::arm_day_timer() {
    // A second past the coming local midnight; a timer late after the computer slept only
    // makes the refresh late.
    const QDateTime now = study_day::now();
    const QDateTime turn(now.date().addDays(1), QTime(0, 0, 1));
    m_day_timer->start(int(std::clamp<qint64>(now.msecsTo(turn), 1000, 86'400'000)));
}

void TopicController::day_turned() {
    // Today's minutes, the streak, the map's last cell and the reviews due all move with the
    // day; off the home view nothing shows them, and showing it reloads them.
    if (m_home && m_content->currentWidget() == m_home) {
        show_home_view();
    }
    arm_day_timer();
}

void TopicController::load_topics() {
    std::vector<Topic> topics;
    try {
        topics = repository::get_all_topics();
    } catch (const std::exception&) {
        m_error_sink(tarnwick::tr(ERR_LOAD_TOPICS));
    }
    m_topics = std::move(topics);
    m_sidebar->set_topics(m_topics);
    refresh_topic_counts();
    if (!m_selected.has_value()) {
        show_home_view(false);
    }
}

void TopicController::refresh_topic_counts() {
    std::vector<RoadmapItem> items;
    try {
        items = repository::get_all_items();
    } catch (const std::exception&) {
        return;
    }
    std::map<RowId, std::pair<int, int>> counts; // topic id -> (done, total)
    for (const RoadmapItem& item : items) {
        auto& [done, total] = counts[item.topic_id];
        ++total;
        if (item.is_done) {
            ++done;
        }
    }
    for (const Topic& topic : m_topics) {
        if (!topic.id.has_value()) {
            continue;
        }
        const auto found = counts.find(*topic.id);
        if (found == counts.end()) {
            m_sidebar->update_topic_counts(*topic.id, 0, 0);
        } else {
            m_sidebar->update_topic_counts(*topic.id, found->second.first, found->second.second);
        }
    }
    load_history(items);
}

void TopicController::load_history(const std::vector<RoadmapItem>& items) {
    // The reads (a page per thousand rows, then the goals) run on a worker so that a tick
    // never waits on them; the newest load wins, and one the controller outlives is dropped.
    const QDate today = study_day::today();
    const QDateTime since(study_history::map_start(today), QTime(0, 0));
    std::vector<RowId> topic_ids;
    for (const Topic& topic : m_topics) {
        if (topic.id.has_value()) {
            topic_ids.push_back(*topic.id);
        }
    }
    struct Read {
        std::vector<Progress> rows;
        std::vector<DailySchedule> schedules;
        bool ok = false;
    };
    auto read = std::make_shared<Read>();
    const quint64 generation = ++m_history_generation;
    m_history_loading = true;
    QThread* worker = QThread::create([read, since, topic_ids = std::move(topic_ids)] {
        try {
            read->rows = repository::get_progress_since(since);
            read->schedules = repository::get_schedules_by_topic_ids(topic_ids);
            read->ok = true;
        } catch (const std::exception&) {
        }
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &QThread::finished, this, [this, read, items, today, generation] {
        if (generation != m_history_generation) {
            return; // a newer load is on its way
        }
        m_history_loading = false;
        if (read->ok && m_home) {
            apply_history(read->rows, read->schedules, items, today);
        }
        Q_EMIT history_loaded();
    });
    worker->start();
}

void TopicController::apply_history(const std::vector<Progress>& rows,
                                    const std::vector<DailySchedule>& schedules,
                                    const std::vector<RoadmapItem>& items, const QDate& today) {
    const study_history::Summary summary = study_history::summarize(rows, items, today);
    m_schedules.clear();
    std::map<RowId, int> goals;
    for (const DailySchedule& schedule : schedules) {
        m_schedules.insert_or_assign(schedule.topic_id, schedule);
        goals[schedule.topic_id] = schedule.minutes_per_day;
    }
    m_home->set_history(summary.counts, summary.streak, today);
    m_home->set_daily_goals(goals, summary.minutes_today);
}

void TopicController::save_daily_goal(RowId topic_id, std::optional<int> minutes) {
    const auto known = m_schedules.find(topic_id);
    try {
        if (minutes) {
            if (known == m_schedules.end() || known->second.minutes_per_day != *minutes) {
                const QString notify_time = known == m_schedules.end() ? QStringLiteral("09:00")
                                                                       : known->second.notify_time;
                repository::upsert_schedule(topic_id, *minutes, notify_time);
            }
        } else if (known != m_schedules.end()) {
            repository::delete_schedule(topic_id);
        }
    } catch (const std::exception&) {
        m_error_sink(tarnwick::tr(ERR_SCHEDULE));
    }
}

void TopicController::show_home_view(bool with_history) {
    std::vector<RoadmapItem> items;
    try {
        items = repository::get_all_items();
    } catch (const std::exception&) {
    }
    m_home->set_data(m_topics, items);
    load_due_reviews();
    if (with_history) {
        load_history(items);
    }
    m_content->setCurrentWidget(m_home);
}

void TopicController::show_home() {
    m_selected.reset();
    m_sidebar->clear_selection();
    show_home_view();
}

void TopicController::show_topic(RowId topic_id) {
    m_selected = topic_id;
    const Topic* topic = find(topic_id);
    if (topic == nullptr || !m_panel) {
        return;
    }
    std::vector<RoadmapItem> items;
    try {
        items = repository::get_items_by_topic(topic_id);
    } catch (const std::exception&) {
        m_error_sink(tarnwick::tr(ERR_LOAD_TOPICS));
    }
    std::map<RowId, ComprehensionTask> tasks;
    std::vector<RowId> ids;
    for (const RoadmapItem& item : items) {
        if (item.id.has_value()) {
            ids.push_back(*item.id);
        }
    }
    try {
        tasks = repository::get_comprehension_tasks_by_item_ids(ids);
    } catch (const std::exception&) {
        tasks.clear(); // cards without task sections
    }
    m_panel->set_topic(*topic);
    m_panel->set_items(items, tasks);
    m_content->setCurrentWidget(m_panel);
    if (m_item_controller) {
        m_item_controller->load_topic(topic_id);
    }
}

void TopicController::create_topic() {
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
    Topic created;
    try {
        created = repository::create_topic(name, description, color, slug_or_none(category));
    } catch (const std::exception&) {
        m_error_sink(tarnwick::tr(ERR_SAVE_TOPIC));
        Q_EMIT topic_creation_finished();
        return;
    }
    if (created.id.has_value()) {
        save_daily_goal(*created.id, dialog->fields()->daily_goal());
    }
    if (!generate || !created.id.has_value()) {
        load_topics();
        Q_EMIT topic_creation_finished();
        return;
    }
    // The dialog stays open, busy, until the proposed steps are stored; the window keeps
    // painting meanwhile.
    dialog->set_busy(true);
    auto* worker = new StepProposalWorker(*created.id, name, description, this);
    m_worker = worker;
    connect(worker, &StepProposalWorker::proposal_done, this,
            [this, dialog = QPointer<AddTopicDialog>(dialog)](bool failed) {
                steps_generated(dialog, failed);
            });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void TopicController::steps_generated(AddTopicDialog* dialog, bool failed) {
    m_worker.clear();
    if (failed) {
        m_error_sink(tarnwick::tr(ERR_GENERATE_STEPS));
    }
    load_topics();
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
    // The stored goal, read afresh; the one last loaded when that fails.
    try {
        if (const std::optional<DailySchedule> schedule =
                repository::get_schedule_by_topic(topic_id)) {
            m_schedules.insert_or_assign(topic_id, *schedule);
        } else {
            m_schedules.erase(topic_id);
        }
    } catch (const std::exception&) {
    }
    const auto known = m_schedules.find(topic_id);
    dialog.fields()->set_daily_goal(known == m_schedules.end()
                                        ? std::nullopt
                                        : std::optional<int>(known->second.minutes_per_day));
    connect(&dialog, &EditTopicDialog::topic_updated, this,
            [this, topic_id, &dialog](const QString& name, const QString& description,
                                      const QString& color, const QString& category) {
                try {
                    repository::update_topic(topic_id, name, description, color,
                                             slug_or_none(category));
                } catch (const std::exception&) {
                    m_error_sink(tarnwick::tr(ERR_SAVE_TOPIC));
                    return;
                }
                save_daily_goal(topic_id, dialog.fields()->daily_goal());
                load_topics();
                if (m_selected == topic_id && m_panel) {
                    if (const Topic* refreshed = find(topic_id)) {
                        m_panel->set_topic(*refreshed);
                    }
                }
            });
    dialog.exec();
}

void TopicController::delete_topic(RowId topic_id) {
    const Topic* found = find(topic_id);
    const QString name =
        found != nullptr ? found->name : tarnwick::tr(DIALOG_DELETE_TOPIC_FALLBACK_NAME);

    QMessageBox box(m_dialog_parent);
    box.setObjectName(QStringLiteral("DeleteTopicConfirm"));
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(tarnwick::tr(DIALOG_DELETE_TOPIC_TITLE));
    box.setText(tarnwick::tr(DIALOG_DELETE_TOPIC_MSG, {{QStringLiteral("name"), name}}));
    QPushButton* destroy =
        box.addButton(tarnwick::tr(DIALOG_DELETE_TOPIC_TITLE), QMessageBox::DestructiveRole);
    destroy->setObjectName(QStringLiteral("ConfirmDeleteButton"));
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    if (box.clickedButton() != destroy) {
        return;
    }

    // The steps' ids first: once the topic is gone its reminders must stop nagging.
    std::vector<RowId> step_ids;
    try {
        for (const RoadmapItem& item : repository::get_items_by_topic(topic_id)) {
            if (item.id) {
                step_ids.push_back(*item.id);
            }
        }
    } catch (const std::exception&) {
        // Best effort: the delete below reports the failure that matters.
    }
    try {
        repository::delete_topic(topic_id);
    } catch (const std::exception&) {
        m_error_sink(tarnwick::tr(ERR_DELETE_TOPIC));
        return;
    }
    ItemController::acknowledge_steps(step_ids);
    if (m_selected == topic_id) {
        m_selected.reset();
        m_sidebar->clear_selection();
    }
    load_topics();
}

} // namespace tarnwick

#include "topic_controller.moc"
