// UTF-8 <-> UTF-16 at the edge to Win32.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvo::win {

// UTF-16 for a Win32 call; nullopt when `text` is not valid UTF-8 (nothing is guessed).
std::optional<std::wstring> to_wide(std::string_view text);

// UTF-8 from Win32 text, each unpaired surrogate replaced by U+FFFD.
std::string to_utf8(std::wstring_view text);

// A command line split as Windows splits it (CommandLineToArgvW), each argument in UTF-8.
std::vector<std::string> split_command_line(const std::wstring& command_line);
// This process's arguments, the program's path first.
std::vector<std::string> command_line_args();

// One argument written so that CommandLineToArgvW gives it back unchanged (quotes and the
// backslashes before them escaped). Not for the first element, the program's path.
std::wstring quote_argument(std::wstring_view argument);

}  // namespace norvo::win
