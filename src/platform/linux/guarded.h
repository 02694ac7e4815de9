// GLib and GTK call us from C frames, which an exception must never unwind. Every callback
// runs its body through guarded(): an exception that escapes the body is reported on the
// standard error stream and the callback returns `fallback`.
#pragma once

#include <exception>
#include <string_view>

#include "shell/diagnostics.h"

namespace norvo::gtk {

namespace detail {

// Reports the exception being handled; never throws itself.
inline void report_escaped(std::string_view what) noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      shell::report_failure(what, failure(e.what()));
    } catch (...) {
      shell::report_failure(what, failure("an unknown exception"));
    }
  } catch (...) {
  }
}

}  // namespace detail

template <typename F>
void guarded(std::string_view what, F&& body) noexcept {
  try {
    body();
  } catch (...) {
    detail::report_escaped(what);
  }
}

template <typename R, typename F>
R guarded(std::string_view what, R fallback, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    detail::report_escaped(what);
    return fallback;
  }
}

}  // namespace norvo::gtk
