// The message a second start sends to the running instance: its current directory and its
// argument list, as UTF-8 text "cwd|arg0|arg1|..." followed by one zero byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norvo::instance {

// The message's tag (COPYDATASTRUCT::dwData); a message with another tag is not ours.
inline constexpr std::uintptr_t handover_tag = 1542;

struct Handover {
  std::string cwd;
  std::vector<std::string> args;
  friend bool operator==(const Handover&, const Handover&) = default;
};

// The message bytes, terminating zero included (its length is cbData). Invalid UTF-8 is
// replaced with U+FFFD. "|" is the separator and is not escaped: an argument that contains
// it arrives as two. An empty list is sent as the directory alone, so it arrives empty.
std::string encode_handover(std::string_view cwd, const std::vector<std::string>& args);

// Reads up to the first zero byte (the whole buffer if there is none), replaces invalid UTF-8,
// then splits at the first "|" into the directory and, at every further "|", the arguments.
// Without any "|", the whole text is the directory and the list is empty.
Handover decode_handover(std::string_view bytes);


}  // namespace norvo::instance
