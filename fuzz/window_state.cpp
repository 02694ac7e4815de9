// The window-state loader on arbitrary text: it never crashes, and whatever it accepts is
// written so that loading it again gives the same table and the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/window_state/window_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace norvo::window_state;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto table = parse_window_state(text);
  if (!table) return 0;
  const std::string written = serialize_window_state(*table);
  const auto again = parse_window_state(written);
  if (!again || *again != *table) __builtin_trap();
  if (serialize_window_state(*again) != written) __builtin_trap();
  return 0;
}
