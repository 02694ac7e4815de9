// Folders, renames and removals over the system's calls.
#include "os/files.h"

#include <cerrno>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace norvo::os {
namespace {

#ifdef _WIN32
// Falls back to ERROR_GEN_FAILURE when GetLastError reports 0, so a failed call never comes back
// as an empty error_code that callers would read as success.
std::error_code last_error() {
  const DWORD code = ::GetLastError();
  return std::error_code(code != 0 ? static_cast<int>(code) : ERROR_GEN_FAILURE, std::system_category());
}

// Reparse points are tested first, so a link to a folder reports other, not folder; entry_type
// masks that bit off when it follows a link.
EntryType type_of(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryType::other;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryType::folder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryType::other;
  return EntryType::regular;
}

std::chrono::system_clock::time_point to_time(const FILETIME& time) {
  // 100 ns units since 1601-01-01.
  constexpr long long kUnixEpoch = 116444736000000000LL;
  // Joins the two 32-bit halves into one count of 100 ns units; for example, high 1 and low 0 give
  // 4294967296 units.
  const long long units =
      static_cast<long long>((static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  // Subtracting kUnixEpoch moves the count's origin to system_clock's, so times before it become
  // negative durations.
  const std::chrono::duration<long long, std::ratio<1, 10'000'000>> since_epoch(units - kUnixEpoch);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}
#else
// An errno of 0 is mapped to EIO, so a failure is never reported as no error.
std::error_code last_error() { return std::error_code(errno != 0 ? errno : EIO, std::generic_category()); }

// Anything that is neither a regular file nor a folder is other, including a link that was not
// followed, a device, a socket or a pipe.
EntryType type_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::regular;
  if (S_ISDIR(mode)) return EntryType::folder;
  return EntryType::other;
}
#endif

// Compares code units exactly, and an empty prefix matches every name.
bool starts_with(const FilePath::string_type& name, const FilePath::string_type& prefix) {
  return name.size() >= prefix.size() && name.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// A missing entry and a failed query both give none; follow decides whether a link reports its own
// type or its target's.
EntryType entry_type(const FilePath& path, bool follow) {
#ifdef _WIN32
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return EntryType::none;
  // With no reparse point, or when links are not followed, the attributes already give the answer.
  if (!follow || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return type_of(attributes);
  // Through the link: opening it reaches the target.
  const HANDLE file = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return EntryType::none;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(file, &info) != 0;
  ::CloseHandle(file);
  // The reparse bit is masked off so that type_of classifies the target by its folder bit instead
  // of returning other.
  return known ? type_of(info.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT)) : EntryType::none;
#else
  struct stat info {};
  // stat goes through links, while lstat reports the link itself.
  if ((follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) return EntryType::none;
  return type_of(info.st_mode);
#endif
}

// Creates missing ancestors first, by recursion, then the folder itself; an empty path or an
// existing folder succeeds with nothing done, and an existing non-folder fails with
// not_a_directory.
std::error_code create_folders(const FilePath& folder) {
  if (folder.empty()) return {};
  switch (entry_type(folder, true)) {
    case EntryType::folder:
      return {};
    case EntryType::none:
      break;
    default:
      return std::make_error_code(std::errc::not_a_directory);
  }
  const FilePath parent = folder.parent();
  // The equality test stops the recursion at a root that is its own parent, for example
  // parent("/") gives "/".
  if (!parent.empty() && !(parent == folder)) {
    if (const auto error = create_folders(parent)) return error;
  }
#ifdef _WIN32
  if (::CreateDirectoryW(folder.c_str(), nullptr)) return {};
  const auto error = last_error();
  // Another process may create the folder between the type check and this call, so an
  // already-exists error counts as success only if a folder is there now.
  if (error.value() == ERROR_ALREADY_EXISTS && entry_type(folder, true) == EntryType::folder) return {};
  return error;
#else
  if (::mkdir(folder.c_str(), 0777) == 0) return {};
  const auto error = last_error();
  if (error.value() == EEXIST && entry_type(folder, true) == EntryType::folder) return {};
  return error;
#endif
}

// Replaces an existing destination; on Windows the write-through flag makes the call return only
// after the move is flushed.
std::error_code rename_replacing(const FilePath& from, const FilePath& to) {
#ifdef _WIN32
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
#else
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
#endif
  return last_error();
}

std::error_code remove_file(const FilePath& file) {
#ifdef _WIN32
  if (::DeleteFileW(file.c_str())) return {};
#else
  if (::unlink(file.c_str()) == 0) return {};
#endif
  return last_error();
}

// Returns the entries whose names start with prefix, skipping "." and ".."; on failure, error is
// set and whatever was gathered so far is returned.
std::vector<FolderEntry> list_folder(const FilePath& folder, const FilePath::string_type& prefix,
                                     std::error_code& error) {
  error.clear();
  std::vector<FolderEntry> entries;
#ifdef _WIN32
  const FilePath pattern = folder / std::wstring_view(L"*");
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    error = last_error();
    return entries;
  }
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L".." || !starts_with(name, prefix)) continue;
    entries.push_back({name, type_of(found.dwFileAttributes), to_time(found.ftLastWriteTime)});
  } while (::FindNextFileW(search, &found));
  // The loop ends when FindNextFileW fails, and only a reason other than no more files is an
  // error.
  if (::GetLastError() != ERROR_NO_MORE_FILES) error = last_error();
  ::FindClose(search);
#else
  // An empty folder path lists the current directory.
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) {
    error = last_error();
    return entries;
  }
  for (;;) {
    // readdir returns null both at the end and on an error, so errno is cleared before each call
    // to tell the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) error = last_error();
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || !starts_with(name, prefix)) continue;
    struct stat info {};
    // Looks the name up relative to the open directory without following links, so a link is
    // listed as other.
    if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    // Whole seconds plus nanoseconds, then truncated to system_clock's resolution.
    const auto since_epoch = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    entries.push_back({name, type_of(info.st_mode),
                       std::chrono::system_clock::time_point(
                           std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch))});
  }
  ::closedir(dir);
#endif
  return entries;
}

}  // namespace norvo::os
