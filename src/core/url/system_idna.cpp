// The system's UTS #46 ToASCII (os/idna.h) as the core's hook. Where the system has only a
// conversion that may apply transitional processing (U+00DF -> "ss", joiners removed), which
// names a different domain than the standard's, the two deviation letters are protected here,
// and labels with joiners are refused rather than changed.
#include <string>

#include "core/text/utf.h"
#include "core/url/punycode.h"
#include "core/url/url.h"
#include "os/idna.h"

namespace norvo::url {
namespace {

std::string utf8(std::u32string_view code_points) {
  std::string out;
  for (char32_t cp : code_points) text::append_utf8(out, cp);
  return out;
}

// A transitional conversion with the non-transitional deviations kept: U+00DF and U+03C2 are
// swapped for letters that every processing keeps (U+00FE, U+03F3), and swapped back in the
// Punycode.
std::optional<std::string> guarded_transitional_to_ascii(std::string_view label, bool be_strict) {
  std::u32string code_points = text::decode_utf8(label);
  constexpr char32_t sharp_s = 0x00df, final_sigma = 0x03c2, zwnj = 0x200c, zwj = 0x200d;
  constexpr char32_t sharp_s_stand_in = 0x00fe, final_sigma_stand_in = 0x03f3;
  bool has_deviation = false;
  bool has_rtl = false;
  bool has_ascii_letter = false;
  for (char32_t cp : code_points) {
    // Right-to-left script blocks (Hebrew to NKo and beyond, presentation forms, RTL planes).
    has_rtl = has_rtl || (cp >= 0x0590 && cp <= 0x08ff) || (cp >= 0xfb1d && cp <= 0xfdff) ||
              (cp >= 0xfe70 && cp <= 0xfefc) || (cp >= 0x10800 && cp <= 0x10fff) || (cp >= 0x1e800 && cp <= 0x1efff);
    has_ascii_letter = has_ascii_letter || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    // The joiners' context rules need Unicode tables we do not have here.
    if (cp == zwnj || cp == zwj) return std::nullopt;
    // The stand-ins (or what maps to them) must not occur in the label already.
    if (cp == sharp_s_stand_in || cp == 0x00de || cp == final_sigma_stand_in || cp == 0x037f) return std::nullopt;
    has_deviation = has_deviation || cp == sharp_s || cp == final_sigma;
  }
  // The conversion may skip the bidi rule; keep at least its plainest case: a left-to-right
  // letter in a right-to-left label (RFC 5893, rule 2).
  if (has_rtl && has_ascii_letter) return std::nullopt;
  if (!has_deviation) return os::domain_to_ascii(utf8(code_points), be_strict);

  for (char32_t& cp : code_points) {
    if (cp == sharp_s) cp = sharp_s_stand_in;
    if (cp == final_sigma) cp = final_sigma_stand_in;
  }
  const auto converted = os::domain_to_ascii(utf8(code_points), be_strict);
  if (!converted || converted->compare(0, 4, "xn--") != 0) return std::nullopt;
  auto mapped = punycode_decode(std::string_view(*converted).substr(4));
  if (!mapped) return std::nullopt;
  for (char32_t& cp : *mapped) {
    if (cp == sharp_s_stand_in) cp = sharp_s;
    if (cp == final_sigma_stand_in) cp = final_sigma;
  }
  const auto encoded = punycode_encode(*mapped);
  if (!encoded) return std::nullopt;
  return "xn--" + *encoded;
}

}  // namespace

std::optional<std::string> platform_domain_to_ascii(std::string_view domain, bool be_strict) {
  if (domain.empty()) return std::string();
  if (os::system_idna() == os::Idna::uts46) return os::domain_to_ascii(domain, be_strict);
  return guarded_transitional_to_ascii(domain, be_strict);
}

bool platform_checks_a_labels() { return os::system_idna() == os::Idna::uts46; }

}  // namespace norvo::url
