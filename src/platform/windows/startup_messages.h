// Start-up failures are written to the standard error stream. A GUI program started from
// Explorer has none; then what is written there is collected and, at exit, also shown in a
// message box, so a program that cannot start does not end without a word.
#pragma once

#include <string>

namespace norvo::win {

// Whether this process's standard error leads somewhere (a console, a file or a pipe).
bool standard_error_usable();

// When the standard error leads nowhere, points it at a pipe read by a thread of its own and
// shows what arrived in a message box titled `title` when the process exits.
void route_startup_messages(std::wstring title);

}  // namespace norvo::win
