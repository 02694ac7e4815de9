// UTS #46 ToASCII of domain labels through libidn2 (non-transitional processing).
// The core hands over only labels with non-ASCII code points and keeps the hyphen and
// length rules that libidn2 always applies out of its way (see core/url/idna.cpp).
#include <idn2.h>

#include <memory>
#include <string>

#include "core/url/url.h"

namespace norvo::url {

std::optional<std::string> platform_domain_to_ascii(std::string_view domain, bool be_strict) {
  if (domain.empty()) return std::string();
  // libidn2 takes a C string: an embedded NUL would cut the domain short.
  if (domain.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string input(domain);
  int flags = IDN2_NONTRANSITIONAL;
  if (be_strict) flags |= IDN2_USE_STD3_ASCII_RULES;
  char* raw = nullptr;
  const int rc = idn2_to_ascii_8z(input.c_str(), &raw, flags);
  const std::unique_ptr<char, void (*)(void*)> output(raw, idn2_free);
  if (rc != IDN2_OK || !output) return std::nullopt;
  return std::string(output.get());
}

}  // namespace norvo::url
