/*
 * Implements the main window and its web view. `create` builds a hidden top-level window sized for
 * its monitor's DPI, and `start_engine` then runs the message loop until the asynchronous engine
 * start reports back or the limit passes. Until an engine is attached, the web view queues
 * navigations and scripts and replays them in order afterwards. When the engine ends on its own, a
 * posted message triggers `restart_engine`, and timer retries follow failed starts. `close`, and
 * `WM_NCDESTROY` for a window destroyed from outside, tear down in the same order: view, pop-ups,
 * engine, overlay, then the native window.
 */
#include "window.h"

#include <algorithm>

#include "dpi.h"
#include "shell/diagnostics.h"
#include "text.h"

namespace norvo::win {
namespace {

// The style the window is created with; `kFrame` is the part of it that `set_decorations` and
// `set_fullscreen` remove and restore.
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
// Posted by the engine's end: the engine is replaced outside its own callback.
constexpr UINT kRestartEngine = WM_APP + 10;
// The timer id is matched in `WM_TIMER`, so that other timers of this window still reach the
// default handler.
constexpr UINT_PTR kRestartTimer = 1;
constexpr UINT kRestartDelayMs = 5000;
// Counts consecutive failed restarts: failures 1 and 2 each set the timer for a later try, and
// failure 3 is reported instead. A success resets the count to 0.
constexpr int kRestartAttempts = 3;
constexpr DWORD kFrame = WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// Clamps a rectangle side to an unsigned size, so that a negative difference becomes 0 rather than
// wrapping around.
std::uint32_t side(LONG v) { return v > 0 ? static_cast<std::uint32_t>(v) : 0; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Waiting with the messages handled

bool pump_messages_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  // The deadline is fixed once, so the time spent dispatching messages counts against `limit` as
  // well.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // A quit request is reposted rather than dispatched, so the caller's own message loop still
      // sees it and ends.
      if (msg.message == WM_QUIT) {
        // The loop was asked to end: leave that to it.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return false;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      // `done` is checked after every message, because the completion usually arrives inside a
      // dispatched message, and the rest of the queue need not be drained first.
      if (done()) return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The remaining time is truncated to whole milliseconds, so less than 1 ms left counts as
    // timed out.
    if (left.count() <= 0) return false;
    // Sleeps until input arrives or the deadline passes; `MWMO_INPUTAVAILABLE` also wakes for
    // messages already queued but not yet seen.
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Web view

void Win32WebView::native_navigate(const std::string& address) { run(Op::navigate, address); }

void Win32WebView::native_evaluate(const std::string& script) { run(Op::script, script); }

// Without an engine, the call is queued in arrival order and replayed by `attach`.
void Win32WebView::run(Op op, const std::string& text) {
  if (!engine_) {
    waiting_.emplace_back(op, text);
    return;
  }
  if (op == Op::navigate) engine_->navigate(text);
  else engine_->execute_script(text);
}

// After `lose_engine`, the new engine reports an empty address until it shows a document, so the
// saved one is returned meanwhile.
std::string Win32WebView::address() const {
  std::string shown = engine_ ? engine_->address() : std::string();
  return shown.empty() ? last_address_ : shown;
}

// Only a non-empty address replaces the saved one, so an engine that never showed a page does not
// erase what an earlier engine showed.
void Win32WebView::lose_engine() {
  if (engine_) {
    const std::string shown = engine_->address();
    if (!shown.empty()) last_address_ = shown;
  }
  engine_ = nullptr;
}

// The queue is moved out before the replay, so the calls run against the new engine instead of
// being queued again. A null engine leaves the queue untouched.
void Win32WebView::attach(WebEngine* engine) {
  engine_ = engine;
  if (!engine_) return;
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (const auto& [op, text] : waiting) run(op, text);
}

// Unlike `lose_engine`, this also drops the queued calls, because no engine will come to run them.
void Win32WebView::native_detach() {
  engine_ = nullptr;
  waiting_.clear();
}

// ---------------------------------------------------------------------------------------
// Window

Result<std::shared_ptr<Win32Window>> Win32Window::create(std::shared_ptr<shell::detail::AppLink> link,
                                                         const shell::WindowDescription& description,
                                                         Icons icons, std::string local_origin) {
  // Built with `new` because the constructor is private. The window is owned by a `shared_ptr`
  // before `build` runs, since `restart_engine` later takes a weak pointer to it.
  std::shared_ptr<Win32Window> window(new Win32Window(std::move(link), description));
  if (auto built = window->build(icons, std::move(local_origin)); !built) return built.error();
  return window;
}

Status Win32Window::build(Icons icons, std::string local_origin) {
  const shell::WindowDescription& d = description();
  const auto title = to_wide(d.title);
  if (!title) return failure("the window title is not valid text");

  if (!MessageWindow<Win32Window>::register_class(window_class_name, CS_HREDRAW | CS_VREDRAW,
                                                 LoadCursorW(nullptr, IDC_ARROW),
                                                 reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1))) {
    return failure("the window class cannot be registered");
  }

  // The view exists before the native window and any engine, so navigations asked for meanwhile
  // queue in it.
  view_ = std::make_shared<Win32WebView>(link(), std::move(local_origin));
  set_webview(view_);

  // Created hidden where Windows places it, then sized for the DPI of the monitor it is on.
  const SIZE first = outer_size_for_client({scale_for_dpi(d.inner_size.width, base_dpi),
                                            scale_for_dpi(d.inner_size.height, base_dpi)},
                                           kStyle, 0, base_dpi);
  // A nonpositive computed size falls back to `CW_USEDEFAULT`, which lets Windows choose the size
  // as well as the position.
  const bool sized = first.cx > 0 && first.cy > 0;
  HWND window = CreateWindowExW(0, window_class_name, title->c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                sized ? first.cx : CW_USEDEFAULT, sized ? first.cy : CW_USEDEFAULT,
                                nullptr, nullptr, GetModuleHandleW(nullptr), this);
  // The message carries `GetLastError`, which `CreateWindowExW` sets on failure.
  if (!window) return failure("the window cannot be created (error " + std::to_string(GetLastError()) + ")");
  // hwnd_ was set on WM_NCCREATE.
  overlay_ = std::make_unique<TaskbarOverlay>(window);
  if (icons.large) SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icons.large));
  if (icons.small) SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icons.small));
  // The first size assumed `base_dpi`. Now that the window is on a monitor, `logical_to_outer`
  // uses that monitor's DPI, which can differ, so the window is resized.
  if (sized) {
    const SIZE outer = logical_to_outer(d.inner_size.width, d.inner_size.height);
    SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return {};
}

Win32Window::~Win32Window() { close(); }

// The view is detached first so no queued or late call reaches the engine, pop-ups go before the
// engine they came from, and the engine goes before the window it draws in. A second call finds
// `hwnd_` empty and destroys nothing more.
void Win32Window::close() {
  if (view_) view_->detach();
  close_popups();
  engine_.reset();
  overlay_.reset();
  if (hwnd_) {
    // The window's last messages find no object behind it.
    MessageWindow<Win32Window>::forget(hwnd_.get());
    hwnd_.reset();
  }
}

Status Win32Window::start_engine(WebEngineSettings settings, std::chrono::milliseconds limit) {
  if (!hwnd_) return failure("the window is gone");
  // Shared with `done`, which may come after this call gave up waiting.
  struct Outcome {
    bool arrived = false;
    bool abandoned = false;
    std::optional<Result<std::unique_ptr<WebEngine>>> result;
  };
  auto outcome = std::make_shared<Outcome>();
  // A copy is taken before `settings` moves into the start, and it is stored only on success, for
  // `restart_engine`.
  WebEngineSettings kept = settings;
  // `outcome` is shared with the callback, so a completion after this function has returned still
  // writes to live memory.
  create_web_engine(hwnd_.get(), std::move(settings), engine_events(),
                    [outcome](Result<std::unique_ptr<WebEngine>> result) {
                      outcome->arrived = true;
                      // Too late: the engine is let go at once.
                      if (!outcome->abandoned) outcome->result.emplace(std::move(result));
                    });
  const bool arrived = pump_messages_until([&outcome] { return outcome->arrived; }, limit);
  // On timeout or a quit request, `abandoned` makes a late callback drop its engine instead of
  // storing it.
  if (!arrived || !outcome->result) {
    outcome->abandoned = true;
    return failure("the web engine did not start in time");
  }
  // `outcome->result` is an optional `Result` holding a `unique_ptr`: a failed `Result` returns
  // its error, and a successful but null engine becomes a generic failure.
  if (!*outcome->result) return outcome->result->error();
  if (!**outcome->result) return failure("the web engine did not start");
  engine_settings_ = std::move(kept);
  attach_engine(std::move(**outcome->result));
  return {};
}

// The bounds, visibility and minimized state are set before the view replays its queued calls, so
// those run in an engine already sized and shown correctly.
void Win32Window::attach_engine(std::unique_ptr<WebEngine> engine) {
  engine_ = std::move(engine);
  fit_engine();
  engine_->set_visible(IsWindowVisible(hwnd_.get()) != FALSE);
  engine_->set_minimized(IsIconic(hwnd_.get()) != FALSE);
  view_->attach(engine_.get());
}

void Win32Window::restart_engine() {
  if (!hwnd_) return;
  // Pop-ups close first, and `lose_engine` saves the address before the old engine is destroyed.
  close_popups();
  if (engine_) {
    view_->lose_engine();
    engine_.reset();
  }
  // The callback holds only a weak pointer, so a window closed before the engine starts is not
  // kept alive, and it is then ignored.
  std::weak_ptr<WindowBase> weak = weak_from_this();
  create_web_engine(hwnd_.get(), engine_settings_, engine_events(), [weak](Result<std::unique_ptr<WebEngine>> result) {
    auto strong = weak.lock();
    auto* self = static_cast<Win32Window*>(strong.get());
    // An engine already present means another start has attached one, so this result is discarded.
    if (!self || !self->hwnd_ || self->engine_) return;  // the window went meanwhile
    if (!result || !*result) {
      if (++self->restarts_failed_ < kRestartAttempts) {
        SetTimer(self->hwnd_.get(), kRestartTimer, kRestartDelayMs, nullptr);
      } else {
        shell::report_failure("the web engine could not be started again",
                              result ? failure("no engine") : result.error());
      }
      return;
    }
    self->restarts_failed_ = 0;
    self->attach_engine(std::move(*result));
    // After the new engine is attached, `page_gone` is called so the page is reloaded the way a
    // lost page is.
    self->page_gone();
  });
}

WebEngineEvents Win32Window::engine_events() {
  // The engine and the pop-ups live inside this window and are destroyed before it, so `this`
  // outlives the events. The handlers are the application's code: nothing of theirs may
  // unwind into the engine's callbacks.
  WebEngineEvents events;
  events.navigation_starting = [this](const std::string& address) {
    try {
      return navigation_allowed(address);
    } catch (...) {
      return false;
    }
  };
  events.open_popup = [this](const PopupRequest& request) { return open_popup(request); };
  events.page_load = [this](shell::PageLoad event, const std::string& address) {
    try {
      page_load(event, address);
    } catch (...) {
    }
  };
  events.title_changed = [this](const std::string& address, const std::string& title) {
    try {
      title_changed(address, title);
    } catch (...) {
    }
  };
  events.message = [this](const std::string& message, const std::string& shown_address) {
    try {
      return page_message(message, shown_address);
    } catch (...) {
      // A throwing command handler becomes a failed reply instead of an exception in the engine's
      // callback.
      return shell::Reply{false, "the command failed"};
    }
  };
  events.page_gone = [this] {
    try {
      page_gone();
    } catch (...) {
    }
  };
  events.engine_gone = [this] {
    // Nothing is posted once the native window is gone, so no restart is requested for a closed
    // window.
    if (hwnd_) PostMessageW(hwnd_.get(), kRestartEngine, 0, 0);
  };
  return events;
}

std::shared_ptr<PopupHost> Win32Window::open_popup(const PopupRequest& request) {
  if (!hwnd_) return nullptr;
  // Closed pop-ups are pruned first, so the list holds only open ones and does not grow with each
  // pop-up.
  std::erase_if(popups_, [](const auto& popup) { return !popup->is_open(); });
  // Its navigations and its own pop-ups go through this window's policy and gesture rule.
  const WebEngineEvents own = engine_events();
  // Only the navigation and pop-up handlers carry over; loads, titles, messages and engine loss in
  // a pop-up leave this window untouched.
  WebEngineEvents inherited;
  inherited.navigation_starting = own.navigation_starting;
  inherited.open_popup = own.open_popup;
  auto popup = PopupWindow::create(hwnd_.get(), description().title, request, std::move(inherited));
  if (popup) popups_.push_back(popup);
  return popup;
}

void Win32Window::close_popups() {
  // The list is moved out and emptied before any pop-up closes, so the loop never iterates
  // `popups_` while the closes run.
  auto popups = std::move(popups_);
  popups_.clear();
  for (const auto& popup : popups) popup->close();
}

void Win32Window::fit_engine() {
  RECT client{};
  // The client rectangle is in physical pixels and starts at (0,0); it is skipped when there is no
  // engine or no window.
  if (engine_ && hwnd_ && GetClientRect(hwnd_.get(), &client)) engine_->set_bounds(client);
}

UINT Win32Window::dpi() const { return dpi_for_window(hwnd_.get()); }

void Win32Window::show_unread(int count) {
  if (overlay_ && hwnd_) overlay_->show(count, dpi());
}

SIZE Win32Window::logical_to_outer(double width, double height) const {
  // Scales the logical size by the window's current DPI, then adds the frame for its current style
  // and extended style.
  const UINT at = dpi();
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_.get(), GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_.get(), GWL_EXSTYLE));
  return outer_size_for_client({scale_for_dpi(width, at), scale_for_dpi(height, at)}, style, ex_style, at);
}

void Win32Window::open(const std::string& address, bool visible) {
  // The view queues the navigation when no engine is attached yet; `shell::check` handles a
  // refused navigation.
  shell::check(view_->navigate(address), "opening the page");
  if (!visible || !hwnd_) return;
  show_now();
  native_focus();
}

// --- Native operations (main thread) ----------------------------------------------------

void Win32Window::native_unminimize() {
  if (hwnd_ && IsIconic(hwnd_.get())) ShowWindow(hwnd_.get(), SW_RESTORE);
}

void Win32Window::native_minimize() {
  if (hwnd_ && !IsIconic(hwnd_.get())) ShowWindow(hwnd_.get(), SW_MINIMIZE);
}

void Win32Window::native_show() {
  if (!hwnd_) return;
  // A maximize requested while hidden is applied once, on the first show, which both shows and
  // maximizes.
  if (maximize_when_shown_) {
    maximize_when_shown_ = false;
    ShowWindow(hwnd_.get(), SW_SHOWMAXIMIZED);
  } else if (!IsWindowVisible(hwnd_.get())) {
    ShowWindow(hwnd_.get(), SW_SHOW);
  }
}

void Win32Window::native_hide() {
  if (hwnd_) ShowWindow(hwnd_.get(), SW_HIDE);
}

void Win32Window::engine_visibility(bool visible) {
  if (engine_) engine_->set_visible(visible);
}

void Win32Window::native_focus() {
  if (!hwnd_) return;
  // Both foreground activation and keyboard focus are requested; either can be refused by Windows.
  SetForegroundWindow(hwnd_.get());
  SetFocus(hwnd_.get());
  // Also when the window had the focus already (no WM_SETFOCUS then).
  if (engine_) engine_->focus();
}

// --- Geometry --------------------------------------------------------------------------

std::optional<window_state::Size> Win32Window::inner_size() const {
  RECT client{};
  if (!hwnd_ || !GetClientRect(hwnd_.get(), &client)) return std::nullopt;
  return window_state::Size{side(client.right - client.left), side(client.bottom - client.top)};
}

std::optional<window_state::Position> Win32Window::outer_position() const {
  RECT outer{};
  if (!hwnd_ || !GetWindowRect(hwnd_.get(), &outer)) return std::nullopt;
  // Screen coordinates of the outer rectangle, as `set_position` takes them.
  return window_state::Position{outer.left, outer.top};
}

std::optional<bool> Win32Window::is_maximized() const {
  if (!hwnd_) return std::nullopt;
  // A pending maximize counts, so state saved before the first show still reports the window as
  // maximized.
  return IsZoomed(hwnd_.get()) != FALSE || maximize_when_shown_;
}

std::optional<bool> Win32Window::is_minimized() const {
  if (!hwnd_) return std::nullopt;
  return IsIconic(hwnd_.get()) != FALSE;
}

std::optional<bool> Win32Window::is_decorated() const {
  if (!hwnd_) return std::nullopt;
  // `WS_CAPTION` is two style bits, and both must be set to count as decorated.
  return (GetWindowLongPtrW(hwnd_.get(), GWL_STYLE) & WS_CAPTION) == WS_CAPTION;
}

std::optional<bool> Win32Window::is_fullscreen() const {
  if (!hwnd_) return std::nullopt;
  return fullscreen_;
}

namespace {

// A monitor whose info cannot be read is skipped. A failed `push_back` stops the enumeration, and
// no exception crosses into Windows.
BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) noexcept {
  auto* out = reinterpret_cast<std::vector<window_state::MonitorRect>*>(data);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  const RECT& area = info.rcMonitor;
  const RECT& work = info.rcWork;
  window_state::MonitorRect rect{area.left, area.top, side(area.right - area.left), side(area.bottom - area.top)};
  rect.work_area = {work.left, work.top, side(work.right - work.left), side(work.bottom - work.top)};
  rect.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  try {
    out->push_back(rect);
  } catch (...) {
    return FALSE;
  }
  return TRUE;
}

}  // namespace

std::vector<window_state::MonitorRect> Win32Window::monitors() const {
  std::vector<window_state::MonitorRect> result;
  EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&result));
  return result;
}

window_state::Size Win32Window::frame_size() const {
  if (!hwnd_) return {};
  // The outer rectangle with the invisible resize borders: placed by it, a window at the work
  // area's edge keeps its frame on screen.
  constexpr LONG inner = 1000;
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_.get(), GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_.get(), GWL_EXSTYLE));
  const SIZE outer = outer_size_for_client({inner, inner}, style, ex_style, dpi());
  return {side(outer.cx - inner), side(outer.cy - inner)};
}

window_state::Size Win32Window::minimum_size() const {
  const UINT at = dpi();
  // The description's minimum is logical; it is returned in physical pixels at the window's DPI.
  const auto& min = description().min_inner_size;
  return {static_cast<std::uint32_t>(scale_for_dpi(min.width, at)),
          static_cast<std::uint32_t>(scale_for_dpi(min.height, at))};
}

bool Win32Window::set_decorations(bool decorated) {
  if (!hwnd_) return false;
  LONG_PTR style = GetWindowLongPtrW(hwnd_.get(), GWL_STYLE);
  style = decorated ? (style | kFrame) : (style & ~static_cast<LONG_PTR>(kFrame));
  SetWindowLongPtrW(hwnd_.get(), GWL_STYLE, style);
  // A style change takes effect on the frame only after a `SWP_FRAMECHANGED` reposition.
  return SetWindowPos(hwnd_.get(), nullptr, 0, 0, 0, 0,
                      SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
}

bool Win32Window::set_position(window_state::Position position) {
  if (!hwnd_) return false;
  return SetWindowPos(hwnd_.get(), nullptr, position.x, position.y, 0, 0,
                      SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
}

bool Win32Window::set_inner_size(window_state::Size size) {
  // Sizes from 1 to 2^20 (1048576) pixels per side are accepted; 0 and larger values are refused
  // before any call.
  constexpr std::uint32_t largest = 1u << 20;
  if (!hwnd_ || size.width == 0 || size.height == 0 || size.width > largest || size.height > largest) return false;
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_.get(), GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_.get(), GWL_EXSTYLE));
  const SIZE outer = outer_size_for_client({static_cast<LONG>(size.width), static_cast<LONG>(size.height)},
                                           style, ex_style, dpi());
  return SetWindowPos(hwnd_.get(), nullptr, 0, 0, outer.cx, outer.cy,
                      SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE) != FALSE;
}

bool Win32Window::maximize() {
  if (!hwnd_) return false;
  // Maximizing shows a window; a hidden one is maximized when it is first shown.
  if (IsWindowVisible(hwnd_.get())) ShowWindow(hwnd_.get(), SW_MAXIMIZE);
  else maximize_when_shown_ = true;
  return true;
}

bool Win32Window::set_fullscreen(bool fullscreen) {
  if (!hwnd_) return false;
  // Asking for the state already in effect succeeds without touching the window, so the saved
  // placement and style are not overwritten by fullscreen values.
  if (fullscreen == fullscreen_) return true;
  HWND window = hwnd_.get();
  if (fullscreen) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    // `GetWindowPlacement` requires `length` to be set. The saved placement keeps the restored
    // rectangle and the maximized state for the way back.
    placement_before_fullscreen_.length = sizeof(WINDOWPLACEMENT);
    if (!GetWindowPlacement(window, &placement_before_fullscreen_) ||
        !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
      return false;
    }
    style_before_fullscreen_ = GetWindowLongPtrW(window, GWL_STYLE);
    SetWindowLongPtrW(window, GWL_STYLE, style_before_fullscreen_ & ~static_cast<LONG_PTR>(kFrame));
    const RECT& r = monitor.rcMonitor;
    // The window covers the whole monitor, not just the work area, with the frame bits removed.
    SetWindowPos(window, HWND_TOP, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  } else {
    SetWindowLongPtrW(window, GWL_STYLE, style_before_fullscreen_);
    // The style is restored before the placement, so the frame is counted in the restored
    // rectangle.
    SetWindowPlacement(window, &placement_before_fullscreen_);
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
  }
  fullscreen_ = fullscreen;
  return true;
}

// --- Messages ------------------------------------------------------------------------------

LRESULT Win32Window::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The overlay's message number is known only at run time, so it cannot be a `case`; a value of 0
  // never matches.
  if (overlay_ && message == overlay_->button_created_message() && message != 0) {
    overlay_->button_created(dpi_for_window(window));
    return 0;
  }
  switch (message) {
    case WM_NCCREATE:
      // The handle is stored while `CreateWindowExW` is still running, so the messages sent during
      // creation already find `hwnd_`.
      hwnd_.reset(window);
      break;
    case WM_GETMINMAXINFO: {
      const auto& min = description().min_inner_size;
      // Only a nonzero minimum raises the track size; `std::max` keeps Windows' own minimum when
      // that is larger.
      if (min.width > 0 || min.height > 0) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        const SIZE outer = logical_to_outer(min.width, min.height);
        info->ptMinTrackSize.x = std::max(info->ptMinTrackSize.x, outer.cx);
        info->ptMinTrackSize.y = std::max(info->ptMinTrackSize.y, outer.cy);
      }
      return 0;
    }
    case WM_DPICHANGED: {
      // Windows suggests the rectangle that keeps the window's logical size on the new monitor.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      // The high word of `wparam` is the new vertical DPI, which the overlay redraws for.
      if (overlay_) overlay_->dpi_changed(HIWORD(wparam));
      return 0;
    }
    case WM_CLOSE:
      // When `close_requested` returns true, the window stays. Either way the message is not
      // passed on, so `DefWindowProcW` never destroys the window on its own.
      if (!close_requested()) {
        close();
        changed();
      }
      return 0;
    case kRestartEngine:
      restart_engine();
      return 0;
    case WM_TIMER:
      if (wparam != kRestartTimer) break;
      KillTimer(window, kRestartTimer);
      restart_engine();
      return 0;
    case WM_SETFOCUS:
      if (engine_) engine_->focus();
      return 0;
    case WM_QUERYENDSESSION:
      // Always agrees to the session ending; the work happens in `WM_ENDSESSION`.
      return TRUE;
    case WM_ENDSESSION:
      // Log-off, shut-down, or an installer closing the program (ENDSESSION_CLOSEAPP).
      if (wparam) session_ending();
      return 0;
    case WM_MOVE:
      if (const auto position = outer_position()) moved(*position);
      return 0;
    case WM_SIZE:
      fit_engine();
      // A minimized window reports a 0×0 client size, which is not passed on as a resize; only
      // `changed` is signalled.
      if (engine_) engine_->set_minimized(wparam == SIZE_MINIMIZED);
      if (wparam != SIZE_MINIMIZED) {
        resized({static_cast<std::uint32_t>(LOWORD(lparam)), static_cast<std::uint32_t>(HIWORD(lparam))});
      } else {
        changed();
      }
      return 0;
    case WM_NCDESTROY: {
      // The default processing runs before the teardown. The handle is released, not reset, since
      // the window is already destroyed, and the rest follows `close`'s order.
      const LRESULT result = DefWindowProcW(window, message, wparam, lparam);
      MessageWindow<Win32Window>::forget(window);
      hwnd_.release();  // gone already
      if (view_) view_->detach();
      close_popups();  // gone already with their owner
      engine_.reset();
      overlay_.reset();
      changed();
      return result;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace norvo::win
