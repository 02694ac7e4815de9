// The GTK 3 + WebKitGTK shell: the one place the Linux platform is chosen.
#pragma once

#include <memory>

#include "shell/shell.h"

namespace norvo::gtk {

// argv as main received it; the shell keeps its own copy of the strings.
std::unique_ptr<shell::Builder> make_builder(int argc, char** argv);

}  // namespace norvo::gtk
