// What following the theme costs: self-painting widgets build a token map and read the
// preferences file in every paint, and a theme change restyles every connected widget.

#include "views/circular_progress.h"
#include "views/components.h"
#include "views/custom_controls.h"
#include "views/flow_layout.h"
#include "views/theme.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QSpacerItem>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
