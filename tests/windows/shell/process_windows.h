// Finding another process's top-level windows in the tests.
#pragma once

#include <windows.h>

#include <string_view>
#include <vector>

namespace norvo::win::test {

// The top-level windows of `process`: all of them, or those of the class `class_name`
// (visible ones only when asked).
inline std::vector<HWND> windows_of(DWORD process, std::wstring_view class_name = {}, bool visible_only = false) {
  struct Search {
    DWORD process;
    std::wstring_view class_name;
    bool visible_only;
    std::vector<HWND> found;
  } search{process, class_name, visible_only, {}};
  EnumWindows(
      [](HWND window, LPARAM data) noexcept -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t name[64] = {};
        const int length = GetClassNameW(window, name, 64);
        if (owner == s->process &&
            (s->class_name.empty() || std::wstring_view(name, static_cast<std::size_t>(length)) == s->class_name) &&
            (!s->visible_only || IsWindowVisible(window))) {
          s->found.push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The first of them; null when there is none.
inline HWND window_of(DWORD process, std::wstring_view class_name, bool visible_only = false) {
  const auto found = windows_of(process, class_name, visible_only);
  return found.empty() ? nullptr : found.front();
}

}  // namespace norvo::win::test
