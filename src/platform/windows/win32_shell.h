// The Win32 shell: the one place the Windows platform is chosen.
#pragma once

#include <chrono>

#include "shell/builder.h"

namespace norvo::win {

// How long creating a window waits for its web engine before set-up fails.
inline constexpr std::chrono::seconds web_engine_start_limit{60};

// The application over Win32, with this process's command line as its arguments.
shell::Builder make_builder();

}  // namespace norvo::win
