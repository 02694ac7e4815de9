// Display scaling. The process is per-monitor DPI aware (v2), so every window size and
// position Win32 gives or takes is in physical pixels; logical sizes are scaled by the DPI of
// the monitor the window is on (96 = 100 %). Functions newer than Windows 7 are looked up at
// run time and fall back quietly where they are missing.
#pragma once

#include <windows.h>

namespace norvo::win {

inline constexpr UINT base_dpi = USER_DEFAULT_SCREEN_DPI;  // 96

// Per-monitor v2, else per-monitor, else system DPI awareness. Must run before the process
// creates its first window; later calls change nothing.
void set_process_dpi_awareness();

// The DPI of the monitor the window is on (the system's DPI where that cannot be asked).
UINT dpi_for_window(HWND window);

// A logical length in physical pixels at `dpi`, rounded to the nearest pixel; 0 for
// lengths that are not positive.
int scale_for_dpi(double logical, UINT dpi);

// The outer size of a window whose client area is `client` (physical pixels) at `dpi`.
SIZE outer_size_for_client(SIZE client, DWORD style, DWORD ex_style, UINT dpi);

}  // namespace norvo::win
