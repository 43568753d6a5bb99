#pragma once

// Starting at login: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/app.tarnwick.Tarnwick.desktop (~/.config by default), which
// starts the program with --background so that reminders fire without the user opening it.
// The entry is this machine's choice, not the account's, so it lives beside the desktop's
// other autostart entries and nowhere else.

#include <QString>

namespace tarnwick::autostart {

// The command-line option the entry starts the program with.
inline constexpr char BACKGROUND_OPTION[] = "background";

// The entry's file path (its directory is not created here).
QString entry_path();

// The entry's exact text.
QString entry_text();

// Whether the entry exists and is not switched off by the desktop's own Hidden= or
// X-GNOME-Autostart-enabled=false.
bool is_enabled();

// Writes the entry (creating the directory) or removes it. Returns whether the entry is now
// as asked; a failed write leaves no half-written file.
bool set_enabled(bool enabled);

// After the first successful sign-in on this machine: switches starting at login on, once.
// Returns true only on that one call that switched it on (the caller tells the user); later
// calls, or a user who has chosen already, change nothing and return false.
bool apply_first_sign_in_default();

} // namespace tarnwick::autostart
