// The device description of sync records, checked against what the kernel itself reports.

#include "services/device_info.h"
#include "support/test_registry.h"

#include <QFile>

using namespace tarnwick;

namespace {

// Returns an empty string when the file cannot be read. Otherwise it returns the contents trimmed,
// which drops the trailing newline the kernel writes.
QString proc_text(const char* path) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).trimmed();
}

} // namespace

class TestDeviceInfo : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void describes_this_computer() {
        const DeviceInfo info = device_info::collect();
        // The version is expected to be exactly "1.0.0" on every platform.
        QCOMPARE(info.app_version, std::optional<QString>(QStringLiteral("1.0.0")));
#if defined(Q_OS_LINUX)
        const QString release = proc_text("/proc/sys/kernel/osrelease");
        const QString host = proc_text("/proc/sys/kernel/hostname");
        // Skips rather than fails, because empty kernel values would leave nothing to compare
        // against.
        if (release.isEmpty() || host.isEmpty()) {
            QSKIP("the kernel's own values are not readable here");
        }
        QCOMPARE(info.os_version,
                 std::optional<QString>(QString(QStringLiteral("Linux ") + release)));
        QCOMPARE(info.device_model, std::optional<QString>(host));
#else
        // Other platforms only check that some OS version was found.
        QVERIFY(info.os_version && !info.os_version->isEmpty());
#endif
    }
};

TARNWICK_TEST(TestDeviceInfo)
#include "test_device_info.moc"
