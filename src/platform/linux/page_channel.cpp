// The command channel's native side and the scripts every document of the main frame gets.
#include "guarded.h"
#include "internal.h"
#include "page_channel.h"

namespace norvo::gtk {
namespace {

void add_script(WebKitUserContentManager* manager, std::string_view source, const char* world) {
  const std::string text(source);
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

bool PageChannel::attach(WebKitUserContentManager* content, std::vector<std::string> page_scripts) {
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content, page_channel::handler, page_channel::world)) {
    return false;
  }
  // Order matters: the channel, then the application's scripts in their order.
  scripts_.push_back({std::string(page_channel::isolated_script), page_channel::world});
  scripts_.push_back({std::string(page_channel::page_script), nullptr});
  for (auto& source : page_scripts) scripts_.push_back({std::move(source), nullptr});
  install(content, std::nullopt);
  return true;
}

void PageChannel::set_response_status(WebKitUserContentManager* content, unsigned status) {
  install(content, status);
}

// This engine's navigation timing entry has no responseStatus, which pages read to tell a
// server error from a page. The status of the document about to start is known at its
// response, so the scripts are set again with a first one that supplies it.
void PageChannel::install(WebKitUserContentManager* content, std::optional<unsigned> status) {
  webkit_user_content_manager_remove_all_scripts(content);
  if (status) {
    add_script(content,
               "(function () {\n"
               "  var T = window.PerformanceNavigationTiming;\n"
               "  if (!T || 'responseStatus' in T.prototype) return;\n"
               "  Object.defineProperty(T.prototype, 'responseStatus', {\n"
               "    get: function () { return " + std::to_string(*status) + "; }, configurable: true\n"
               "  });\n"
               "})();\n",
               nullptr);
  }
  for (const auto& script : scripts_) add_script(content, script.source, script.world);
}

shell::Reply LinuxWindow::answer(std::string_view message_json) {
  // The caller is the document the engine shows in this view, not what the page claims.
  const char* shown = view_ ? webkit_web_view_get_uri(view_) : nullptr;
  // Handing an address to another program is what a window.open or a click does: it needs
  // the user's gesture, and one gesture hands over one address.
  if (const auto call = shell::read_invocation(label(), message_json, shown ? shown : "");
      call && call->command == commands::Name::open_external && !gesture_.take(g_get_monotonic_time())) {
    return {false, "no user gesture"};
  }
  return page_message(message_json, shown ? shown : "");
}

gboolean LinuxWindow::on_message(WebKitUserContentManager*, JSCValue* value,
                                 WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<LinuxWindow*>(data);
  auto fail = [&](const char* message) {
    webkit_script_message_reply_return_error_message(reply, message);
    return TRUE;
  };
  if (!self->view_) return fail("no command handler");

  GCharPtr json(jsc_value_to_json(value, 0));
  const shell::Reply answer = guarded("a page's command", shell::Reply{false, "the command failed"},
                                      [self, &json] { return self->answer(json ? json.get() : ""); });
  if (!answer.ok) return fail(answer.json.c_str());
  JSCContext* context = jsc_value_get_context(value);
  JSCValue* result = jsc_value_new_from_json(context, answer.json.c_str());
  if (!result) result = jsc_value_new_null(context);
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
  return TRUE;
}

}  // namespace norvo::gtk
