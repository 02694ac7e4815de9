// Toasts through the Windows Runtime, and the application identifier they are shown under.
//
// Threads: show() may be called on any thread. The window's thread is a single-threaded
// apartment, which Windows Runtime activation accepts; a thread that has entered no apartment
// joins the multithreaded one for the call. The click callback runs on a thread Windows
// chooses, and only while the notifier lives: it holds the toasts it showed (Windows raises a
// toast's events only while the program holds it) until each is clicked, put away or failed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "shell/shell.h"

namespace norvo::win {

// A notifier that shows each notification as a toast under `app_id`, unchanged. A failure
// carries the system's message text for the HRESULT of the call that failed.
std::unique_ptr<shell::Notifier> make_toast_notifier(std::string app_id);

// Registers `app_id` for the current user (HKCU\Software\Classes\AppUserModelId\<app_id>:
// DisplayName, IconUri), so that Windows shows its toasts without a Start-menu shortcut.
// `icon_path` is a local image file (.png or .ico); none is written when it is empty. Call at
// start-up, before the first toast.
Status register_app_id(std::string_view app_id, std::string_view display_name,
                       std::wstring_view icon_path);

// Makes `app_id` this process's explicit application identifier. Call at start-up, before
// the first window.
Status set_process_app_id(std::string_view app_id);

struct WindowsVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
};
// The true version from RtlGetVersion (not the one compatibility settings present); zeros
// when ntdll does not have it.
WindowsVersion windows_version();

}  // namespace norvo::win
