#pragma once

// What the sync records say about this computer.

#include <QString>
#include <optional>

namespace tarnwick {

struct DeviceInfo {
    std::optional<QString> device_model; // the network host name
    std::optional<QString> os_version;   // "Linux 6.1.0-18-amd64", "macOS 14.5", "Windows 10"
    std::optional<QString> app_version;  // APP_VERSION
};

namespace device_info {

// Describes the computer; never fails. A part the system does not report is absent.
DeviceInfo collect();

} // namespace device_info

} // namespace tarnwick
