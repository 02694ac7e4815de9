#include "shell/diagnostics.h"

#include <cstdio>
#include <string>

namespace norvo::shell {

void report_failure(std::string_view what, const Error& error) {
  // One write per line, so lines from several threads do not interleave.
  std::string line = "norvo: ";
  line += what;
  line += ": ";
  line += error.message.empty() ? to_string(error.kind) : std::string_view(error.message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace norvo::shell
