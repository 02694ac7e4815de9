// Work handed to the main thread from any thread: a locked queue and a message-only window
// of the main thread whose one private message runs what is queued. A task posted before the
// message loop runs waits in the queue (its message waits in the thread's message queue).
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "core/result.h"
#include "message_window.h"
#include "win_handle.h"

namespace norvo::win {

class MainQueue {
 public:
  // On the thread whose message loop is to run the tasks.
  static Result<std::unique_ptr<MainQueue>> create();
  // On that thread. Tasks still queued are dropped without running.
  ~MainQueue();
  MainQueue(const MainQueue&) = delete;
  MainQueue& operator=(const MainQueue&) = delete;

  // From any thread. Tasks run in the order they were posted, each once. False when the task
  // could not be queued; it is then dropped here, never run later.
  [[nodiscard]] bool post(std::function<void()> task);

  HWND window() const { return window_.get(); }

 private:
  friend class MessageWindow<MainQueue>;
  MainQueue() = default;
  LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void run_queued() noexcept;

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool wake_posted_ = false;  // one message in flight at most: the thread's queue never fills
  UniqueWindow window_;
};

}  // namespace norvo::win
