// Which page may call which command: the build-time capability table, checked per call.
#pragma once

#include <string_view>

#include "core/commands/commands.h"
#include "core/url/url.h"

namespace norvo::access {

// The page making a call, as the engine reports it (never as the page claims).
struct Caller {
  std::string_view window_label;
  const url::Url& page;  // address of the calling document
  bool local;            // served from the local origin (the start page)
};

// Whether a page address is on the local origin: its scheme and host and no explicit port.
bool is_local_origin(const url::Url& page);

// A glob over window labels: "*" any run of characters, "?" one character, all else literal.
bool glob_match(std::string_view pattern, std::string_view label);

// True when some grant of the command's entry matches the caller (window label, and local
// context for a local page or a matching remote URL pattern otherwise) and no denial does.
// An unknown command has no entry and is refused.
bool is_allowed(std::string_view command, const Caller& caller);

// The same for the calling document's address as the engine reports it, on the local origin
// when is_local_origin() says so. An address that does not parse is refused.
bool is_allowed(commands::Name command, std::string_view window_label, const url::Url& caller);
bool is_allowed(std::string_view command, std::string_view window_label, std::string_view caller_url);

}  // namespace norvo::access
