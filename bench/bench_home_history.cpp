// What the study history adds to rebuilding the home view: a year of progress rows (about
// 3,000, over 20 topics of 20 steps) summarised into day counts, streak and today's minutes,
// handed to the activity map and the goal lines of the cards, and the map painted once.
// Beside it in the same run: the same rebuild without history, and the same number of plain
// labels built in a bare window.

#include "models/records.h"
#include "services/study_history.h"
#include "views/activity_map.h"
#include "views/home_view.h"
#include "views/theme.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <random>
#include <vector>

using namespace tarnwick;

namespace {

constexpr int TOPICS = 20;
constexpr int STEPS_PER_TOPIC = 20;
constexpr int HISTORY_DAYS = 365;
constexpr int ROWS = 3000;
const QDate TODAY(2026, 6, 17);

std::vector<Topic> make_topics() {
    std::vector<Topic> topics;
    for (int i = 1; i <= TOPICS; ++i) {
        Topic topic;
        topic.id = i;
        topic.name = QStringLiteral("Topic number %1 with a reasonably long name").arg(i);
        topic.color = QStringLiteral("#34A853");
        topics.push_back(topic);
    }
    return topics;
}

std::vector<RoadmapItem> make_items() {
    std::vector<RoadmapItem> items;
    for (int t = 1; t <= TOPICS; ++t) {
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

// ROWS rows spread over the last HISTORY_DAYS days, as the backend returns them.
std::vector<Progress> make_rows() {
    std::mt19937 random(21);
    std::uniform_int_distribution<int> day(0, HISTORY_DAYS - 1);
    std::uniform_int_distribution<int> second(0, 86399);
    std::uniform_int_distribution<int> topic(1, TOPICS);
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
    for (int t = 1; t <= TOPICS; t += 2) {
        goals[t] = 30;
    }
    return goals;
}

void flush() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_HomeRebuildWithHistory(benchmark::State& state) {
    const auto topics = make_topics();
    const auto items = make_items();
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
    state.counters["cards"] = double(view.cards().size());
    state.counters["rows"] = double(rows.size());
}
BENCHMARK(BM_HomeRebuildWithHistory)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the same rebuild without the history feed.
void BM_HomeRebuildWithoutHistory(benchmark::State& state) {
    const auto topics = make_topics();
    const auto items = make_items();
    HomeView view;
    view.resize(1200, 900);
    view.show();
    for (auto _ : state) {
        view.set_data(topics, items);
        flush();
    }
    state.counters["cards"] = double(view.cards().size());
}
BENCHMARK(BM_HomeRebuildWithoutHistory)->Unit(benchmark::kMillisecond)->UseRealTime();

// The history's share alone: summarising the year of rows.
void BM_SummarizeYearOfRows(benchmark::State& state) {
    const auto items = make_items();
    const auto rows = make_rows();
    for (auto _ : state) {
        benchmark::DoNotOptimize(study_history::summarize(rows, items, TODAY));
    }
    state.counters["rows"] = double(rows.size());
}
BENCHMARK(BM_SummarizeYearOfRows)->Unit(benchmark::kMillisecond)->UseRealTime();

// The heat map's paint alone (182 cells and the month names).
void BM_ActivityMapPaint(benchmark::State& state) {
    const auto items = make_items();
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

// Baseline: as many plain labels as there are cards, built in a bare window.
void BM_BaselinePlainLabels(benchmark::State& state) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    window.resize(1200, 900);
    window.show();
    for (auto _ : state) {
        while (QLayoutItem* item = column->takeAt(0)) {
            if (item->widget() != nullptr) {
                item->widget()->deleteLater();
            }
            delete item;
        }
        for (int i = 0; i < TOPICS; ++i) {
            column->addWidget(new QLabel(QStringLiteral("Topic number %1").arg(i + 1), &window));
        }
        column->activate();
        flush();
    }
}
BENCHMARK(BM_BaselinePlainLabels)->Unit(benchmark::kMillisecond)->UseRealTime();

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
