// The label structure of UTS #46 ToASCII with the URL standard's flags (CheckHyphens=false,
// CheckBidi=true, CheckJoiners=true, Transitional_Processing=false, UseSTD3ASCIIRules and
// VerifyDnsLength = beStrict, IgnoreInvalidPunycode=false).
// https://www.unicode.org/reports/tr46/#ToASCII
//
// The platform's IDNA library does the per-label work that needs Unicode tables (mapping,
// normalisation, validity, joiners, bidi within a label, Punycode encoding). The libraries
// also apply rules the URL standard switches off (hyphen positions, DNS lengths); this file
// keeps them away from those rules: ASCII labels never reach the library, "xn--" labels are
// decoded and checked here, and hyphens of non-ASCII labels are hidden from it.
#include <cstdint>
#include <vector>

#include "core/url/internal.h"

namespace norvo::url::detail {
namespace {

// RFC 3492 parameters.
constexpr std::uint32_t puny_base = 36, puny_tmin = 1, puny_tmax = 26, puny_skew = 38, puny_damp = 700;
constexpr std::uint32_t puny_initial_bias = 72, puny_initial_n = 128;

std::uint32_t punycode_adapt(std::uint32_t delta, std::uint32_t num_points, bool first_time) {
  delta = first_time ? delta / puny_damp : delta / 2;
  delta += delta / num_points;
  std::uint32_t k = 0;
  while (delta > ((puny_base - puny_tmin) * puny_tmax) / 2) {
    delta /= puny_base - puny_tmin;
    k += puny_base;
  }
  return k + (puny_base - puny_tmin + 1) * delta / (delta + puny_skew);
}

}  // namespace

// https://www.rfc-editor.org/rfc/rfc3492#section-6.2 (decoding procedure)
std::optional<std::u32string> punycode_decode(std::string_view input) {
  std::u32string output;
  std::uint64_t n = puny_initial_n;
  std::uint64_t i = 0;
  std::uint32_t bias = puny_initial_bias;
  std::size_t pos = 0;
  const std::size_t delimiter = input.rfind('-');
  if (delimiter != std::string_view::npos) {
    for (std::size_t j = 0; j < delimiter; ++j) output.push_back(static_cast<unsigned char>(input[j]));
    pos = delimiter + 1;
  }
  constexpr std::uint64_t max_value = 0xffffffffu;
  while (pos < input.size()) {
    const std::uint64_t old_i = i;
    std::uint64_t w = 1;
    for (std::uint32_t k = puny_base;; k += puny_base) {
      if (pos >= input.size()) return std::nullopt;
      const char c = input[pos++];
      std::uint32_t digit = 0;
      if (c >= 'a' && c <= 'z') {
        digit = static_cast<std::uint32_t>(c - 'a');
      } else if (c >= 'A' && c <= 'Z') {
        digit = static_cast<std::uint32_t>(c - 'A');
      } else if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0') + 26;
      } else {
        return std::nullopt;
      }
      i += digit * w;
      if (i > max_value) return std::nullopt;
      const std::uint32_t t = k <= bias ? puny_tmin : (k >= bias + puny_tmax ? puny_tmax : k - bias);
      if (digit < t) break;
      w *= puny_base - t;
      if (w > max_value) return std::nullopt;
    }
    const auto count = static_cast<std::uint32_t>(output.size() + 1);
    bias = punycode_adapt(static_cast<std::uint32_t>(i - old_i), count, old_i == 0);
    n += i / count;
    i %= count;
    if (n > 0x10ffff || (n >= 0xd800 && n <= 0xdfff)) return std::nullopt;
    output.insert(output.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
    ++i;
  }
  return output;
}

// https://www.rfc-editor.org/rfc/rfc3492#section-6.3 (encoding procedure)
std::optional<std::string> punycode_encode(std::u32string_view input) {
  std::string output;
  std::uint64_t n = puny_initial_n;
  std::uint64_t delta = 0;
  std::uint32_t bias = puny_initial_bias;
  std::size_t basic = 0;
  for (char32_t cp : input) {
    if (cp < 0x80) {
      output.push_back(static_cast<char>(cp));
      ++basic;
    }
  }
  std::size_t handled = basic;
  if (basic > 0) output.push_back('-');
  constexpr std::uint64_t max_value = 0xffffffffu;
  auto digit = [](std::uint64_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); };
  while (handled < input.size()) {
    std::uint64_t m = max_value;
    for (char32_t cp : input) {
      if (cp >= n && cp < m) m = cp;
    }
    delta += (m - n) * (handled + 1);
    if (delta > max_value) return std::nullopt;
    n = m;
    for (char32_t cp : input) {
      if (cp < n && ++delta > max_value) return std::nullopt;
      if (cp == n) {
        std::uint64_t q = delta;
        for (std::uint32_t k = puny_base;; k += puny_base) {
          const std::uint32_t t = k <= bias ? puny_tmin : (k >= bias + puny_tmax ? puny_tmax : k - bias);
          if (q < t) break;
          output.push_back(digit(t + (q - t) % (puny_base - t)));
          q = (q - t) / (puny_base - t);
        }
        output.push_back(digit(q));
        bias = punycode_adapt(static_cast<std::uint32_t>(delta), static_cast<std::uint32_t>(handled + 1),
                              handled == basic);
        delta = 0;
        ++handled;
      }
    }
    ++delta;
    ++n;
  }
  return output;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

// Decodes well-formed UTF-8 (the host parser has already repaired it).
std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
    if (i + len > s.size()) len = s.size() - i;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
    for (std::size_t j = 1; j < len; ++j) cp = (cp << 6) | (static_cast<unsigned char>(s[i + j]) & 0x3f);
    out.push_back(cp);
    i += len;
  }
  return out;
}

namespace {

// Blocks of right-to-left scripts (Hebrew, Arabic, Syriac, Thaana, NKo, Samaritan, Mandaic,
// their presentation forms, and the historic RTL planes). Labels with such code points are
// given to the library unchanged, so that its bidi checks see the real hyphens.
bool has_rtl_code_point(std::string_view label) {
  for (char32_t cp : decode_utf8(label)) {
    if ((cp >= 0x0590 && cp <= 0x08ff) || (cp >= 0xfb1d && cp <= 0xfdff) || (cp >= 0xfe70 && cp <= 0xfefc) ||
        (cp >= 0x10800 && cp <= 0x10fff) || (cp >= 0x1e800 && cp <= 0x1efff)) {
      return true;
    }
  }
  return false;
}

// One non-ASCII label through the platform library. IDNA libraries insist on CheckHyphens
// (no leading or trailing "-", no "--" in the third and fourth positions), which the URL
// standard turns off. A hyphen and an ASCII letter are both copied verbatim into the
// Punycode's basic part, so the label is converted with its hyphens replaced by "a" and the
// hyphens are put back into the basic part afterwards. Used only when every ASCII code point
// of the result comes from an ASCII code point of the label (so positions correspond), and not
// for right-to-left labels (a letter in place of a hyphen would change the bidi checks).
std::optional<std::string> convert_label(std::string_view label, bool be_strict) {
  std::vector<std::size_t> hyphens;  // indexes among the label's ASCII code points
  std::size_t ascii_count = 0;
  for (char c : label) {
    if (static_cast<unsigned char>(c) >= 0x80) continue;
    if (c == '-') hyphens.push_back(ascii_count);
    ++ascii_count;
  }
  if (hyphens.empty() || has_rtl_code_point(label)) return platform_domain_to_ascii(label, be_strict);

  std::string substituted(label);
  for (char& c : substituted) {
    if (c == '-') c = 'a';
  }
  auto converted = platform_domain_to_ascii(substituted, be_strict);
  if (!converted) return std::nullopt;
  std::string& result = *converted;
  std::size_t basic_begin = 0, basic_end = result.size();
  if (result.size() >= 4 && result.compare(0, 4, "xn--") == 0) {
    basic_begin = 4;
    const std::size_t delimiter = result.rfind('-');
    basic_end = delimiter >= basic_begin ? delimiter : basic_begin;
  }
  if (basic_end - basic_begin != ascii_count || result.find('.') != std::string::npos) {
    // Mapping produced or removed ASCII code points: positions do not correspond.
    return platform_domain_to_ascii(label, be_strict);
  }
  for (std::size_t index : hyphens) result[basic_begin + index] = '-';
  return result;
}

bool starts_with_xn(std::string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
         label[3] == '-';
}

}  // namespace

// UTS #46 Processing steps 1-4 and ToASCII step 2-3, per label.
std::optional<std::string> uts46_to_ascii(std::string_view domain, bool be_strict) {
  // The three other full stops map to "." (UTS #46 mapping); replace them first so that the
  // label structure below is the one the standard sees.
  std::string mapped;
  mapped.reserve(domain.size());
  for (std::size_t i = 0; i < domain.size(); ++i) {
    const std::string_view rest = domain.substr(i);
    if (rest.substr(0, 3) == "\xE3\x80\x82" || rest.substr(0, 3) == "\xEF\xBC\x8E" ||
        rest.substr(0, 3) == "\xEF\xBD\xA1") {
      mapped.push_back('.');
      i += 2;
    } else {
      mapped.push_back(domain[i]);
    }
  }

  std::string out;
  out.reserve(mapped.size() + 8);
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = mapped.find('.', start);
    const std::string_view label =
        std::string_view(mapped).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    bool ascii = true;
    for (char c : label) ascii = ascii && static_cast<unsigned char>(c) < 0x80;

    if (ascii) {
      std::string lower(label);
      for (char& c : lower) c = to_ascii_lower(c);
      if (starts_with_xn(lower)) {
        // 4.1 An A-label: it must decode, hold non-ASCII, and already be in mapped, valid form
        //     (converting the decoded label gives back the same A-label).
        const auto decoded = punycode_decode(std::string_view(lower).substr(4));
        if (!decoded || decoded->empty()) return std::nullopt;
        bool all_ascii = true;
        for (char32_t cp : *decoded) all_ascii = all_ascii && cp < 0x80;
        if (all_ascii) return std::nullopt;
        std::string unicode;
        for (char32_t cp : *decoded) append_utf8(unicode, cp);
        const auto again = convert_label(unicode, be_strict);
        if (!again || *again != lower) return std::nullopt;
      } else if (be_strict) {
        // UseSTD3ASCIIRules: only letters, digits and hyphens.
        for (char c : lower) {
          if (!is_ascii_alphanumeric(c) && c != '-') return std::nullopt;
        }
      }
      out += lower;
    } else {
      // A label starting with "xn--" must be all ASCII.
      if (starts_with_xn(label)) return std::nullopt;
      const auto converted = convert_label(label, be_strict);
      if (!converted) return std::nullopt;
      out += *converted;
    }
    if (dot == std::string::npos) break;
    out.push_back('.');
    start = dot + 1;
  }

  if (be_strict) {
    // VerifyDnsLength: 1-253 octets without the root's dot, every label 1-63 octets.
    std::string_view check = out;
    if (!check.empty() && check.back() == '.') check.remove_suffix(1);
    if (check.empty() || check.size() > 253) return std::nullopt;
    std::size_t label_start = 0;
    while (true) {
      const std::size_t dot = check.find('.', label_start);
      const std::size_t length = (dot == std::string_view::npos ? check.size() : dot) - label_start;
      if (length == 0 || length > 63) return std::nullopt;
      if (dot == std::string_view::npos) break;
      label_start = dot + 1;
    }
  }
  return out;
}

}  // namespace norvo::url::detail
