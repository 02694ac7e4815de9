#include "core/json/bounded.h"

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/text/utf.h"

namespace norvo::json {
namespace {

std::optional<std::uint32_t> hex4(std::string_view text, std::size_t at) {
  if (at > text.size() || text.size() - at < 4) return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

// The code unit of a \uXXXX escape starting at `at` (the backslash), if there is one.
std::optional<std::uint32_t> escaped_unit(std::string_view text, std::size_t at) {
  if (at + 1 >= text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  return hex4(text, at + 2);
}

bool is_high_surrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

constexpr std::string_view kReplacementEscape = "\\ufffd";  // as long as any \uXXXX

Error refused(std::string message) { return failure(std::move(message), ErrorKind::invalid_argument); }

}  // namespace

Result<std::string> repair(std::string_view text, const Limits& limits) {
  if (text.size() > limits.max_bytes) {
    return refused("too large: " + std::to_string(text.size()) + " bytes, at most " +
                   std::to_string(limits.max_bytes));
  }
  std::string out = text::is_valid_utf8(text) ? std::string(text) : text::to_valid_utf8(text);

  // One pass. Outside strings it counts open brackets (for a valid prefix this is the
  // parser's depth; an invalid prefix stops the parser anyway). Inside strings it skips
  // escapes, so "\\ud800" is a backslash and letters, and rewrites lone surrogate escapes
  // in place: the replacement has the same length, so positions stay valid.
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (in_string) {
      if (c == '"') {
        in_string = false;
      } else if (c == '\\') {
        const auto unit = escaped_unit(out, i);
        if (!unit || (!is_high_surrogate(*unit) && !is_low_surrogate(*unit))) {
          ++i;  // the escaped character, whatever it is
          continue;
        }
        if (is_high_surrogate(*unit)) {
          if (const auto next = escaped_unit(out, i + 6); next && is_low_surrogate(*next)) {
            i += 11;  // a proper pair: both escapes stay
            continue;
          }
        }
        out.replace(i, kReplacementEscape.size(), kReplacementEscape);
        i += kReplacementEscape.size() - 1;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > limits.max_depth) {
          return refused("nested too deeply: more than " + std::to_string(limits.max_depth) +
                         " levels");
        }
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;  // an unmatched closer is the parser's error to report
        break;
      default:
        break;
    }
  }
  return out;
}

Result<nlohmann::json> parse(std::string_view text, const Limits& limits) {
  auto repaired = repair(text, limits);
  if (!repaired) return repaired.error();
  // The parser takes a zero byte for the end of the text and would accept "1\0junk"; no
  // raw zero byte belongs in JSON text.
  if (repaired->find('\0') != std::string::npos) return refused("malformed JSON");
  auto value = nlohmann::json::parse(*repaired, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return refused("malformed JSON");
  return value;
}

}  // namespace norvo::json
