/*
 * Makes and runs pop-up windows. create sizes the window for its owner's DPI, centres it on the
 * owner inside the owner's monitor work area through place_popup, and passes the object to
 * MessageWindow so that handle_message gets the window's messages. attach then places the web
 * engine in the client area and shows the window. events gives the engine its callbacks: the
 * inherited navigation and pop-up handlers pass through unchanged, and the closing callbacks defer
 * the close. Both close and WM_NCDESTROY destroy the engine before the window is gone.
 */
#include "popup_window.h"

#include <algorithm>
#include <utility>

#include "dpi.h"
#include "message_window.h"
#include "shell/diagnostics.h"
#include "text.h"

namespace norvo::win {
namespace {

constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
// window.open sizes below this are raised to it, as browsers do.
constexpr UINT32 kSmallestSide = 100;

// Keeps a side within the area and at least 1 pixel. For example, side 2000 in an area of 1040
// gives 1040, and side 0 gives 1.
LONG clamp_side(LONG side, LONG area) { return std::max<LONG>(1, std::min(side, area)); }

}  // namespace

RECT place_popup(SIZE outer, const RECT& owner, const RECT& work_area) {
  const LONG width = clamp_side(outer.cx, work_area.right - work_area.left);
  const LONG height = clamp_side(outer.cy, work_area.bottom - work_area.top);
  // Centres on the owner. For example, an owner from 100 to 900 and a width of 400 give 100 + (800
  // - 400) / 2 = 300.
  LONG left = owner.left + ((owner.right - owner.left) - width) / 2;
  LONG top = owner.top + ((owner.bottom - owner.top) - height) / 2;
  // The width is at most the work area's width, so for a work area at least one pixel wide the
  // upper bound is never below the lower one.
  left = std::clamp(left, work_area.left, work_area.right - width);
  top = std::clamp(top, work_area.top, work_area.bottom - height);
  return {left, top, left + width, top + height};
}

std::shared_ptr<PopupWindow> PopupWindow::create(HWND owner, const std::string& title, const PopupRequest& request,
                                                 WebEngineEvents inherited) {
  // register_class also succeeds when the class already exists, so every create call may register
  // it.
  if (!MessageWindow<PopupWindow>::register_class(popup_class_name, CS_HREDRAW | CS_VREDRAW,
                                                  LoadCursorW(nullptr, IDC_ARROW),
                                                  reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1))) {
    shell::report_failure("a pop-up", failure("its window class cannot be registered"));
    return nullptr;
  }
  // Made with new because the constructor is private.
  std::shared_ptr<PopupWindow> popup(new PopupWindow(std::move(inherited)));

  // Sized for the DPI of the owner's monitor, where it opens; WM_DPICHANGED follows it elsewhere.
  const UINT dpi = dpi_for_window(owner);
  // A size counts only when both sides are positive; otherwise the page area is 520×640 logical
  // pixels. A request of 50×300 becomes 100×300 before DPI scaling.
  const bool asked = request.width > 0 && request.height > 0;
  const UINT32 width = asked ? std::max(request.width, kSmallestSide) : popup_default_width;
  const UINT32 height = asked ? std::max(request.height, kSmallestSide) : popup_default_height;
  const SIZE outer = outer_size_for_client({scale_for_dpi(width, dpi), scale_for_dpi(height, dpi)}, kStyle, 0, dpi);
  RECT owner_rect{};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  // This is the fallback when there is no owner or no owner rectangle or monitor: Windows picks
  // the position, and right - left still gives outer.cx.
  RECT where{CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT + outer.cx, CW_USEDEFAULT + outer.cy};
  if (owner && GetWindowRect(owner, &owner_rect) &&
      GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
    where = place_popup(outer, owner_rect, monitor.rcWork);
  }
  // A title that cannot be converted leaves the caption empty.
  const std::wstring caption = to_wide(title).value_or(L"");
  // WM_NCCREATE sets hwnd_ inside this call, before it returns.
  HWND window =
      CreateWindowExW(0, popup_class_name, caption.c_str(), kStyle, where.left, where.top, where.right - where.left,
                      where.bottom - where.top, owner, nullptr, GetModuleHandleW(nullptr), popup.get());
  if (!window) {
    shell::report_failure("a pop-up",
                          failure("its window cannot be created (error " + std::to_string(GetLastError()) + ")"));
    return nullptr;
  }
  // The main window's icons (the program's, owned by the application).
  if (owner) {
    // WM_GETICON returns 0 when the owner has no such icon, and then that icon is not set.
    for (const WPARAM kind : {ICON_BIG, ICON_SMALL}) {
      if (const LRESULT icon = SendMessageW(owner, WM_GETICON, kind, 0)) SendMessageW(window, WM_SETICON, kind, icon);
    }
  }
  return popup;
}

PopupWindow::~PopupWindow() { close(); }

// Clearing hwnd_ first makes a second call do nothing. forget runs before DestroyWindow, so the
// destruction messages no longer reach this object.
void PopupWindow::close() {
  engine_.reset();
  if (HWND window = std::exchange(hwnd_, nullptr)) {
    MessageWindow<PopupWindow>::forget(window);
    DestroyWindow(window);
  }
}

// The posted WM_CLOSE goes through the default handling to destruction, so WM_NCDESTROY resets the
// engine only after its callback has returned.
void PopupWindow::close_later() {
  if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

WebEngineEvents PopupWindow::events() {
  // The engine lives inside this window and is destroyed before it.
  WebEngineEvents events;
  events.navigation_starting = inherited_.navigation_starting;
  events.open_popup = inherited_.open_popup;
  // An empty title keeps the current caption.
  events.title_changed = [this](const std::string&, const std::string& title) {
    if (title.empty() || !hwnd_) return;
    if (const auto text = to_wide(title)) SetWindowTextW(hwnd_, text->c_str());
  };
  // A page that cannot be loaded would stay on the engine's error page with no way back.
  events.page_load = [this](shell::PageLoad load, const std::string&) {
    if (load == shell::PageLoad::failed) close_later();
  };
  events.close_requested = [this] { close_later(); };
  events.page_gone = [this] { close_later(); };
  events.engine_gone = [this] { close_later(); };
  return events;
}

// The engine is kept even when the window is already gone. Bounds are set before the engine
// becomes visible and the window is shown, and focus comes last.
void PopupWindow::attach(std::unique_ptr<WebEngine> engine) {
  engine_ = std::move(engine);
  if (!hwnd_ || !engine_) return;
  fit_engine();
  engine_->set_visible(true);
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  engine_->focus();
}

void PopupWindow::fit_engine() {
  RECT client{};
  if (engine_ && hwnd_ && GetClientRect(hwnd_, &client)) engine_->set_bounds(client);
}

LRESULT PopupWindow::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE:
      hwnd_ = window;
      break;
    // When the size changes, the WM_SIZE that follows refits the engine.
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      fit_engine();
      if (engine_) engine_->set_minimized(wparam == SIZE_MINIMIZED);
      return 0;
    case WM_SETFOCUS:
      if (engine_) engine_->focus();
      return 0;
    case WM_NCDESTROY: {
      // Closed by the user, or with its owner: the web view goes with it.
      const LRESULT result = DefWindowProcW(window, message, wparam, lparam);
      MessageWindow<PopupWindow>::forget(window);
      // Clearing hwnd_ makes is_open false and turns close and close_later into no-ops.
      hwnd_ = nullptr;
      engine_.reset();
      return result;
    }
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace norvo::win
