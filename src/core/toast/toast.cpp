#include "core/toast/toast.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace norvo::toast {

std::string_view template_name(std::uint32_t windows_major) {
  return windows_major >= 7 ? "ToastGeneric" : "ToastText04";
}

Status compose(Dom& dom, std::uint32_t windows_major, std::string_view title, std::string_view body) {
  // Each call runs only while the ones before it succeeded.
  const auto toast = dom.create_element("toast");
  if (!toast) return toast.error();
  const auto visual = dom.create_element("visual");
  if (!visual) return visual.error();
  const auto binding = dom.create_element("binding");
  if (!binding) return binding.error();
  if (auto s = dom.set_attribute(*binding, "template", template_name(windows_major)); !s) return s;
  const std::pair<std::string_view, std::string_view> lines[] = {{"1", title}, {"2", body}};
  for (const auto& [id, text] : lines) {
    const auto element = dom.create_element("text");
    if (!element) return element.error();
    if (auto s = dom.set_attribute(*element, "id", id); !s) return s;
    if (auto s = dom.set_inner_text(*element, text); !s) return s;
    if (auto s = dom.append_child(*binding, *element); !s) return s;
  }
  if (auto s = dom.append_child(*visual, *binding); !s) return s;
  if (auto s = dom.append_child(*toast, *visual); !s) return s;
  return dom.append_child(document, *toast);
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
