// Host parsing and serialising: domains, IPv4, IPv6 and opaque hosts.
// URL standard #hosts-(domains-and-ip-addresses)
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "core/text/utf.h"
#include "core/url/internal.h"
#include "core/url/scan.h"

namespace norvo::url {
namespace detail {
namespace {

constexpr std::uint64_t ipv4_number_cap = std::uint64_t{1} << 40;  // anything past 2^32 fails anyway

struct Ipv4Number {
  std::uint64_t value = 0;  // saturated at ipv4_number_cap
};

// URL standard #ipv4-number-parser
std::optional<Ipv4Number> parse_ipv4_number(std::string_view input) {
  // 1. The empty string is not a number.
  if (input.empty()) return std::nullopt;
  // 2-4. A "0x"/"0X" prefix means hexadecimal, a leading "0" octal.
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // 5. Nothing left: zero.
  if (input.empty()) return Ipv4Number{0};
  // 6-7. Every code point must be a digit of the radix.
  Ipv4Number result;
  for (char c : input) {
    int digit = 0;
    if (radix == 16) {
      if (!is_ascii_hex_digit(c)) return std::nullopt;
      digit = hex_value(c);
    } else {
      if (!is_ascii_digit(c) || c - '0' >= radix) return std::nullopt;
      digit = c - '0';
    }
    if (result.value < ipv4_number_cap) {
      result.value = result.value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    }
  }
  // 8. The standard also reports whether a validation error happened; we need only the value.
  return result;
}

// URL standard #ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) {
  // 1-2. Split on "."; an empty last part (a trailing dot) is ignored unless it is the only one.
  if (!input.empty() && input.back() == '.') {
    if (input.size() == 1) return false;
    input.remove_suffix(1);
  }
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  // Fast path: digits and IPv4 numbers in every radix start with a digit; a name does not.
  if (last.empty() || !is_ascii_digit(last.front())) return false;
  // 3-4. All ASCII digits.
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) return true;
  }
  // 5. Or a valid IPv4 number in any radix.
  return parse_ipv4_number(last).has_value();
}

// URL standard #concept-opaque-host-parser
std::optional<std::string> parse_opaque_host(std::string_view input) {
  // 1. Forbidden host code points fail.
  for (char c : input) {
    if (is_forbidden_host_code_point(c)) return std::nullopt;
  }
  // 2-3. Stray "%" and non-URL code points are only validation errors.
  // 4. Encode with the C0 control percent-encode set.
  return percent_encode(input, EncodeSet::c0_control);
}

// Fast path of the host parser's steps 4-6. Byte classes of a domain: upper-case letters,
// forbidden domain code points, and what needs the general path (non-ASCII bytes and "%").
// (The last two classes serve parse_leading_special_host: where the host state ends the host
// of a special URL, and what it leaves to the general states.)
enum : std::uint8_t {
  upper_case = 1,
  forbidden_in_domain = 2,
  needs_decoding = 4,
  ends_special_host = 8,
  not_a_plain_authority = 16,
  hyphen = 32,
};
constexpr std::array<std::uint8_t, 256> domain_byte_classes = [] {
  std::array<std::uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    if (c >= 'A' && c <= 'Z') t[b] = upper_case;
    if (b < 0x80 && c != '%' && is_forbidden_domain_code_point(c)) t[b] = forbidden_in_domain;
    if (b >= 0x80 || c == '%') t[b] = needs_decoding;
  }
  for (char c : std::string_view(":/?#\\")) t[static_cast<unsigned char>(c)] |= ends_special_host;
  // "@" (credentials), "[" (IPv6) and the tabs and newlines the cleaning step removes.
  for (char c : std::string_view("@[\t\n\r")) t[static_cast<unsigned char>(c)] |= not_a_plain_authority;
  t['-'] |= hyphen;
  return t;
}();

enum class PlainDomain : std::uint8_t { lowered, forbidden, not_plain };

// An ASCII domain without "%" and without a label starting with "xn--" needs no decoding, and
// domain to ASCII only lower-cases it (UTS #46 maps ASCII upper case to lower case and keeps
// the rest when not strict). Checks the domain in one pass and gives it lower-cased in `out`. A
// forbidden domain code point in it fails whatever follows, as nothing in the later steps
// removes it.
PlainDomain lower_plain_domain(std::string_view input, std::string& out) {
  bool label_start = true;
  std::uint8_t seen = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    const std::uint8_t classes = domain_byte_classes[static_cast<unsigned char>(c)];
    if (classes & needs_decoding) return PlainDomain::not_plain;
    if (classes & forbidden_in_domain) return PlainDomain::forbidden;
    if (label_start && starts_with_xn(input.substr(i))) return PlainDomain::not_plain;
    label_start = c == '.';
    seen |= classes;
  }
  // Written only now, so that a domain that is not plain costs no allocation here.
  out.assign(input);
  if (seen & upper_case) {
    for (char& c : out) c = to_ascii_lower(c);
  }
  return PlainDomain::lowered;
}

}  // namespace

// URL standard #concept-ipv4-parser
std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  // 1-2. Split on "."; a trailing empty part is dropped (a validation error only).
  std::string_view parts[5];
  std::size_t count = 0;
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    // 3. More than four parts fail.
    if (count == 4) return std::nullopt;
    parts[count++] = input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // 4-5. Parse each part as an IPv4 number.
  std::uint64_t numbers[4] = {};
  for (std::size_t i = 0; i < count; ++i) {
    const auto number = parse_ipv4_number(parts[i]);
    if (!number) return std::nullopt;
    numbers[i] = number->value;
  }
  // 6-7. Every part but the last must fit in a byte.
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // 8. The last part fills the remaining bytes: it must be below 256^(5 - count).
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return std::nullopt;
  // 9-12. Assemble the address.
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

// URL standard #concept-ipv4-serializer
void serialize_ipv4(std::uint32_t address, std::string& out) {
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (8 * i)) & 0xff);
    if (i != 0) out.push_back('.');
  }
}

// URL standard #concept-ipv6-parser
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  // 1-4. Eight zero pieces, no compression yet.
  std::array<std::uint16_t, 8> address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) -> char { return i < n ? input[i] : '\0'; };
  auto eof = [&](std::size_t i) { return i >= n; };

  // 5. A leading "::".
  if (!eof(pointer) && at(pointer) == ':') {
    if (at(pointer + 1) != ':' || eof(pointer + 1)) return std::nullopt;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  // 6. The pieces.
  while (!eof(pointer)) {
    // 6.1 Too many pieces.
    if (piece_index == 8) return std::nullopt;
    // 6.2 A second "::" fails; the first marks the compression.
    if (at(pointer) == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    // 6.3-6.4 Up to four hex digits.
    std::uint32_t value = 0;
    std::size_t length = 0;
    while (length < 4 && !eof(pointer) && is_ascii_hex_digit(at(pointer))) {
      value = value * 0x10 + static_cast<std::uint32_t>(hex_value(at(pointer)));
      ++pointer;
      ++length;
    }
    // 6.5 An embedded IPv4 address.
    if (!eof(pointer) && at(pointer) == '.') {
      if (length == 0) return std::nullopt;
      pointer -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (!eof(pointer)) {
        std::optional<std::uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (eof(pointer) || !is_ascii_digit(at(pointer))) return std::nullopt;
        while (!eof(pointer) && is_ascii_digit(at(pointer))) {
          const auto number = static_cast<std::uint32_t>(at(pointer) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;  // no leading zeros
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    // 6.6 A ":" must be followed by something.
    if (!eof(pointer) && at(pointer) == ':') {
      ++pointer;
      if (eof(pointer)) return std::nullopt;
    } else if (!eof(pointer)) {
      // 6.7 Anything else fails.
      return std::nullopt;
    }
    // 6.8-6.9 Store the piece.
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // 7. Move the pieces after the compression to the end.
  if (compress) {
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // 8. Without compression all eight pieces are needed.
    return std::nullopt;
  }
  return address;
}

// URL standard #concept-ipv6-serializer
void serialize_ipv6(const std::array<std::uint16_t, 8>& address, std::string& out) {
  // 2. Compress the first longest run of two or more zero pieces.
  std::optional<std::size_t> compress;
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_length = j - i;
      compress = i;
    }
    i = j;
  }
  // 3-4. Write the pieces in lower-case hex.
  bool ignore0 = false;
  constexpr char hex[] = "0123456789abcdef";
  for (std::size_t piece_index = 0; piece_index < 8; ++piece_index) {
    if (ignore0 && address[piece_index] == 0) continue;
    ignore0 = false;
    if (compress == piece_index) {
      out += piece_index == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const std::uint16_t piece = address[piece_index];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const int digit = (piece >> shift) & 0xf;
      if (digit != 0 || started || shift == 0) {
        out.push_back(hex[digit]);
        started = true;
      }
    }
    if (piece_index != 7) out.push_back(':');
  }
}

// URL standard #concept-domain-to-ascii
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::string result;
  // 2. Fast path: a plain ASCII domain is only lower-cased (see lower_plain_domain).
  const PlainDomain plain = be_strict ? PlainDomain::not_plain : lower_plain_domain(domain, result);
  if (plain == PlainDomain::forbidden) return std::nullopt;
  if (plain == PlainDomain::not_plain) {
    // 3. Everything else goes through UTS #46 ToASCII.
    auto converted = uts46_to_ascii(domain, be_strict);
    if (!converted) return std::nullopt;
    result = std::move(*converted);
    // UTS #46 may map a domain to nothing (only ignored code points).
    if (result.empty()) return std::nullopt;
  }
  // 4. No forbidden domain code points in the result.
  for (char c : result) {
    if (is_forbidden_domain_code_point(c)) return std::nullopt;
  }
  return result;
}

namespace {

// Whether a label of the domain starts with "xn--".
bool has_a_label(std::string_view domain) {
  for (std::size_t label = 0;;) {
    if (starts_with_xn(domain.substr(label))) return true;
    const std::size_t dot = domain.find('.', label);
    if (dot == std::string_view::npos) return false;
    label = dot + 1;
  }
}

// Byte by byte, for any host the host state may end.
LeadingHost parse_leading_host_bytewise(std::string_view input, std::string& out) {
  // Find the end and classify the bytes in the same pass.
  std::size_t end = 0;
  std::uint8_t seen = 0;
  for (; end < input.size(); ++end) {
    const std::uint8_t classes = domain_byte_classes[static_cast<unsigned char>(input[end])];
    if (classes & (ends_special_host | not_a_plain_authority)) {
      if (classes & not_a_plain_authority) return {end, LeadingHost::not_handled};
      break;
    }
    seen |= classes;
  }
  const std::string_view host = input.substr(0, end);
  if (host.empty()) return {end, LeadingHost::not_handled};
  // An A-label needs decoding; only a host with a "-" can hold one.
  if ((seen & hyphen) && has_a_label(host)) seen |= needs_decoding;
  if (seen & (needs_decoding | forbidden_in_domain)) {
    // Ill-formed UTF-8 is repaired by the cleaning step first.
    if ((seen & needs_decoding) && !text::is_valid_utf8(host)) return {end, LeadingHost::not_handled};
    // The general host parser decides.
    auto parsed = parse_host(host, false);
    if (!parsed) return {end, LeadingHost::failed};
    out = std::move(*parsed);
    return {end, LeadingHost::parsed};
  }
  // A plain ASCII domain (see lower_plain_domain), or an IPv4 address.
  out.assign(host);
  if (seen & upper_case) {
    for (char& c : out) c = to_ascii_lower(c);
  }
  if (ends_in_a_number(out)) {
    const auto ipv4 = parse_ipv4(out);
    if (!ipv4) return {end, LeadingHost::failed};
    out.clear();
    serialize_ipv4(*ipv4, out);
  }
  return {end, LeadingHost::parsed};
}

// Whether the input's byte at `pos` ends the host of a special URL (the end of the input does).
bool ends_special_host_at(std::string_view input, std::size_t pos) {
  return pos == input.size() || (domain_byte_classes[static_cast<unsigned char>(input[pos])] & ends_special_host);
}

}  // namespace

LeadingHost parse_leading_special_host(std::string_view input, std::size_t begin, std::string& out) {
  // The common host first, 16 bytes at a time: lower-case letters, digits, "-" and ".", up to a
  // byte that ends the host. Such a host is its own serialisation unless it holds an A-label or
  // ends in a number, which only a host with a "-" or a digit can.
  std::size_t end = begin;
  std::uint32_t digits = 0;
  std::uint32_t hyphens = 0;
  while (end < input.size()) {
    const HostBlock block = classify_at(input, end, classify_host_block);
    // The block's plain bytes, up to the first other one.
    const auto plain_count = block.not_plain ? static_cast<std::size_t>(std::countr_zero(block.not_plain))
                                             : std::min(block_size, input.size() - end);
    const std::uint32_t plain = (std::uint32_t{1} << plain_count) - 1;
    digits |= block.digit & plain;
    hyphens |= block.hyphen & plain;
    end += plain_count;
    if (block.not_plain) break;
  }
  const std::string_view host = input.substr(begin, end - begin);
  if (host.empty() || !ends_special_host_at(input, end) || (hyphens && has_a_label(host)) ||
      (digits && ends_in_a_number(host))) {
    return parse_leading_host_bytewise(input.substr(begin), out);
  }
  out.assign(host);
  return {host.size(), LeadingHost::parsed};
}

}  // namespace detail

// URL standard #concept-host-parser
std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  using namespace detail;
  // 1. "[...]" is an IPv6 address.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    std::string out = "[";
    serialize_ipv6(*address, out);
    out.push_back(']');
    return out;
  }
  // 2. Hosts of non-special URLs are opaque.
  if (is_opaque) return parse_opaque_host(input);
  // 3. Special hosts are never empty here (the callers check), but stay safe.
  if (input.empty()) return std::nullopt;
  // Fast path: steps 4-6 in one pass for a plain ASCII domain (see lower_plain_domain).
  std::string ascii_domain;
  const PlainDomain plain = lower_plain_domain(input, ascii_domain);
  if (plain == PlainDomain::forbidden) return std::nullopt;
  if (plain == PlainDomain::not_plain) {
    // 4. Percent-decode, then decode as UTF-8 (ill-formed sequences become U+FFFD).
    std::string decoded;
    std::string_view domain = input;
    if (input.find('%') != std::string_view::npos) {
      decoded = percent_decode(input);
      domain = decoded;
    }
    std::string repaired;
    if (!text::is_valid_utf8(domain)) {
      repaired = text::to_valid_utf8(domain);
      domain = repaired;
    }
    // 5-6. Domain to ASCII.
    auto converted = domain_to_ascii(domain, false);
    if (!converted) return std::nullopt;
    ascii_domain = std::move(*converted);
  }
  // 7. A domain that ends in a number is an IPv4 address.
  if (ends_in_a_number(ascii_domain)) {
    const auto ipv4 = parse_ipv4(ascii_domain);
    if (!ipv4) return std::nullopt;
    std::string out;
    serialize_ipv4(*ipv4, out);
    return out;
  }
  // 8. Otherwise the domain itself.
  return ascii_domain;
}

}  // namespace norvo::url
