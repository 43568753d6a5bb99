/*
 * Drives the home view from the store's memory and from study history read on a worker. The
 * constructor creates the view with its tip banner and adds it to the content stack. Most store
 * signals refresh the view only while it is shown, because show() refills everything anyway;
 * drained() reloads the history even when the view is not shown. load_history() increments
 * m_history_generation, and only the newest answer is applied. apply_history() sets m_recent
 * before computing forecasts, which read it. A single-shot timer, re-armed on every tick,
 * refreshes the shown view once the study day turns.
 */
#include "controllers/home_controller.h"

#include "controllers/item_controller.h"
#include "services/pace.h"
#include "services/study_day.h"
#include "services/study_history.h"
#include "services/worker.h"
#include "store/store.h"
#include "views/home_view.h"
#include "views/tip_banner.h"

#include <QStackedWidget>
#include <QTimer>
#include <algorithm>
#include <map>

namespace tarnwick {

HomeController::HomeController(QStackedWidget* content, QObject* parent)
    : QObject(parent), m_content(content), m_home(new HomeView(content)),
      m_store(&store::get_store()), m_day_timer(new QTimer(this)) {
    auto* banner = new TipBanner;
    m_home->set_tip_banner(banner, [banner] { banner->refresh(); });
    // The view is added as a page only if it is not one already.
    if (m_content->indexOf(m_home) < 0) {
        m_content->addWidget(m_home);
    }
    // The store's signals end with this controller (their receiver).
    connect(m_store, &store::Store::topics_changed, this, [this] {
        if (is_shown()) {
            m_home->update_data(m_store->topics(), m_store->all_steps());
            load_due_reviews();
        }
    });
    // A tick moves the cards' counts at once, and today's minutes (which an open topic's
    // forecast shows too) once the store's writes have landed.
    connect(m_store, &store::Store::topic_changed, this, [this] {
        if (is_shown()) {
            m_home->update_data(m_store->topics(), m_store->all_steps());
        }
    });
    // This connection is not gated on is_shown(): every drain reloads the history, so the recent
    // minutes used by forecast() stay current.
    connect(m_store, &store::Store::drained, this, &HomeController::load_history);
    connect(m_store, &store::Store::reviews_changed, this, [this] {
        if (is_shown()) {
            load_due_reviews();
        }
    });
    connect(m_store, &store::Store::goals_changed, this, [this] {
        if (is_shown()) {
            load_history();
        }
    });
    connect(m_store, &store::Store::loaded, this, [this](bool ok) {
        if (ok && is_shown()) {
            // A successful load while home is shown refills the view and reloads the history.
            show();
        }
    });
    m_day_timer->setSingleShot(true);
    connect(m_day_timer, &QTimer::timeout, this, &HomeController::day_turned);
    arm_day_timer();
}

HomeController::~HomeController() {
    // Connections go first, so no signal reaches the controller while its view is being deleted.
    disconnect_signals();
    delete m_home.data();
}

bool HomeController::is_shown() const {
    return m_home && m_content->currentWidget() == m_home;
}

void HomeController::disconnect_signals() {
    // Only the item-controller and view connections are kept here; the store's are removed as a
    // whole below.
    for (const QMetaObject::Connection& connection : m_connections) {
        QObject::disconnect(connection); // one already gone is skipped
    }
    m_connections.clear();
    disconnect(m_store, nullptr, this, nullptr);
}

void HomeController::set_item_controller(ItemController* controller) {
    m_item_controller = controller;
    if (controller == nullptr) {
        return;
    }
    m_connections.push_back(connect(controller, &ItemController::reviews_changed, this, [this] {
        if (is_shown()) {
            load_due_reviews();
        }
    }));
    m_connections.push_back(
        connect(m_home, &HomeView::review_step_requested, controller, &ItemController::open_item));
}

void HomeController::fill() {
    m_home->set_data(m_store->topics(), m_store->all_steps());
    load_due_reviews();
}

void HomeController::show(bool with_history) {
    if (!m_home) {
        return;
    }
    fill();
    if (with_history) {
        load_history();
    }
    m_content->setCurrentWidget(m_home);
}

void HomeController::load_due_reviews() {
    if (!m_home) {
        return;
    }
    std::vector<DueStep> steps;
    for (const ReviewState& state : m_store->due_reviews(study_day::today())) {
        // A topic missing from the store leaves an empty name and the default Topic colour, and a
        // missing next review date gives a null QDate.
        DueStep step{state.item_id, state.title, QString(), Topic().color,
                     state.next_review_date.value_or(QDate())};
        if (const std::optional<Topic> topic = m_store->topic(state.topic_id)) {
            step.topic_name = topic->name;
            step.topic_color = topic->color;
        }
        steps.push_back(std::move(step));
    }
    m_home->set_due_steps(steps);
}

void HomeController::load_history() {
    // The read (a page per thousand rows) runs on a worker so that a tick never waits on it.
    const QDate today = study_day::today();
    // m_history_loading is cleared only by the newest load's answer, so it stays true while any
    // newer load is on its way.
    const quint64 generation = ++m_history_generation;
    m_history_loading = true;
    worker::run<std::vector<Progress>>(
        this, [today] { return study_history::read(today); },
        [this, today, generation](const worker::Outcome<std::vector<Progress>>& read) {
            if (generation != m_history_generation) {
                return; // a newer load is on its way
            }
            m_history_loading = false;
            // A failed read changes nothing on the view, but history_loaded() is still emitted, so
            // waiters see the load end.
            if (read.ok() && m_home) {
                apply_history(read.value(), today);
            }
            Q_EMIT history_loaded();
        });
}

std::map<QDate, int> HomeController::recent_minutes(RowId topic_id) const {
    // The id goes through the store's resolve() before the lookup; a topic with no recorded
    // minutes gets an empty map.
    const auto found = m_recent.find(m_store->resolve(topic_id));
    return found != m_recent.end() ? found->second : std::map<QDate, int>{};
}

pace::Forecast HomeController::forecast(RowId topic_id) const {
    const std::optional<DailySchedule> goal = m_store->schedule(topic_id);
    // remaining sums the estimated minutes of steps not done: steps of 30 (done), 20 and 15
    // minutes give 35. A topic without a schedule is forecast with a goal of 0.
    int remaining = 0;
    for (const RoadmapItem& step : m_store->steps(topic_id)) {
        if (!step.is_done) {
            remaining += step.estimated_minutes;
        }
    }
    return pace::forecast(goal ? goal->minutes_per_day : 0, remaining, recent_minutes(topic_id),
                          study_day::today());
}

void HomeController::apply_history(const std::vector<Progress>& rows, const QDate& today) {
    const std::vector<RoadmapItem> steps = m_store->all_steps();
    const study_history::Summary summary = study_history::summarize(rows, steps, today);
    // The window starts PACE_DAYS − 1 days before today, so today is its last day: with 7, day 10
    // gives a start of day 4, which is 7 days inclusive.
    m_recent = study_history::minutes_per_day(rows, steps, today.addDays(1 - pace::PACE_DAYS));
    std::map<RowId, int> goals;
    std::map<RowId, pace::Forecast> forecasts;
    for (const Topic& topic : m_store->topics()) {
        // Topics without a schedule get neither a goal nor a forecast. The forecast must follow
        // the m_recent assignment above, because it reads m_recent.
        if (const auto schedule = m_store->schedule(topic.id.value_or(0))) {
            goals[topic.id.value_or(0)] = schedule->minutes_per_day;
            forecasts[topic.id.value_or(0)] = forecast(topic.id.value_or(0));
        }
    }
    m_home->set_history(summary.counts, summary.streak, today);
    m_home->set_daily_goals(goals, summary.minutes_today, forecasts);
}

void HomeController::arm_day_timer() {
    const QDateTime now = study_day::now();
    // The turn is one second past the next local midnight.
    const QDateTime turn(now.date().addDays(1), QTime(0, 0, 1));
    // The delay is clamped to between 1 s and 24 h, so it fits an int. At 23:59:59.5 it is 1.5 s;
    // a clock behind the computed turn still waits 1 s.
    m_day_timer->start(int(std::clamp<qint64>(now.msecsTo(turn), 1000, 86'400'000)));
}

void HomeController::day_turned() {
    // Today's minutes, the streak, the map's last cell and the reviews due all move with the
    // day; off the home view nothing shows them, and showing it reloads them.
    if (is_shown()) {
        // Off the home view nothing is refreshed, since the next show() reloads it all.
        show();
    }
    // Re-armed after each tick, since the timer is single-shot.
    arm_day_timer();
}

} // namespace tarnwick
