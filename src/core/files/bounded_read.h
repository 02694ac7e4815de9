// Reading a small file we own, whatever has been put in its place.
#pragma once

#include <cstddef>
#include <string>

#include "core/result.h"
#include "os/path.h"

namespace norvo::files {

// The whole content of `path` if it is a regular file (or a link to one) of at most
// `max_bytes`. Anything else is an error, and none of them blocks or reads without end: a
// folder, a FIFO with no writer, a device such as /dev/zero, a socket, or a larger file
// (read only up to max_bytes + 1). A missing file is ErrorKind::not_found.
Result<std::string> read_small_regular_file(const os::FilePath& path, std::size_t max_bytes);

}  // namespace norvo::files
