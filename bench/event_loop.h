#pragma once

// Waiting in a benchmark that drives the whole application: the event loop keeps running, so
// workers' results, timers and paints go on as they would for a user.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace bench {

inline void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Spins until `done`; false when `limit_ms` passed first.
inline bool spin_until(const std::function<bool()>& done, int limit_ms = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limit_ms) {
            return false;
        }
        spin(10);
    }
    return true;
}

} // namespace bench
