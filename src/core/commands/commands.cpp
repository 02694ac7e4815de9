/*
 * Maps command names to the Name enum through one table, and turns a call's JSON arguments into
 * the typed Command variant or an Error. The string-name overloads resolve the name with find and
 * forward to the Name overloads, so an unknown name is reported before any argument is read.
 * parse_text parses the text with the bounded JSON parser and hands the value to parse. The
 * per-command extraction uses string_arg and integer_arg, which share one optional Error: the
 * first failure fills it and the switch stops there.
 */
#include "core/commands/commands.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json/bounded.h"

namespace norvo::commands {
namespace {

// The one table behind both to_string and find, each scanning it in order; a new Name needs an
// entry here and a case in parse, and the array's size must equal the number of entries.
constexpr std::array<std::pair<std::string_view, Name>, 5> kNames = {{
    {"page_ready", Name::page_ready},
    {"page_failed", Name::page_failed},
    {"open_external", Name::open_external},
    {"show_notification", Name::show_notification},
    {"set_badge", Name::set_badge},
}};

Error not_found(std::string_view name) {
  std::string message = "command `";
  message += name;
  message += "` not found";
  return failure(std::move(message), ErrorKind::not_found);
}

// An empty key leaves out the key part, for errors about the whole argument value; for example
// invalid(set_badge, "count", "missing required key") gives "invalid args `count` for command
// `set_badge`: missing required key".
Error invalid(Name command, std::string_view key, std::string_view why) {
  std::string message = "invalid args ";
  if (!key.empty()) {
    message += '`';
    message += key;
    message += "` ";
  }
  message += "for command `";
  message += to_string(command);
  message += "`: ";
  message += why;
  return failure(std::move(message), ErrorKind::invalid_argument);
}

// Reads one argument; on failure `error` is set and nullopt returned.
std::optional<std::string> string_arg(Name command, const nlohmann::json& args, std::string_view key,
                                      std::optional<Error>& error) {
  const auto it = args.find(key);
  if (it == args.end()) {
    error = invalid(command, key, "missing required key");
    return std::nullopt;
  }
  if (!it->is_string()) {
    error = invalid(command, key, std::string("expected a string, got ") + it->type_name());
    return std::nullopt;
  }
  // The string is copied out of the JSON value into the optional.
  return it->get_ref<const std::string&>();
}

std::optional<std::uint64_t> integer_arg(Name command, const nlohmann::json& args, std::string_view key,
                                    std::optional<Error>& error) {
  const auto it = args.find(key);
  if (it == args.end()) {
    error = invalid(command, key, "missing required key");
    return std::nullopt;
  }
  // The parser gives number_unsigned only for integer literals without sign, fraction or
  // exponent that fit in 64 bits; 1.0, 1e3 and 2^64 come out as floats, -1 as signed.
  if (!it->is_number_unsigned()) {
    error = invalid(command, key, "expected an integer from 0 to 18446744073709551615");
    return std::nullopt;
  }
  // Cannot fail here: is_number_unsigned already guarantees the value fits in 64 bits.
  return it->get<std::uint64_t>();
}

}  // namespace

std::string_view to_string(Name name) {
  for (const auto& [text, value] : kNames) {
    if (value == name) return text;
  }
  // Only a Name value outside the table, such as one cast from an unlisted byte, gets the empty
  // view.
  return {};
}

std::optional<Name> find(std::string_view name) {
  for (const auto& [text, value] : kNames) {
    if (text == name) return value;
  }
  return std::nullopt;
}

Parsed parse(std::string_view name, const nlohmann::json& args) {
  const auto command = find(name);
  if (!command) return not_found(name);
  return parse(*command, args);
}

Parsed parse(Name name, const nlohmann::json& args) {
  const Name command = name;
  // Null stands for "no arguments" and is read as an empty object; the static keeps the reference
  // valid. So page_ready accepts null or any object, while [] or 3 is refused below.
  static const nlohmann::json kNoArgs = nlohmann::json::object();
  const nlohmann::json& object = args.is_null() ? kNoArgs : args;
  if (!object.is_object()) {
    return invalid(command, {}, std::string("expected an object of arguments, got ") +
                                     object.type_name());
  }

  std::optional<Error> error;
  switch (command) {
    case Name::page_ready:
      return Command{PageReady{}};
    case Name::page_failed:
      if (auto url = string_arg(command, object, "url", error)) return Command{PageFailed{std::move(*url)}};
      break;
    case Name::open_external:
      if (auto url = string_arg(command, object, "url", error)) return Command{OpenExternal{std::move(*url)}};
      break;
    case Name::show_notification: {
      // Keys are read in this order, so when several are wrong the first missing or ill-typed one,
      // starting with id, is the one reported.
      const auto id = integer_arg(command, object, "id", error);
      if (!id) break;
      auto title = string_arg(command, object, "title", error);
      if (!title) break;
      auto body = string_arg(command, object, "body", error);
      if (!body) break;
      auto tag = string_arg(command, object, "tag", error);
      if (!tag) break;
      return Command{ShowNotification{*id, std::move(*title), std::move(*body), std::move(*tag)}};
    }
    case Name::set_badge:
      if (const auto count = integer_arg(command, object, "count", error)) return Command{SetBadge{*count}};
      break;
  }
  // Every listed command either returns or sets error, so this is reached only for a Name outside
  // the enum, whose to_string is empty and whose message reads "command `` not found".
  if (!error) return not_found(to_string(command));  // a value that names no command
  return std::move(*error);
}

Parsed parse_text(std::string_view name, std::string_view args_json) {
  const auto command = find(name);
  if (!command) return not_found(name);
  return parse_text(*command, args_json);
}

Parsed parse_text(Name name, std::string_view args_json) {
  // Empty text becomes null, which parse treats as no arguments.
  if (args_json.empty()) return parse(name, nlohmann::json());
  // Bounded and repaired first: a lone surrogate in a string becomes U+FFFD rather than
  // spoiling the call, and an oversized or deeply nested value is refused before it is built.
  const auto args = json::parse(args_json);
  // The parser's own reason (size, depth or malformed JSON) is carried in the message after the
  // command name.
  if (!args) return invalid(name, {}, args.error().message);
  return parse(name, *args);
}

}  // namespace norvo::commands
