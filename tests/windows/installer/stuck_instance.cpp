// A program that looks running to the installer and will not close: it holds the instance
// mutex and a main window that refuses to end its session. Its argument names a file it
// creates once it is up. Ends by itself after a minute.
#include <windows.h>

namespace {

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_QUERYENDSESSION:
      return FALSE;
    case WM_ENDSESSION:
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR ready_file, int) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, NORVO_INSTANCE_MUTEX);
  if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) return 2;
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"NorvoWindow";
  if (!RegisterClassW(&window_class)) return 3;
  HWND window = CreateWindowExW(0, L"NorvoWindow", L"stuck", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr,
                                nullptr, instance, nullptr);
  if (!window) return 4;
  SetTimer(window, 1, 60000, nullptr);
  HANDLE ready = CreateFileA(ready_file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 5;
  CloseHandle(ready);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER) break;
    DispatchMessageW(&msg);
  }
  CloseHandle(mutex);
  return 0;
}
