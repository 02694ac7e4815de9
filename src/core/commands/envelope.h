// The command channel's message: what a page sends to call a command, and the check that
// the calling document is still the one the web view shows.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "core/url/url.h"

namespace norvo::commands {

// {"command": name, "args": argument JSON text, "url": the calling document's own reading of
// its address}; all three strings. Other members are ignored.
struct Envelope {
  std::string command;
  std::string args_json;
  std::string document_url;
  friend bool operator==(const Envelope&, const Envelope&) = default;
};

// "malformed call" for anything but an object with the three strings; a message above 1 MiB
// or nested deeper than 64 levels is refused before it is parsed. Lone surrogate escapes and
// ill-formed UTF-8 in its strings become U+FFFD.
Result<Envelope> parse_envelope(std::string_view message_json);

// The caller is the document the engine shows (`shown_address`), returned parsed. The
// document's own reading of its address only detects a call from a page that is being
// replaced: when the two are not of one origin the call is refused ("the calling page is no
// longer shown") rather than credited to the next page.
Result<url::Url> check_caller(const Envelope& envelope, std::string_view shown_address);

// The refusal of a call the caller may not make, or of a command no page may call at all.
Error not_allowed(std::string_view command);

}  // namespace norvo::commands
