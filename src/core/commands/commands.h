// The commands pages may call: lookup by name and strict argument extraction.
// The bodies run in the application; this only turns a call into a typed value or an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.h"

#include <nlohmann/json_fwd.hpp>

namespace norvo::commands {

enum class Name : std::uint8_t { page_ready, page_failed, open_external, show_notification, set_badge };

std::string_view to_string(Name name);

// Exact byte comparison with the names; nullopt for anything else ("Page_Ready" too).
std::optional<Name> find(std::string_view name);

struct PageReady {
  friend bool operator==(const PageReady&, const PageReady&) = default;
};
struct PageFailed {
  std::string url;
  friend bool operator==(const PageFailed&, const PageFailed&) = default;
};
struct OpenExternal {
  std::string url;
  friend bool operator==(const OpenExternal&, const OpenExternal&) = default;
};
struct ShowNotification {
  std::uint64_t id = 0;
  std::string title;
  std::string body;
  std::string tag;
  friend bool operator==(const ShowNotification&, const ShowNotification&) = default;
};

// The number of unread messages the page shows (0: none).
struct SetBadge {
  std::uint64_t count = 0;
  friend bool operator==(const SetBadge&, const SetBadge&) = default;
};

using Command = std::variant<PageReady, PageFailed, OpenExternal, ShowNotification, SetBadge>;

// Either the command with its arguments, or why the call is rejected: ErrorKind::not_found
// (no command of that name) or invalid_argument (an argument missing or ill-typed, or the
// argument text not a JSON object), with a message that names the command and, where one is
// at fault, the key.
using Parsed = Result<Command>;

// Arguments as a JSON value: an object, or null for "no arguments". Keys are read in the
// order of the command's table; the first missing or ill-typed one rejects the call; further
// keys are ignored. `id` and `count` must be an integer literal from 0 to 2^64-1 (no fraction, exponent,
// sign or string form).
Parsed parse(Name name, const nlohmann::json& args);
Parsed parse(std::string_view name, const nlohmann::json& args);

// Arguments as the JSON text a page sends. Empty text means no arguments. Malformed JSON, a
// text above 1 MiB or nested deeper than 64 levels, or a value other than an object or null
// is an argument error. Lone surrogate escapes and ill-formed UTF-8 in strings become U+FFFD.
// Never throws.
Parsed parse_text(Name name, std::string_view args_json);
Parsed parse_text(std::string_view name, std::string_view args_json);

}  // namespace norvo::commands
