// One keystroke in the search overlay over 200 topics x 50 steps (10,200 entries): the list
// rebuilt for the new query (and, painted, on until the window has painted it), beside the bare
// prepared-index search, the unprepared ranking and a plain QListWidget refilled with the same
// results' titles and painted, for the same queries in the same run. Runs offscreen:
//
//   build/bench/bench_spotlight
//   bench/callgrind_counts.sh build/bench/bench_spotlight BM_overlay_keystroke_painted
//       BM_plain_list_keystroke_painted BM_overlay_keystroke_list_painted
//       BM_plain_list_keystroke_list_painted     (one command line)

#include "callgrind_zone.h"
#include "services/search_service.h"
#include "views/spotlight_search.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QStringList>
#include <benchmark/benchmark.h>
#include <memory>
#include <vector>

namespace {

using tarnwick::RoadmapItem;
using tarnwick::SpotlightOverlay;
using tarnwick::Topic;
namespace search_service = tarnwick::search_service;

struct Data {
    std::vector<Topic> topics;
    std::vector<RoadmapItem> items;
};

const Data& data() {
    static const Data built = [] {
        const QStringList words = {
            QStringLiteral("graph"),     QStringLiteral("Algorithm"), QStringLiteral("heap"),
            QStringLiteral("Recursion"), QStringLiteral("tree"),      QStringLiteral("Dynamic"),
            QStringLiteral("sorting"),   QStringLiteral("Hash"),      QStringLiteral("queue"),
            QStringLiteral("Chemistry"), QStringLiteral("bonds"),     QStringLiteral("Atoms")};
        Data d;
        for (int t = 0; t < 200; ++t) {
            Topic topic;
            topic.id = t + 1;
            topic.name = words[t % words.size()] + QStringLiteral(" topic %1").arg(t);
            topic.description = QStringLiteral("About ") + words[(t * 7) % words.size()] +
                                QStringLiteral(" and related ideas for learners");
            d.topics.push_back(topic);
            for (int s = 0; s < 50; ++s) {
                const int i = t * 50 + s;
                RoadmapItem item;
                item.id = i + 1;
                item.topic_id = t + 1;
                item.item_order = s;
                item.title = words[i % words.size()] + QStringLiteral(" step %1 ").arg(i) +
                             words[(i / 3) % words.size()];
                item.body = QStringLiteral("Read the chapter on ") + words[(i * 5) % words.size()] +
                            QStringLiteral(", then work through the examples and write notes.");
                d.items.push_back(item);
            }
        }
        return d;
    }();
    return built;
}

// What a user types, one keystroke at a time, then deletes again.
const QStringList& keystrokes() {
    static const QStringList list = {QStringLiteral("g"),     QStringLiteral("gr"),
                                     QStringLiteral("gra"),   QStringLiteral("grap"),
                                     QStringLiteral("graph"), QStringLiteral("graph s"),
                                     QStringLiteral("graph"), QStringLiteral("grap"),
                                     QStringLiteral("gra"),   QStringLiteral("gr")};
    return list;
}

struct Overlay {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    SpotlightOverlay* overlay = new SpotlightOverlay(window.get());
    QLineEdit* input = nullptr;

    Overlay() {
        window->resize(1200, 800);
        window->show();
        overlay->show_spotlight(data().topics, data().items);
        input = overlay->findChild<QLineEdit*>(QStringLiteral("SpotlightInput"));
        // At rest, with the card's shadow: slowed down under callgrind, the entrance would
        // otherwise still run through some of the timed keystrokes.
        while (overlay->is_entering()) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        // Every query typed and painted once before timing: what is made at the first
        // results (rows, fonts, glyphs) is not counted in a handful of callgrind iterations.
        for (const QString& keystroke : keystrokes()) {
            input->setText(keystroke);
            window->repaint();
            QApplication::processEvents();
        }
    }
};

// The overlay's own work for a keystroke: search, rows, list height, card placement.
void BM_overlay_keystroke(benchmark::State& state) {
    Overlay o;
    int k = 0;
    for (auto _ : state) {
        o.input->setText(keystrokes()[k]);
        k = (k + 1) % keystrokes().size();
        benchmark::DoNotOptimize(o.overlay->results().data());
    }
}

// The same with the layout and the offscreen paint that follow it.
void BM_overlay_keystroke_painted(benchmark::State& state) {
    Overlay o;
    int k = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        bench::CallgrindZone zone;
        o.input->setText(keystrokes()[k]);
        k = (k + 1) % keystrokes().size();
        o.window->repaint();
        QApplication::processEvents();
        rows += o.overlay->results().size();
    }
    state.counters["rows"] = benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
}

// The rows alone: a keystroke, its layouts, then the results list's viewport painted into an
// image (no window paint, so not the card's shadow, which a window paint blurs again).
void BM_overlay_keystroke_list_painted(benchmark::State& state) {
    Overlay o;
    auto* list = o.overlay->findChild<QAbstractItemView*>(QStringLiteral("SpotlightList"));
    QImage image(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    int k = 0;
    for (auto _ : state) {
        bench::CallgrindZone zone;
        o.input->setText(keystrokes()[k]);
        k = (k + 1) % keystrokes().size();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        image.fill(Qt::transparent);
        list->viewport()->render(&image);
    }
}

// Baseline: the same search, its titles put into a plain list of text items in a window as
// wide as the overlay's card and as tall as its six rows, then the window painted or, with
// `list_only`, the list's viewport painted into an image.
void plain_list_keystroke(benchmark::State& state, bool list_only) {
    const search_service::SearchIndex index(data().topics, data().items);
    QWidget window;
    window.resize(1200, 800);
    auto* list = new QListWidget(&window);
    list->setGeometry(280, 200, SpotlightOverlay::CARD_WIDTH,
                      SpotlightOverlay::VISIBLE_ROWS *
                          (SpotlightOverlay::ROW_HEIGHT + SpotlightOverlay::ROW_SPACING));
    window.show();
    QApplication::processEvents();
    QImage image(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    const auto keystroke = [&](const QString& query) {
        const auto results = index.search(query, SpotlightOverlay::MAX_RESULTS);
        list->clear();
        for (const auto& result : results) {
            list->addItem(result.title);
        }
        list->setCurrentRow(0);
        if (list_only) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            image.fill(Qt::transparent);
            list->viewport()->render(&image);
        } else {
            window.repaint();
            QApplication::processEvents();
        }
        return results.size();
    };
    for (const QString& query : keystrokes()) {
        keystroke(query); // as the overlay is warmed
    }
    int k = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        bench::CallgrindZone zone;
        rows += keystroke(keystrokes()[k]);
        k = (k + 1) % keystrokes().size();
    }
    state.counters["rows"] = benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
}

void BM_plain_list_keystroke_painted(benchmark::State& state) {
    plain_list_keystroke(state, false);
}

void BM_plain_list_keystroke_list_painted(benchmark::State& state) {
    plain_list_keystroke(state, true);
}

// Baseline: the prepared index alone, cut at the 30 rows the overlay shows.
void BM_bare_index_search(benchmark::State& state) {
    const search_service::SearchIndex index(data().topics, data().items);
    int k = 0;
    for (auto _ : state) {
        auto results = index.search(keystrokes()[k], SpotlightOverlay::MAX_RESULTS);
        k = (k + 1) % keystrokes().size();
        benchmark::DoNotOptimize(results.data());
    }
}

// Baseline: the ranking function without a prepared index (what a keystroke would cost if
// the texts were folded again every time).
void BM_bare_search(benchmark::State& state) {
    int k = 0;
    for (auto _ : state) {
        auto results = search_service::search(keystrokes()[k], data().topics, data().items);
        k = (k + 1) % keystrokes().size();
        benchmark::DoNotOptimize(results.data());
    }
}

// Opening: the index is built once here, not per keystroke.
void BM_overlay_open(benchmark::State& state) {
    Overlay o;
    for (auto _ : state) {
        o.overlay->show_spotlight(data().topics, data().items);
    }
}

} // namespace

BENCHMARK(BM_overlay_keystroke)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_overlay_keystroke_painted)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_overlay_keystroke_list_painted)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_plain_list_keystroke_painted)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_plain_list_keystroke_list_painted)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_bare_index_search)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_bare_search)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK(BM_overlay_open)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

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
