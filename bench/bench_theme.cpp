// What following the theme costs: self-painting widgets build a token map and read the
// preferences file in every paint, and a theme change restyles every connected widget.
// The last pair switches the theme of a full window (the sidebar with 200 topics, the home
// view with 200 cards, a topic of 300 steps) beside a bare window of as many plain widgets
// whose only style is the application's sheet, switched the same way, in the same run.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_theme --benchmark_filter=Window

#include "roadmap_steps.h"
#include "views/circular_progress.h"
#include "views/components.h"
#include "views/custom_controls.h"
#include "views/flow_layout.h"
#include "views/home_view.h"
#include "views/items_panel.h"
#include "views/main_window.h"
#include "views/theme.h"
#include "views/topic_list_widget.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>
#include <vector>

using namespace tarnwick;

namespace {

QApplication* app = nullptr;

void BM_ColorsFor(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(theme::colors_for(state.range(0) != 0));
    }
}
BENCHMARK(BM_ColorsFor)->Arg(0)->Arg(1);

void BM_ResolveIsDarkFromFile(benchmark::State& state) {
    theme::save_theme_preference(ThemeMode::DARK);
    for (auto _ : state) {
        benchmark::DoNotOptimize(theme::resolve_is_dark());
    }
}
BENCHMARK(BM_ResolveIsDarkFromFile);

template <typename Widget> void paint_loop(benchmark::State& state, Widget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        widget.render(&image);
        benchmark::ClobberMemory();
    }
}

void BM_RingPaint(benchmark::State& state) {
    CircularProgressRing ring;
    ring.set_progress(0.62, false);
    paint_loop(state, ring);
}
BENCHMARK(BM_RingPaint);

void BM_CheckCirclePaint(benchmark::State& state) {
    AppleCheckCircle circle(true);
    paint_loop(state, circle);
}
BENCHMARK(BM_CheckCirclePaint);

void BM_FlowLayoutPass(benchmark::State& state) {
    FlowLayout layout;
    layout.setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < state.range(0); ++i) {
        layout.addItem(new QSpacerItem(208, 120, QSizePolicy::Fixed, QSizePolicy::Fixed));
    }
    int width = 900;
    for (auto _ : state) {
        layout.setGeometry(QRect(0, 0, width, 10000));
        width = width == 900 ? 1300 : 900;
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FlowLayoutPass)->Arg(10)->Arg(200);

// One theme change with N styled buttons mounted.
void BM_ApplyThemeRestyle(benchmark::State& state) {
    QWidget host;
    std::vector<Md3FilledButton*> buttons;
    for (int i = 0; i < state.range(0); ++i) {
        buttons.push_back(new Md3FilledButton(QStringLiteral("Save"), &host));
    }
    bool dark = false;
    for (auto _ : state) {
        dark = !dark;
        theme::apply_theme(*app, dark ? ThemeMode::DARK : ThemeMode::LIGHT);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ApplyThemeRestyle)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

constexpr int WINDOW_TOPICS = 200;
constexpr int WINDOW_STEPS = 300;
constexpr int STEPS_PER_TOPIC = 4;

std::vector<Topic> window_topics() {
    std::vector<Topic> topics;
    for (int i = 0; i < WINDOW_TOPICS; ++i) {
        Topic topic;
        topic.id = i + 1;
        topic.name = QStringLiteral("Topic number %1 with a reasonably long name").arg(i + 1);
        topic.color = QStringLiteral("#34A853");
        topic.category = QStringLiteral("computer_science");
        topics.push_back(topic);
    }
    return topics;
}

// Every topic half done, so that each gets a home card.
std::vector<RoadmapItem> window_topic_items() {
    std::vector<RoadmapItem> items;
    for (int t = 1; t <= WINDOW_TOPICS; ++t) {
        for (int s = 0; s < STEPS_PER_TOPIC; ++s) {
            RoadmapItem item;
            item.topic_id = t;
            item.id = t * 1000 + s;
            item.title = QStringLiteral("Step %1").arg(s);
            item.item_order = s;
            item.estimated_minutes = 15;
            item.is_done = s < STEPS_PER_TOPIC / 2;
            items.push_back(item);
        }
    }
    return items;
}

void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Switches the theme and lets the window restyle, lay out and paint.
void switch_loop(benchmark::State& state, const std::function<void(bool)>& apply) {
    bool dark = false;
    for (auto _ : state) {
        dark = !dark;
        apply(dark);
        settle();
    }
    theme::apply_theme(*app, ThemeMode::LIGHT);
    settle();
}

void BM_ThemeSwitchFullWindow(benchmark::State& state) {
    theme::apply_theme(*app, ThemeMode::LIGHT);
    MainWindow window;
    window.resize(1400, 900);
    window.topic_list()->set_topics(window_topics());
    auto* home = new HomeView;
    auto* panel = new ItemsPanel;
    window.content_area()->addWidget(home);
    window.content_area()->addWidget(panel);
    window.show();
    home->set_data(window_topics(), window_topic_items());
    window.content_area()->setCurrentWidget(panel);
    const auto steps = bench::roadmap_steps(WINDOW_STEPS, 900000);
    panel->set_items(steps, {});
    QEventLoop loop;
    QObject::connect(panel, &ItemsPanel::entrance_finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    settle();
    switch_loop(state, [](bool dark) {
        theme::apply_theme(*app, dark ? ThemeMode::DARK : ThemeMode::LIGHT);
    });
    state.counters["widgets"] = double(window.findChildren<QWidget*>().size() + 1);
}
BENCHMARK(BM_ThemeSwitchFullWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: as many plain labels in a bare window, styled only by the application's sheet,
// which is switched between the two themes' sheets.
void BM_BaselineWindowSheetSwitch(benchmark::State& state) {
    theme::apply_theme(*app, ThemeMode::LIGHT);
    QWidget window;
    window.resize(1400, 900);
    auto* column = new QVBoxLayout(&window);
    for (int i = 0; i < state.range(0) - 1; ++i) {
        column->addWidget(new QLabel(QStringLiteral("Label %1").arg(i + 1)));
    }
    window.show();
    settle();
    switch_loop(state, [](bool dark) {
        app->setStyleSheet(dark ? theme::DARK_GLOBAL_QSS() : theme::GLOBAL_QSS());
    });
    state.counters["widgets"] = double(window.findChildren<QWidget*>().size() + 1);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The benchmarks write the theme preference; keep them off the real one.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication application(argc, argv);
    app = &application;
    // The bare window gets as many widgets as the full one has.
    int widgets = 0;
    {
        MainWindow window;
        window.topic_list()->set_topics(window_topics());
        auto* home_view = new HomeView;
        auto* panel = new ItemsPanel;
        window.content_area()->addWidget(home_view);
        window.content_area()->addWidget(panel);
        home_view->set_data(window_topics(), window_topic_items());
        panel->set_items(bench::roadmap_steps(WINDOW_STEPS, 900000), {});
        settle();
        widgets = int(window.findChildren<QWidget*>().size()) + 1;
    }
    settle();
    benchmark::RegisterBenchmark("BM_BaselineWindowSheetSwitch", BM_BaselineWindowSheetSwitch)
        ->Arg(widgets)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
