// Failures that have no caller left to hand them to (a late callback, a window operation the
// user asked for from the tray) end here: one line on the standard error stream, never a
// dialog, never a file.
//
// A start that fails is the exception: its line goes to the standard error stream, and a
// platform may also put it before the user (a program started without a console has nobody
// reading that stream).
#pragma once

#include <string_view>

#include "core/result.h"

namespace norvo::shell {

// Writes "norvo: <what>: <message>" and flushes it.
void report_failure(std::string_view what, const Error& error);

// Reports `result` when it failed; returns whether it succeeded.
template <typename T>
bool check(const Result<T>& result, std::string_view what) {
  if (result) return true;
  report_failure(what, result.error());
  return false;
}

// Shows a failed start to the user; `line` is what went to the standard error stream, `cause`
// the failure behind it. Runs on the thread that failed and returns once the user is done.
using StartupFailurePresenter = void (*)(std::string_view line, const Error& cause);

// Set once, by the platform, before the application is built; null shows nothing.
void set_startup_failure_presenter(StartupFailurePresenter presenter);

// Writes `line` and a line feed to the standard error stream, flushes it, then hands both to
// the presenter. The caller ends the program afterwards.
void report_startup_failure(std::string_view line, const Error& cause);

}  // namespace norvo::shell
