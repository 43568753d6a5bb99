// The items panel's rebuild: set_items with 300 and 5,000 steps (each with a task) until every
// row is laid out and painted, against as many plain labels in a column built and torn down the
// same way, in the same run; one tick, one filter change (to the first painted screen, and on
// until every shown row is laid out, with the longest pass of the event loop on the way) and one
// screen of scrolling at each size, painted; and a rebuild until every entrance animation has
// settled, against the designed length of the entrance (the last staggered card's delay plus
// one entrance).
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_items

#include "callgrind_zone.h"
#include "roadmap_steps.h"
#include "views/items_panel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <vector>

using namespace tarnwick;

namespace {

constexpr int STEPS = 300;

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

// Counts the paints of a widget.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget* watched) { watched->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// Whether the list has laid out its last shown row (it lays them out a batch per pass).
bool laid_out(const ItemsPanel& panel) {
    const QAbstractItemModel* shown = panel.list_view()->model();
    const int rows = shown->rowCount();
    return rows == 0 || panel.list_view()->visualRect(shown->index(rows - 1, 0)).isValid();
}

// The GUI thread's CPU time, in microseconds: what a pass costs, whatever else the shared
// machine runs meanwhile.
double thread_cpu_us() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// Passes of the event loop until `done`; the longest pass in CPU time, in microseconds.
double passes_until(const std::function<bool()>& done, int* passes = nullptr) {
    double longest = 0;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    do {
        const double start = thread_cpu_us();
        QCoreApplication::processEvents();
        longest = std::max(longest, thread_cpu_us() - start);
        if (passes != nullptr) {
            ++*passes;
        }
    } while (!done());
    return longest;
}

// Every shown row laid out, and the paint that follows.
double settle_layout(const ItemsPanel& panel, int* passes = nullptr) {
    const double longest = passes_until([&panel] { return laid_out(panel); }, passes);
    settle_events();
    return longest;
}

void BM_ItemsPanelSetItems(benchmark::State& state) {
    const auto items = bench::roadmap_steps(static_cast<int>(state.range(0)));
    const auto tasks = make_tasks(items);
    ItemsPanel panel;
    panel.resize(900, 800);
    panel.show();
    // Once before timing: the first build also measures every title's wrapped height, which
    // later builds reuse (a few iterations under callgrind would be mostly that).
    panel.set_items(items, tasks);
    settle_layout(panel);
    double longest = 0;
    for (auto _ : state) {
        bench::CallgrindZone zone;
        panel.set_items(items, tasks);
        longest = std::max(longest, settle_layout(panel));
    }
    state.counters["steps"] = static_cast<double>(panel.items().size());
    state.counters["longest_pass_us"] = longest;
}
BENCHMARK(BM_ItemsPanelSetItems)
    ->Arg(STEPS)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Baseline: the same number of plain labels in a column, replaced the same way.
void BM_PlainLabelsBaseline(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    QWidget host;
    host.resize(900, 800);
    auto* column = new QVBoxLayout(&host);
    host.show();
    std::vector<QLabel*> labels;
    settle_events();
    for (auto _ : state) {
        bench::CallgrindZone zone;
        for (QLabel* label : labels) {
            column->removeWidget(label);
            label->deleteLater();
        }
        labels.clear();
        for (int i = 0; i < count; ++i) {
            auto* label = new QLabel(QStringLiteral("Step %1").arg(i + 1), &host);
            column->addWidget(label);
            labels.push_back(label);
        }
        settle_events();
    }
}
BENCHMARK(BM_PlainLabelsBaseline)
    ->Arg(STEPS)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// A panel of `count` settled steps, shown.
void fill_settled(ItemsPanel& panel, int count) {
    const auto items = bench::roadmap_steps(count);
    panel.resize(900, 800);
    panel.show();
    panel.set_items(items, make_tasks(items));
    QEventLoop loop;
    QObject::connect(&panel, &ItemsPanel::entrance_finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    // Slowed down (under callgrind) the layout's batches can outlast the entrance.
    settle_layout(panel);
}

// One step ticked and unticked in turn from outside (the path of a tick from the store), with
// the repaint it causes.
void BM_ItemsPanelTick(benchmark::State& state) {
    ItemsPanel panel;
    fill_settled(panel, static_cast<int>(state.range(0)));
    bool done = false;
    for (auto _ : state) {
        bench::CallgrindZone zone;
        done = !done;
        panel.set_item_done(2, done);
        settle_events();
    }
}
BENCHMARK(BM_ItemsPanelTick)
    ->Arg(STEPS)
    ->Arg(5000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// One filter change per iteration (To do and All in turn), to the first paint of the list that
// follows; the rest of the layout is finished outside the timing.
void BM_ItemsPanelFilter(benchmark::State& state) {
    ItemsPanel panel;
    fill_settled(panel, static_cast<int>(state.range(0)));
    auto* to_do = panel.findChild<QPushButton*>(QStringLiteral("FilterChipToDo"));
    auto* all = panel.findChild<QPushButton*>(QStringLiteral("FilterChipAll"));
    // The first change measures the rows at the width the scroll bar leaves; time the rest.
    to_do->click();
    settle_layout(panel);
    all->click();
    settle_layout(panel);
    const PaintCounter painted(panel.list_view()->viewport());
    bool filtered = false;
    for (auto _ : state) {
        {
            bench::CallgrindZone zone;
            filtered = !filtered;
            const int before = painted.paints;
            (filtered ? to_do : all)->click();
            passes_until([&] { return painted.paints > before; });
        }
        state.PauseTiming();
        settle_layout(panel);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ItemsPanelFilter)
    ->Arg(STEPS)
    ->Arg(5000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The same filter changes until every shown row is laid out and painted, with the longest
// single pass of the event loop on the way (what input waits for at worst, in CPU time) and
// their number.
void BM_ItemsPanelFilterToEnd(benchmark::State& state) {
    ItemsPanel panel;
    fill_settled(panel, static_cast<int>(state.range(0)));
    auto* to_do = panel.findChild<QPushButton*>(QStringLiteral("FilterChipToDo"));
    auto* all = panel.findChild<QPushButton*>(QStringLiteral("FilterChipAll"));
    to_do->click();
    settle_layout(panel);
    all->click();
    settle_layout(panel);
    bool filtered = false;
    double longest = 0;
    int passes = 0;
    for (auto _ : state) {
        bench::CallgrindZone zone;
        filtered = !filtered;
        (filtered ? to_do : all)->click();
        longest = std::max(longest, settle_layout(panel, &passes));
    }
    state.counters["longest_pass_us"] = longest;
    state.counters["passes"] = double(passes) / double(state.iterations());
}
BENCHMARK(BM_ItemsPanelFilterToEnd)
    ->Arg(STEPS)
    ->Arg(5000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Baseline for a tick or a filter change: one plain label's text changed and painted.
void BM_PlainLabelChangeBaseline(benchmark::State& state) {
    QWidget host;
    host.resize(900, 800);
    auto* column = new QVBoxLayout(&host);
    auto* label = new QLabel(QStringLiteral("Step 1"), &host);
    column->addWidget(label);
    host.show();
    settle_events();
    bool done = false;
    for (auto _ : state) {
        bench::CallgrindZone zone;
        done = !done;
        label->setText(done ? QStringLiteral("Step 1 done") : QStringLiteral("Step 1"));
        settle_events();
    }
}
BENCHMARK(BM_PlainLabelChangeBaseline)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// One screen further in `direction`, which turns at either end.
void scroll_one_screen(QScrollBar* bar, int& direction) {
    const int next = bar->value() + direction * bar->pageStep();
    if (next > bar->maximum() || next < 0) {
        direction = -direction;
    }
    bar->setValue(bar->value() + direction * bar->pageStep());
}

// Scrolling by one screen, down to the end and back to the top in turn, each step painted: one
// frame of a scroll.
void BM_ItemsPanelScroll(benchmark::State& state) {
    ItemsPanel panel;
    fill_settled(panel, static_cast<int>(state.range(0)));
    QScrollBar* bar = panel.list_view()->verticalScrollBar();
    int direction = 1;
    for (auto _ : state) {
        bench::CallgrindZone zone;
        scroll_one_screen(bar, direction);
        settle_events();
    }
}
BENCHMARK(BM_ItemsPanelScroll)
    ->Arg(STEPS)
    ->Arg(5000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// Baseline: a scroll area holding as many plain labels, scrolled the same way.
void BM_PlainScrollBaseline(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    QScrollArea area;
    area.resize(900, 800);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    for (int i = 0; i < count; ++i) {
        column->addWidget(new QLabel(QStringLiteral("Step %1").arg(i + 1), content));
    }
    area.setWidget(content);
    area.setWidgetResizable(true);
    area.show();
    settle_events();
    QScrollBar* bar = area.verticalScrollBar();
    int direction = 1;
    for (auto _ : state) {
        bench::CallgrindZone zone;
        scroll_one_screen(bar, direction);
        settle_events();
    }
}
BENCHMARK(BM_PlainScrollBaseline)
    ->Arg(STEPS)
    ->Arg(5000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// From set_items until the last entrance animation has finished (wall time).
void BM_ItemsPanelUntilSettled(benchmark::State& state) {
    const auto items = bench::roadmap_steps(STEPS);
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
