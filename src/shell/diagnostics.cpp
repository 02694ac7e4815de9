/*
 * Writes failure lines to the standard error stream and hands failed starts to a presenter. The
 * presenter is kept in an atomic, so it is set and read from any thread without a lock.
 */
#include "shell/diagnostics.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace norvo::shell {
namespace {

std::atomic<StartupFailurePresenter> startup_presenter{nullptr};

void write_line(std::string line) {
  // One write per line, so lines from several threads do not interleave.
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void report_failure(std::string_view what, const Error& error) {
  std::string line = "norvo: ";
  line += what;
  line += ": ";
  // An empty message falls back to the name of the error's kind.
  line += error.message.empty() ? to_string(error.kind) : std::string_view(error.message);
  write_line(std::move(line));
}

void set_startup_failure_presenter(StartupFailurePresenter presenter) { startup_presenter.store(presenter); }

void report_startup_failure(std::string_view line, const Error& cause) {
  write_line(std::string(line));
  if (const auto presenter = startup_presenter.load()) presenter(line, cause);
}

}  // namespace norvo::shell
