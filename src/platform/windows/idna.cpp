// UTS #46 ToASCII of domain labels on Windows.
//
// Windows 10 (1903 and later) ships ICU as System32\icu.dll; its UTS #46 implementation takes
// exactly the URL standard's options, so it is used when present. Otherwise (older systems,
// Wine) IdnToAscii does the work. IdnToAscii may apply transitional processing (U+00DF -> "ss",
// joiners removed), which names a different domain than the standard's: the two deviation
// letters are protected here, and labels with joiners are refused rather than changed.
#include <windows.h>

#include <cstdint>
#include <string>

#include "core/text/utf.h"
#include "core/url/punycode.h"
#include "core/url/url.h"

namespace norvo::url {
namespace {

// ICU's C interface (unicode/uidna.h), as exported by icu.dll.
struct UIDNA;
struct UIDNAInfo {
  std::int16_t size;
  std::int8_t is_transitional_different;
  std::int8_t reserved_b3;
  std::uint32_t errors;
  std::int32_t reserved_i2;
  std::int32_t reserved_i3;
};
using UErrorCode = int;
using OpenUts46 = UIDNA* (*)(std::uint32_t options, UErrorCode* error);
using NameToAsciiUtf8 = std::int32_t (*)(const UIDNA* idna, const char* name, std::int32_t length, char* dest,
                                         std::int32_t capacity, UIDNAInfo* info, UErrorCode* error);

constexpr std::uint32_t uidna_use_std3_rules = 0x2;
constexpr std::uint32_t uidna_check_bidi = 0x4;
constexpr std::uint32_t uidna_check_contextj = 0x8;
constexpr std::uint32_t uidna_nontransitional_to_ascii = 0x10;
// Errors for rules the URL standard turns off: CheckHyphens=false, and the DNS lengths (the
// core checks those itself when it is strict).
constexpr std::uint32_t uidna_ignored_errors = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20;

struct Icu {
  UIDNA* lenient = nullptr;
  UIDNA* strict = nullptr;
  NameToAsciiUtf8 to_ascii = nullptr;
};

// Loaded once; the library and the two converters live for the rest of the process.
const Icu& icu() {
  static const Icu loaded = [] {
    Icu result;
    const HMODULE module = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return result;
    const auto open = reinterpret_cast<OpenUts46>(reinterpret_cast<void*>(GetProcAddress(module, "uidna_openUTS46")));
    const auto to_ascii =
        reinterpret_cast<NameToAsciiUtf8>(reinterpret_cast<void*>(GetProcAddress(module, "uidna_nameToASCII_UTF8")));
    if (!open || !to_ascii) return result;
    const std::uint32_t options = uidna_check_bidi | uidna_check_contextj | uidna_nontransitional_to_ascii;
    UErrorCode error = 0;
    UIDNA* lenient = open(options, &error);
    if (error > 0 || !lenient) return result;
    error = 0;
    UIDNA* strict = open(options | uidna_use_std3_rules, &error);
    if (error > 0 || !strict) return result;
    result.lenient = lenient;
    result.strict = strict;
    result.to_ascii = to_ascii;
    return result;
  }();
  return loaded;
}

std::optional<std::string> icu_to_ascii(const Icu& lib, std::string_view label, bool be_strict) {
  std::string out(label.size() * 4 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info{};
    info.size = sizeof(UIDNAInfo);
    UErrorCode error = 0;
    const std::int32_t length =
        lib.to_ascii(be_strict ? lib.strict : lib.lenient, label.data(), static_cast<std::int32_t>(label.size()),
                     out.data(), static_cast<std::int32_t>(out.size()), &info, &error);
    constexpr UErrorCode buffer_overflow = 15;  // U_BUFFER_OVERFLOW_ERROR
    if (error == buffer_overflow && attempt == 0) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    if (error > 0 || length < 0 || (info.errors & ~uidna_ignored_errors) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

std::optional<std::string> idn_to_ascii(std::u32string_view label, bool be_strict) {
  std::wstring wide;
  for (char32_t cp : label) {
    if (cp >= 0x10000) {
      wide.push_back(static_cast<wchar_t>(0xd800 + ((cp - 0x10000) >> 10)));
      wide.push_back(static_cast<wchar_t>(0xdc00 + ((cp - 0x10000) & 0x3ff)));
    } else {
      wide.push_back(static_cast<wchar_t>(cp));
    }
  }
  const DWORD flags = be_strict ? IDN_USE_STD3_ASCII_RULES : 0;
  const int needed = IdnToAscii(flags, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0);
  if (needed <= 0) return std::nullopt;
  std::wstring out(static_cast<std::size_t>(needed), L'\0');
  const int written = IdnToAscii(flags, wide.c_str(), static_cast<int>(wide.size()), out.data(), needed);
  if (written <= 0) return std::nullopt;
  std::string result;
  result.reserve(static_cast<std::size_t>(written));
  for (int i = 0; i < written; ++i) {
    if (out[static_cast<std::size_t>(i)] > 0x7f) return std::nullopt;
    result.push_back(static_cast<char>(out[static_cast<std::size_t>(i)]));
  }
  return result;
}

// IdnToAscii with the non-transitional deviations kept: U+00DF and U+03C2 are swapped for
// letters that every processing keeps (U+00FE, U+03F3), and swapped back in the Punycode.
std::optional<std::string> fallback_to_ascii(std::string_view label, bool be_strict) {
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
  // IdnToAscii may skip the bidi rule; keep at least its plainest case: a left-to-right letter
  // in a right-to-left label (RFC 5893, rule 2).
  if (has_rtl && has_ascii_letter) return std::nullopt;
  if (!has_deviation) return idn_to_ascii(code_points, be_strict);

  for (char32_t& cp : code_points) {
    if (cp == sharp_s) cp = sharp_s_stand_in;
    if (cp == final_sigma) cp = final_sigma_stand_in;
  }
  const auto converted = idn_to_ascii(code_points, be_strict);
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
  const Icu& lib = icu();
  if (lib.to_ascii) return icu_to_ascii(lib, domain, be_strict);
  return fallback_to_ascii(domain, be_strict);
}

// ICU checks A-labels itself; IdnToAscii does not.
bool platform_checks_a_labels() { return icu().to_ascii != nullptr; }

}  // namespace norvo::url
