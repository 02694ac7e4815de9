// UTS #46 ToASCII of domain labels on Windows.
//
// Windows 10 (1903 and later) ships ICU as System32\icu.dll; its UTS #46 implementation takes
// exactly the URL standard's options, so it is used when present. Otherwise (older systems,
// Wine) IdnToAscii does the work; it may apply transitional processing, which the core guards
// against (core/url/system_idna.cpp).
#include "os/idna.h"

#include <windows.h>

#include <cstdint>
#include <string>

namespace norvo::os {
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

std::optional<std::string> idn_to_ascii(std::string_view label, bool be_strict) {
  const int size = static_cast<int>(label.size());
  const int wide_size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, label.data(), size, nullptr, 0);
  if (wide_size <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, label.data(), size, wide.data(), wide_size);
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

}  // namespace

Idna system_idna() { return icu().to_ascii ? Idna::uts46 : Idna::idn_to_ascii; }

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  if (domain.empty()) return std::string();
  const Icu& lib = icu();
  if (lib.to_ascii) return icu_to_ascii(lib, domain, be_strict);
  return idn_to_ascii(domain, be_strict);
}

}  // namespace norvo::os
