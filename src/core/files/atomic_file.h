// Replacing a file so that readers, and a crash, see either the old or the new content.
#pragma once

#include <chrono>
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

// How old a temporary file of ours must be before a later write of its target removes it:
// far longer than any write takes, so another process's write in progress keeps its file.
inline constexpr std::chrono::seconds stale_temporary_age{60};

// Writes a temporary file beside `target` ("<name>.tmp-" and 16 hex digits), lets `produce` fill it, flushes and closes it, and
// renames it over `target`. If anything fails (produce returning false included), the
// temporary file is removed, `target` keeps its old content and the error is returned.
// Temporary files of `target` older than stale_temporary_age, left by writes that were
// interrupted, are removed first.
Status write_file_atomically(const std::filesystem::path& target,
                                      const std::function<bool(std::ostream&)>& produce,
                                      const AtomicWriteOptions& options = {});

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                      const AtomicWriteOptions& options = {});

}  // namespace norvo::files
