// Failures that have no caller left to hand them to (a late callback, a window operation the
// user asked for from the tray) end here: one line on the standard error stream, never a
// dialog, never a file.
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

}  // namespace norvo::shell
