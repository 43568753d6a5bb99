// What rebuilding the navigation views costs: the home view's grid (one card with a ring and a
// drop shadow per unfinished topic) and the sidebar's rows, each rebuilt from scratch on every
// load, beside building the same number of plain labels in the same kind of container.

#include "models/records.h"
#include "views/flow_layout.h"
#include "views/home_view.h"
#include "views/theme.h"
#include "views/topic_list_widget.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <vector>

using namespace tarnwick;

namespace {

constexpr int STEPS_PER_TOPIC = 20;

std::vector<Topic> make_topics(int count) {
    std::vector<Topic> topics;
    topics.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        Topic topic;
        topic.id = i + 1;
        topic.name = QStringLiteral("Topic number %1 with a reasonably long name").arg(i + 1);
        topic.color = QStringLiteral("#34A853");
        topic.category = QStringLiteral("computer_science");
        topics.push_back(topic);
    }
    return topics;
}

// Every topic half done, so every one of them gets a card.
std::vector<RoadmapItem> make_items(int topics) {
    std::vector<RoadmapItem> items;
    items.reserve(std::size_t(topics) * STEPS_PER_TOPIC);
    for (int t = 1; t <= topics; ++t) {
        for (int s = 0; s < STEPS_PER_TOPIC; ++s) {
            RoadmapItem item;
            item.topic_id = t;
            item.id = t * 1000 + s;
            item.title = QStringLiteral("Step %1").arg(s);
            item.item_order = s;
            item.is_done = s < STEPS_PER_TOPIC / 2;
            items.push_back(item);
        }
    }
    return items;
}

// Deferred deletions of the previous rebuild belong to its cost.
void flush() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_HomeViewSetData(benchmark::State& state) {
    const int count = int(state.range(0));
    const auto topics = make_topics(count);
    const auto items = make_items(count);
    HomeView view;
    view.resize(1200, 800);
    view.show();
    for (auto _ : state) {
        view.set_data(topics, items);
        flush();
    }
    state.counters["cards"] = double(view.cards().size());
}
BENCHMARK(BM_HomeViewSetData)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the same number of plain labels in a flow layout, rebuilt the same way.
void BM_BaselineFlowOfLabels(benchmark::State& state) {
    const int count = int(state.range(0));
    QWidget grid;
    auto* flow = new FlowLayout(&grid, 16, 16);
    grid.resize(1200, 800);
    grid.show();
    for (auto _ : state) {
        while (QLayoutItem* item = flow->takeAt(0)) {
            item->widget()->deleteLater();
            delete item;
        }
        for (int i = 0; i < count; ++i) {
            auto* label = new QLabel(QStringLiteral("Topic number %1").arg(i + 1), &grid);
            label->setFixedSize(208, 172);
            flow->addWidget(label);
        }
        flow->invalidate();
        flow->activate();
        flush();
    }
}
BENCHMARK(BM_BaselineFlowOfLabels)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SidebarSetTopics(benchmark::State& state) {
    const int count = int(state.range(0));
    const auto topics = make_topics(count);
    TopicListWidget sidebar;
    sidebar.resize(280, 800);
    sidebar.show();
    for (auto _ : state) {
        sidebar.set_topics(topics);
        for (int i = 1; i <= count; ++i) {
            sidebar.update_topic_counts(i, 1, 2);
        }
        flush();
    }
    state.counters["rows"] = double(sidebar.rows().size());
}
BENCHMARK(BM_SidebarSetTopics)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the same number of plain labels in a column, rebuilt the same way.
void BM_BaselineColumnOfLabels(benchmark::State& state) {
    const int count = int(state.range(0));
    QWidget column_widget;
    auto* column = new QVBoxLayout(&column_widget);
    column_widget.resize(280, 800);
    column_widget.show();
    for (auto _ : state) {
        while (QLayoutItem* item = column->takeAt(0)) {
            if (item->widget() != nullptr) {
                item->widget()->deleteLater();
            }
            delete item;
        }
        for (int i = 0; i < count; ++i) {
            auto* label = new QLabel(QStringLiteral("Topic number %1").arg(i + 1), &column_widget);
            label->setFixedHeight(56);
            column->addWidget(label);
        }
        column->addStretch(1);
        flush();
    }
}
BENCHMARK(BM_BaselineColumnOfLabels)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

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
