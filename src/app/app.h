// The application: start-up, set-up, the main window, the tray, the navigation policy, the
// page commands, the connection watchdog and notifications, written against the shell
// interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/url/url.h"
#include "core/watchdog/load_counters.h"
#include "shell/builder.h"
#include "shell/shell.h"

namespace norvo::app {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kMinimizedArg = "--minimized";
// In the data folder once the first close has been explained.
inline constexpr std::string_view kCloseExplainedMarker = "close-explained";

// Start-up: registers the services in order, builds and runs. Returns the exit code.
int run(shell::Builder& builder);

// Set-up, called once by the shell when the event loop is ready.
Status setup_app(shell::App& app);
bool has_minimized_flag(const std::vector<std::string>& args);
void handle_second_instance(shell::App& app, const std::vector<std::string>& args, const std::string& cwd);

// The main window.
std::string compose_init_script(std::string_view base_url, std::string_view start_page,
                                std::string_view bridge_script);
Status create_main_window(shell::App& app, bool minimized);
void handle_window_event(shell::App& app, shell::Window& window, shell::WindowEvent& event);
// The first time the window is put away, a notification says that the program goes on.
void explain_first_close(shell::App& app, bool to_tray);
// Shows, restores and focuses the main window; a start page it shows checks the site at once.
void show_main_window(shell::App& app);

// The tray.
Result<std::shared_ptr<shell::Tray>> create_tray(shell::App& app);
// Sets the autostart item's check mark to the state read back now.
void show_autostart_state(shell::App& app, shell::Tray& tray);
void handle_menu_event(shell::App& app, shell::Tray& tray, std::string_view item_id);
void handle_tray_event(shell::App& app, const shell::TrayEvent& event);

// The site: its parsed base URL (a build that cannot parse it stops with a message).
const url::Url& site_base();
bool handle_navigation(shell::App& app, const url::Url& url);
// A page of the local origin (the start page); and one of the site or the start page.
bool is_start_page(const url::Url& url);
bool is_our_page(const url::Url& url);

// Page commands, after the engine-reported caller passed the access check.
shell::Reply handle_command(shell::App& app, const shell::Invocation& call);

// The connection watchdog.
struct Watchdog {
  watchdog::LoadCounters counters;
  std::chrono::milliseconds delay{2500};
  // Starts `task` on a thread of its own; false when no thread could be made.
  std::function<bool(std::function<void()>)> spawn;
};
// Lives for the whole process: a watchdog thread may still be asleep at exit.
Watchdog& process_watchdog();
// A finished load starts a thread that sleeps for the delay and then, through `app`, checks
// on the main thread whether the page reported ready. The thread holds no web view.
void handle_page_load(Watchdog& watchdog, const shell::AppHandle& app,
                      const std::shared_ptr<shell::WebView>& webview, const url::Url& url,
                      shell::PageLoad event);
void page_ready(Watchdog& watchdog);
void page_failed(shell::App& app, std::string_view address);
std::string start_page_address(std::string_view failed_url);
// Runs `task` through `app` on the main thread once `delay` has passed, from a thread that
// sleeps meanwhile; false when no thread could be made.
bool spawn_timer(const shell::AppHandle& app, std::chrono::steady_clock::duration delay, std::function<void()> task);
void show_start_page(shell::WebView& webview, std::string_view failed_url);

// The last page of the site the main window showed. When a page of another site (a sign-in
// provider's) cannot be loaded, the window goes back there (or to the site) instead of staying
// on the engine's error text. The site's own failures are the watchdog's.
struct PageTrail {
  std::string last_site_page;
};
void follow_page_load(PageTrail& trail, const shell::AppHandle& app, const std::shared_ptr<shell::WebView>& webview,
                      const url::Url& url, shell::PageLoad event);

// The start page shown while the program itself waits to load `target` again: it makes no
// check of its own and does not leave before it is told to.
std::string holding_page_address(std::string_view target);

// The engine's page process ended. The first end loads the page shown again at once; an end
// soon after that load shows the holding start page and loads the page again after a delay
// that doubles with each such end, up to `max_delay`. A page that lasts `quiet_period` after
// its load starts the count afresh.
struct PageRecovery {
  using Clock = std::chrono::steady_clock;
  Clock::duration quiet_period = std::chrono::seconds(30);
  Clock::duration first_delay = std::chrono::seconds(1);
  Clock::duration max_delay = std::chrono::minutes(1);
  // Runs `task` on the main thread once `delay` has passed, with nothing busy meanwhile;
  // false when it cannot (the page is then loaded at once).
  std::function<bool(Clock::duration delay, std::function<void()> task)> later;

  unsigned streak = 0;                      // ends, each soon after the load before it
  std::optional<Clock::time_point> loaded;  // when the page was last loaded again
  std::uint64_t waiting = 0;                // the load waited for; 0 when none
  std::uint64_t scheduled = 0;
};
PageRecovery::Clock::duration retry_delay(const PageRecovery& recovery, unsigned streak);
void handle_page_gone(const std::shared_ptr<PageRecovery>& recovery, const std::shared_ptr<shell::WebView>& webview,
                      PageRecovery::Clock::time_point now = PageRecovery::Clock::now());

// The unread count: the site's pages in the main window state it through the badge command
// and their titles ("(3) Norvo"), the later word winning; leaving the site clears it.
struct UnreadSource {
  bool title_counted = false;  // the last title stated a count
};
void unread_from_badge(shell::App& app, std::uint64_t count);
void unread_from_title(UnreadSource& source, shell::App& app, const url::Url& page, const std::string& title);
void unread_page_load(UnreadSource& source, shell::App& app, const url::Url& url, shell::PageLoad event);
void unread_page_gone(UnreadSource& source, shell::App& app);

// The start page checks the site at once when told so (shown again, the system awake again).
inline constexpr std::string_view kCheckNowScript =
    "typeof window.__norvoCheckNow === 'function' && window.__norvoCheckNow();";
// Tells the start page, when the main window shows it, to check the site now.
void check_site_now(shell::App& app);
// The system woke from sleep.
void handle_resume(shell::App& app);

// Notifications.
// A click, on the main thread: the window comes back; the page hears of it when it is one of
// the site's or the start page.
void handle_toast_click(shell::App& app, const std::string& click_script);
void show_toast(shell::App& app, std::uint64_t id, const std::string& title,
                const std::string& body, const std::string& tag);

// Stops the program with a message on the standard error stream (start-up failures only).
[[noreturn]] void fatal(std::string_view message);
// The same, with the failure behind the message for the platform's start-up failure presenter.
[[noreturn]] void fatal(std::string_view message, const Error& cause);

}  // namespace norvo::app
