// UTS #46 ToASCII of domain labels through ICU, with the URL standard's options:
// non-transitional, CheckBidi and CheckJoiners on, CheckHyphens off, and UseSTD3ASCIIRules
// and VerifyDnsLength only when strict. ICU's own hyphen and length findings are ignored
// accordingly (the core also keeps hyphens out of the way).
#include "os/idna.h"

#include <unicode/uidna.h>

#include <string>

namespace norvo::os {
namespace {

// UIDNA objects are immutable once opened and may be shared between threads.
const UIDNA* open_uts46(bool be_strict) {
  UErrorCode status = U_ZERO_ERROR;
  uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII;
  if (be_strict) options |= UIDNA_USE_STD3_RULES;
  UIDNA* idna = uidna_openUTS46(options, &status);
  return U_FAILURE(status) ? nullptr : idna;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  if (domain.empty()) return std::string();
  static const UIDNA* const lenient = open_uts46(false);
  static const UIDNA* const strict = open_uts46(true);
  const UIDNA* idna = be_strict ? strict : lenient;
  if (!idna || domain.size() > 4096) return std::nullopt;

  uint32_t ignored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (!be_strict) {
    ignored |= UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  }
  // Labels are short: the result is written to the stack first, and only a longer one is asked
  // for again on the heap.
  char stack_output[256];
  std::string heap_output;
  char* output = stack_output;
  auto capacity = static_cast<int32_t>(sizeof stack_output);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), output,
                                                  capacity, &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      heap_output.assign(static_cast<size_t>(length) + 1, '\0');
      output = heap_output.data();
      capacity = static_cast<int32_t>(heap_output.size());
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~ignored) != 0) return std::nullopt;
    return std::string(output, static_cast<size_t>(length));
  }
  return std::nullopt;
}

// ICU decodes and validates an A-label given to it as it is.
Idna system_idna() { return Idna::uts46; }

}  // namespace norvo::os
