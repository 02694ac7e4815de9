#include "single_instance.h"

#include <shellapi.h>

#include <string>
#include <utility>

#include "core/instance/handover.h"
#include "message_window.h"
#include "shell/diagnostics.h"
#include "text.h"

namespace norvo::win {

struct SingleInstance::Context {
  SecondStartHandler handler;

  LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
};

namespace {

std::wstring current_directory() {
  std::wstring dir;
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  while (size > 0) {
    dir.assign(size, L'\0');
    const DWORD got = GetCurrentDirectoryW(size, dir.data());
    if (got < size) {
      dir.resize(got);
      return dir;
    }
    size = got;  // the directory changed meanwhile and grew
  }
  return {};
}

Error system_error(std::string what) {
  return failure(std::move(what) + " (error " + std::to_string(GetLastError()) + ")");
}

Status hand_over(HWND target) {
  DWORD pid = 0;
  GetWindowThreadProcessId(target, &pid);
  if (pid != 0) AllowSetForegroundWindow(pid);
  const std::string bytes =
      instance::encode_handover(to_utf8(current_directory()), command_line_args());
  COPYDATASTRUCT data{};
  data.dwData = instance::handover_tag;
  data.cbData = static_cast<DWORD>(bytes.size());
  data.lpData = const_cast<char*>(bytes.data());
  // Returns once the running instance has handled the start, which it answers with 1; one
  // that does not answer in time (hung) is given up on.
  DWORD_PTR answer = 0;
  if (SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG | SMTO_BLOCK,
                          handover_limit_ms, &answer) == 0) {
    return system_error("the running instance did not answer");
  }
  if (answer == 0) return failure("the running instance did not take the start");
  return {};
}

LRESULT on_copy_data(const SecondStartHandler& handler, const COPYDATASTRUCT* data) noexcept {
  if (!data || data->dwData != instance::handover_tag) return 1;
  try {
    std::string_view bytes;
    if (data->lpData && data->cbData > 0) {
      bytes = {static_cast<const char*>(data->lpData), data->cbData};
    }
    const instance::Handover handover = instance::decode_handover(bytes);
    if (handler) handler(handover.args, handover.cwd);
  } catch (...) {
    // The handler's failure stays on this side: nothing may unwind into Windows.
  }
  return 1;
}

}  // namespace

LRESULT SingleInstance::Context::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) return on_copy_data(handler, reinterpret_cast<const COPYDATASTRUCT*>(lparam));
  return DefWindowProcW(window, message, wparam, lparam);
}

std::unique_ptr<SingleInstance> SingleInstance::acquire(
    std::wstring_view identifier, SecondStartHandler handler) {
  const std::wstring id(identifier);
  const std::wstring mutex_name = id + L"-sim";
  const std::wstring class_name = id + L"-sic";
  const std::wstring title = id + L"-siw";

  std::unique_ptr<SingleInstance> instance(new SingleInstance());
  SetLastError(ERROR_SUCCESS);
  const HANDLE mutex = CreateMutexW(nullptr, TRUE, mutex_name.c_str());
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  instance->mutex_.reset(mutex);
  // Without a mutex of our own (it exists, or could not be made), look for the running one.
  if (existed || !instance->mutex_) {
    if (HWND running = FindWindowW(class_name.c_str(), title.c_str())) {
      // A start that was not taken is not made a second first instance either.
      if (const Status handed = hand_over(running); !handed) {
        shell::report_startup_failure("norvo: handing this start to the running instance: " + handed.error().message,
                                      handed.error());
      }
      return nullptr;
    }
  }

  // Without the message window this is still the first instance, only without hand-over.
  constexpr std::string_view no_handover = "later starts cannot be handed to this one";
  if (!MessageWindow<Context>::register_class(class_name.c_str())) {
    shell::report_failure(no_handover, system_error("the window class cannot be registered"));
    return instance;
  }
  instance->class_name_ = class_name;
  instance->context_ = std::make_unique<Context>(Context{std::move(handler)});
  instance->window_.reset(CreateWindowExW(
      WS_EX_NOACTIVATE | WS_EX_TRANSPARENT | WS_EX_LAYERED | WS_EX_TOOLWINDOW,
      class_name.c_str(), title.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr),
      instance->context_.get()));
  if (!instance->window_) {
    shell::report_failure(no_handover, system_error("the window cannot be created"));
  }
  // Never shown: a shown one gets a taskbar button of its own on some shells.
  return instance;
}

SingleInstance::~SingleInstance() {
  window_.reset();
  if (!class_name_.empty()) UnregisterClassW(class_name_.c_str(), GetModuleHandleW(nullptr));
  if (mutex_) ReleaseMutex(mutex_.get());
}

}  // namespace norvo::win
