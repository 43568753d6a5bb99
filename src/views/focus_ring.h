#pragma once

// The keyboard focus ring: a 2 px `primary` ring drawn FOCUS_RING_GAP px outside whichever
// control has the keyboard focus, its corners following the control's radius. One ring per
// application follows the focus; it shows for focus that came from the keyboard (Tab, a
// shortcut, a program's setFocus) and stays hidden while the user works with the mouse.
//
// Rings go to every button (push, tool, check and radio buttons, links drawn as buttons) and
// to any widget that declares a radius with set_focus_ring_radius (toggles, check circles,
// chips). Text fields and the stepper show focus by their own border instead.

class QWidget;

namespace tarnwick {
namespace focus_ring {

// Installs the application-wide ring once; later calls do nothing. apply_theme and the
// focusable controls of this module call it, so every window has it.
void install();

// The ring's widget while it is shown (a child of a widget of the focused control's window),
// else nullptr.
QWidget* shown_ring();
// The control the shown ring is drawn around, else nullptr.
QWidget* target();

// The corner radius the ring follows for `control`: its declared one, else 4 px for check
// boxes and radio buttons, else half its height up to SHAPE_SMALL.
int radius_for(const QWidget* control);
// Whether `control` gets a ring at all.
bool wants_ring(const QWidget* control);

} // namespace focus_ring

// Declares a control's corner radius for its focus ring and makes it eligible for one.
void set_focus_ring_radius(QWidget* control, int radius);

} // namespace tarnwick
