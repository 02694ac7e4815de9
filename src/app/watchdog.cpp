#include <system_error>
#include <thread>

#include <norvo/identity.h>

#include "app/app.h"
#include "core/policy/site_policy.h"
#include "shell/diagnostics.h"

namespace norvo::app {
namespace {

bool spawn_detached(std::function<void()> task) {
  try {
    std::thread(std::move(task)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;  // no thread: no switch for this load
  }
}

}  // namespace

Watchdog& process_watchdog() {
  static Watchdog* watchdog = new Watchdog{{}, std::chrono::milliseconds(2500), spawn_detached};
  return *watchdog;
}

void handle_page_load(Watchdog& watchdog, const shell::AppHandle& app,
                      const std::shared_ptr<shell::WebView>& webview, const url::Url& url,
                      shell::PageLoad event) {
  if (!policy::is_same_site(url, site_base())) return;
  if (event == shell::PageLoad::started) {
    watchdog.counters.load_started();
    return;
  }
  if (event == shell::PageLoad::failed) return;  // its own finish follows; judged then
  if (event == shell::PageLoad::finished_file) {
    // A PDF, picture or text of the site is shown as it is: it has no bridge to report.
    watchdog.counters.page_ready();
    return;
  }
  const std::uint64_t generation = watchdog.counters.load_finished();
  // The thread holds no web view: the last reference to one must go on the main thread.
  std::weak_ptr<shell::WebView> weak = webview;
  const bool spawned = watchdog.spawn([&watchdog, app, weak, page = url.href(), generation] {
    std::this_thread::sleep_for(watchdog.delay);
    if (!watchdog.counters.should_switch(generation)) return;
    // Once the application has ended the task is dropped: there is no page to switch.
    app.post([&watchdog, weak, page, generation](shell::App&) {
      if (!watchdog.counters.should_switch(generation)) return;
      if (const auto view = weak.lock()) show_start_page(*view, page);
    });
  });
  if (!spawned) shell::report_failure("the connection watchdog", failure("no thread for this load"));
}

void page_ready(Watchdog& watchdog) { watchdog.counters.page_ready(); }

void page_failed(shell::App& app, std::string_view address) {
  const auto url = url::parse(address);
  if (!url || !policy::is_same_site(*url, site_base())) return;
  const auto window = app.get_window(kMainLabel);
  if (!window) return;
  if (const auto webview = window->webview()) show_start_page(*webview, url->href());
}

std::string start_page_address(std::string_view failed_url) {
  if (!url::parse(identity::start_page_url)) return {};
  std::string address(identity::start_page_url);
  address += "?return=";
  address += url::form_urlencode(failed_url);
  return address;
}

void show_start_page(shell::WebView& webview, std::string_view failed_url) {
  const std::string address = start_page_address(failed_url);
  if (!address.empty()) shell::check(webview.navigate(address), "loading the start page");
}

void handle_page_gone(PageRecovery& recovery, shell::WebView& webview,
                      std::chrono::steady_clock::time_point now) {
  const bool again_soon = recovery.last && now - *recovery.last < recovery.quiet_period;
  recovery.last = now;
  const auto page = url::parse(webview.address());
  // Only the site's pages and the start page are loaded again; after any other page (a
  // sign-in provider's) the window goes back to the site.
  const bool ours = page && is_our_page(*page);
  const std::string target = ours ? page->href() : site_base().href();
  if (again_soon && !(page && is_start_page(*page))) {
    show_start_page(webview, target);
  } else {
    shell::check(webview.navigate(target), "loading the page again");
  }
}

}  // namespace norvo::app
