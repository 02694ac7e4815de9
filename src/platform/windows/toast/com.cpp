/*
 * Turns UTF-8 into an owned HSTRING and an HRESULT into the system's message text. Both report
 * failure as an error value rather than by throwing, and invalid UTF-8 is marked invalid_argument.
 */
#include "toast/com.h"

#include <cstdio>

#include "text.h"

namespace norvo::win::winrt {

Result<HString> to_hstring(std::string_view utf8) {
  const auto wide = to_wide(utf8);
  if (!wide) return failure(system_message(E_INVALIDARG), ErrorKind::invalid_argument);
  auto out = HString::make(*wide);
  if (!out) return failure(system_message(E_OUTOFMEMORY));
  return std::move(*out);
}

std::string system_message(HRESULT hr) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length > 0 && buffer) text = to_utf8(std::wstring_view(buffer, length));
  LocalFree(buffer);
  // Missing text, or text of only spaces and line breaks, counts as none, so the code itself is
  // shown as eight hex digits.
  if (text.find_first_not_of(" \r\n") == std::string::npos) {
    char code[32];
    std::snprintf(code, sizeof code, "HRESULT 0x%08lX", static_cast<unsigned long>(hr));
    text = code;
  }
  return text;
}

}  // namespace norvo::win::winrt
