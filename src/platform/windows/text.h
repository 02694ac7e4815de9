// UTF-8 <-> UTF-16 at the edge to Win32.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norvo::win {

// UTF-16 for a Win32 call; nullopt when `text` is not valid UTF-8 (nothing is guessed).
std::optional<std::wstring> to_wide(std::string_view text);

// UTF-8 from Win32 text, each unpaired surrogate replaced by U+FFFD.
std::string to_utf8(std::wstring_view text);

}  // namespace norvo::win
