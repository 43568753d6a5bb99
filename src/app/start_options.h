#pragma once

// The program's own command-line options. Qt has taken its own options out of the arguments
// already; --help and --version answer and end the process here.

#include <QStringList>

namespace tarnwick {

struct StartOptions {
    // Started by the login's autostart entry: hidden in the tray (minimised without one), and
    // a running instance is left as it is rather than brought to the front.
    bool background = false;
    // `--import FILE`: a Markdown file to preview for import once the window is up (by the
    // running instance when there is one). Absolute; empty when not given.
    QString import_file;
};

// Parses the application's arguments (QCoreApplication::arguments()). Must run after the
// application object exists.
StartOptions parse_start_options(const QStringList& arguments);

} // namespace tarnwick
