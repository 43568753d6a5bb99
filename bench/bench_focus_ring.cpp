// What the application-wide focus ring costs: its event filter sees every event of every
// object, and every move of the keyboard focus places the ring. Each is measured beside the
// same work before the ring is installed (Arg 0, run first), in the same process.

#include "views/components.h"
#include "views/focus_ring.h"
#include "views/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMoveEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace tarnwick;

namespace {

void install_if(const benchmark::State& state) {
    if (state.range(0) != 0) {
        focus_ring::install();
    }
}

// Events the filter only looks at and lets pass: a move and a plain user event.
void BM_EventDispatch(benchmark::State& state) {
    install_if(state);
    QWidget widget;
    QMoveEvent move(QPoint(1, 1), QPoint(0, 0));
    QEvent user(QEvent::User);
    for (auto _ : state) {
        QApplication::sendEvent(&widget, &move);
        QApplication::sendEvent(&widget, &user);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_EventDispatch)->Arg(0)->Arg(1);

// The focus moving by Tab between two buttons of a shown window: with the ring, each move
// hides and places it.
void BM_TabFocusMove(benchmark::State& state) {
    install_if(state);
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* first = new QPushButton(QStringLiteral("First"));
    auto* second = new QPushButton(QStringLiteral("Second"));
    row->addWidget(first);
    row->addWidget(second);
    window.show();
    window.activateWindow();
    QApplication::processEvents();
    bool on_first = false;
    for (auto _ : state) {
        on_first = !on_first;
        (on_first ? first : second)->setFocus(Qt::TabFocusReason);
    }
    if (state.range(0) != 0 && focus_ring::shown_ring() == nullptr) {
        state.SkipWithError("the ring never showed: the window did not take the focus");
    }
}
BENCHMARK(BM_TabFocusMove)->Arg(0)->Arg(1);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir home; // nothing of the user's is read or written
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
