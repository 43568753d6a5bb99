#pragma once

namespace tarnwick {

// The application's version, sent with sync records and compared with the update endpoint.
inline constexpr const char* APP_VERSION = "1.0.0";

} // namespace tarnwick
