#pragma once

// One running instance per user: a second start brings the first one's window to the front
// and ends, so that two processes never rotate each other's refresh token out of the shared
// session file, nor schedule the same reminders twice.
//
// The instance holds a lock file in the user's runtime directory ($XDG_RUNTIME_DIR) and
// listens on a local socket beside it. A lock left by a crashed process (its PID no longer
// runs this program) is taken over, with the socket it left.

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;

namespace tarnwick {

class SingleInstance final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)
public:
    // How long a second start keeps trying to reach the first (it may be starting itself).
    static constexpr int ACTIVATE_TIMEOUT_MS = 3'000;

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // The lock file and the socket, in the runtime directory as it is now.
    static QString lock_path();
    static QString socket_path();

    // Takes the lock and starts listening; false while another live instance holds it.
    bool acquire();
    bool is_primary() const { return m_primary; }

    // From a second start: asks the running instance to show its window. Returns whether
    // the request was delivered.
    bool activate_running(int timeout_ms = ACTIVATE_TIMEOUT_MS) const;
    // From a second start: asks the running instance to preview `path` for import (which
    // brings its window forward too).
    bool forward_import(const QString& path, int timeout_ms = ACTIVATE_TIMEOUT_MS) const;

Q_SIGNALS:
    // A second start asked for the window (on the GUI thread, from the event loop).
    void activation_requested();
    // A second start asked to import a file (an absolute path).
    void import_requested(const QString& path);

private:
    void on_connection();
    bool send(const QByteArray& line, int timeout_ms) const;

    QLockFile m_lock;
    QLocalServer* m_server = nullptr;
    bool m_primary = false;
};

} // namespace tarnwick
