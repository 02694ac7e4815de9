#include "single_instance.h"

#include <shellapi.h>

#include <string>
#include <utility>

#include "core/instance/handover.h"
#include "text.h"

namespace norvo::win {

struct SingleInstance::Context {
  SecondStartHandler handler;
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

void hand_over(HWND target) {
  DWORD pid = 0;
  GetWindowThreadProcessId(target, &pid);
  if (pid != 0) AllowSetForegroundWindow(pid);
  const std::string bytes =
      instance::encode_handover(to_utf8(current_directory()), command_line_args());
  COPYDATASTRUCT data{};
  data.dwData = instance::handover_tag;
  data.cbData = static_cast<DWORD>(bytes.size());
  data.lpData = const_cast<char*>(bytes.data());
  // Synchronous: returns once the running instance has handled the start.
  SendMessageW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

LRESULT on_copy_data(SingleInstance::Context* context, const COPYDATASTRUCT* data) noexcept {
  if (!data || data->dwData != instance::handover_tag) return 1;
  try {
    std::string_view bytes;
    if (data->lpData && data->cbData > 0) {
      bytes = {static_cast<const char*>(data->lpData), data->cbData};
    }
    const instance::Handover handover = instance::decode_handover(bytes);
    if (context && context->handler) context->handler(handover.args, handover.cwd);
  } catch (...) {
    // The handler's failure stays on this side: nothing may unwind into Windows.
  }
  return 1;
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    case WM_COPYDATA:
      return on_copy_data(
          reinterpret_cast<SingleInstance::Context*>(GetWindowLongPtrW(window, GWLP_USERDATA)),
          reinterpret_cast<const COPYDATASTRUCT*>(lparam));
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

std::variant<std::unique_ptr<SingleInstance>, HandedOver> SingleInstance::acquire(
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
      hand_over(running);
      return HandedOver{};
    }
  }

  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = module;
  window_class.lpszClassName = class_name.c_str();
  if (RegisterClassExW(&window_class) == 0 &&
      GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return instance;  // still the first instance, only without hand-over
  }
  instance->class_name_ = class_name;
  instance->context_ = std::make_unique<Context>(Context{std::move(handler)});
  instance->window_.reset(CreateWindowExW(
      WS_EX_NOACTIVATE | WS_EX_TRANSPARENT | WS_EX_LAYERED | WS_EX_TOOLWINDOW,
      class_name.c_str(), title.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, module,
      instance->context_.get()));
  if (instance->window_) {
    SetWindowLongPtrW(instance->window_.get(), GWL_STYLE, WS_POPUP | WS_VISIBLE);
  }
  return instance;
}

SingleInstance::~SingleInstance() {
  window_.reset();
  if (!class_name_.empty()) UnregisterClassW(class_name_.c_str(), GetModuleHandleW(nullptr));
  if (mutex_) ReleaseMutex(mutex_.get());
}

}  // namespace norvo::win
