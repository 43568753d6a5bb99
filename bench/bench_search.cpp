// search over 10,000 steps and 200 topics per query, beside a plain case-insensitive
// substring scan of the same texts: the ratio of the two is the figure of interest. The
// prepared index (built once when the search overlay opens) runs the same queries as a
// keystroke would: capped at the overlay's 30 rows, and uncapped; building it is measured too.

#include "services/search_service.h"

#include <QStringList>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

using tarnwick::RoadmapItem;
using tarnwick::Topic;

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
        }
        for (int i = 0; i < 10'000; ++i) {
            RoadmapItem item;
            item.id = i + 1;
            item.topic_id = i % 200 + 1;
            item.title = words[i % words.size()] + QStringLiteral(" step %1 ").arg(i) +
                         words[(i / 3) % words.size()];
            item.body = QStringLiteral("Read the chapter on ") + words[(i * 5) % words.size()] +
                        QStringLiteral(", then work through the examples and write notes.");
            d.items.push_back(item);
        }
        return d;
    }();
    return built;
}

const QStringList& queries() {
    static const QStringList list = {QStringLiteral("g"), QStringLiteral("gra"),
                                     QStringLiteral("graph"), QStringLiteral("step 42"),
                                     QStringLiteral("zzz")};
    return list;
}

const tarnwick::search_service::SearchIndex& index() {
    static const tarnwick::search_service::SearchIndex built(data().topics, data().items);
    return built;
}

constexpr std::size_t OVERLAY_ROWS = 30;

void BM_search(benchmark::State& state) {
    const Data& d = data();
    const QString& query = queries()[state.range(0)];
    for (auto _ : state) {
        auto results = tarnwick::search_service::search(query, d.topics, d.items);
        benchmark::DoNotOptimize(results);
    }
    state.SetLabel(query.toStdString());
}

// One keystroke in the overlay: the prepared search, cut to the rows shown.
void BM_index_search(benchmark::State& state) {
    const auto& prepared = index();
    const QString& query = queries()[state.range(0)];
    for (auto _ : state) {
        auto results = prepared.search(query, OVERLAY_ROWS);
        benchmark::DoNotOptimize(results);
    }
    state.SetLabel(query.toStdString());
}

// The prepared search returning every match, as the ranking function does.
void BM_index_search_all(benchmark::State& state) {
    const auto& prepared = index();
    const QString& query = queries()[state.range(0)];
    for (auto _ : state) {
        auto results = prepared.search(query);
        benchmark::DoNotOptimize(results);
    }
    state.SetLabel(query.toStdString());
}

// Once per opening of the overlay (or change of its data).
void BM_index_build(benchmark::State& state) {
    const Data& d = data();
    for (auto _ : state) {
        tarnwick::search_service::SearchIndex built(d.topics, d.items);
        benchmark::DoNotOptimize(built);
    }
}

// The floor: one case-insensitive substring test per title and body, nothing else.
void BM_plain_scan(benchmark::State& state) {
    const Data& d = data();
    const QString query = queries()[state.range(0)].trimmed();
    for (auto _ : state) {
        int hits = 0;
        for (const Topic& topic : d.topics) {
            hits += topic.name.contains(query, Qt::CaseInsensitive) ||
                    topic.description.contains(query, Qt::CaseInsensitive);
        }
        for (const RoadmapItem& item : d.items) {
            hits += item.title.contains(query, Qt::CaseInsensitive) ||
                    item.body.contains(query, Qt::CaseInsensitive);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetLabel(query.toStdString());
}

} // namespace

BENCHMARK(BM_search)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_index_search)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_index_search_all)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_plain_scan)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_index_build)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
