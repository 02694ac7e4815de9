#include "tray.h"

#include <windowsx.h>

#include <algorithm>

#include "badge.h"
#include "dpi.h"
#include "icons.h"
#include "shell/diagnostics.h"
#include "text.h"

namespace norvo::win {

// ---------------------------------------------------------------------------------------
// The icon

NOTIFYICONDATAW NotifyIcon::data(HICON icon, std::wstring_view tooltip) const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = owner_;
  data.uID = id_;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = tray_callback_message;
  data.hIcon = icon;
  // Cut to the field's size; the text ends with its zero.
  const std::size_t length = std::min(tooltip.size(), std::size(data.szTip) - 1);
  std::copy_n(tooltip.data(), length, data.szTip);
  return data;
}

namespace {

void report_tray_failure(std::string_view what) {
  shell::report_failure("tray", failure(std::string(what) + " (error " + std::to_string(GetLastError()) + ")"));
}

}  // namespace

NotifyIcon::~NotifyIcon() {
  if (added_ && !remove()) report_tray_failure("the icon cannot be removed");
}

bool NotifyIcon::add(HICON icon, std::wstring_view tooltip) {
  NOTIFYICONDATAW request = data(icon, tooltip);
  if (!Shell_NotifyIconW(NIM_ADD, &request)) {
    // Still there (the shell kept it over a restart): update it instead.
    if (!Shell_NotifyIconW(NIM_MODIFY, &request)) return false;
  }
  added_ = true;
  request.uVersion = NOTIFYICON_VERSION_4;
  version_4_ = Shell_NotifyIconW(NIM_SETVERSION, &request) != FALSE;
  return true;
}

bool NotifyIcon::modify(HICON icon, std::wstring_view tooltip) {
  if (!added_) return false;
  NOTIFYICONDATAW request = data(icon, tooltip);
  return Shell_NotifyIconW(NIM_MODIFY, &request) != FALSE;
}

bool NotifyIcon::remove() {
  if (!added_) return false;
  added_ = false;
  NOTIFYICONDATAW request{};
  request.cbSize = sizeof(request);
  request.hWnd = owner_;
  request.uID = id_;
  return Shell_NotifyIconW(NIM_DELETE, &request) != FALSE;
}

// ---------------------------------------------------------------------------------------
// The tray

Result<std::shared_ptr<Win32Tray>> Win32Tray::create(shell::TrayDescription description, shell::App& app) {
  std::shared_ptr<Win32Tray> tray(new Win32Tray(std::move(description), app));
  if (auto built = tray->build(); !built) return built.error();
  return tray;
}

Status Win32Tray::build() {
  const auto tooltip = to_wide(description_.tooltip);
  if (!tooltip) return failure("the tray tooltip is not valid text");
  base_tooltip_ = *tooltip;
  tooltip_ = base_tooltip_;
  image_ = icon_from_image(description_.icon);
  if (!image_) return failure("the tray icon's image cannot be used");

  menu_.reset(CreatePopupMenu());
  if (!menu_) return failure("the tray menu cannot be created");
  for (const auto& entry : description_.menu) {
    if (entry.kind == shell::MenuEntry::Kind::separator) {
      if (!AppendMenuW(menu_.get(), MF_SEPARATOR, 0, nullptr)) return failure("the tray menu cannot be built");
      continue;
    }
    const auto label = to_wide(entry.label);
    if (!label) return failure("a tray menu label is not valid text");
    command_ids_.push_back(entry.id);
    UINT flags = MF_STRING;
    if (!entry.enabled) flags |= MF_GRAYED;
    if (entry.kind == shell::MenuEntry::Kind::check && entry.checked) flags |= MF_CHECKED;
    if (!AppendMenuW(menu_.get(), flags, command_ids_.size(), label->c_str())) {
      return failure("the tray menu cannot be built");
    }
  }

  if (!MessageWindow<Win32Tray>::register_class(tray_window_class_name)) {
    return failure("the tray's window class cannot be registered");
  }
  // A hidden top-level window, not a message-only one: only top-level windows hear that the
  // taskbar was created again (Explorer restarted), and the menu needs a window to own it.
  window_.reset(CreateWindowExW(WS_EX_TOOLWINDOW, tray_window_class_name, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                nullptr, GetModuleHandleW(nullptr), this));
  if (!window_) return failure("the tray's window cannot be created");
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");

  icon_ = std::make_unique<NotifyIcon>(window_.get(), 1);
  if (!icon_->add(image_.get(), tooltip_)) {
    return failure("the tray icon cannot be added (error " + std::to_string(GetLastError()) + ")");
  }
  return {};
}

Win32Tray::~Win32Tray() { close(); }

void Win32Tray::close() {
  icon_.reset();
  if (window_) {
    MessageWindow<Win32Tray>::forget(window_.get());
    window_.reset();
  }
  menu_.reset();
}

Status Win32Tray::set_checked(std::string_view item_id, bool checked) {
  const auto it = std::find(command_ids_.begin(), command_ids_.end(), item_id);
  if (it == command_ids_.end() || !menu_) return failure("no such menu entry");
  const auto command = static_cast<UINT>(it - command_ids_.begin() + 1);
  if (CheckMenuItem(menu_.get(), command, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED)) ==
      static_cast<DWORD>(-1)) {
    return failure("the menu entry cannot be changed");
  }
  return {};
}

void Win32Tray::show_unread(int count) {
  badge_.reset();
  if (count > 0 && window_) {
    badge_ = icon_from_image(badged_image(description_.icon, count, small_icon_side(dpi_for_window(window_.get()))));
    if (!badge_) report_tray_failure("the icon with the unread count cannot be made");
  }
  tooltip_ = unread_tooltip(base_tooltip_, count);
  // Without a shell icon (none yet, or the taskbar is away) it is shown when the icon is added.
  if (icon_ && icon_->added() && !icon_->modify(shown_icon(), tooltip_))
    report_tray_failure("the icon cannot be changed");
}

LRESULT Win32Tray::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == tray_callback_message) {
    on_icon_event(wparam, lparam);
    return 0;
  }
  if (taskbar_created_ != 0 && message == taskbar_created_) {
    if (icon_ && !icon_->add(shown_icon(), tooltip_)) report_tray_failure("the icon cannot be added again");
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

void Win32Tray::on_icon_event(WPARAM wparam, LPARAM lparam) {
  // Version 4: the event in the low word of lParam, the anchor point in wParam. Before it:
  // the mouse message is lParam itself, and the pointer is where the cursor is.
  const bool v4 = icon_ && icon_->version_4();
  const UINT event = v4 ? LOWORD(lparam) : static_cast<UINT>(lparam);
  POINT at{};
  if (v4) {
    at = {GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)};
  } else {
    GetCursorPos(&at);
  }

  using Kind = shell::TrayEvent::Kind;
  using Button = shell::TrayEvent::Button;
  using State = shell::TrayEvent::ButtonState;
  shell::TrayEvent tray_event;
  tray_event.x = at.x;
  tray_event.y = at.y;
  bool known = true;
  switch (event) {
    case WM_LBUTTONDOWN: tray_event = {Kind::click, Button::left, State::down, tray_event.x, tray_event.y}; break;
    case WM_LBUTTONUP: tray_event = {Kind::click, Button::left, State::up, tray_event.x, tray_event.y}; break;
    case WM_RBUTTONDOWN: tray_event = {Kind::click, Button::right, State::down, tray_event.x, tray_event.y}; break;
    case WM_RBUTTONUP: tray_event = {Kind::click, Button::right, State::up, tray_event.x, tray_event.y}; break;
    case WM_MBUTTONDOWN: tray_event = {Kind::click, Button::middle, State::down, tray_event.x, tray_event.y}; break;
    case WM_MBUTTONUP: tray_event = {Kind::click, Button::middle, State::up, tray_event.x, tray_event.y}; break;
    case WM_LBUTTONDBLCLK: tray_event = {Kind::double_click, Button::left, State::up, tray_event.x, tray_event.y}; break;
    case WM_RBUTTONDBLCLK: tray_event = {Kind::double_click, Button::right, State::up, tray_event.x, tray_event.y}; break;
    case WM_MBUTTONDBLCLK: tray_event = {Kind::double_click, Button::middle, State::up, tray_event.x, tray_event.y}; break;
    case WM_MOUSEMOVE: tray_event.kind = Kind::move; break;
    case NIN_POPUPOPEN: tray_event.kind = Kind::enter; break;
    case NIN_POPUPCLOSE: tray_event.kind = Kind::leave; break;
    default: known = false; break;
  }
  if (known && description_.on_tray) description_.on_tray(app_, tray_event);

  // The menu: on the right button's release (WM_CONTEXTMENU in version 4), and on the left
  // button's when the description asks for it.
  const bool menu_requested = v4 ? event == WM_CONTEXTMENU : event == WM_RBUTTONUP;
  const bool left_up = event == WM_LBUTTONUP;
  if (menu_requested || (left_up && description_.menu_on_left_click)) show_menu(at);
}

void Win32Tray::show_menu(POINT at) {
  if (!menu_ || !window_) return;
  // The menu closes when clicked elsewhere only if its window is in the foreground.
  SetForegroundWindow(window_.get());
  const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  const auto command = static_cast<UINT>(TrackPopupMenuEx(menu_.get(), align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON |
                                                                           TPM_RETURNCMD | TPM_NONOTIFY,
                                                           at.x, at.y, window_.get(), nullptr));
  PostMessageW(window_.get(), WM_NULL, 0, 0);
  if (command == 0 || command > command_ids_.size() || !description_.on_menu) return;
  // The handler may close the tray: it gets its own copy of the id.
  const std::string id = command_ids_[command - 1];
  description_.on_menu(app_, *this, id);
}

}  // namespace norvo::win
