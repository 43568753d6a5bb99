// One measured run of the whole process, for bench/bench_startup.sh (which runs each mode
// under /usr/bin/time -v for the peak resident size, and compares it with the bare window):
//
//   bench_startup_probe prepare EMAIL   signs up EMAIL (password: TARNWICK_BENCH_PASSWORD) with
//                                       20 topics of 5 steps and reminders on; keeps the session
//   bench_startup_probe bare            a bare QMainWindow: milliseconds to its first paint
//   bench_startup_probe app             the restored session to the first painted main window
//   bench_startup_probe idle SECONDS    the set-up application left alone: CPU seconds used
//   bench_startup_probe cycles N EMAIL  N sign-out/sign-in cycles: resident size after each
//
// Times are printed as "key value" lines on stdout.

#include "app/create_app.h"
#include "app/main_controller.h"
#include "db/repository.h"
#include "services/auth.h"
#include "services/scheduler.h"
#include "views/dialogs/login_dialog.h"
#include "views/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

using namespace tarnwick;

namespace {

QElapsedTimer since_start;

// Quits the event loop at the watched widget's first paint.
class FirstPaint final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            std::printf("first_paint_ms %lld\n", static_cast<long long>(since_start.elapsed()));
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

void wait_ms(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

long resident_kib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').front().toLong();
        }
    }
    return -1;
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::unique_ptr<MainController> start_controller() {
    auto controller = std::make_unique<MainController>(qApp);
    controller->set_update_check([] { return std::optional<UpdateResult>(); });
    controller->set_tray_support([] { return false; });
    return controller;
}

int prepare(const QString& email, const QString& password) {
    if (!auth::sign_up(email, password, QStringLiteral("Bench")).has_value()) {
        std::fprintf(stderr, "bench: sign-up refused\n");
        return 1;
    }
    for (int t = 0; t < 20; ++t) {
        const Topic topic = repository::create_topic(QStringLiteral("Topic %1").arg(t + 1));
        for (int s = 0; s < 5; ++s) {
            repository::create_roadmap_item(*topic.id,
                                            QStringLiteral("Step %1.%2").arg(t + 1).arg(s + 1),
                                            QString(), s + 1, 30);
        }
    }
    // Ten reminders a day on every day: ten calendar jobs stay registered while idle.
    repository::upsert_reminder_settings(true, QStringLiteral("08:00"), QStringLiteral("22:00"), 10,
                                         127);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    since_start.start();
    const QStringList args = [argc, argv] {
        QStringList list;
        for (int i = 1; i < argc; ++i) {
            list << QString::fromLocal8Bit(argv[i]);
        }
        return list;
    }();
    const QString mode = args.value(0);

    if (mode == QLatin1String("bare")) {
        QApplication app(argc, argv);
        QMainWindow window;
        window.resize(1280, 800);
        FirstPaint watcher;
        window.installEventFilter(&watcher);
        window.show();
        return QApplication::exec();
    }

    const auto app = create_app(argc, argv);
    if (mode == QLatin1String("prepare")) {
        return prepare(args.value(1), qEnvironmentVariable("TARNWICK_BENCH_PASSWORD"));
    }
    if (!auth::current_user().has_value()) {
        std::fprintf(stderr, "bench: no saved session; run prepare first\n");
        return 1;
    }
    auto controller = start_controller();

    if (mode == QLatin1String("app")) {
        controller->setup_after_authentication();
        FirstPaint watcher;
        controller->window()->installEventFilter(&watcher);
        controller->window()->resize(1280, 800);
        controller->window()->show();
        const int code = QApplication::exec();
        controller.reset();
        return code;
    }
    if (mode == QLatin1String("idle")) {
        const int seconds = args.value(1, QStringLiteral("60")).toInt();
        controller->setup_after_authentication();
        controller->window()->resize(1280, 800);
        controller->window()->show();
        wait_ms(3'000); // set-up, entrance animations, the start-up checks
        std::printf("reminder_jobs %zu\n", scheduler::get_scheduler().jobs().size());
        const double before = cpu_seconds();
        wait_ms(seconds * 1000);
        const double used = cpu_seconds() - before;
        std::printf("idle_cpu_seconds %.3f\nidle_cpu_percent %.3f\n", used, 100.0 * used / seconds);
        return 0;
    }
    if (mode == QLatin1String("cycles")) {
        const int cycles = args.value(1, QStringLiteral("10")).toInt();
        const QString email = args.value(2);
        const QString password = qEnvironmentVariable("TARNWICK_BENCH_PASSWORD");
        controller->setup_after_authentication();
        controller->window()->resize(1280, 800);
        controller->window()->show();
        wait_ms(1'500);
        std::printf("rss_kib_cycle_0 %ld\n", resident_kib());
        for (int cycle = 1; cycle <= cycles; ++cycle) {
            // The application's own sign-out; the sign-in dialog that follows is answered.
            QTimer answer;
            QObject::connect(&answer, &QTimer::timeout, &answer, [&answer, email, password] {
                auto* dialog = qobject_cast<LoginDialog*>(QApplication::activeModalWidget());
                if (dialog == nullptr) {
                    return;
                }
                answer.stop();
                dialog->findChild<QLineEdit*>(QStringLiteral("LoginEmail"))->setText(email);
                dialog->findChild<QLineEdit*>(QStringLiteral("LoginPassword"))->setText(password);
                dialog->findChild<QPushButton*>(QStringLiteral("SignInButton"))->click();
            });
            answer.start(20);
            controller->sign_out(); // returns once signed in again
            wait_ms(1'000);
            std::printf("rss_kib_cycle_%d %ld\n", cycle, resident_kib());
        }
        return 0;
    }
    std::fprintf(stderr, "usage: bench_startup_probe prepare|bare|app|idle|cycles ...\n");
    return 2;
}
