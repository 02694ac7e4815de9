// IDNA ToASCII through the system's IdnToAscii.
#include <windows.h>

#include <string>

#include "core/url/url.h"

namespace norvo::url {

std::optional<std::string> platform_domain_to_ascii(std::string_view domain, bool be_strict) {
  if (domain.empty()) return std::string();
  const int wide_len = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, domain.data(),
                                           static_cast<int>(domain.size()), nullptr, 0);
  if (wide_len <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(wide_len), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, domain.data(), static_cast<int>(domain.size()),
                      wide.data(), wide_len);
  const DWORD flags = IDN_ALLOW_UNASSIGNED | (be_strict ? IDN_USE_STD3_ASCII_RULES : 0);
  wchar_t out[256];
  const int out_len = IdnToAscii(flags, wide.c_str(), wide_len, out, 256);
  if (out_len <= 0) return std::nullopt;
  std::string result;
  result.reserve(static_cast<size_t>(out_len));
  for (int i = 0; i < out_len; ++i) {
    if (out[i] > 0x7f) return std::nullopt;
    result.push_back(static_cast<char>(out[i]));
  }
  return result;
}

}  // namespace norvo::url
