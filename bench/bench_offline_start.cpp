// Start-up with a saved session and 200 topics of 20 steps, whole processes on a running
// tarnwick-backend, offscreen: from the process start to the first paint of the main window
// showing the user's topics, with the user's copy on disk ("copy") and without it ("server",
// every row read first), beside a bare QMainWindow's first paint ("bare"), alternating in the
// same run. Also the requests the client sent before that paint (goal with the copy: none).
//
//   TARNWICK_TEST_BACKEND_ENV=DIR/env bench_offline_start [RUNS]     (default 7)
//
// DIR/env is what `scripts/backend start --dir DIR` writes. The program runs itself as the
// measured child (`bench_offline_start probe bare|copy|server`).

#include "app/create_app.h"
#include "app/main_controller.h"
#include "db/client.h"
#include "models/json_text.h"
#include "net/http.h"
#include "services/auth.h"
#include "store/local_copy.h"
#include "store/store.h"
#include "views/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace tarnwick;

namespace {

// With STEPS_PER_TOPIC this makes 200 × 20 = 4,000 steps, the exact count prepare() requires in
// the store before it accepts the data.
constexpr int TOPICS = 200;
constexpr int STEPS_PER_TOPIC = 20;

// Started as the first statement of main, so in a probe child it measures milliseconds from main's
// entry to the reported paint.
QElapsedTimer since_start;
// Raised by the client's request observer in probe_app and read when the first paint is printed;
// the bare probe never raises it, so it reports 0.
std::atomic<int> requests{0};

// Reports the first paint of a widget of `window()` once `ready()` holds, and quits.
class FirstPaint final : public QObject {
public:
    // The filter is installed on the whole application and so sees every object's events; `window`
    // is asked again at each paint because the controller's window may not exist yet (nullptr),
    // and `ready` decides whether that paint already shows the data.
    FirstPaint(std::function<QWidget*()> window, std::function<bool()> ready)
        : m_window(std::move(window)), m_ready(std::move(ready)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            auto* widget = qobject_cast<QWidget*>(watched);
            QWidget* window = m_window();
            if (widget != nullptr && window != nullptr && widget->window() == window && m_ready()) {
                m_seen = true;
                // run_probe parses these two "key value" lines from the child's stdout.
                std::printf("first_paint_ms %lld\nrequests_before_paint %d\n",
                            static_cast<long long>(since_start.elapsed()), requests.load());
                std::fflush(stdout);
                // Exits on the next pass of the event loop rather than here, so the paint being
                // delivered still completes; m_seen keeps later paints from printing a second
                // time.
                QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<QWidget*()> m_window;
    std::function<bool()> m_ready;
    bool m_seen = false;
};

// Baseline process: `ready` is always true, so the first paint of any widget in the empty main
// window counts.
int probe_bare(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    FirstPaint watcher([&window] { return &window; }, [] { return true; });
    app.installEventFilter(&watcher);
    window.resize(1280, 800);
    window.show();
    return QApplication::exec();
}

// The application's own start (main.cpp's, without the single-instance guard).
int probe_app(int argc, char** argv) {
    http::global_init();
    const auto app = create_app(argc, argv);
    // Every request the client sends, from start-up to the reported paint, goes into `requests`.
    get_client().set_request_observer([](const RequestInfo&) { ++requests; });
    MainController controller(app.get());
    // Neither an update check nor a tray takes part in the start being measured.
    controller.set_update_check([] { return std::optional<UpdateResult>(); });
    controller.set_tray_support([] { return false; });
    FirstPaint watcher([&controller]() -> QWidget* { return controller.window(); },
                       [] { return store::get_store().topics().size() >= std::size_t{TOPICS}; });
    app->installEventFilter(&watcher);
    // Watchdog: if no qualifying paint comes within 60 s the child exits with 3 without printing,
    // and the parent sees paint_ms of -1.
    QTimer::singleShot(60'000, app.get(), [] { QCoreApplication::exit(3); });
    return controller.run();
}

// Runs a nested event loop for `ms` milliseconds, so queued network and store work can proceed
// while prepare() polls.
void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A user with TOPICS topics of STEPS_PER_TOPIC steps, signed in with the session saved, and
// the user's copy on disk. Returns the user id, or "" on failure.
QString prepare() {
    // A fresh random address each run, so sign-up never meets a user left by an earlier run on the
    // same backend.
    const QString email = QStringLiteral("offline-start-%1@example.org")
                              .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    const std::optional<User> user = auth::sign_up(
        email, QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("Bench"));
    if (!user) {
        return QString();
    }
    for (int t = 0; t < TOPICS; ++t) {
        const nlohmann::json topic =
            get_client()
                .from("topics")
                .insert({{{"name", to_std(QStringLiteral("Topic %1").arg(t + 1))},
                          {"user_id", to_std(user->id)}}})
                .execute();
        // Each topic's steps are sent in one batched insert; their topic_id comes from the row the
        // topic insert returned.
        nlohmann::json steps = nlohmann::json::array();
        for (int s = 0; s < STEPS_PER_TOPIC; ++s) {
            steps.push_back({{"topic_id", topic.at(0).at("id")},
                             {"title", to_std(QStringLiteral("Step %1.%2").arg(t + 1).arg(s + 1))},
                             {"body", "A paragraph of reading for the step."},
                             {"item_order", s + 1},
                             {"estimated_minutes", 30},
                             {"is_done", s % 3 == 0}});
        }
        get_client().from("roadmap_items").insert(steps).execute();
    }
    store::Store& data = store::get_store();
    data.begin_session(user->id);
    // Polls every 20 ms until the store has loaded and nothing remains pending, so the copy
    // flushed next holds every row.
    while (data.load_state() != store::LoadState::Loaded || data.pending_count() > 0) {
        settle(20);
    }
    data.flush_copy();
    const bool whole = data.all_steps().size() == std::size_t{TOPICS * STEPS_PER_TOPIC};
    // The copy file stays on disk for main to keep and restore.
    data.end_session(); // the copy stays
    return whole ? user->id : QString();
}

struct Sample {
    double paint_ms = -1;
    int requests = -1;
};

// Re-runs this executable as `probe <mode>`, with stderr passed through; a line that never arrives
// leaves its field at -1.
Sample run_probe(const QString& mode) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("probe"), mode});
    child.waitForFinished(90'000);
    Sample sample;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2 && parts[0] == "first_paint_ms") {
            sample.paint_ms = parts[1].toDouble();
        } else if (parts.size() == 2 && parts[0] == "requests_before_paint") {
            sample.requests = parts[1].toInt();
        }
    }
    return sample;
}

// Upper median: for 7 values the index is 3; for 4 values it is 2, the higher of the two middle
// ones; no values gives -1.
double median(std::vector<double> values) {
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    since_start.start();
    // A probe child leaves before any setup here; it inherits the parent's environment, including
    // the temporary HOME, the XDG directories and the backend variables set below.
    if (argc >= 3 && qstrcmp(argv[1], "probe") == 0) {
        const QByteArray mode = argv[2];
        return mode == "bare" ? probe_bare(argc, argv) : probe_app(argc, argv);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // A missing or non-numeric count becomes at least 1 run; with no argument the default is 7.
    const int runs = argc >= 2 ? std::max(1, QByteArray(argv[1]).toInt()) : 7;
    // Settings, the saved session and the user's copy all land under this temporary HOME and are
    // deleted with it at exit.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    QFile env(qEnvironmentVariable("TARNWICK_TEST_BACKEND_ENV"));
    if (!env.open(QIODevice::ReadOnly)) {
        std::fputs("bench_offline_start: set TARNWICK_TEST_BACKEND_ENV to a running backend's "
                   "env file\n",
                   stderr);
        return 2;
    }
    while (!env.atEnd()) {
        const QByteArray line = env.readLine().trimmed();
        const auto eq = line.indexOf('=');
        // Only the backend's URL and key are taken from the env file; the value is everything
        // after the first '='.
        if (line.startsWith("SUPABASE_URL=") || line.startsWith("SUPABASE_KEY=")) {
            qputenv(line.left(eq).constData(), line.mid(eq + 1));
        }
    }
    http::global_init();
    QApplication app(argc, argv);
    const QString user_id = prepare();
    if (user_id.isEmpty()) {
        std::fputs("bench_offline_start: preparing the user's data failed\n", stderr);
        return 2;
    }
    const QString copy = store::LocalCopy::path_for(user_id);
    const QString kept = home.path() + QStringLiteral("/kept-copy.sqlite");
    // The copy is saved aside so that each "copy" probe starts from the same file, whatever an
    // earlier probe did to it.
    if (!QFile::copy(copy, kept)) {
        std::fputs("bench_offline_start: the copy was not written\n", stderr);
        return 2;
    }

    std::map<QString, std::vector<double>> paint;
    std::map<QString, int> most_requests;
    // The three modes alternate within each run, so drift in the machine or the backend falls on
    // all of them alike.
    for (int run = 0; run < runs; ++run) {
        for (const QString& mode :
             {QStringLiteral("bare"), QStringLiteral("copy"), QStringLiteral("server")}) {
            // Removed before every probe: "server" then has to read every row, and "copy" gets the
            // saved copy back.
            store::LocalCopy::remove(copy);
            if (mode == QLatin1String("copy")) {
                QFile::copy(kept, copy); // the same copy every run
            }
            const Sample sample = run_probe(mode);
            // Any probe that reported no paint aborts the whole measurement with exit code 1.
            if (sample.paint_ms < 0) {
                std::fprintf(stderr, "bench_offline_start: %s painted no data\n", qPrintable(mode));
                return 1;
            }
            paint[mode].push_back(sample.paint_ms);
            most_requests[mode] = std::max(most_requests[mode], sample.requests);
        }
    }
    const double bare = median(paint[QStringLiteral("bare")]);
    std::printf("first paint showing %d topics / %d steps, median of %d runs (ms):\n", TOPICS,
                TOPICS * STEPS_PER_TOPIC, runs);
    std::printf("  bare QMainWindow        %7.1f\n", bare);
    for (const QString& mode : {QStringLiteral("copy"), QStringLiteral("server")}) {
        const double ms = median(paint[mode]);
        // The ratio is printed as 0.0 when the bare median is not positive.
        std::printf("  saved session, %-8s %7.1f  (%.1fx the bare window; requests before the "
                    "paint: at most %d)\n",
                    qPrintable(mode), ms, bare > 0 ? ms / bare : 0.0, most_requests[mode]);
    }
    return 0;
}
