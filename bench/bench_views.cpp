// What the navigation views cost: the home view's grid (one painted card with a ring and a drop
// shadow per unfinished topic) built the first time and updated after a tick, and the sidebar's
// rows, each laid out and painted, beside building the same number of plain labels in the same kind
// of container; and what the study history adds to the home view's rebuild.

#include "callgrind_zone.h"
#include "event_loop.h"
#include "models/records.h"
#include "services/study_history.h"
#include "views/activity_map.h"
#include "views/flow_layout.h"
#include "views/home_view.h"
#include "views/theme.h"
#include "views/topic_card.h"
#include "views/topic_list_widget.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <map>
#include <random>
#include <vector>

using namespace tarnwick;

namespace {

constexpr int STEPS_PER_TOPIC = 20;

std::vector<Topic> make_topics(int count) {
    std::vector<Topic> topics;
    topics.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        Topic topic;
        topic.id = i + 1;
        topic.name = QStringLiteral("Topic number %1 with a reasonably long name").arg(i + 1);
        topic.color = QStringLiteral("#34A853");
        topic.category = QStringLiteral("computer_science");
        topics.push_back(topic);
    }
    return topics;
}

// Every topic half done, so every one of them gets a card.
std::vector<RoadmapItem> make_items(int topics) {
    std::vector<RoadmapItem> items;
    items.reserve(std::size_t(topics) * STEPS_PER_TOPIC);
    for (int t = 1; t <= topics; ++t) {
        for (int s = 0; s < STEPS_PER_TOPIC; ++s) {
            RoadmapItem item;
            item.topic_id = t;
            item.id = t * 1000 + s;
            item.title = QStringLiteral("Step %1").arg(s);
            item.item_order = s;
            item.estimated_minutes = 15 + 5 * (s % 4);
            item.is_done = s < STEPS_PER_TOPIC / 2;
            items.push_back(item);
        }
    }
    return items;
}

// Deferred deletions of the previous rebuild belong to its cost.
void flush() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Deferred deletions, layouts and the paint they cause.
void settle() {
    flush();
    QCoreApplication::processEvents();
}

// The first build: a new home view given its data, laid out and painted, then closed.
void BM_HomeViewFirstBuild(benchmark::State& state) {
    const int count = int(state.range(0));
    const auto topics = make_topics(count);
    const auto items = make_items(count);
    for (auto _ : state) {
        bench::CallgrindZone zone;
        HomeView view;
        view.resize(1200, 800);
        view.show();
        view.set_data(topics, items);
        settle();
    }
}
BENCHMARK(BM_HomeViewFirstBuild)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// A tick while the home view shows: the same topics with one step's done flag flipped.
void BM_HomeViewSetData(benchmark::State& state) {
    const int count = int(state.range(0));
    const auto topics = make_topics(count);
    auto items = make_items(count);
    HomeView view;
    view.resize(1200, 800);
    view.show();
    view.set_data(topics, items);
    // The rings' first sweep is over before a tick is timed.
    bench::spin(TopicCardModel::SWEEP_MS + 100);
    settle();
    for (auto _ : state) {
        bench::CallgrindZone zone;
        items.back().is_done = !items.back().is_done;
        view.set_data(topics, items);
        settle();
    }
    state.counters["cards"] = double(view.card_grid()->model()->rowCount());
}
BENCHMARK(BM_HomeViewSetData)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline for the first build: plain labels in a flow layout, built the same way.
void BM_BaselineFlowFirstBuild(benchmark::State& state) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        bench::CallgrindZone zone;
        QWidget grid;
        auto* flow = new FlowLayout(&grid, 16, 16);
        grid.resize(1200, 800);
        grid.show();
        for (int i = 0; i < count; ++i) {
            auto* label = new QLabel(QStringLiteral("Topic number %1").arg(i + 1), &grid);
            label->setFixedSize(208, 172);
            flow->addWidget(label);
        }
        settle();
    }
}
BENCHMARK(BM_BaselineFlowFirstBuild)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the same number of plain labels in a flow layout, rebuilt the same way.
void BM_BaselineFlowOfLabels(benchmark::State& state) {
    const int count = int(state.range(0));
    QWidget grid;
    auto* flow = new FlowLayout(&grid, 16, 16);
    grid.resize(1200, 800);
    grid.show();
    for (auto _ : state) {
        while (QLayoutItem* item = flow->takeAt(0)) {
            item->widget()->deleteLater();
            delete item;
        }
        for (int i = 0; i < count; ++i) {
            auto* label = new QLabel(QStringLiteral("Topic number %1").arg(i + 1), &grid);
            label->setFixedSize(208, 172);
            flow->addWidget(label);
        }
        flow->invalidate();
        flow->activate();
        flush();
    }
}
BENCHMARK(BM_BaselineFlowOfLabels)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SidebarSetTopics(benchmark::State& state) {
    const int count = int(state.range(0));
    const auto topics = make_topics(count);
    TopicListWidget sidebar;
    sidebar.resize(280, 800);
    sidebar.show();
    for (auto _ : state) {
        bench::CallgrindZone zone;
        sidebar.set_topics(topics);
        for (int i = 1; i <= count; ++i) {
            sidebar.update_topic_counts(i, 1, 2);
        }
        settle();
    }
    state.counters["topics"] = double(count);
}
BENCHMARK(BM_SidebarSetTopics)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the same number of plain labels in a column, rebuilt the same way.
void BM_BaselineColumnOfLabels(benchmark::State& state) {
    const int count = int(state.range(0));
    QWidget column_widget;
    auto* column = new QVBoxLayout(&column_widget);
    column_widget.resize(280, 800);
    column_widget.show();
    for (auto _ : state) {
        while (QLayoutItem* item = column->takeAt(0)) {
            if (item->widget() != nullptr) {
                item->widget()->deleteLater();
            }
            delete item;
        }
        bench::CallgrindZone zone;
        for (int i = 0; i < count; ++i) {
            auto* label = new QLabel(QStringLiteral("Topic number %1").arg(i + 1), &column_widget);
            label->setFixedHeight(56);
            column->addWidget(label);
        }
        column->addStretch(1);
        settle();
    }
}
BENCHMARK(BM_BaselineColumnOfLabels)
    ->Arg(200)
    ->Arg(2000)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The study history: a year of progress rows (about 3,000) over 20 topics, summarised into day
// counts, streak and today's minutes, handed to the activity map and the cards' goal lines, and
// the map painted once; beside the same rebuild without history and BM_BaselineColumnOfLabels
// at 20.
constexpr int HISTORY_TOPICS = 20;
constexpr int HISTORY_DAYS = 365;
constexpr int ROWS = 3000;
const QDate TODAY(2026, 6, 17);

// ROWS rows spread over the last HISTORY_DAYS days, as the backend returns them.
std::vector<Progress> make_rows() {
    std::mt19937 random(21);
    std::uniform_int_distribution<int> day(0, HISTORY_DAYS - 1);
    std::uniform_int_distribution<int> second(0, 86399);
    std::uniform_int_distribution<int> topic(1, HISTORY_TOPICS);
    std::uniform_int_distribution<int> step(0, STEPS_PER_TOPIC - 1);
    std::vector<Progress> rows;
    rows.reserve(ROWS);
    for (int i = 0; i < ROWS; ++i) {
        const QDateTime when(TODAY.addDays(-day(random)), QTime(0, 0).addSecs(second(random)),
                             Qt::UTC);
        Progress row;
        row.item_id = topic(random) * 1000 + step(random);
        row.date_read = when.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz'000+00:00'"));
        row.id = i + 1;
        rows.push_back(row);
    }
    return rows;
}

std::map<RowId, int> make_goals() {
    std::map<RowId, int> goals;
    for (int t = 1; t <= HISTORY_TOPICS; t += 2) {
        goals[t] = 30;
    }
    return goals;
}

void BM_HomeRebuildWithHistory(benchmark::State& state) {
    const auto topics = make_topics(HISTORY_TOPICS);
    const auto items = make_items(HISTORY_TOPICS);
    const auto rows = make_rows();
    const auto goals = make_goals();
    HomeView view;
    view.resize(1200, 900);
    view.show();
    for (auto _ : state) {
        view.set_data(topics, items);
        const study_history::Summary summary = study_history::summarize(rows, items, TODAY);
        view.set_history(summary.counts, summary.streak, TODAY);
        view.set_daily_goals(goals, summary.minutes_today);
        benchmark::DoNotOptimize(view.activity_section()->map()->grab());
        flush();
    }
    state.counters["cards"] = double(view.card_grid()->model()->rowCount());
    state.counters["rows"] = double(rows.size());
}
BENCHMARK(BM_HomeRebuildWithHistory)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the same rebuild without the history feed.
void BM_HomeRebuildWithoutHistory(benchmark::State& state) {
    const auto topics = make_topics(HISTORY_TOPICS);
    const auto items = make_items(HISTORY_TOPICS);
    HomeView view;
    view.resize(1200, 900);
    view.show();
    for (auto _ : state) {
        view.set_data(topics, items);
        flush();
    }
    state.counters["cards"] = double(view.card_grid()->model()->rowCount());
}
BENCHMARK(BM_HomeRebuildWithoutHistory)->Unit(benchmark::kMillisecond)->UseRealTime();

// The history's share alone: summarising the year of rows.
void BM_SummarizeYearOfRows(benchmark::State& state) {
    const auto items = make_items(HISTORY_TOPICS);
    const auto rows = make_rows();
    for (auto _ : state) {
        benchmark::DoNotOptimize(study_history::summarize(rows, items, TODAY));
    }
    state.counters["rows"] = double(rows.size());
}
BENCHMARK(BM_SummarizeYearOfRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// The heat map's paint alone (182 cells and the month names).
void BM_ActivityMapPaint(benchmark::State& state) {
    const auto items = make_items(HISTORY_TOPICS);
    const auto rows = make_rows();
    const study_history::Summary summary = study_history::summarize(rows, items, TODAY);
    ActivityMap map;
    map.set_counts(summary.counts, TODAY);
    map.show();
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.grab());
    }
}
BENCHMARK(BM_ActivityMapPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication application(argc, argv);
    theme::apply_theme(application, ThemeMode::LIGHT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
