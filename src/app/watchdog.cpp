#include <system_error>
#include <thread>

#include <norvo/identity.h>

#include "app/app.h"
#include "core/policy/site_policy.h"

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
  static Watchdog watchdog{{}, std::chrono::milliseconds(2500), spawn_detached};
  return watchdog;
}

void handle_page_load(Watchdog& watchdog, const std::shared_ptr<shell::WebView>& webview,
                      const url::Url& url, shell::PageLoad event) {
  if (!policy::is_same_site(url, site_base())) return;
  if (event == shell::PageLoad::started) {
    watchdog.counters.load_started();
    return;
  }
  const std::uint64_t generation = watchdog.counters.load_finished();
  (void)watchdog.spawn([&watchdog, webview, page = url.href(), generation] {
    std::this_thread::sleep_for(watchdog.delay);
    if (watchdog.counters.should_switch(generation)) show_start_page(*webview, page);
  });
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
  if (!address.empty()) (void)webview.navigate(address);
}

}  // namespace norvo::app
