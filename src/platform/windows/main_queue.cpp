#include "main_queue.h"

namespace norvo::win {
namespace {

constexpr wchar_t kClassName[] = L"NorvoMainQueue";
constexpr UINT kRunMessage = WM_APP + 1;

}  // namespace

Result<std::unique_ptr<MainQueue>> MainQueue::create() {
  if (!MessageWindow<MainQueue>::register_class(kClassName)) {
    return failure("the main thread's message window class cannot be registered");
  }
  std::unique_ptr<MainQueue> queue(new MainQueue());
  queue->window_.reset(CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       GetModuleHandleW(nullptr), queue.get()));
  if (!queue->window_) return failure("the main thread's message window cannot be created");
  return queue;
}

MainQueue::~MainQueue() {
  HWND window = nullptr;
  {
    std::lock_guard lock(mutex_);
    window = window_.release();
  }
  if (window) {
    MessageWindow<MainQueue>::forget(window);
    DestroyWindow(window);
  }
}

bool MainQueue::post(std::function<void()> task) {
  if (!task) return false;
  std::lock_guard lock(mutex_);
  if (!window_) return false;
  tasks_.push_back(std::move(task));
  if (wake_posted_) return true;
  if (!PostMessageW(window_.get(), kRunMessage, 0, 0)) {
    tasks_.pop_back();
    return false;
  }
  wake_posted_ = true;
  return true;
}

void MainQueue::run_queued() noexcept {
  // One task at a time, taken from the shared queue: a task that pumps messages itself (a
  // window waiting for its web engine) cannot let later tasks overtake earlier ones.
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) {
        wake_posted_ = false;
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task();
    } catch (...) {
      // A task's failure is its own; the queue goes on.
    }
  }
}

LRESULT MainQueue::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunMessage) {
    run_queued();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace norvo::win
