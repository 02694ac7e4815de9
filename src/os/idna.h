// The system's UTS #46 ToASCII, below the core (which does the label structure around it).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norvo::os {

enum class Idna {
  // ICU (Linux; icu.dll on Windows 10 1903 and later) with the URL standard's options:
  // non-transitional, CheckBidi and CheckJoiners on, UseSTD3ASCIIRules when strict. It also
  // takes an A-label, decoding and checking it.
  uts46,
  // IdnToAscii (older Windows, Wine): may apply transitional processing (U+00DF -> "ss",
  // joiners removed) and skip checks; the caller guards against that.
  idn_to_ascii,
};
Idna system_idna();

// ToASCII of a UTF-8 domain by the system's conversion, errors for hyphen positions and DNS
// lengths ignored. nullopt means failure (also for a result that is not ASCII).
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict);

}  // namespace norvo::os
