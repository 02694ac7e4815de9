// The number on the window's taskbar button: an overlay icon through ITaskbarList3, which the
// shell takes only once it has made the button and said so with the registered message
// "TaskbarButtonCreated" (again after Explorer restarts).
#pragma once

#include <windows.h>
#include <shobjidl.h>

#include "win_handle.h"

namespace norvo::win {

class TaskbarOverlay {
 public:
  explicit TaskbarOverlay(HWND window);
  ~TaskbarOverlay();
  TaskbarOverlay(const TaskbarOverlay&) = delete;
  TaskbarOverlay& operator=(const TaskbarOverlay&) = delete;

  UINT button_created_message() const { return button_created_message_; }
  // The button exists (anew): the count goes onto it through a fresh shell object.
  void button_created(UINT dpi);
  // The count to show (0: none), drawn for `dpi`; kept for a button made later.
  void show(int count, UINT dpi);
  // The window moved to a monitor of another scale.
  void dpi_changed(UINT dpi);

 private:
  void apply(UINT dpi);
  void release();

  HWND window_;
  UINT button_created_message_ = 0;
  bool button_ = false;
  int count_ = 0;
  ITaskbarList3* list_ = nullptr;
  UniqueIcon icon_;  // what the button shows, kept while it does
};

}  // namespace norvo::win
