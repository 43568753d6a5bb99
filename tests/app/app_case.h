#pragma once

// What the whole-application tests share around each case: the process's client pointed at the
// test backend (or a relay in front of it), a fake notification service on the private bus, and
// the clean-up that ends a case whatever it left behind.

#include "../services/fake_notifications.h"
#include "app/main_controller.h"
#include "services/auth.h"
#include "support/modal_watchdog.h"
#include "support/test_env.h"

#include <QApplication>
#include <functional>
#include <memory>

namespace tarnwick::test {

// For initTestCase(): points the client at `url` (the test backend when empty) and starts the
// fake notification service; null when it could not be registered on the bus.
inline std::unique_ptr<FakeNotificationService> start_app_tests(const QString& url = {}) {
    const BackendEnv& env = backend_env();
    qputenv("SUPABASE_URL", (url.isEmpty() ? env.url : url).toUtf8());
    qputenv("SUPABASE_KEY", env.anon_key.toUtf8());
    auto daemon = std::make_unique<FakeNotificationService>();
    if (!daemon->start()) {
        return nullptr;
    }
    return daemon;
}

// For cleanup(): closes what a case left open, drops the application, runs `then` (a case's
// own leftovers), signs out and drops the private HOME.
inline void end_app_case(std::unique_ptr<MainController>& controller,
                         std::unique_ptr<ScopedHome>& home,
                         const std::function<void()>& then = {}) {
    ModalWatchdog::close_all();
    controller.reset();
    if (then) {
        then();
    }
    try {
        auth::sign_out();
    } catch (...) {
    }
    QApplication::setQuitOnLastWindowClosed(true);
    home.reset();
}

} // namespace tarnwick::test
