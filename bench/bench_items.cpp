// The items panel's rebuild: set_items with 300 steps (each with a task), against 300 plain
// labels in a column built and torn down the same way, in the same run. A second pair times
// a rebuild until every entrance animation has settled, against the designed length of the
// entrance (the last staggered card's delay plus one entrance).
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_items

#include "views/items_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <vector>

using namespace tarnwick;

namespace {

constexpr int STEPS = 300;

std::vector<RoadmapItem> make_steps() {
    std::vector<RoadmapItem> items;
    for (int i = 0; i < STEPS; ++i) {
        RoadmapItem item;
        item.id = i + 1;
        item.topic_id = 1;
        item.title = QStringLiteral("Step %1: a title of ordinary length for a roadmap").arg(i + 1);
        item.item_order = i + 1;
        item.estimated_minutes = 15 + i % 60;
        item.is_done = i % 3 == 0;
        items.push_back(item);
    }
    return items;
}

std::map<RowId, ComprehensionTask> make_tasks(const std::vector<RoadmapItem>& items) {
    std::map<RowId, ComprehensionTask> tasks;
    for (const RoadmapItem& item : items) {
        ComprehensionTask task;
        task.item_id = *item.id;
        task.body = QStringLiteral("Explain in two sentences why this step matters.");
        tasks[*item.id] = task;
    }
    return tasks;
}

// Lets layouts, deferred deletions and paints run.
void settle_events() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void BM_ItemsPanelSetItems(benchmark::State& state) {
    const auto items = make_steps();
    const auto tasks = make_tasks(items);
    ItemsPanel panel;
    panel.resize(900, 800);
    panel.show();
    settle_events();
    for (auto _ : state) {
        panel.set_items(items, tasks);
        settle_events();
    }
    state.counters["cards"] = static_cast<double>(panel.cards().size());
}
BENCHMARK(BM_ItemsPanelSetItems)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Baseline: the same number of plain labels in a column, replaced the same way.
void BM_PlainLabelsBaseline(benchmark::State& state) {
    QWidget host;
    host.resize(900, 800);
    auto* column = new QVBoxLayout(&host);
    host.show();
    std::vector<QLabel*> labels;
    settle_events();
    for (auto _ : state) {
        for (QLabel* label : labels) {
            column->removeWidget(label);
            label->deleteLater();
        }
        labels.clear();
        for (int i = 0; i < STEPS; ++i) {
            auto* label = new QLabel(QStringLiteral("Step %1").arg(i + 1), &host);
            column->addWidget(label);
            labels.push_back(label);
        }
        settle_events();
    }
}
BENCHMARK(BM_PlainLabelsBaseline)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// From set_items until the last entrance animation has finished (wall time).
void BM_ItemsPanelUntilSettled(benchmark::State& state) {
    const auto items = make_steps();
    const auto tasks = make_tasks(items);
    ItemsPanel panel;
    panel.resize(900, 800);
    panel.show();
    settle_events();
    for (auto _ : state) {
        QEventLoop loop;
        QObject::connect(&panel, &ItemsPanel::entrance_finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        panel.set_items(items, tasks);
        if (panel.running_entrances() > 0) {
            loop.exec();
        }
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_ItemsPanelUntilSettled)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Baseline: an event loop that only waits the entrance's designed length.
void BM_DesignedEntranceBaseline(benchmark::State& state) {
    const int designed = 15 * ItemsPanel::CARD_STAGGER_MS + ItemsPanel::CARD_ENTRANCE_MS;
    for (auto _ : state) {
        QEventLoop loop;
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(designed, &loop, &QEventLoop::quit);
        loop.exec();
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_DesignedEntranceBaseline)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
