// Replacing a file so that readers, and a crash, see either the old or the new content.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "core/result.h"
#include "os/files.h"

namespace norvo::files {

// Pushes a closed file's content to the disk (fsync; _commit on Windows), so a rename that
// survives a power loss never names an empty file.
using os::sync_to_disk;

// The temporary file a producer writes into (write(bytes); a failed write makes the whole
// write fail).
using os::OutputFile;

using os::FilePath;

struct AtomicWriteOptions {
  // Create the target's missing parent folders first.
  bool create_parents = false;
  // Pushes the closed temporary file to the disk before it is renamed; returning false aborts
  // the write. Empty: not pushed (for files that may be lost, such as caches).
  std::function<bool(const FilePath&)> sync = sync_to_disk;
};

// How old a temporary file of ours must be before a later write of its target removes it:
// far longer than any write takes, so another process's write in progress keeps its file.
inline constexpr std::chrono::seconds stale_temporary_age{60};

// Writes a temporary file beside `target` ("<name>.tmp-" and 16 hex digits), lets `produce`
// fill it, flushes, closes and syncs it, and renames it over `target`. If anything fails (produce returning false included), the
// temporary file is removed, `target` keeps its old content and the error is returned.
// Temporary files of `target` older than stale_temporary_age, left by writes that were
// interrupted, are removed first.
Status write_file_atomically(const FilePath& target,
                             const std::function<bool(OutputFile&)>& produce,
                             const AtomicWriteOptions& options = {});

Status write_file_atomically(const FilePath& target, std::string_view bytes,
                             const AtomicWriteOptions& options = {});

}  // namespace norvo::files
