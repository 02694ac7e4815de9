// The window procedure of a window that belongs to one object of ours: the object is handed
// to CreateWindowExW as its creation parameter, kept in the window's user data from
// WM_NCCREATE until WM_NCDESTROY, and asked about every message in between. Nothing its
// handler throws reaches Windows: the message then gets its default handling.
#pragma once

#include <windows.h>

namespace norvo::win {

// T has `LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)`
// (a friend of this class where it is private), which ends with DefWindowProcW for what it
// does not handle itself.
template <typename T>
class MessageWindow {
 public:
  // Registers the window class `name` of this module with this procedure, once; true when it
  // is registered (now or before).
  [[nodiscard]] static bool register_class(const wchar_t* name, UINT style = 0, HCURSOR cursor = nullptr,
                                           HBRUSH background = nullptr) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.style = style;
    window_class.lpfnWndProc = &procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = cursor;
    window_class.hbrBackground = background;
    window_class.lpszClassName = name;
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }

  // For an object that goes before its window: the window's last messages find no object.
  static void forget(HWND window) {
    if (window) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  }

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* owner = reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!owner) return DefWindowProcW(window, message, wparam, lparam);
    LRESULT result = 0;
    try {
      result = owner->handle_message(window, message, wparam, lparam);
    } catch (...) {
      result = DefWindowProcW(window, message, wparam, lparam);
    }
    if (message == WM_NCDESTROY) forget(window);
    return result;
  }
};

}  // namespace norvo::win
