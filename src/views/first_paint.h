#pragma once

// Work that may wait until the user sees something: a start shown from the disk copy sends
// nothing to the server, and starts no background check, before the window's first frame.

#include <QObject>
#include <QWidget>
#include <functional>

namespace tarnwick {

// Calls `then` once `window` has painted its first frame: on the event loop's next turn after
// that frame, or on its next turn at once when the window has painted before or is not
// shown by then (hidden, minimised). Never later than FIRST_PAINT_LIMIT_MS either, for a
// platform that shows without painting. Nothing is called once `context` is gone.
inline constexpr int FIRST_PAINT_LIMIT_MS = 2000;
void after_first_paint(QWidget* window, QObject* context, std::function<void()> then);

} // namespace tarnwick
