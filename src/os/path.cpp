// Path text over the system's own conversions.
#include "os/path.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <climits>

namespace norvo::os {
namespace {

#ifdef _WIN32
// Both slashes count as separators on Windows, but joins always insert the backslash.
constexpr FilePath::value_type kSeparator = L'\\';

// "C:" at the start: a drive the rest of the path is on.
std::size_t drive_length(const FilePath::string_type& s) { return s.size() >= 2 && s[1] == L':' ? 2 : 0; }
#else
constexpr FilePath::value_type kSeparator = '/';

std::size_t drive_length(const FilePath::string_type&) { return 0; }
#endif

// Where the last component starts.
std::size_t name_start(const FilePath::string_type& s) {
  // The drive prefix is never searched, so in "C:name" the name starts at index 2.
  const std::size_t drive = drive_length(s);
  for (std::size_t i = s.size(); i > drive; --i) {
    if (FilePath::is_separator(s[i - 1])) return i;
  }
  return drive;
}

}  // namespace

// Invalid UTF-8 is not rejected; on Windows an empty or oversized input gives an empty path, and
// elsewhere the bytes are kept as they are.
FilePath FilePath::from_utf8(std::string_view text) {
#ifdef _WIN32
  if (text.empty()) return {};
  if (text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  // The first call measures the UTF-16 length, and the second fills a buffer of exactly that size.
  const int wide = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (wide <= 0) return {};
  string_type out(static_cast<std::size_t>(wide), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), wide);
  return FilePath(std::move(out));
#else
  return FilePath(string_type(text));
#endif
}

std::string FilePath::utf8() const {
#ifdef _WIN32
  // An empty path, an oversized path or a failed conversion all give an empty string.
  if (native_.empty() || native_.size() > INT_MAX) return {};
  const int length = static_cast<int>(native_.size());
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, native_.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, native_.data(), length, out.data(), bytes, nullptr, nullptr);
  return out;
#else
  return native_;
#endif
}

FilePath FilePath::filename() const { return FilePath(native_.substr(name_start(native_))); }

// Trims the separators before the name; "/a/b" has its name at 3 and trims to "/a", while "/a"
// trims to nothing and then gets its root separator back as "/".
FilePath FilePath::parent() const {
  const std::size_t end = name_start(native_);
  if (end == 0) return {};
  const std::size_t root = drive_length(native_);
  std::size_t keep = end;
  while (keep > root && is_separator(native_[keep - 1])) --keep;
  // Nothing but the root is left: keep its separator ("/", "C:\").
  if (keep == root && end > root) keep = root + 1;
  return FilePath(native_.substr(0, keep));
}

FilePath FilePath::operator/(const FilePath& name) const {
  if (native_.empty()) return name;
  string_type joined = native_;
  // No separator is added after a bare drive, so "C:" / "x" gives the drive-relative "C:x".
  if (!is_separator(joined.back()) && joined.size() != drive_length(joined)) joined += kSeparator;
  joined += name.native_;
  return FilePath(std::move(joined));
}

// Appends to the last component with no separator, so "log" += ".tmp" gives "log.tmp".
FilePath& FilePath::operator+=(std::string_view utf8_text) {
  native_ += from_utf8(utf8_text).native_;
  return *this;
}

}  // namespace norvo::os
