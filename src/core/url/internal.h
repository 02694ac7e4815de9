// Helpers shared by the URL parser's translation units. Not part of the public interface.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/url/url.h"

namespace norvo::url::detail {

constexpr bool is_ascii_alpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_hex_digit(char c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
constexpr bool is_ascii_alphanumeric(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
constexpr char to_ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }
constexpr int hex_value(char c) {
  return is_ascii_digit(c) ? c - '0' : ((c | 0x20) - 'a' + 10);
}

// URL standard #forbidden-host-code-point
constexpr bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}
// URL standard #forbidden-domain-code-point
constexpr bool is_forbidden_domain_code_point(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || byte <= 0x1f || c == '%' || byte == 0x7f;
}

// Whether a label starts with an ASCII case-insensitive "xn--" (an A-label's prefix).
constexpr bool starts_with_xn(std::string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
         label[3] == '-';
}

// Whether the byte belongs to the given percent-encode set. Bytes 0x80 and above belong to
// every set (they are parts of non-ASCII code points, which every set encodes).
bool in_encode_set(EncodeSet set, unsigned char byte);

// Host pieces (host.cpp).
std::optional<std::uint32_t> parse_ipv4(std::string_view input);
void serialize_ipv4(std::uint32_t address, std::string& out);
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);
void serialize_ipv6(const std::array<std::uint16_t, 8>& address, std::string& out);
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict);
// UTS #46 ToASCII with the URL standard's flags (idna.cpp); per-label work goes to the platform.
std::optional<std::string> uts46_to_ascii(std::string_view domain, bool be_strict);


}  // namespace norvo::url::detail
