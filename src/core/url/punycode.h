// Punycode (RFC 3492): the ASCII form of an internationalised domain label, without the
// "xn--" prefix. Used by the IDNA code of the core and of the platforms.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norvo::url {

// nullopt when the input is not valid Punycode (a bad digit, a truncated number, overflow, or
// a code point outside the scalar values).
std::optional<std::u32string> punycode_decode(std::string_view input);
// nullopt on overflow (labels far beyond any domain name's length).
std::optional<std::string> punycode_encode(std::u32string_view input);

}  // namespace norvo::url
