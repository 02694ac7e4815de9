/*
 * Turns the platform reader's outcome into a Result, mapping each failure to an ErrorKind with a
 * readable message.
 */
#include "core/files/bounded_read.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "os/files.h"

namespace norvo::files {

Result<std::string> read_small_regular_file(const os::FilePath& path, std::size_t max_bytes) {
  os::SmallFileRead read = os::read_small_regular_file(path, max_bytes);
  switch (read.failure) {
    case os::ReadFailure::none:
      return std::move(read.content);
    case os::ReadFailure::not_regular:
      return failure("not a regular file", ErrorKind::wrong_type);
    case os::ReadFailure::too_large:
      return failure("larger than " + std::to_string(max_bytes) + " bytes", ErrorKind::invalid_argument);
    case os::ReadFailure::system:
      break;
  }
  // System errors: ENOENT becomes not_found, EACCES access_denied, and any other errno plain
  // failed, with the system's text for that errno.
  const auto kind = read.error == ENOENT   ? ErrorKind::not_found
                    : read.error == EACCES ? ErrorKind::access_denied
                                           : ErrorKind::failed;
  return failure(std::error_code(read.error, std::generic_category()).message(), kind);
}

}  // namespace norvo::files
