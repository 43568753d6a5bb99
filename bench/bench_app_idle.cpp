// Idle means idle, for the whole application: a signed-in window with a topic open is hidden
// (as when it sits in the tray) or minimised, and for IDLE_SECONDS every timer event the GUI
// thread delivers is counted by the object that received it, with the process's CPU time
// (every thread) and the GUI thread's own; beside a bare QMainWindow left the same way in the
// same run. Preferences and reminders are those of a new user.
//
//   scripts/backend start --dir /tmp/tw-bench --port 0
//   TARNWICK_TEST_BACKEND_ENV=/tmp/tw-bench/env build/bench/bench_app_idle [seconds]

#include "app/main_controller.h"
#include "db/repository.h"
#include "event_loop.h"
#include "services/auth.h"
#include "store/store.h"
#include "support/test_env.h"
#include "views/main_window.h"
#include "views/topic_list_widget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <functional>
#include <map>
#include <sys/resource.h>
#include <typeinfo>

using namespace tarnwick;

namespace {

using bench::spin;
using bench::spin_until;

QString demangled(const char* name) {
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const QString result = QString::fromLatin1(status == 0 ? readable : name);
    std::free(readable);
    return result;
}

// Counts the timer events delivered on the GUI thread, by receiver.
class TimerCounter final : public QObject {
public:
    std::map<QString, int> by_receiver;
    int total = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer) {
            ++total;
            // The type by RTTI: Qt's own helpers often carry no meta-object of their own.
            QString who =
                demangled(typeid(*watched).name()) + QLatin1Char(' ') + watched->objectName();
            for (QObject* up = watched->parent(); up != nullptr; up = up->parent()) {
                who += QStringLiteral(" < ") + QString::fromLatin1(up->metaObject()->className());
            }
            ++by_receiver[who];
        }
        return QObject::eventFilter(watched, event);
    }
};

double cpu_seconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Waits `seconds` with the counter installed and prints one line of figures.
void measure(const char* name, int seconds) {
    spin(1000); // what the state change itself set off is not idling
    TimerCounter counter;
    qApp->installEventFilter(&counter);
    const double process_before = cpu_seconds(RUSAGE_SELF);
    const double thread_before = cpu_seconds(RUSAGE_THREAD);
    QElapsedTimer clock;
    clock.start();
    spin(seconds * 1000);
    const double wall = double(clock.elapsed()) / 1000.0;
    const double process = cpu_seconds(RUSAGE_SELF) - process_before;
    const double thread = cpu_seconds(RUSAGE_THREAD) - thread_before;
    qApp->removeEventFilter(&counter);
    const int wakeups = counter.total - 1; // the wait's own timer
    std::printf("%-34s %9d %14.3f %%  %14.3f %%\n", name, wakeups, 100.0 * process / wall,
                100.0 * thread / wall);
    for (const auto& [receiver, count] : counter.by_receiver) {
        if (receiver != QStringLiteral("QSingleShotTimer ") || count > 1) {
            std::printf("    %5d  %s\n", count, qPrintable(receiver));
        }
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    std::printf("%d s each   %-20s %9s %16s %17s\n", seconds, "", "wake-ups", "CPU, process",
                "CPU, GUI thread");

    {
        QMainWindow bare;
        bare.resize(1100, 720);
        bare.show();
        spin(200);
        bare.hide();
        measure("bare QMainWindow, hidden", seconds);
        bare.show();
        bare.showMinimized();
        measure("bare QMainWindow, minimised", seconds);
    }

    test::ScopedHome home; // the session file and preferences stay out of the user's
    qputenv("SUPABASE_URL", test::backend_env().url.toUtf8());
    qputenv("SUPABASE_KEY", test::backend_env().anon_key.toUtf8());
    const QString email = test::unique_email(QStringLiteral("idle"));
    if (!auth::sign_up(email, QStringLiteral("bench-secret-1"), QStringLiteral("Idle"))
             .has_value()) {
        std::fprintf(stderr, "bench: sign-up failed\n");
        return 1;
    }
    const RowId topic = *repository::create_topic(QStringLiteral("Idle topic")).id;
    for (int i = 0; i < 20; ++i) {
        repository::create_roadmap_item(topic, QStringLiteral("Step %1").arg(i), {}, i);
    }

    MainController app(&application);
    app.set_update_check([] { return std::optional<UpdateResult>(); });
    app.set_tray_support([] { return false; });
    store::Store& data = store::get_store();
    app.setup_after_authentication();
    app.show_window();
    spin_until([&data] {
        return data.load_state() == store::LoadState::Loaded && data.pending_count() == 0;
    });
    app.window()->topic_list()->select_topic(topic);
    spin(1500); // the entrance and the first paints
    measure("Tarnwick, shown (for comparison)", seconds);
    app.window()->hide();
    measure("Tarnwick, hidden", seconds);
    app.window()->show();
    app.window()->showMinimized();
    measure("Tarnwick, minimised", seconds);
    return 0;
}
