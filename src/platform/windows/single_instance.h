// One running instance per user session: a named mutex, and a hidden message window through
// which a second start hands its directory and arguments to the running instance.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win_handle.h"

namespace norvo::win {

// Called in the running instance, on the thread that acquired it, for each later start.
using SecondStartHandler =
    std::function<void(const std::vector<std::string>& args, const std::string& cwd)>;

// How long a second start waits for the running instance to take it. One that does not answer
// in time is hung: the start then ends too (the hung instance still holds the mutex and the
// web engine's data folder, so a second full instance could not work either), and says so.
inline constexpr unsigned handover_limit_ms = 5000;

class SingleInstance {
 public:
  // Object names: identifier + "-sim" (mutex), "-sic" (window class), "-siw" (window title).
  // Either this is the first instance (the result owns the mutex and the message window for
  // as long as it lives), or the start has been handed to the running instance (null: end
  // with exit code 0). When another instance holds the mutex but has no message window, this
  // start goes on as a first instance. Failures on the way are reported, not returned: a
  // start goes on either way.
  [[nodiscard]] static std::unique_ptr<SingleInstance> acquire(std::wstring_view identifier,
                                                               SecondStartHandler handler);

  // Destroy on the thread that acquired it (the window belongs to that thread).
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // The message window; null if it could not be created (then no start is handed here).
  HWND window() const { return window_.get(); }

  struct Context;  // what the window procedure needs, kept with the window

 private:
  SingleInstance() = default;

  UniqueKernelHandle mutex_;
  std::unique_ptr<Context> context_;
  std::wstring class_name_;
  UniqueWindow window_;  // destroyed before the class is unregistered and the context freed
};

}  // namespace norvo::win
