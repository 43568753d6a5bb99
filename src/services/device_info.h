#pragma once

// What the sync records say about this computer.

#include "models/records.h"

namespace tarnwick::device_info {

// Describes the computer; never fails. A part the system does not report is absent.
DeviceInfo collect();

} // namespace tarnwick::device_info
