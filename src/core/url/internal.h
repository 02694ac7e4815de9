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

// The percent-encode sets as tables of bytes, indexed [set][byte]. Bytes 0x80 and above belong
// to every set (they are parts of non-ASCII code points, which every set encodes).
// URL standard #percent-encoded-bytes
constexpr std::size_t encode_set_count = 8;
using EncodeSetTable = std::array<std::array<bool, 256>, encode_set_count>;
constexpr EncodeSetTable build_encode_sets() {
  // Each set is the previous one plus a few code points, as the standard defines them.
  EncodeSetTable t{};
  auto add = [&t](EncodeSet set, std::string_view chars) {
    for (char c : chars) t[static_cast<std::size_t>(set)][static_cast<unsigned char>(c)] = true;
  };
  auto copy = [&t](EncodeSet to, EncodeSet from) {
    t[static_cast<std::size_t>(to)] = t[static_cast<std::size_t>(from)];
  };
  // C0 control percent-encode set: C0 controls and everything above U+007E.
  for (std::size_t b = 0; b < 256; ++b) t[static_cast<std::size_t>(EncodeSet::c0_control)][b] = b < 0x20 || b > 0x7e;
  copy(EncodeSet::fragment, EncodeSet::c0_control);
  add(EncodeSet::fragment, " \"<>`");
  copy(EncodeSet::query, EncodeSet::c0_control);
  add(EncodeSet::query, " \"#<>");
  copy(EncodeSet::special_query, EncodeSet::query);
  add(EncodeSet::special_query, "'");
  copy(EncodeSet::path, EncodeSet::query);
  add(EncodeSet::path, "?^`{}");
  copy(EncodeSet::userinfo, EncodeSet::path);
  add(EncodeSet::userinfo, "/:;=@[\\]|");
  copy(EncodeSet::component, EncodeSet::userinfo);
  add(EncodeSet::component, "$%&+,");
  copy(EncodeSet::form_urlencoded, EncodeSet::component);
  add(EncodeSet::form_urlencoded, "!'()~");
  return t;
}
inline constexpr EncodeSetTable percent_encode_sets = build_encode_sets();

constexpr bool in_encode_set(EncodeSet set, unsigned char byte) {
  return percent_encode_sets[static_cast<std::size_t>(set)][byte];
}

// Host pieces (host.cpp).
std::optional<std::uint32_t> parse_ipv4(std::string_view input);
void serialize_ipv4(std::uint32_t address, std::string& out);
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);
void serialize_ipv6(const std::array<std::uint16_t, 8>& address, std::string& out);
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict);
// Fast path of the authority and host states with the host parser, for a special URL: the host
// at `begin` of `input`, up to where the host state ends it (":", "/", "?", "#", "\\" or the
// end), found, checked and converted together, on input that has not been cleaned yet. An
// empty host, an "@" (credentials), a "[" (an IPv6 address), a tab or newline and ill-formed
// UTF-8 are left to the states. `length` is the host's length in the input; a
// failed host is a failed URL only when no "@" follows in the authority (the caller's part).
struct LeadingHost {
  enum Outcome : std::uint8_t { parsed, failed, not_handled };
  std::size_t length;
  Outcome outcome;
};
LeadingHost parse_leading_special_host(std::string_view input, std::size_t begin, std::string& out);
// The URL parser without its fast path for common addresses: every input through the states.
// The tests hold parse() to it.
std::optional<Url> parse_by_states(std::string_view input, const Url* base = nullptr);
// UTS #46 ToASCII with the URL standard's flags (idna.cpp); per-label work goes to the platform.
std::optional<std::string> uts46_to_ascii(std::string_view domain, bool be_strict);


}  // namespace norvo::url::detail
