#pragma once

// Idle means idle: a decorative animation or a rotating text runs only while someone can see
// it, so the GUI thread sleeps while the window is hidden, minimised or in the background. The
// gate reports every moment when that may have changed; the owner starts or stops its timer.

#include <QWidget>
#include <functional>

namespace tarnwick {

// Visible, in a window that is not minimised.
bool on_screen(const QWidget* widget);
// On screen, in the active window.
bool worth_animating(const QWidget* widget);

// Calls `changed()` whenever on_screen or worth_animating may have changed for `widget`: the
// widget or its window shown or hidden, the window minimised, restored, activated or
// deactivated. Ends with the widget.
void follow_animation_gate(QWidget* widget, std::function<void()> changed);

} // namespace tarnwick
