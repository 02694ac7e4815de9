/*
 * Decodes the command channel's message and decides whether a call may be credited to the page now
 * shown. parse_envelope runs the bounded JSON parser and keeps the three string members;
 * check_caller then compares origins; not_allowed builds the access_denied refusal.
 */
#include "core/commands/envelope.h"

#include <nlohmann/json.hpp>

#include "core/json/bounded.h"
#include "core/local_origin/local_origin.h"
#include "core/url/url.h"

namespace norvo::commands {

Result<Envelope> parse_envelope(std::string_view message_json) {
  const auto parsed = json::parse(message_json);
  if (!parsed) return failure("malformed call: " + parsed.error().message, ErrorKind::invalid_argument);
  const nlohmann::json& message = *parsed;
  if (!message.is_object()) return failure("malformed call", ErrorKind::invalid_argument);
  // Points into `message`, so it is valid only while `parsed` lives; null for a missing member or
  // a non-string, so "args": {} is a malformed call.
  const auto field = [&](const char* key) -> const std::string* {
    const auto it = message.find(key);
    return it != message.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  const std::string* command = field("command");
  const std::string* args = field("args");
  const std::string* document = field("url");
  if (!command || !args || !document) return failure("malformed call", ErrorKind::invalid_argument);
  // Copies the strings out before `parsed` is destroyed.
  return Envelope{*command, *args, *document};
}

Result<url::Url> check_caller(const Envelope& envelope, std::string_view shown_address) {
  auto shown = url::parse(shown_address);
  const auto document = url::parse(envelope.document_url);
  // An address that does not parse, on either side, is refused the same way as a different origin.
  if (!shown || !document || !local_origin::same_origin(*shown, *document)) {
    return failure("the calling page is no longer shown", ErrorKind::access_denied);
  }
  // The engine's address is returned, never the document's own claim.
  return *std::move(shown);
}

Error not_allowed(std::string_view command) {
  std::string message = "command ";
  message += command;
  message += " not allowed for this window and origin";
  return failure(std::move(message), ErrorKind::access_denied);
}

}  // namespace norvo::commands
