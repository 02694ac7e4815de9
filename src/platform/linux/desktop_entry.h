// XDG autostart entries: the .desktop file this program writes and how the desktop reads it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace norvo::gtk {

// One argument of an Exec line: quoted when `always_quote` is set or when it holds a reserved
// character, with the escapes a desktop entry needs inside quotes ('"', '`', '$', '\'),
// "%" doubled (field codes), then escaped once more as a string value ('\' -> "\\", line
// breaks and tabs as "\n", "\r", "\t").
std::string exec_argument(std::string_view argument, bool always_quote);

// The Exec value: the program path (always quoted), then each argument after one space.
std::string exec_line(std::string_view program, const std::vector<std::string>& args);

// The whole autostart file. `program` also goes into TryExec, so once the program is gone
// the desktop skips the entry instead of failing to start it at every login.
std::string autostart_entry(std::string_view name, std::string_view program, std::string_view exec);

// Whether an autostart file's text leaves the entry on: neither Hidden=true nor
// X-GNOME-Autostart-enabled=false in its [Desktop Entry] group. ErrorKind::wrong_type when
// the text is not a desktop entry at all.
Result<bool> entry_enabled(std::string_view text);

}  // namespace norvo::gtk
