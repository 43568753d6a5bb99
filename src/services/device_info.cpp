/*
 * Builds a DeviceInfo from the host name, an operating-system string chosen per platform at
 * compile time, and the build's version text. The host name is absent when Qt reports it empty,
 * and so is the OS string on systems other than macOS, Windows and Linux.
 */
#include "services/device_info.h"

#include "config/version.h"

#include <QSysInfo>

namespace tarnwick::device_info {
namespace {

// Turns Qt's empty answer into an absent value, so an empty string is never stored.
std::optional<QString> non_empty(const QString& text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

std::optional<QString> os_version() {
#if defined(Q_OS_MACOS)
    // productVersion() is "14.5"; Qt reports "unknown" when it cannot tell.
    const QString version = QSysInfo::productVersion();
    // Qt's "unknown" gives a bare "macOS" rather than "macOS unknown".
    if (version.isEmpty() || version == QLatin1String("unknown")) {
        return QStringLiteral("macOS");
    }
    return QString(QStringLiteral("macOS ") + version);
#elif defined(Q_OS_WIN)
    // productVersion() is the release ("10", "11"); kernelVersion() the full "10.0.22631".
    QString release = QSysInfo::productVersion();
    // With the release unknown, the kernel version stands in, giving e.g. "Windows 10.0.22631".
    if (release.isEmpty() || release == QLatin1String("unknown")) {
        release = QSysInfo::kernelVersion();
    }
    // trimmed() drops the trailing space when both answers are empty, so the result is "Windows".
    return QString(QStringLiteral("Windows ") + release).trimmed();
#elif defined(Q_OS_LINUX)
    // kernelVersion() is uname's release, e.g. "6.1.0-18-amd64".
    return QString(QStringLiteral("Linux ") + QSysInfo::kernelVersion()).trimmed();
#else
    // Other systems report only the kernel type.
    return non_empty(QSysInfo::kernelType());
#endif
}

} // namespace

DeviceInfo collect() {
    return DeviceInfo{non_empty(QSysInfo::machineHostName()), os_version(),
                      QString::fromLatin1(APP_VERSION)};
}

} // namespace tarnwick::device_info
