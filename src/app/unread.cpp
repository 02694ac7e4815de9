#include "app/app.h"
#include "core/policy/site_policy.h"
#include "core/unread/unread.h"
#include "shell/diagnostics.h"

namespace norvo::app {
namespace {

bool on_site(const url::Url& page) { return policy::is_same_site(page, site_base()); }

void clear(UnreadSource& source, shell::App& app) {
  source.title_counted = false;
  app.show_unread(0);
}

}  // namespace

void unread_from_badge(shell::App& app, std::uint64_t count) { app.show_unread(unread::clamp_count(count)); }

void unread_from_title(UnreadSource& source, shell::App& app, const url::Url& page, const std::string& title) {
  if (!on_site(page)) return;
  if (const auto count = unread::title_count(title)) {
    source.title_counted = true;
    app.show_unread(*count);
    return;
  }
  // The engine empties the title while the next document loads: that states nothing. A
  // title without a count after one with a count says that none are left.
  if (title.find_first_not_of(" \t\r\n") == std::string::npos) return;
  if (source.title_counted) clear(source, app);
}

void unread_page_load(UnreadSource& source, shell::App& app, const url::Url& url, shell::PageLoad event) {
  // The site's pages keep the count from one to the next; any other page (the start page,
  // a sign-in provider's) says nothing about it, so it goes.
  if (event == shell::PageLoad::started && !on_site(url)) clear(source, app);
}

void unread_page_gone(UnreadSource& source, shell::App& app) { clear(source, app); }

void check_site_now(shell::App& app) {
  const auto window = app.get_window(kMainLabel);
  if (!window) return;
  const auto webview = window->webview();
  if (!webview) return;
  // Only the start page is asked; a site page is left as it is.
  const auto page = url::parse(webview->address());
  if (!page || !is_start_page(*page)) return;
  shell::check(webview->evaluate_script(kCheckNowScript), "asking the start page to check the site");
}

}  // namespace norvo::app
