// Pictures of the long lists and the home cards for the documentation: the items panel with
// 5,000 steps and the sidebar with 2,000 topics in the light and dark themes, and the home view
// with a handful of topics in the light and dark themes and right to left in Arabic.
//
//   TARNWICK_LIST_PICTURES=DIR build/bench/list_pictures
//
// Each picture is saved as DIR/<view>-<variant>.png.

#include "roadmap_steps.h"
#include "services/locale_service.h"
#include "views/home_view.h"
#include "views/items_panel.h"
#include "views/theme.h"
#include "views/topic_list_widget.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <map>
#include <vector>

using namespace tarnwick;

namespace {

// Runs a nested event loop for `ms` milliseconds, so timers, animations and paints go on before a
// picture is taken.
void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Grabs the widget as it is currently rendered and writes it to DIR/<name>.png. On success it
// prints the path to stdout; on failure it reports to stderr and returns false, and the caller
// still goes on to the next picture.
bool save(QWidget& widget, const QString& dir, const QString& name) {
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!widget.grab().toImage().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

bool items_panel(const QString& dir, const QString& variant) {
    Topic topic;
    topic.id = 1;
    topic.name = QStringLiteral("Five thousand steps");
    topic.category = QStringLiteral("computer_science");
    const auto items = bench::roadmap_steps(5000);
    std::map<RowId, ComprehensionTask> tasks;
    for (const RoadmapItem& item : items) {
        // Every step whose id is 2 more than a multiple of 4 gets a task. For ids 1 to 5,000 that
        // means ids 2, 6, 10 and so on, which is 1,250 steps.
        if (*item.id % 4 == 2) {
            ComprehensionTask task;
            task.item_id = *item.id;
            task.body = QStringLiteral("Explain in two sentences why this step matters.");
            tasks[*item.id] = task;
        }
    }
    ItemsPanel panel;
    panel.resize(900, 760);
    panel.show();
    panel.set_topic(topic);
    panel.set_items(items, tasks);
    // Waits for the panel's entrance animation to end. The 10-second single shot quits the loop
    // anyway if `entrance_finished` never arrives, and the 800 ms spin afterwards lets the last
    // paints settle.
    QEventLoop loop;
    QObject::connect(&panel, &ItemsPanel::entrance_finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    spin(800);
    return save(panel, dir, QStringLiteral("items-5000-") + variant);
}

bool sidebar(const QString& dir, const QString& variant) {
    static const std::vector<QString> colors{QStringLiteral("#1A73E8"), QStringLiteral("#34A853"),
                                             QStringLiteral("#D93025"), QStringLiteral("#F9AB00"),
                                             QStringLiteral("#9334E6"), QStringLiteral("#00897B")};
    std::vector<Topic> topics;
    for (int i = 0; i < 2000; ++i) {
        Topic topic;
        topic.id = i + 1;
        topic.name = QStringLiteral("Topic %1 of two thousand").arg(i + 1);
        // The six colours repeat in turn. For example, topic 7 (i = 6) gets the first colour
        // again.
        topic.color = colors.at(std::size_t(i) % colors.size());
        topics.push_back(topic);
    }
    TopicListWidget list;
    list.resize(300, 760);
    list.show();
    list.set_topics(topics);
    for (int i = 1; i <= 2000; ++i) {
        // Gives topic i the counts i % 11 and 10, so the first number runs from 0 to 10 and starts
        // over every 11 topics. For example, topic 10 gets 10 and topic 11 gets 0.
        list.update_topic_counts(i, i % 11, 10);
    }
    spin(800);
    return save(list, dir, QStringLiteral("sidebar-2000-") + variant);
}

bool home(const QString& dir, const QString& variant) {
    struct Shown {
        const char* name;
        const char* color;
        int done;
        int total;
    };
    // The set includes a name too long for a card and a topic with no steps at all ("Music
    // theory", 0 of 0), next to partly done ones.
    const std::vector<Shown> shown{
        {"Data structures and algorithms", "#1A73E8", 12, 40},
        {"Spanish for travellers", "#D93025", 3, 10},
        {"An extraordinarily long topic name that cannot possibly fit on a card", "#34A853", 0, 8},
        {"Chess openings", "#F9AB00", 7, 9},
        {"Music theory", "#9334E6", 0, 0},
        {"Linear algebra", "#00897B", 1, 20},
        {"Photography", "#E8710A", 5, 6},
    };
    std::vector<Topic> topics;
    std::vector<RoadmapItem> items;
    RowId next_item = 1;
    for (std::size_t t = 0; t < shown.size(); ++t) {
        Topic topic;
        topic.id = RowId(t + 1);
        topic.name = QString::fromUtf8(shown[t].name);
        topic.color = QString::fromLatin1(shown[t].color);
        topics.push_back(topic);
        // Item ids run on across topics. Topic 1's 40 steps take ids 1 to 40, and topic 2's steps
        // start at 41. Only the first `done` steps of each topic are marked done.
        for (int s = 0; s < shown[t].total; ++s) {
            RoadmapItem item;
            item.id = next_item++;
            item.topic_id = *topic.id;
            item.title = QStringLiteral("Step %1").arg(s + 1);
            item.item_order = s;
            item.is_done = s < shown[t].done;
            items.push_back(item);
        }
    }
    HomeView view;
    view.resize(1000, 720);
    view.show();
    view.set_data(topics, items);
    view.set_daily_goals({{1, 30}, {4, 20}}, {{1, 18}, {4, 25}});
    // Waits long enough for the rings' sweep to finish before the grab.
    spin(1200); // the rings' sweep
    return save(view, dir, QStringLiteral("home-") + variant);
}

} // namespace

int main(int argc, char** argv) {
    // Without a display the program renders offscreen, unless the caller has already chosen a
    // platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const QString dir = qEnvironmentVariable("TARNWICK_LIST_PICTURES");
    if (dir.isEmpty()) {
        std::fprintf(stderr, "usage: TARNWICK_LIST_PICTURES=DIR list_pictures\n");
        return 2;
    }
    // HOME points at an empty temporary directory before the application exists, so whatever the
    // views read or write under home starts empty. The directory is removed when `home_dir` goes
    // out of scope at exit.
    QTemporaryDir home_dir;
    qputenv("HOME", home_dir.path().toLocal8Bit());
    QApplication app(argc, argv);
    QDir().mkpath(dir);
    bool ok = true;
    for (const bool dark : {false, true}) {
        const QString variant = dark ? QStringLiteral("dark") : QStringLiteral("light");
        theme::apply_theme(app, dark ? ThemeMode::DARK : ThemeMode::LIGHT);
        // `ok` comes second so that every picture is still attempted after an earlier one failed.
        ok = items_panel(dir, variant) && ok;
        ok = sidebar(dir, variant) && ok;
        ok = home(dir, variant) && ok;
    }
    theme::apply_theme(app, ThemeMode::LIGHT);
    // The Arabic picture uses the light theme, right-to-left layout and the Arabic locale.
    locale_service::set_locale(QStringLiteral("ar"));
    QApplication::setLayoutDirection(Qt::RightToLeft); // as the application does for Arabic
    ok = home(dir, QStringLiteral("ar")) && ok;
    // The exit code is 0 when every picture was saved and 1 when any failed. A missing directory
    // setting returned 2 earlier.
    return ok ? 0 : 1;
}
