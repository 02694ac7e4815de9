#include "core/toast/toast.h"

#include <nlohmann/json.hpp>

namespace norvo::toast {

std::string_view template_name(std::uint32_t windows_major) {
  return windows_major >= 7 ? "ToastGeneric" : "ToastText04";
}

Code compose(Dom& dom, std::uint32_t windows_major, std::string_view title, std::string_view body) {
  Node toast, visual, binding, first, second;
  Code code = 0;
  // Each call runs only while the ones before it succeeded.
  const auto step = [&code](Code result) {
    code = result;
    return !failed(result);
  };
  (void)(step(dom.create_element("toast", toast)) &&
         step(dom.create_element("visual", visual)) &&
         step(dom.create_element("binding", binding)) &&
         step(dom.set_attribute(binding, "template", template_name(windows_major))) &&
         step(dom.create_element("text", first)) &&
         step(dom.set_attribute(first, "id", "1")) &&
         step(dom.set_inner_text(first, title)) &&
         step(dom.append_child(binding, first)) &&
         step(dom.create_element("text", second)) &&
         step(dom.set_attribute(second, "id", "2")) &&
         step(dom.set_inner_text(second, body)) &&
         step(dom.append_child(binding, second)) &&
         step(dom.append_child(visual, binding)) &&
         step(dom.append_child(toast, visual)) &&
         step(dom.append_child(document, toast)));
  return failed(code) ? code : 0;
}

std::string tag_literal(std::string_view tag) {
  return nlohmann::json(std::string(tag)).dump(-1, ' ', /*ensure_ascii=*/false,
                                               nlohmann::json::error_handler_t::replace);
}

std::string click_script(std::uint64_t id, std::string_view tag_literal) {
  std::string script = "window.__norvoNotificationClick && window.__norvoNotificationClick(";
  script += std::to_string(id);
  script += ", ";
  script += tag_literal;
  script += ")";
  return script;
}

std::string error_line(std::string_view message) {
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.remove_suffix(1);
  }
  std::string line = "Уведомление не показано: ";
  line += message;
  line += '\n';
  return line;
}

}  // namespace norvo::toast
