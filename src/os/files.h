// The C runtime's descriptor calls the file code needs, below the core: plain results, which
// the core turns into its own.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "os/path.h"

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
SmallFileRead read_small_regular_file(const FilePath& path, std::size_t max_bytes);

// A file created for writing through the descriptor calls: binary, not inherited by child
// processes, and always a new file (an existing one, or a link in its place, makes the open
// fail with EEXIST). Closed by close() or, unchecked, by the destructor.
class OutputFile {
 public:
  explicit OutputFile(const FilePath& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  [[nodiscard]] bool is_open() const { return fd_ >= 0; }
  // Writes all of `bytes` (a short write is continued); false, with error() set, otherwise.
  // After one failure every later write fails too.
  bool write(std::string_view bytes);
  // Closes the file; false when it was not open, a write failed or the close itself did.
  [[nodiscard]] bool close();
  // The errno of the first failure, 0 if none.
  [[nodiscard]] int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// Pushes a closed file's content to the disk (fsync; _commit on Windows), so a rename that
// survives a power loss never names an empty file.
[[nodiscard]] bool sync_to_disk(const FilePath& file);

// Creates `folder` and its missing parents; an existing folder is success, anything else
// in the way an error.
std::error_code create_folders(const FilePath& folder);

// Renames `from` to `to` in one step, replacing a file at `to` (rename(2); MoveFileExW,
// written through). A folder at `to` is an error.
std::error_code rename_replacing(const FilePath& from, const FilePath& to);

// Removes a file (not a folder); a missing one is an error too (ENOENT).
std::error_code remove_file(const FilePath& file);

enum class EntryType { none, regular, folder, other };

// What is at `path`: `follow` looks through a link to its target (a dangling one is none),
// otherwise a link is `other`. `none` also when it cannot be told.
EntryType entry_type(const FilePath& path, bool follow);

struct FolderEntry {
  FilePath::string_type name;
  EntryType type = EntryType::none;  // the entry itself, a link not followed
  std::chrono::system_clock::time_point written;
};

// The entries of `folder` whose names start with `prefix` ("." and ".." never).
std::vector<FolderEntry> list_folder(const FilePath& folder, const FilePath::string_type& prefix,
                                     std::error_code& error);

}  // namespace norvo::os
