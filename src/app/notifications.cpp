#include <cstdio>

#include "app/app.h"
#include "core/toast/toast.h"

namespace norvo::app {

void show_toast(shell::App& app, std::uint64_t id, const std::string& title,
                const std::string& body, const std::string& tag) {
  // The click script is fixed now; the callback holds only the handle and that text.
  std::string click_script = toast::click_script(id, toast::tag_literal(tag));
  auto on_click = [&app, click_script = std::move(click_script)] {
    show_main_window(app);
    const auto window = app.get_window(kMainLabel);
    if (!window) return;
    if (const auto webview = window->webview()) (void)webview->evaluate_script(click_script);
  };
  const auto shown = app.notifier().show({title, body}, std::move(on_click));
  if (!shown) {
    const std::string line = toast::error_line(shown.message);
    std::fputs(line.c_str(), stderr);
  }
}

}  // namespace norvo::app
