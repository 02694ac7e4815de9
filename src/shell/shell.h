// The shell interface: what the application needs from a desktop window shell. Each
// platform implements it (src/platform/<os>/); the application (src/app/) and the tests'
// fake shell are written against it. No platform header is included above this line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/state/autostart.h"
#include "core/url/url.h"

namespace norvo::shell {

// Errors cross this interface as values with a message.
struct Error {
  std::string message;
};

template <typename T>
struct Result {
  std::optional<T> value;
  Error error;
  static Result ok(T v) { return Result{std::move(v), {}}; }
  static Result fail(std::string message) { return Result{std::nullopt, Error{std::move(message)}}; }
  explicit operator bool() const { return value.has_value(); }
};

struct Status {
  bool ok = true;
  std::string message;
  static Status success() { return {}; }
  static Status failure(std::string m) { return {false, std::move(m)}; }
  explicit operator bool() const { return ok; }
};

// ---------------------------------------------------------------------------------------
// Web view and window

class WebView {
 public:
  virtual ~WebView() = default;
  // Both may be called from any thread; off the main thread they are queued to it.
  virtual Status navigate(std::string_view address) = 0;
  virtual Status evaluate_script(std::string_view script) = 0;
};

enum class PageLoad { started, finished };

// Navigation handler: true lets the navigation proceed, false cancels it.
using NavigationHandler = std::function<bool(const url::Url&)>;
// Page-load handler; events whose address does not parse never reach it.
using PageLoadHandler = std::function<void(const std::shared_ptr<WebView>&, const url::Url&, PageLoad)>;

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
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  virtual std::shared_ptr<WebView> webview() = 0;
  // Called on the main thread for every event of the window.
  virtual void on_window_event(std::function<void(WindowEvent&)> handler) = 0;
};

// ---------------------------------------------------------------------------------------
// Tray and menus

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

class CheckMenuItem {
 public:
  virtual ~CheckMenuItem() = default;
  virtual Status set_checked(bool checked) = 0;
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

// A built menu; its check items stay reachable for handlers that update them.
class Menu {
 public:
  virtual ~Menu() = default;
  virtual std::shared_ptr<CheckMenuItem> check_item(std::string_view id) = 0;
};

struct TrayDescription {
  std::string id;
  Image icon;
  std::string tooltip;
  std::shared_ptr<Menu> menu;
  bool menu_on_left_click = true;
  std::function<void(App&, std::string_view item_id)> on_menu;
  std::function<void(App&, const TrayEvent&)> on_tray;
};

// ---------------------------------------------------------------------------------------
// Services

// Start with the OS: the core's interface (the Windows registry form lives in the core).
using Autostart = state::Autostart;

class Opener {
 public:
  virtual ~Opener() = default;
  // Hands the address to the system's default program for its scheme.
  virtual Status open_url(std::string_view address) = 0;
};

struct Notification {
  std::string title;
  std::string body;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows a native notification; `on_click` may run on any thread.
  virtual Status show(const Notification& notification, std::function<void()> on_click) = 0;
};

// ---------------------------------------------------------------------------------------
// The running application

class App {
 public:
  virtual ~App() = default;
  virtual const std::vector<std::string>& args() const = 0;
  // Safe from any thread.
  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
  virtual Result<std::shared_ptr<Window>> create_window(WindowDescription description) = 0;
  // Menus and the tray are created on the main thread and owned by the shell once built.
  virtual Result<std::shared_ptr<Menu>> create_menu(std::vector<MenuEntry> entries) = 0;
  virtual Status create_tray(TrayDescription description) = 0;
  virtual const std::optional<Image>& default_window_icon() const = 0;
  virtual std::optional<std::filesystem::path> app_data_dir() = 0;
  virtual Autostart& autostart() = 0;
  virtual Opener& opener() = 0;
  virtual Notifier& notifier() = 0;
  // Asks the event loop to end with `code`; false if the request could not be delivered.
  virtual bool exit(int code) = 0;
};

// A call from a page: what the engine reports about its caller, never the page's claim.
struct Invocation {
  std::string window_label;
  std::string caller_url;  // the calling document's address as the engine reports it
  std::string command;
  std::string args_json;   // the argument object as JSON text ("" for none)
};

struct Reply {
  bool ok = true;
  std::string json;  // "null" on success, else the rejection message
};

using SecondInstanceHandler =
    std::function<void(App&, const std::vector<std::string>& args, const std::string& cwd)>;
using CommandHandler = std::function<Reply(App&, const Invocation&)>;
using SetupHandler = std::function<Status(App&)>;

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

// Services are initialised in the order in which they are registered.
class Builder {
 public:
  virtual ~Builder() = default;
  virtual Builder& single_instance(SecondInstanceHandler handler) = 0;
  virtual Builder& autostart(std::vector<std::string> launch_args) = 0;
  virtual Builder& opener() = 0;
  virtual Builder& window_state(WindowStateSettings settings) = 0;
  virtual Builder& command_handler(CommandHandler handler) = 0;
  virtual Builder& setup(SetupHandler handler) = 0;
  // A second instance ends inside build(); an error carries the description.
  virtual Result<std::unique_ptr<RunningApp>> build(const Context& context) = 0;
};

}  // namespace norvo::shell
