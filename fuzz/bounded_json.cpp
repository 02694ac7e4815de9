// The JSON repair pass on arbitrary bytes: what it lets through is valid UTF-8 that a strict
// parser reads without a string error, repairing twice changes nothing more, and text the
// strict parser already accepts is left exactly as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json/bounded.h"
#include "core/text/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto repaired = norvo::json::repair(text);
  // The parser stops at a zero byte; text with one is never valid JSON.
  const bool valid = text.find('\0') == std::string_view::npos &&
                     !nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false).is_discarded();
  if (!repaired) {
    // Only the bounds refuse.
    if (repaired.error().message.rfind("nested too deeply", 0) != 0 &&
        repaired.error().message.rfind("too large", 0) != 0) {
      __builtin_trap();
    }
    return 0;
  }
  if (!norvo::text::is_valid_utf8(*repaired)) __builtin_trap();
  if (valid && *repaired != text) __builtin_trap();

  const auto again = norvo::json::repair(*repaired, {.max_bytes = repaired->size(), .max_depth = 64});
  if (!again || *again != *repaired) __builtin_trap();

  if (const auto value = norvo::json::parse(text)) {
    // Every string in it is valid UTF-8: the strict serialiser does not throw.
    (void)value->dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } else if (valid) {
    __builtin_trap();
  }
  return 0;
}
