// Arbitrary bytes as the argument text of every command, and as a whole page message: never a
// crash, and every accepted notification survives the trip into the click script.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/commands/commands.h"
#include "core/commands/envelope.h"
#include "core/toast/toast.h"

namespace cmd = norvo::commands;

namespace {

void check_call(std::string_view name, std::string_view text) {
  const auto parsed = cmd::parse_text(name, text);
  const auto* command = parsed ? &*parsed : nullptr;
  if (!command) {
    if (parsed.error().message.find(name) == std::string::npos) std::abort();
    return;
  }
  if (!cmd::find(name)) std::abort();
  if (const auto* n = std::get_if<cmd::ShowNotification>(command)) {
    const auto literal = norvo::toast::tag_literal(n->tag);
    const auto back = nlohmann::json::parse(literal, nullptr, false);
    if (!back.is_string() || back.get_ref<const std::string&>() != n->tag) std::abort();
    const auto script = norvo::toast::click_script(n->id, literal);
    if (script.find(std::to_string(n->id) + ", " + literal + ")") == std::string::npos) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::string_view name :
       {"page_ready", "page_failed", "open_external", "show_notification", "Page_Ready"}) {
    check_call(name, text);
  }
  if (const auto envelope = cmd::parse_envelope(text)) check_call(envelope->command, envelope->args_json);
  return 0;
}
