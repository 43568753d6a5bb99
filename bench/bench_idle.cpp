// Idle means idle: how often the GUI thread wakes for timers while nobody can see the window.
// A window holding the tip banner (its breathing glyph and its rotating tips) is shown, then
// hidden, minimised or left in the background, and every timer event the application delivers
// during the wait is counted; beside it a bare window left the same way. The count is scaled
// to one minute.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_idle

#include "views/tip_banner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <memory>

using namespace tarnwick;

namespace {

constexpr int WAIT_MS = 3000;

// Counts the timer events delivered to any object.
class TimerCounter final : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer) {
            ++count;
        }
        return QObject::eventFilter(watched, event);
    }
};

enum class Away { Hidden, Minimised, Background, Shown };

void leave(QWidget& window, QWidget& other, Away away) {
    switch (away) {
    case Away::Hidden:
        window.hide();
        break;
    case Away::Minimised:
        window.setWindowState(Qt::WindowMinimized);
        break;
    case Away::Background:
        other.show();
        other.activateWindow();
        static_cast<void>(QTest::qWaitForWindowActive(&other));
        break;
    case Away::Shown:
        break;
    }
}

void measure(benchmark::State& state, bool with_banner) {
    const auto away = static_cast<Away>(state.range(0));
    int events = 0;
    for (auto _ : state) {
        QWidget window;
        QWidget other;
        auto* column = new QVBoxLayout(&window);
        if (with_banner) {
            auto* banner = new TipBanner(&window);
            column->addWidget(banner);
            banner->refresh();
        }
        window.resize(800, 200);
        window.show();
        window.activateWindow();
        static_cast<void>(QTest::qWaitForWindowActive(&window));
        leave(window, other, away);
        QCoreApplication::processEvents();

        TimerCounter counter;
        qApp->installEventFilter(&counter);
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        QTimer::singleShot(WAIT_MS, &loop, &QEventLoop::quit);
        loop.exec();
        qApp->removeEventFilter(&counter);
        events += counter.count - 1; // the wait's own timer
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["timer_events_per_minute"] =
        double(events) / double(state.iterations()) * (60000.0 / WAIT_MS);
}

void BM_TipBannerWindowIdle(benchmark::State& state) {
    measure(state, true);
}
void BM_BareWindowIdleBaseline(benchmark::State& state) {
    measure(state, false);
}

// 0 hidden, 1 minimised, 2 behind another window, 3 shown and active (for comparison).
BENCHMARK(BM_TipBannerWindowIdle)
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWindowIdleBaseline)
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
