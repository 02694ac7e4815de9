// Replacing a file so that readers, and a crash, see either the old or the new content.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string_view>

#include "core/result.h"

namespace norvo::files {

struct AtomicWriteOptions {
  // Create the target's missing parent folders first.
  bool create_parents = false;
  // Optional: push the closed temporary file to the disk (fsync / FlushFileBuffers) before it
  // is renamed. The portable core cannot do this itself; returning false aborts the write.
  std::function<bool(const std::filesystem::path&)> sync;
};

// Writes a temporary file beside `target`, lets `produce` fill it, flushes and closes it, and
// renames it over `target`. If anything fails (produce returning false included), the
// temporary file is removed, `target` keeps its old content and the error is returned.
Status write_file_atomically(const std::filesystem::path& target,
                                      const std::function<bool(std::ostream&)>& produce,
                                      const AtomicWriteOptions& options = {});

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                      const AtomicWriteOptions& options = {});

}  // namespace norvo::files
