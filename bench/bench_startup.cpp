// Start-up with a restored session: from the lifecycle owner's set-up to the window on screen,
// with no update site, with an update site on a closed port and with one that accepts and
// never answers. The checks run off the GUI thread, so the three should match; beside them
// the bare update check in each configuration (what the window would wait for if it ran on
// the GUI thread) and a bare Qt window as the baseline.
//
// Needs a running tarnwick-backend: TARNWICK_TEST_BACKEND_ENV names its env file (the one
// `scripts/backend start --dir DIR` writes as DIR/env). Runs offscreen.

#include "app/main_controller.h"
#include "services/auth.h"
#include "services/update_service.h"
#include "views/main_window.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QUuid>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using tarnwick::MainController;
using tarnwick::UpdateResult;

// A loopback port that accepts connections (the kernel completes them) and never answers.
class SilentListener {
public:
    SilentListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 64);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(m_fd); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

SilentListener& silent() {
    static SilentListener listener;
    return listener;
}

// 0: no update site, 1: closed port, 2: accepts and never answers.
QString endpoint(int kind) {
    static const int closed = closed_port();
    switch (kind) {
    case 1:
        return QStringLiteral("http://127.0.0.1:%1/api/version").arg(closed);
    case 2:
        return QStringLiteral("http://127.0.0.1:%1/api/version").arg(silent().port());
    default:
        return QString();
    }
}

void BM_window_shown(benchmark::State& state) {
    const QString site = endpoint(int(state.range(0)));
    for (auto _ : state) {
        auto controller = std::make_unique<MainController>(qApp);
        controller->set_update_check(
            [site] { return tarnwick::update_service::check(site, QStringLiteral("1.0.0")); });
        controller->set_tray_support([] { return false; });
        controller->setup_after_authentication();
        controller->window()->show();
        QApplication::processEvents();
        state.PauseTiming();
        controller.reset(); // waits (bounded) for the check, off the clock
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_bare_update_check(benchmark::State& state) {
    const QString site = endpoint(int(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarnwick::update_service::check(site, QStringLiteral("1.0.0")));
    }
}

void BM_bare_qt_window(benchmark::State& state) {
    for (auto _ : state) {
        QMainWindow window;
        window.resize(1200, 800);
        window.show();
        QApplication::processEvents();
    }
}

} // namespace

BENCHMARK(BM_window_shown)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bare_update_check)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bare_qt_window)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    QFile env(qEnvironmentVariable("TARNWICK_TEST_BACKEND_ENV"));
    if (!env.open(QIODevice::ReadOnly)) {
        std::fputs("bench_startup: set TARNWICK_TEST_BACKEND_ENV to a running backend's env file\n",
                   stderr);
        return 2;
    }
    while (!env.atEnd()) {
        const QByteArray line = env.readLine().trimmed();
        const auto eq = line.indexOf('=');
        if (line.startsWith("SUPABASE_URL=") || line.startsWith("SUPABASE_KEY=")) {
            qputenv(line.left(eq).constData(), line.mid(eq + 1));
        }
    }
    QApplication app(argc, argv);
    const QString email = QStringLiteral("startup-%1@example.org")
                              .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!tarnwick::auth::sign_up(email, QStringLiteral("secret12"), QStringLiteral("Bench"))) {
        std::fputs("bench_startup: sign-up failed\n", stderr);
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
