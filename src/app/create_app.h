#pragma once

#include <QApplication>
#include <memory>

namespace tarnwick {

// Creates the GUI application from the process's arguments (they all go to Qt), with the
// saved language and theme applied. `argc` must outlive the application.
std::unique_ptr<QApplication> create_app(int& argc, char** argv);

} // namespace tarnwick
