#include "app/single_instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace tarnwick {
namespace {

constexpr char NAME[] = "app.tarnwick.Tarnwick";
constexpr char ACTIVATE[] = "activate\n";
// "import " and the path, percent-encoded so that any file name fits on the one line.
constexpr char IMPORT[] = "import ";

QString runtime_path(const char* suffix) {
    // Qt falls back to a private directory under /tmp when XDG_RUNTIME_DIR is unset.
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) {
        dir = QDir::tempPath();
    }
    return dir + QLatin1Char('/') + QLatin1String(NAME) + QLatin1String(suffix);
}

} // namespace

SingleInstance::SingleInstance(QObject* parent) : QObject(parent), m_lock(lock_path()) {
    // Only a lock whose process has gone is stale, however old: an instance may run for weeks.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    if (m_server) {
        m_server->close(); // removes the socket file before the lock goes
    }
}

QString SingleInstance::lock_path() {
    return runtime_path(".lock");
}

QString SingleInstance::socket_path() {
    return runtime_path(".socket");
}

bool SingleInstance::acquire() {
    if (m_primary) {
        return true;
    }
    // tryLock removes a lock whose PID no longer runs this program and takes it.
    if (!m_lock.tryLock(0)) {
        return false;
    }
    m_primary = true;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = socket_path();
    QLocalServer::removeServer(path); // a crashed instance's socket; we hold the lock now
    if (!m_server->listen(path)) {
        // Still the one instance: later starts wait for the socket in vain and end.
        qWarning("single instance: cannot listen on %s: %s", qPrintable(path),
                 qPrintable(m_server->errorString()));
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::on_connection);
    return true;
}

void SingleInstance::on_connection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto read = [this, socket] {
            if (!socket->canReadLine()) {
                return;
            }
            const QByteArray line = socket->readLine();
            if (line == ACTIVATE) {
                Q_EMIT activation_requested();
            } else if (line.startsWith(IMPORT) && line.endsWith('\n')) {
                const QByteArray path = line.mid(qsizetype(sizeof(IMPORT)) - 1).chopped(1);
                Q_EMIT import_requested(QString::fromUtf8(QByteArray::fromPercentEncoding(path)));
            }
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        read(); // the request may have arrived with the connection
    }
}

bool SingleInstance::activate_running(int timeout_ms) const {
    return send(ACTIVATE, timeout_ms);
}

bool SingleInstance::forward_import(const QString& path, int timeout_ms) const {
    return send(QByteArray(IMPORT) + path.toUtf8().toPercentEncoding() + '\n', timeout_ms);
}

bool SingleInstance::send(const QByteArray& line, int timeout_ms) const {
    const QDeadlineTimer deadline(timeout_ms);
    // The running instance may hold the lock a moment before it listens.
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(socket_path());
        if (socket.waitForConnected(int(deadline.remainingTime()))) {
            socket.write(line);
            const bool sent = socket.waitForBytesWritten(int(deadline.remainingTime()));
            socket.disconnectFromServer();
            return sent;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(50);
    }
}

} // namespace tarnwick
