// JSON from outside the program (page messages, the state file) goes through here before the
// parser: a size and nesting bound checked in one pass, and text repaired so that a strict
// parser accepts every string in it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.h"

namespace norvo::json {

struct Limits {
  // Bytes of the text as received.
  std::size_t max_bytes = std::size_t{1} << 20;
  // Open arrays and objects at any point; a flat object of strings is depth 1.
  std::size_t max_depth = 64;
};

// The text, checked and repaired:
// - more than `max_bytes`, or arrays and objects nested deeper than `max_depth`, is refused
//   (ErrorKind::invalid_argument) before anything is built;
// - ill-formed UTF-8 becomes U+FFFD, one per maximal ill-formed subpart;
// - a \u escape of an unpaired surrogate (what JavaScript's JSON.stringify writes for a
//   string cut in the middle of a pair) becomes \ufffd.
// Everything else is left as it is, malformed JSON included: the parser judges that.
Result<std::string> repair(std::string_view text, const Limits& limits = {});

// repair(), then the strict parser. One JSON value with nothing after it (not even after a
// zero byte), or an error.
Result<nlohmann::json> parse(std::string_view text, const Limits& limits = {});

}  // namespace norvo::json
