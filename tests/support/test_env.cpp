/*
 * Supplies what tests share: the backend's address and keys, read once from the file named by
 * TARNWICK_TEST_BACKEND_ENV; a private HOME with XDG directories under it, restored on
 * destruction; a loopback port with no listener; and unique account e-mails.
 */
#include "test_env.h"

#include <QFile>
#include <QUuid>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnwick::test {

const BackendEnv& backend_env() {
    // A function-local static, built once; if the lambda throws, the next call tries again.
    static const BackendEnv env = [] {
        const QString path = qEnvironmentVariable("TARNWICK_TEST_BACKEND_ENV");
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error("test backend env file missing; run the tests through ctest");
        }
        BackendEnv result;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine()).trimmed();
            // Splits at the first '=', so values may contain '='; lines without one and unknown
            // keys are skipped.
            const auto eq = line.indexOf(QLatin1Char('='));
            if (eq < 0) {
                continue;
            }
            const QString key = line.left(eq);
            const QString value = line.mid(eq + 1);
            if (key == QLatin1String("SUPABASE_URL")) {
                result.url = value;
            } else if (key == QLatin1String("SUPABASE_KEY")) {
                result.anon_key = value;
            } else if (key == QLatin1String("SUPABASE_SERVICE_KEY")) {
                result.service_key = value;
            }
        }
        return result;
    }();
    return env;
}

ScopedHome::ScopedHome()
    : old_home_(qgetenv("HOME")), old_config_(qgetenv("XDG_CONFIG_HOME")),
      old_data_(qgetenv("XDG_DATA_HOME")) {
    qputenv("HOME", dir_.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir_.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (dir_.path() + QStringLiteral("/.local/share")).toUtf8());
}

ScopedHome::~ScopedHome() {
    auto restore = [](const char* name, const QByteArray& value) {
        // qgetenv gives a null array for an unset variable, so unset variables are unset again
        // rather than set empty.
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    };
    restore("HOME", old_home_);
    restore("XDG_CONFIG_HOME", old_config_);
    restore("XDG_DATA_HOME", old_data_);
}

int closed_port() {
    // The zeroed sin_port lets bind pick a free port; the socket never listens, and closing it
    // frees the port.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

QString unique_email(const QString& prefix) {
    // Twelve characters of a braceless UUID: eight hex digits, a hyphen and three more.
    return prefix + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces).left(12) +
           QStringLiteral("@example.com");
}

} // namespace tarnwick::test
