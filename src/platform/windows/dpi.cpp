#include "dpi.h"

#include <cmath>
#include <limits>

#include "win_handle.h"

namespace norvo::win {
namespace {

template <typename F>
F user32_function(const char* name) {
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

using SetContextFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

UINT system_dpi() {
  const UniqueScreenDc screen(GetDC(nullptr));
  const int dpi = screen ? GetDeviceCaps(screen.get(), LOGPIXELSX) : 0;
  return dpi > 0 ? static_cast<UINT>(dpi) : base_dpi;
}

}  // namespace

void set_process_dpi_awareness() {
  if (const auto set_context = user32_function<SetContextFn>("SetProcessDpiAwarenessContext")) {
    if (set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return;
    if (set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE)) return;
    // Already set (by an earlier call or a manifest): keep what is there.
    if (GetLastError() == ERROR_ACCESS_DENIED) return;
  }
  if (const auto set_aware = user32_function<BOOL(WINAPI*)()>("SetProcessDPIAware")) set_aware();
}

UINT dpi_for_window(HWND window) {
  static const auto get_dpi = user32_function<GetDpiForWindowFn>("GetDpiForWindow");
  if (get_dpi && window) {
    if (const UINT dpi = get_dpi(window); dpi > 0) return dpi;
  }
  return system_dpi();
}

int scale_for_dpi(double logical, UINT dpi) {
  if (!(logical > 0) || dpi == 0) return 0;
  const double physical = std::round(logical * dpi / base_dpi);
  constexpr double largest = std::numeric_limits<int>::max();
  return physical >= largest ? std::numeric_limits<int>::max() : static_cast<int>(physical);
}

SIZE outer_size_for_client(SIZE client, DWORD style, DWORD ex_style, UINT dpi) {
  static const auto adjust_for_dpi = user32_function<AdjustForDpiFn>("AdjustWindowRectExForDpi");
  RECT rect{0, 0, client.cx, client.cy};
  const bool adjusted = adjust_for_dpi ? adjust_for_dpi(&rect, style, FALSE, ex_style, dpi) != FALSE
                                       : AdjustWindowRectEx(&rect, style, FALSE, ex_style) != FALSE;
  if (!adjusted) return client;
  return {rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace norvo::win
