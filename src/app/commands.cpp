#include <variant>

#include "app/app.h"
#include "core/access/access.h"
#include "core/commands/commands.h"
#include "core/commands/envelope.h"
#include "core/policy/site_policy.h"
#include "shell/diagnostics.h"

namespace norvo::app {
namespace {

template <typename... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <typename... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

void open_external(shell::App& app, const std::string& address) {
  // Addresses the policy refuses are dropped without a word: the page asked for nothing else.
  if (const auto target = policy::external_open_target(address)) {
    shell::check(app.opener().open_url(*target), "opening an address");
  }
}

}  // namespace

shell::Reply handle_command(shell::App& app, const shell::Invocation& call) {
  // The caller is what the engine reports; a page cannot speak for another origin.
  if (!access::is_allowed(call.command, call.window_label, call.caller)) {
    return {false, commands::not_allowed(commands::to_string(call.command)).message};
  }

  auto parsed = commands::parse_text(call.command, call.args_json);
  if (!parsed) return {false, parsed.error().message};

  // Every valid call answers null, whatever its body achieved.
  std::visit(Overloaded{
                 [](const commands::PageReady&) { page_ready(process_watchdog()); },
                 [&app](const commands::PageFailed& c) { page_failed(app, c.url); },
                 [&app](const commands::OpenExternal& c) { open_external(app, c.url); },
                 [&app](const commands::ShowNotification& c) {
                   show_toast(app, c.id, c.title, c.body, c.tag);
                 },
                 [&app](const commands::SetBadge& c) { unread_from_badge(app, c.count); },
             },
             *parsed);
  return {true, "null"};
}

}  // namespace norvo::app
