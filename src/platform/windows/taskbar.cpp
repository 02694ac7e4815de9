#include "taskbar.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "badge.h"
#include "icons.h"
#include "shell/diagnostics.h"

namespace norvo::win {
namespace {

void report(std::string_view what, HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  shell::report_failure("taskbar", failure(std::string(what) + " (error " + code + ")"));
}

}  // namespace

TaskbarOverlay::TaskbarOverlay(HWND window) : window_(window) {
  button_created_message_ = RegisterWindowMessageW(L"TaskbarButtonCreated");
  // Explorer's message reaches a program that runs with higher rights than it only when let in.
  if (button_created_message_ != 0) {
    ChangeWindowMessageFilterEx(window_, button_created_message_, MSGFLT_ALLOW, nullptr);
  }
}

TaskbarOverlay::~TaskbarOverlay() { release(); }

void TaskbarOverlay::release() {
  if (list_) list_->Release();
  list_ = nullptr;
}

void TaskbarOverlay::button_created(UINT dpi) {
  button_ = true;
  release();  // a restarted Explorer knows nothing of the old object
  if (count_ > 0) apply(dpi);
}

void TaskbarOverlay::show(int count, UINT dpi) {
  count_ = count > 0 ? count : 0;
  apply(dpi);
}

void TaskbarOverlay::dpi_changed(UINT dpi) {
  if (count_ > 0) apply(dpi);
}

void TaskbarOverlay::apply(UINT dpi) {
  if (!button_ || !window_) return;
  if (!list_) {
    HRESULT hr = CoCreateInstance(__uuidof(TaskbarList), nullptr, CLSCTX_INPROC_SERVER, __uuidof(ITaskbarList3),
                                  reinterpret_cast<void**>(&list_));
    if (SUCCEEDED(hr) && list_) hr = list_->HrInit();
    if (FAILED(hr) || !list_) {
      release();
      report("the taskbar list is not available", hr);
      return;
    }
  }
  UniqueIcon icon;
  std::wstring description;
  if (count_ > 0) {
    icon = icon_from_image(badge_image(count_, small_icon_side(dpi)));
    description = unread_description(count_);
  }
  const HRESULT hr = list_->SetOverlayIcon(window_, icon.get(), icon ? description.c_str() : nullptr);
  if (FAILED(hr)) {
    report("the overlay icon was not set", hr);
    return;
  }
  icon_ = std::move(icon);
}

}  // namespace norvo::win
