/*
 * Implements the platform-independent shell layer. AppBase owns the windows, trays and registered
 * services. WindowBase turns the platform's main-thread reports into window-state updates, event
 * handler calls and command invocations. Both share a detail::AppLink, whose mutex guards a
 * pointer back to the application; detach() nulls it, so handles, queued tasks and window
 * operations from any thread check it before they touch the application. Work from other threads
 * reaches the main thread through detail::post over the platform's post_to_main queue. run()
 * drives the loop, then saves the window state and detaches, after which posting through the link
 * fails.
 */
#include "shell/app_base.h"

#include "core/commands/envelope.h"
#include "core/local_origin/local_origin.h"
#include "core/web_assets.h"
#include "shell/diagnostics.h"

namespace norvo::shell {
namespace {

// Start with the system when no such service was registered: every call fails.
class NoAutostart final : public Autostart {
 public:
  // Returned by autostart() when use_autostart never ran: each of the three calls reports the same
  // failure instead of a value.
  Status enable() override { return failure("start with the system is not set up"); }
  Status disable() override { return failure("start with the system is not set up"); }
  Result<bool> is_enabled() override { return failure("start with the system is not set up"); }
};

}  // namespace

// ---------------------------------------------------------------------------------------
// AppHandle

Status detail::post(const std::shared_ptr<AppLink>& link, std::function<void(AppBase&)> task) {
  // The lock is held while queuing, so detach() cannot clear the pointer between the null check
  // and the call through it.
  std::lock_guard lock(link->mutex);
  if (!link->app) return failure("the application has ended");
  // The application is destroyed only on the main thread, so one that is alive when the
  // task runs there stays alive while it runs.
  const bool queued = link->app->post([link, task = std::move(task)] {
    // The pointer is read again when the task runs, because the application may have detached
    // between queuing and running; a task that finds it null is dropped without a report.
    AppBase* app = nullptr;
    {
      std::lock_guard inner(link->mutex);
      app = link->app;
    }
    if (app) task(*app);
  });
  return queued ? Status{} : failure("the main thread cannot be reached");
}

bool AppHandle::post(std::function<void(App&)> task) const {
  // A default-constructed handle or an empty task queues nothing. An ended application and a
  // refused queue both come back as false.
  if (!link_ || !task) return false;
  return static_cast<bool>(detail::post(link_, [task = std::move(task)](AppBase& app) { task(app); }));
}

// ---------------------------------------------------------------------------------------
// Windows

WindowBase::WindowBase(std::shared_ptr<detail::AppLink> link, WindowDescription description)
    : link_(std::move(link)), description_(std::move(description)) {}

AppBase* WindowBase::app() const {
  std::lock_guard lock(link_->mutex);
  return link_->app;
}

// Off the main thread the queued task holds the window through shared_from_this, so the window
// outlives the queue even if the application has let it go; this needs the window to be owned by a
// shared_ptr, as create_window does.
Status WindowBase::on_main(void (WindowBase::*operation)()) {
  // The application is destroyed only on the main thread: there it cannot go away meanwhile,
  // and the operation runs without the lock (it may report events that take it).
  if (link_->on_main_thread()) {
    if (!app()) return failure("the application has ended");
    (this->*operation)();
    return {};
  }
  return detail::post(link_, [self = shared_from_this(), operation](AppBase&) { ((*self).*operation)(); });
}

Status WindowBase::unminimize() { return on_main(&WindowBase::native_unminimize); }
Status WindowBase::minimize() { return on_main(&WindowBase::native_minimize); }
Status WindowBase::show() { return on_main(&WindowBase::show_now); }
Status WindowBase::hide() { return on_main(&WindowBase::hide_now); }
Status WindowBase::set_focus() { return on_main(&WindowBase::native_focus); }

// Both steps are skipped once the native window is gone, so engine_visibility is reached only
// while it exists, as its hook requires.
void WindowBase::show_now() {
  if (!native_alive()) return;
  native_show();
  engine_visibility(true);
}

void WindowBase::hide_now() {
  if (!native_alive()) return;
  native_hide();
  engine_visibility(false);
}

void WindowBase::on_window_event(std::function<void(WindowEvent&)> handler) {
  std::lock_guard lock(handlers_mutex_);
  handlers_.push_back(std::move(handler));
}

// The handlers are copied under the lock and called without it. A handler may therefore register
// another one without deadlock; one added during emit first fires on the next event.
void WindowBase::emit(WindowEvent& event) {
  std::vector<std::function<void(WindowEvent&)>> handlers;
  {
    std::lock_guard lock(handlers_mutex_);
    handlers = handlers_;
  }
  for (auto& handler : handlers) handler(event);
}

// The window-state store hears of the request before the handlers run, whether or not a handler
// then keeps the window. All handlers share one event, so the last one to write close_prevented
// decides.
bool WindowBase::close_requested() {
  if (AppBase* a = app(); a && a->window_state_) a->window_state_->on_close_requested(label(), *this);
  WindowEvent event;
  event.kind = WindowEvent::Kind::close_requested;
  emit(event);
  return event.close_prevented;
}

// Repeats of the same position are dropped; the first report always passes because last_position_
// starts empty. A new position updates the store, then fires a Kind::other event.
void WindowBase::moved(window_state::Position position) {
  if (position == last_position_) return;
  last_position_ = position;
  if (AppBase* a = app(); a && a->window_state_) a->window_state_->on_moved(label(), *this, position);
  changed();
}

void WindowBase::resized(window_state::Size size) {
  if (size == last_size_) return;
  last_size_ = size;
  if (AppBase* a = app(); a && a->window_state_) a->window_state_->on_resized(label(), *this, size);
  changed();
}

// The state is saved before exiting. If the exit cannot be queued, the loop is quit directly,
// which is possible because the platform reports this on the main thread.
void WindowBase::session_ending() {
  AppBase* a = app();
  if (!a) return;
  a->save_window_state();
  if (!a->exit(0)) a->quit_now(0);
}

void WindowBase::changed() {
  WindowEvent event;
  emit(event);
}

// Three checks run in order (the envelope parses, the caller is the shown document, the name is a
// command), and the first failure's error is returned.
Result<Invocation> read_invocation(std::string_view window_label, std::string_view message_json,
                                   std::string_view shown_address) {
  auto envelope = commands::parse_envelope(message_json);
  if (!envelope) return envelope.error();
  auto caller = commands::check_caller(*envelope, shown_address);
  if (!caller) return caller.error();
  // A name that is no command has no grant: it is refused the way a call without one is.
  const auto command = commands::find(envelope->command);
  if (!command) return commands::not_allowed(envelope->command);
  return Invocation{std::string(window_label), *std::move(caller), *command, std::move(envelope->args_json)};
}

// Without an application the page gets the same reply that invoke gives when no handler was
// registered.
Reply WindowBase::page_message(std::string_view message_json, std::string_view shown_address) {
  AppBase* a = app();
  if (!a) return {false, "no command handler"};
  auto invocation = read_invocation(label(), message_json, shown_address);
  if (!invocation) return {false, invocation.error().message};
  return a->invoke(*invocation);
}

// With no handler, or an address that does not parse, the navigation goes ahead.
bool WindowBase::navigation_allowed(std::string_view address) {
  const auto target = url::parse(address);
  if (!target || !description_.on_navigation) return true;
  return description_.on_navigation(*target);
}

// Events are dropped when there is no handler or the address does not parse.
void WindowBase::page_load(PageLoad event, std::string_view address) {
  if (!description_.on_page_load) return;
  const auto page = url::parse(address);
  if (!page) return;
  description_.on_page_load(webview_, *page, event);
}

window_state::Size WindowBase::minimum_size() const {
  // Each logical side is rounded half up to whole pixels, for example 799.5 gives 800, and zero or
  // negative gives 0. This base version applies no scale.
  const auto side = [](double v) { return v > 0 ? static_cast<std::uint32_t>(v + 0.5) : 0u; };
  return {side(description_.min_inner_size.width), side(description_.min_inner_size.height)};
}

void WindowBase::page_gone() {
  if (description_.on_page_gone) description_.on_page_gone(webview_);
}

void WindowBase::title_changed(std::string_view address, const std::string& title) {
  if (!description_.on_title_changed) return;
  const auto page = url::parse(address);
  if (!page) return;
  description_.on_title_changed(webview_, *page, title);
}

// ---------------------------------------------------------------------------------------
// The application

AppBase::AppBase(std::vector<std::string> args, Context context)
    : args_(std::move(args)), context_(std::move(context)), link_(std::make_shared<detail::AppLink>()) {
  // The constructing thread is recorded as the main thread; every on_main_thread check compares
  // against it.
  link_->app = this;
  link_->main_thread = std::this_thread::get_id();
}

AppBase::~AppBase() { detach(); }

// Called by both run() and the destructor; a second call only sets the same values again.
void AppBase::detach() {
  std::lock_guard lock(link_->mutex);
  link_->app = nullptr;
  link_->ended = true;
}

bool AppBase::on_main_thread() const { return link_->on_main_thread(); }

std::shared_ptr<Window> AppBase::get_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

// Checked in order: the main thread, then a free label. Page scripts go in a fixed order, so an
// init script plus the opener script gives two entries, init first. The window is registered
// before restore and open, so get_window finds it meanwhile.
Result<std::shared_ptr<Window>> AppBase::create_window(WindowDescription description) {
  if (!on_main_thread()) return failure("windows are created on the main thread");
  if (get_window(description.label)) {
    return failure("a window labelled \"" + description.label + "\" exists");
  }
  std::vector<std::string> scripts;
  if (!description.init_script.empty()) scripts.push_back(description.init_script);
  if (opener_page_script_) scripts.emplace_back(web::newtab_script);
  const std::string address = local_origin::resolve_address(description.address, context_.local_origin);
  const bool visible = description.visible;

  auto created = create_native_window(description, std::move(scripts));
  if (!created) return created.error();
  std::shared_ptr<WindowBase> window = std::move(*created);
  {
    std::lock_guard lock(windows_mutex_);
    windows_[window->label()] = window;
  }
  // The saved geometry is applied before open, as open's hook expects, and the size never goes
  // below minimum_size().
  if (window_state_) window_state_->restore(window->label(), *window, window->minimum_size());
  window->open(address, visible);
  return std::shared_ptr<Window>(window);
}

Result<std::shared_ptr<Tray>> AppBase::create_tray(TrayDescription description) {
  if (!on_main_thread()) return failure("the tray is created on the main thread");
  auto tray = create_native_tray(std::move(description));
  if (!tray) return tray.error();
  trays_.push_back(*tray);
  return *tray;
}

// True when any created tray is shown now; false when none was created.
bool AppBase::tray_shown() const {
  for (const auto& tray : trays_) {
    if (tray->shown()) return true;
  }
  return false;
}

std::optional<os::FilePath> AppBase::app_data_dir() { return data_folder(); }

// One static fallback is shared by every application and returned while no service was registered.
Autostart& AppBase::autostart() {
  static NoAutostart none;
  return autostart_ ? *autostart_ : none;
}

// Only queues the quit: exit_code_ changes when the task runs on the main thread. False when the
// queue refuses.
bool AppBase::exit(int code) {
  return post([this, code] { quit_now(code); });
}

void AppBase::quit_now(int code) {
  exit_code_ = code;
  quit_loop();
}

// The handler is stored before the claim, whatever the claim returns.
Result<bool> AppBase::use_single_instance(SecondInstanceHandler handler) {
  second_instance_ = std::move(handler);
  return claim_single_instance();
}

void AppBase::use_autostart(std::vector<std::string> launch_args) {
  autostart_ = create_autostart(std::move(launch_args));
}

void AppBase::use_window_state(const WindowStateSettings& settings) {
  window_state_ = std::make_unique<window_state::WindowStateStore>(settings.flags, settings.file_name);
  // A missing or unusable file leaves the table empty: the windows open with their defaults,
  // as at the first start, so it is nothing to report.
  window_state_->load(app_data_dir());
}

// set_up_ makes a repeated report do nothing, and it is set even when no setup handler exists. A
// failed setup is reported, then the loop ends with exit code 1.
void AppBase::loop_ready() {
  if (set_up_) return;
  set_up_ = true;
  if (!setup_) return;
  if (const Status status = setup_(*this); !status) {
    report_startup_failure("Failed to setup app: " + status.error().message, status.error());
    exit_code_ = 1;
    quit_loop();
  }
}

void AppBase::second_instance(const std::vector<std::string>& args, const std::string& cwd) {
  if (second_instance_) second_instance_(*this, args, cwd);
}

void AppBase::system_resumed() {
  if (resume_handler_) resume_handler_(*this);
}

// Negative counts clamp to 0, and an unchanged count never reaches the hook: -3 while the count is
// already 0 does nothing.
void AppBase::show_unread(int count) {
  count = count < 0 ? 0 : count;
  if (count == unread_) return;
  unread_ = count;
  native_show_unread(count);
}

Reply AppBase::invoke(const Invocation& invocation) {
  if (!command_handler_) return {false, "no command handler"};
  return command_handler_(*this, invocation);
}

// Nothing is written without a store or a data folder. The lookup hands the store only registered
// windows whose native window still exists, and check reports a failed save on the standard error
// stream.
void AppBase::save_window_state() {
  if (!window_state_) return;
  if (const auto folder = app_data_dir()) {
    // Without the file the next start falls back to the defaults.
    check(window_state_->save(*folder,
                              [this](std::string_view label) -> const window_state::Window* {
                                std::lock_guard lock(windows_mutex_);
                                const auto it = windows_.find(label);
                                return it != windows_.end() && it->second->native_alive() ? it->second.get()
                                                                                           : nullptr;
                              }),
          "saving the window state");
  }
}

// The state is saved after the loop has ended; detach then makes handles and window operations
// fail.
int AppBase::run() {
  run_loop();
  save_window_state();
  detach();
  return exit_code_;
}

}  // namespace norvo::shell
