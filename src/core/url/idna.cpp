// The label structure of UTS #46 ToASCII with the URL standard's flags (CheckHyphens=false,
// CheckBidi=true, CheckJoiners=true, Transitional_Processing=false, UseSTD3ASCIIRules and
// VerifyDnsLength = beStrict, IgnoreInvalidPunycode=false).
// https://www.unicode.org/reports/tr46/#ToASCII
//
// The platform's IDNA library does the per-label work that needs Unicode tables (mapping,
// normalisation, validity, joiners, bidi within a label, Punycode encoding). The libraries
// also apply rules the URL standard switches off (hyphen positions, DNS lengths); this file
// keeps them away from those rules: ASCII labels other than A-labels never reach the library,
// and hyphens of non-ASCII labels are hidden from it. An A-label ("xn--...") goes to the
// library as it is where the library can decode and check it in one pass.
#include <vector>

#include "core/text/utf.h"
#include "core/url/internal.h"
#include "core/url/punycode.h"

namespace norvo::url::detail {
namespace {

// Blocks of right-to-left scripts (Hebrew, Arabic, Syriac, Thaana, NKo, Samaritan, Mandaic,
// their presentation forms, and the historic RTL planes). Labels with such code points are
// given to the library unchanged, so that its bidi checks see the real hyphens.
bool has_rtl_code_point(std::string_view label) {
  for (char32_t cp : text::decode_utf8(label)) {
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

// The decoded form of an A-label's Punycode, converted back to an A-label.
std::optional<std::string> convert_a_label_again(std::string_view punycode, bool be_strict) {
  const auto decoded = punycode_decode(punycode);
  if (!decoded) return std::nullopt;
  std::string unicode;
  for (char32_t cp : *decoded) text::append_utf8(unicode, cp);
  return convert_label(unicode, be_strict);
}

}  // namespace

// UTS #46 Processing steps 1-4 and ToASCII step 2-3, per label.
std::optional<std::string> uts46_to_ascii(std::string_view domain, bool be_strict) {
  // The three other full stops map to "." (UTS #46 mapping); replace them first so that the
  // label structure below is the one the standard sees. (All three start with 0xE3 or 0xEF.)
  std::string mapped_copy;
  std::string_view mapped = domain;
  bool may_have_full_stops = false;
  for (char c : domain) may_have_full_stops = may_have_full_stops || c == '\xE3' || c == '\xEF';
  if (may_have_full_stops) {
    mapped_copy.reserve(domain.size());
    for (std::size_t i = 0; i < domain.size(); ++i) {
      const std::string_view rest = domain.substr(i);
      if (rest.substr(0, 3) == "\xE3\x80\x82" || rest.substr(0, 3) == "\xEF\xBC\x8E" ||
          rest.substr(0, 3) == "\xEF\xBD\xA1") {
        mapped_copy.push_back('.');
        i += 2;
      } else {
        mapped_copy.push_back(domain[i]);
      }
    }
    mapped = mapped_copy;
  }

  std::string out;
  out.reserve(mapped.size() + 8);
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = mapped.find('.', start);
    const std::string_view label = mapped.substr(start, dot == std::string_view::npos ? dot : dot - start);
    bool ascii = true;
    for (char c : label) ascii = ascii && static_cast<unsigned char>(c) < 0x80;

    if (ascii) {
      std::string lower(label);
      for (char& c : lower) c = to_ascii_lower(c);
      if (starts_with_xn(lower)) {
        // 4.1 An A-label. Punycode that decodes to nothing or to ASCII only fails. That shows
        //     without decoding: every code point the part after the last "-" inserts is
        //     non-ASCII, so the label decodes to non-ASCII exactly when that part is not empty.
        const std::string_view punycode = std::string_view(lower).substr(4);
        const std::size_t delimiter = punycode.rfind('-');
        if (delimiter == std::string_view::npos ? punycode.empty() : delimiter + 1 == punycode.size()) {
          return std::nullopt;
        }
        //     It must decode and be in mapped, valid form. Where the library takes A-labels,
        //     it decodes and checks in one pass and gives the label back unchanged; otherwise
        //     converting the decoded label must give back the same A-label.
        const auto checked = platform_checks_a_labels() ? platform_domain_to_ascii(lower, be_strict)
                                                        : convert_a_label_again(punycode, be_strict);
        if (!checked || *checked != lower) return std::nullopt;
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
    if (dot == std::string_view::npos) break;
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
