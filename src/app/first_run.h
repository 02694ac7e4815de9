#pragma once

#include "shell/shell.h"

namespace norvo::app {

// Start with the OS is switched on once per user, at the first start that manages to; a
// marker file records it, so the user's later choice is never overridden.
void run_first_start_step(shell::App& app);

}  // namespace norvo::app
