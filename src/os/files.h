// The C runtime's descriptor calls the file code needs, below the core: plain results, which
// the core turns into its own.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace norvo::os {

enum class ReadFailure {
  none,
  system,       // the system refused: errno in SmallFileRead::error (ENOENT for a missing file)
  not_regular,  // a folder, a FIFO, a device, a socket
  too_large,    // more than max_bytes
};

struct SmallFileRead {
  std::string content;
  ReadFailure failure = ReadFailure::none;
  int error = 0;
};

// The whole content of `path` if it is a regular file (or a link to one) of at most
// `max_bytes`. Nothing blocks or reads without end: the type is checked on the open
// descriptor (a FIFO with no writer opens at once and is refused), and a larger file is read
// only up to max_bytes + 1.
SmallFileRead read_small_regular_file(const std::filesystem::path& path, std::size_t max_bytes);

// Pushes a closed file's content to the disk (fsync; _commit on Windows), so a rename that
// survives a power loss never names an empty file.
[[nodiscard]] bool sync_to_disk(const std::filesystem::path& file);

}  // namespace norvo::os
