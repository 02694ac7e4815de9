// The shared shell layer: everything between the shell interface and the OS that is not tied
// to one OS. Public operations are non-virtual: they check and normalise, then call the
// platform's hooks. A platform derives from AppBase and WindowBase and supplies only the hooks.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/window_state/window_state.h"
#include "shell/shell.h"

namespace norvo::shell {

class AppBase;
class Builder;

namespace detail {

// What outlives the application for handles, windows and late callbacks: the application
// while it runs, and the platform's queue to its main thread.
struct AppLink {
  std::mutex mutex;
  AppBase* app = nullptr;  // null once the application has ended
  bool ended = false;      // set when it ends (a link may also never have had one)
  std::thread::id main_thread;

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }
};

// Queues `task` to the main thread of the running application; it runs there only while the
// application is alive. Fails once the application has ended or when the queue refuses.
Status post(const std::shared_ptr<AppLink>& link, std::function<void(AppBase&)> task);

}  // namespace detail

class WindowBase : public Window,
                   public window_state::Window,
                   public std::enable_shared_from_this<WindowBase> {
 public:
  // Window: queued to the main thread from elsewhere, run at once on it. Once the
  // application has ended they do nothing.
  const std::string& label() const final { return description_.label; }
  Status unminimize() final;
  Status minimize() final;
  Status show() final;
  Status hide() final;
  Status set_focus() final;
  std::shared_ptr<WebView> webview() final { return webview_; }
  void on_window_event(std::function<void(WindowEvent&)> handler) final;

  const WindowDescription& description() const { return description_; }

 protected:
  WindowBase(std::shared_ptr<detail::AppLink> link, WindowDescription description);

  const std::shared_ptr<detail::AppLink>& link() const { return link_; }
  // The web view, set by the platform once it exists.
  void set_webview(std::shared_ptr<WebView> webview) { webview_ = std::move(webview); }
  // Main thread: the window and its engine shown or hidden now (what show() and hide() queue).
  void show_now();
  void hide_now();

  // --- What the platform reports, on the main thread ---
  // Returns true when the close is to be prevented.
  bool close_requested();
  void moved(window_state::Position position);
  void resized(window_state::Size size);
  // Any other change of the window (the native window going away included).
  void changed();
  // A message on the command channel: `shown_address` is the document the engine shows in
  // this window's view. The answer goes back to the page.
  Reply page_message(std::string_view message_json, std::string_view shown_address);
  // Navigation decision for an address of the main frame; an address that does not parse is
  // let through to the engine, which refuses it itself.
  bool navigation_allowed(std::string_view address);
  void page_load(PageLoad event, std::string_view address);
  void page_gone();
  void title_changed(std::string_view address, const std::string& title);
  // The user's session ends (log-off, shut-down) or an installer asks the program to close:
  // the window state is written now, since the process may not outlive this call, and the
  // application exits with 0.
  void session_ending();

  // --- Hooks ---
  virtual void native_unminimize() = 0;
  virtual void native_minimize() = 0;
  virtual void native_show() = 0;
  virtual void native_hide() = 0;
  virtual void native_focus() = 0;
  // The engine is told that its window was shown or hidden, so that it can give back what it
  // does not need while hidden. Only while the native window exists.
  virtual void engine_visibility(bool /*visible*/) {}
  // Whether the native window still exists.
  virtual bool native_alive() const = 0;
  // The smallest inner size in physical pixels (the description's logical minimum at the
  // window's scale); a restored size never goes below it.
  virtual window_state::Size minimum_size() const;
  // The first load and, when visible, the first show; after the saved geometry is applied.
  virtual void open(const std::string& address, bool visible) = 0;

 private:
  friend class AppBase;
  Status on_main(void (WindowBase::*operation)());
  AppBase* app() const;  // main thread; null once the application has ended
  void emit(WindowEvent& event);

  std::shared_ptr<detail::AppLink> link_;
  WindowDescription description_;
  std::shared_ptr<WebView> webview_;
  std::mutex handlers_mutex_;
  std::vector<std::function<void(WindowEvent&)>> handlers_;
  std::optional<window_state::Position> last_position_;
  std::optional<window_state::Size> last_size_;
};

class AppBase : public App {
 public:
  ~AppBase() override;

  // App
  const std::vector<std::string>& args() const final { return args_; }
  std::shared_ptr<Window> get_window(std::string_view label) final;
  Result<std::shared_ptr<Window>> create_window(WindowDescription description) final;
  Result<std::shared_ptr<Tray>> create_tray(TrayDescription description) final;
  bool tray_shown() const final;
  std::optional<os::FilePath> app_data_dir() final;
  Autostart& autostart() final;
  [[nodiscard]] bool exit(int code) final;
  AppHandle handle() final { return AppHandle(link_); }
  void show_unread(int count) final;
  int unread() const { return unread_; }

  const Context& context() const { return context_; }
  bool on_main_thread() const;
  // Queues `task` to the main thread; false when it could not be queued.
  [[nodiscard]] bool post(std::function<void()> task) { return post_to_main(std::move(task)); }

  // Runs the event loop; at its end writes the window state. Returns the exit code.
  int run();

 protected:
  AppBase(std::vector<std::string> args, Context context);

  // --- The services, in the order the builder registers them ---
  // False when this start was handed over to a running instance.
  Result<bool> use_single_instance(SecondInstanceHandler handler);
  void use_autostart(std::vector<std::string> launch_args);
  void use_opener_page_script() { opener_page_script_ = true; }
  void use_window_state(const WindowStateSettings& settings);
  void use_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }
  void use_setup(SetupHandler handler) { setup_ = std::move(handler); }
  void use_resume_handler(ResumeHandler handler) { resume_handler_ = std::move(handler); }

  // --- What the platform reports, on the main thread ---
  // The loop runs: set-up happens now, once.
  void loop_ready();
  void second_instance(const std::vector<std::string>& args, const std::string& cwd);
  // The system woke from sleep.
  void system_resumed();
  // Ends the application's reach: handles and window operations do nothing from now on.
  // Called after the loop, and by a platform's destructor before it tears anything down.
  void detach();

  // --- Hooks ---
  // Before any service: the display, the toolkit.
  virtual Status open() = 0;
  // The single-instance service: true for the first instance; false when the arguments were
  // handed to a running one.
  virtual Result<bool> claim_single_instance() = 0;
  virtual std::unique_ptr<Autostart> create_autostart(std::vector<std::string> launch_args) = 0;
  // After the services are set up.
  virtual Status ready() { return {}; }
  virtual std::optional<os::FilePath> data_folder() = 0;
  // The window and its web view, not yet loaded or shown. `page_scripts` go into every
  // document of the main frame, in order, after the platform's own channel script.
  virtual Result<std::shared_ptr<WindowBase>> create_native_window(
      const WindowDescription& description, std::vector<std::string> page_scripts) = 0;
  virtual Result<std::shared_ptr<Tray>> create_native_tray(TrayDescription description) = 0;
  // The unread count changed (0: none); see show_unread.
  virtual void native_show_unread(int /*count*/) {}
  // From any thread; tasks run on the main thread in order, also those queued before the
  // loop runs. False when the task could not be queued.
  [[nodiscard]] virtual bool post_to_main(std::function<void()> task) = 0;
  virtual void run_loop() = 0;
  virtual void quit_loop() = 0;

  const std::shared_ptr<detail::AppLink>& link() const { return link_; }

 private:
  friend class Builder;
  friend class WindowBase;

  Reply invoke(const Invocation& invocation);
  void save_window_state();
  // Ends the loop with `code` now; main thread.
  void quit_now(int code);

  std::vector<std::string> args_;
  Context context_;
  std::shared_ptr<detail::AppLink> link_;

  // Services, as the builder registered them.
  SecondInstanceHandler second_instance_;
  CommandHandler command_handler_;
  SetupHandler setup_;
  ResumeHandler resume_handler_;
  std::unique_ptr<Autostart> autostart_;
  std::unique_ptr<window_state::WindowStateStore> window_state_;
  bool opener_page_script_ = false;

  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<WindowBase>, std::less<>> windows_;
  std::vector<std::shared_ptr<Tray>> trays_;
  bool set_up_ = false;
  int exit_code_ = 0;
  int unread_ = 0;
};

}  // namespace norvo::shell
