// The shell interface: what the application needs from a desktop window shell. The shared
// layer (shell/app_base.h) implements it over a platform's hooks; the application (src/app/)
// and the tests' fake shell are written against it. No platform header is included here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/autostart/autostart.h"
#include "core/commands/commands.h"
#include "core/policy/site_policy.h"
#include "core/result.h"
#include "core/url/url.h"
#include "os/path.h"

namespace norvo::shell {

// ---------------------------------------------------------------------------------------
// Web view and window

class WebView {
 public:
  virtual ~WebView() = default;
  // Both may be called from any thread; off the main thread they are queued to it.
  virtual Status navigate(std::string_view address) = 0;
  virtual Status evaluate_script(std::string_view script) = 0;
  // The address of the document shown now; "" when there is none. Main thread.
  virtual std::string address() const = 0;
};

// `finished`: a web page, which reports ready through the page bridge. `finished_file`: a
// document the engine shows itself that is not a web page (a PDF, picture, text, JSON or
// media, as the response's type says): it never reports ready. `failed`: the engine could
// not load the main frame's document (no connection, refused, a name that does not resolve)
// and shows its own error text; a cancelled or downloaded navigation is no failure.
enum class PageLoad { started, finished, finished_file, failed };

// Navigation handler: true lets the navigation proceed, false cancels it.
using NavigationHandler = std::function<bool(const url::Url&)>;
// Page-load handler; events whose address does not parse never reach it.
using PageLoadHandler = std::function<void(const std::shared_ptr<WebView>&, const url::Url&, PageLoad)>;
// The engine's page process ended (crashed or was killed); the view shows nothing now.
using PageGoneHandler = std::function<void(const std::shared_ptr<WebView>&)>;
// The main frame's document title changed; `address` is the document that has it.
using TitleHandler = std::function<void(const std::shared_ptr<WebView>&, const url::Url& address,
                                        const std::string& title)>;

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct WindowDescription {
  std::string label;
  std::string address;  // relative to the local origin ("index.html") or absolute
  std::string title;
  std::string user_agent;
  std::string init_script;  // main frame only, at the start of every document
  NavigationHandler on_navigation;
  PageLoadHandler on_page_load;
  PageGoneHandler on_page_gone;
  TitleHandler on_title_changed;
  LogicalSize inner_size;
  LogicalSize min_inner_size;
  bool visible = true;
};

struct WindowEvent {
  enum class Kind { close_requested, other };
  Kind kind = Kind::other;
  // For close_requested: set by the handler to keep the window.
  bool close_prevented = false;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  // Each may be called from any thread; off the main thread they are queued, in order.
  virtual Status unminimize() = 0;
  virtual Status minimize() = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  virtual std::shared_ptr<WebView> webview() = 0;
  // Called on the main thread for every event of the window.
  virtual void on_window_event(std::function<void(WindowEvent&)> handler) = 0;
};

// ---------------------------------------------------------------------------------------
// Tray and its menu

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct MenuEntry {
  enum class Kind { normal, check, separator };
  Kind kind = Kind::normal;
  std::string id;
  std::string label;
  bool enabled = true;
  bool checked = false;
};

struct TrayEvent {
  enum class Kind { click, double_click, enter, move, leave };
  enum class Button { left, right, middle };
  enum class ButtonState { down, up };
  Kind kind = Kind::click;
  Button button = Button::left;
  ButtonState state = ButtonState::up;
  double x = 0;
  double y = 0;
};

class App;

// A tray icon with its menu, owned by the shell once created.
class Tray {
 public:
  virtual ~Tray() = default;
  // Changes a check entry's mark without reporting it as a menu choice. Main thread.
  virtual Status set_checked(std::string_view item_id, bool checked) = 0;
  // Whether a part of the desktop shows the icon now (a notification area, a status
  // notifier host); it may come and go while the program runs. Main thread.
  virtual bool shown() const = 0;
};

struct TrayDescription {
  std::string id;
  Image icon;
  std::string tooltip;
  std::vector<MenuEntry> menu;
  bool menu_on_left_click = true;
  std::function<void(App&, Tray&, std::string_view item_id)> on_menu;
  std::function<void(App&, const TrayEvent&)> on_tray;
};

// ---------------------------------------------------------------------------------------
// Services

using Autostart = autostart::Autostart;

class Opener {
 public:
  virtual ~Opener() = default;
  // Hands the address to the system's default program for its scheme. Only the site policy
  // makes targets: http, https, mailto and tel addresses, parsed and serialised again.
  virtual Status open_url(const policy::ExternalTarget& target) = 0;
};

// The answers the user gave to the site's requests for devices and the like, where the
// program asks itself (where the web engine asks, it keeps them).
class PermissionAnswers {
 public:
  virtual ~PermissionAnswers() = default;
  // Every kept answer is forgotten: the next request of each kind asks again.
  virtual void forget() = 0;
};

struct Notification {
  std::string title;
  std::string body;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows a native notification; `on_click` may run on any thread, at any time, also after
  // the application has ended: it must reach the application through an AppHandle only.
  virtual Status show(const Notification& notification, std::function<void()> on_click) = 0;
};

// ---------------------------------------------------------------------------------------
// The running application

namespace detail {
struct AppLink;
}

// A handle that reaches the application from any thread at any time: while the application
// runs, `post` queues `task` to its main thread; once it has ended, nothing happens (and post
// returns false: no failure, the task has nothing left to do). The task itself runs on the
// main thread only while the application is alive.
class AppHandle {
 public:
  AppHandle() = default;
  explicit AppHandle(std::shared_ptr<detail::AppLink> link) : link_(std::move(link)) {}
  bool post(std::function<void(App&)> task) const;

 private:
  std::shared_ptr<detail::AppLink> link_;
};

class App {
 public:
  virtual ~App() = default;
  virtual const std::vector<std::string>& args() const = 0;
  // Safe from any thread.
  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
  // Main thread.
  virtual Result<std::shared_ptr<Window>> create_window(WindowDescription description) = 0;
  virtual Result<std::shared_ptr<Tray>> create_tray(TrayDescription description) = 0;
  // Whether a tray icon of this program is on the desktop now. Main thread.
  virtual bool tray_shown() const = 0;
  virtual const std::optional<Image>& default_window_icon() const = 0;
  virtual std::optional<os::FilePath> app_data_dir() = 0;
  virtual Autostart& autostart() = 0;
  virtual Opener& opener() = 0;
  virtual Notifier& notifier() = 0;
  // Null where the web engine keeps such answers itself.
  virtual PermissionAnswers* permission_answers() { return nullptr; }
  // The number of unread messages the site reports, shown at a glance (on the tray icon, the
  // taskbar button or launcher, and in the tray's tooltip); 0 shows none. Main thread.
  virtual void show_unread(int count) = 0;
  // Asks the event loop to end with `code`; false if the request could not be delivered.
  [[nodiscard]] virtual bool exit(int code) = 0;
  virtual AppHandle handle() = 0;
};

// A call from a page: what the engine reports about its caller, never the page's claim.
struct Invocation {
  std::string window_label;
  url::Url caller;  // the calling document's address as the engine reports it
  commands::Name command = commands::Name::page_ready;
  std::string args_json;  // the argument object as JSON text ("" for none)
};

// The call a command channel message makes from the document the engine shows in a window,
// or why it is refused (a malformed message, a caller no longer shown, a name that is no
// command); the error's message is the reply the page gets.
Result<Invocation> read_invocation(std::string_view window_label, std::string_view message_json,
                                   std::string_view shown_address);

struct Reply {
  bool ok = true;
  std::string json;  // "null" on success, else the rejection message
};

using SecondInstanceHandler =
    std::function<void(App&, const std::vector<std::string>& args, const std::string& cwd)>;
using CommandHandler = std::function<Reply(App&, const Invocation&)>;
using SetupHandler = std::function<Status(App&)>;
// The system woke from sleep; main thread.
using ResumeHandler = std::function<void(App&)>;

struct WindowStateSettings {
  std::string file_name;
  std::uint32_t flags = 0;
};

// What the build fixes into the program and hands to the shell.
struct Context {
  std::string identifier;
  std::string product_name;
  std::string version;
  std::string local_origin;
};

class RunningApp {
 public:
  virtual ~RunningApp() = default;
  // Runs the event loop on the calling (main) thread; returns the exit code.
  virtual int run() = 0;
};

}  // namespace norvo::shell
