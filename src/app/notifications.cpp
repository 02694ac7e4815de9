#include <cstdio>

#include "app/app.h"
#include "core/text/utf.h"
#include "core/toast/toast.h"
#include "shell/diagnostics.h"

namespace norvo::app {
namespace {

// What a notification shows at most, in code points; the rest is cut with "…".
constexpr std::size_t kMaxTitleLength = 200;
constexpr std::size_t kMaxBodyLength = 1000;

}  // namespace

void handle_toast_click(shell::App& app, const std::string& click_script) {
  show_main_window(app);
  const auto window = app.get_window(kMainLabel);
  if (!window) return;
  const auto webview = window->webview();
  if (!webview) return;
  // The notification's id and tag are the site's: only its pages and the start page hear of
  // the click, never another page the window may show (a sign-in provider's).
  const auto page = url::parse(webview->address());
  if (page && is_our_page(*page)) shell::check(webview->evaluate_script(click_script), "telling the page of a click");
}

void show_toast(shell::App& app, std::uint64_t id, const std::string& title,
                const std::string& body, const std::string& tag) {
  // The click script is fixed now; the callback holds only the handle and that text.
  // A click may come on any thread, also after the application has ended: it goes through
  // the handle to the main thread, or nowhere.
  std::string click_script = toast::click_script(id, toast::tag_literal(tag));
  auto on_click = [handle = app.handle(), click_script = std::move(click_script)] {
    // Once the application has ended the click goes nowhere.
    handle.post([click_script](shell::App& a) { handle_toast_click(a, click_script); });
  };
  // A notification server may refuse a very long text whole: a long one is shortened instead.
  const auto shown = app.notifier().show({text::shorten(title, kMaxTitleLength), text::shorten(body, kMaxBodyLength)},
                                         std::move(on_click));
  if (!shown) {
    const std::string line = toast::error_line(shown.error().message);
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);  // a file or pipe may hold it back otherwise
  }
}

}  // namespace norvo::app
