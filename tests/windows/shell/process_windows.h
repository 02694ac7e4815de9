// Finding another process's top-level windows in the tests.
#pragma once

#include <windows.h>

#include <string_view>

namespace norvo::win::test {

// The first top-level window of `process` with the class `class_name` (visible ones only
// when asked); null when there is none.
inline HWND window_of(DWORD process, std::wstring_view class_name, bool visible_only = false) {
  struct Search {
    DWORD process;
    std::wstring_view class_name;
    bool visible_only;
    HWND found = nullptr;
  } search{process, class_name, visible_only};
  EnumWindows(
      [](HWND window, LPARAM data) noexcept -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t name[64] = {};
        const int length = GetClassNameW(window, name, 64);
        if (owner != s->process || std::wstring_view(name, static_cast<std::size_t>(length)) != s->class_name ||
            (s->visible_only && !IsWindowVisible(window))) {
          return TRUE;
        }
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace norvo::win::test
