// Reading a roadmap out of Markdown: the export of 50 topics of 200 steps each (a third with
// notes), and the same as a plain outline with links, beside a plain scan of the same text
// (split into lines and count the list items): the ratio of the two is the figure of interest.

#include "callgrind_zone.h"
#include "services/export_service.h"
#include "services/markdown_import.h"

#include <QStringList>
#include <benchmark/benchmark.h>

namespace {

using tarnwick::RoadmapItem;
using tarnwick::Topic;

const QString& exported() {
    static const QString text = [] {
        std::vector<Topic> topics;
        tarnwick::export_service::ItemsByTopic items;
        for (int t = 1; t <= 50; ++t) {
            Topic topic;
            topic.id = t;
            topic.name = QStringLiteral("Topic %1").arg(t);
            topic.description = QStringLiteral("What topic %1 is about").arg(t);
            topics.push_back(topic);
            for (int s = 1; s <= 200; ++s) {
                RoadmapItem item;
                item.topic_id = t;
                item.title = QStringLiteral("Step %1 of topic %2").arg(s).arg(t);
                item.estimated_minutes = s % 90;
                item.is_done = s % 3 == 0;
                if (s % 3 == 1) {
                    item.body = QStringLiteral("Read the chapter first.\n- then the exercises");
                }
                items[t].push_back(item);
            }
        }
        return tarnwick::export_service::export_markdown(topics, items);
    }();
    return text;
}

const QString& outline() {
    static const QString text = [] {
        QString out = QStringLiteral("# Awesome things\n\n");
        for (int t = 1; t <= 50; ++t) {
            out += QStringLiteral("## Section %1\n\nAbout it.\n\n").arg(t);
            for (int s = 1; s <= 200; ++s) {
                out += QStringLiteral("- [%1] [Resource %2](https://example.org/%2) - A good "
                                      "one. (%3 min)\n  Notes under it.\n")
                           .arg(s % 3 == 0 ? QLatin1Char('x') : QLatin1Char(' '))
                           .arg(s)
                           .arg(s % 90);
            }
        }
        return out;
    }();
    return text;
}

void BM_ParseExport(benchmark::State& state) {
    const QString& text = exported(); // built outside the timed part
    for (auto _ : state) {
        const bench::CallgrindZone zone;
        benchmark::DoNotOptimize(tarnwick::markdown_import::parse(text));
    }
}
BENCHMARK(BM_ParseExport)->Unit(benchmark::kMillisecond);

void BM_ParseOutline(benchmark::State& state) {
    const QString& text = outline();
    for (auto _ : state) {
        const bench::CallgrindZone zone;
        benchmark::DoNotOptimize(tarnwick::markdown_import::parse(text));
    }
}
BENCHMARK(BM_ParseOutline)->Unit(benchmark::kMillisecond);

// The baseline: every line looked at once, list items counted.
void BM_BaselineLineScan(benchmark::State& state) {
    const QString& text = exported();
    for (auto _ : state) {
        const bench::CallgrindZone zone;
        int items = 0;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("- "))) {
                ++items;
            }
        }
        benchmark::DoNotOptimize(items);
    }
}
BENCHMARK(BM_BaselineLineScan)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
