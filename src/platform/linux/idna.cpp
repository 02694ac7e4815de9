// IDNA ToASCII through libidn2 (UTS #46, non-transitional).
#include <idn2.h>

#include <cstdlib>

#include "core/url/url.h"

namespace norvo::url {

std::optional<std::string> platform_domain_to_ascii(std::string_view domain, bool be_strict) {
  const std::string input(domain);
  char* output = nullptr;
  int flags = IDN2_NONTRANSITIONAL;
  if (be_strict) flags |= IDN2_USE_STD3_ASCII_RULES;
  if (idn2_to_ascii_8z(input.c_str(), &output, flags) != IDN2_OK) return std::nullopt;
  std::string result(output);
  idn2_free(output);
  return result;
}

}  // namespace norvo::url
