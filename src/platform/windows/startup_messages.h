// A start that fails writes its line to the standard error stream. A program started from
// Explorer or the installer has no such stream: then the failure is also shown at once in a
// box, in words a user can act on.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace norvo::win {

// Whether this process's standard error leads somewhere (a console, a file or a pipe).
bool standard_error_usable();

// What the box says, in UTF-8, and whether it offers to open the runtime's download page.
struct StartupNotice {
  std::string text;
  bool offers_download = false;
};

// The notice for a failed start: `line` as written to the standard error stream, `cause`
// the failure behind it.
StartupNotice startup_notice(std::string_view line, const Error& cause);

// The start-up failure presenter: when the standard error leads nowhere, shows the notice in
// a box and, when the user agrees, opens the runtime's download page. Returns once the box is
// closed.
void show_startup_failure(std::string_view line, const Error& cause);

}  // namespace norvo::win
