#pragma once

// The two checks a session starts with, each on a worker so that neither holds up the window:
// whether the desktop can show notifications (asked only when reminders are on) and whether a
// newer version is out. Their banners appear when (and if) the answers arrive, the update
// banner above the notification banner whichever comes first; an answer that arrives after
// its session ended shows nothing.

#include "services/update_service.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

namespace tarnwick {

class MainWindow;
class WindowBanners;

class StartupChecks final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StartupChecks)
public:
    using UpdateCheck = std::function<std::optional<UpdateResult>()>;

    StartupChecks(MainWindow* window, WindowBanners* banners, QObject* parent = nullptr);

    // Starts both checks for a new session; answers still on their way for an earlier one
    // are dropped.
    void start(UpdateCheck update_check);
    // The session has ended: its answers show nothing.
    void drop() { ++m_session; }

Q_SIGNALS:
    // Both checks of a start have reported (whatever they found).
    void finished();

private:
    void reported();

    MainWindow* m_window; // not owned, outlives this object
    QPointer<WindowBanners> m_banners;
    quint64 m_session = 0;
    int m_pending = 0;
};

} // namespace tarnwick
