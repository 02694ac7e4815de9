// The GTK 3 + WebKitGTK shell: the one place the Linux platform is chosen.
#pragma once

#include "shell/builder.h"

namespace norvo::gtk {

// argv as main received it; the shell keeps its own copy of the strings.
shell::Builder make_builder(int argc, char** argv);

}  // namespace norvo::gtk
