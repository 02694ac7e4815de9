#include <algorithm>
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

bool spawn_timer(const shell::AppHandle& app, std::chrono::steady_clock::duration delay, std::function<void()> task) {
  return spawn_detached([app, delay, task = std::move(task)]() mutable {
    std::this_thread::sleep_for(delay);
    app.post([task = std::move(task)](shell::App&) { task(); });
  });
}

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

std::string holding_page_address(std::string_view target) {
  std::string address = start_page_address(target);
  if (!address.empty()) address += "&hold=1";
  return address;
}

PageRecovery::Clock::duration retry_delay(const PageRecovery& recovery, unsigned streak) {
  if (streak == 0) return PageRecovery::Clock::duration::zero();
  auto delay = recovery.first_delay;
  for (unsigned i = 1; i < streak && delay < recovery.max_delay; ++i) delay *= 2;
  return std::min(delay, recovery.max_delay);
}

void handle_page_gone(const std::shared_ptr<PageRecovery>& recovery, const std::shared_ptr<shell::WebView>& webview,
                      PageRecovery::Clock::time_point now) {
  if (!recovery || !webview) return;
  PageRecovery& r = *recovery;
  // The holding page's own process ended: the load already waited for stays as it is.
  if (r.waiting != 0) return;
  const auto page = url::parse(webview->address());
  // Only the site's pages and the start page are loaded again; after any other page (a
  // sign-in provider's) the window goes back to the site.
  const std::string target = page && is_our_page(*page) ? page->href() : site_base().href();
  r.streak = r.loaded && now - *r.loaded < r.quiet_period ? r.streak + 1 : 0;
  const auto delay = retry_delay(r, r.streak);
  if (delay > PageRecovery::Clock::duration::zero() && r.later) {
    const std::uint64_t id = ++r.scheduled;
    std::weak_ptr<PageRecovery> weak_recovery = recovery;
    std::weak_ptr<shell::WebView> weak_view = webview;
    const bool waits = r.later(delay, [weak_recovery, weak_view, id, target] {
      const auto self = weak_recovery.lock();
      if (!self || self->waiting != id) return;
      self->waiting = 0;
      if (const auto view = weak_view.lock()) shell::check(view->navigate(target), "loading the page again");
    });
    if (waits) {
      r.waiting = id;
      r.loaded = now + delay;
      const std::string holding = holding_page_address(target);
      if (!holding.empty()) shell::check(webview->navigate(holding), "loading the start page");
      return;
    }
    shell::report_failure("the page's recovery", failure("no timer: the page is loaded again at once"));
  }
  r.loaded = now;
  shell::check(webview->navigate(target), "loading the page again");
}

}  // namespace norvo::app
