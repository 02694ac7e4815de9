// Arbitrary bytes as the argument text of every command: never a crash, and every accepted
// notification survives the trip into the click script.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/commands/commands.h"
#include "core/toast/toast.h"

namespace cmd = norvo::commands;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::string_view name :
       {"page_ready", "page_failed", "open_external", "show_notification", "Page_Ready"}) {
    const auto parsed = cmd::parse_text(name, text);
    const auto* command = parsed ? &*parsed : nullptr;
    if (!command) {
      const auto& error = parsed.error();
      if (error.message.find(name) == std::string::npos) std::abort();
      continue;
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
  return 0;
}
