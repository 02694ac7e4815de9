// A file system path as the system spells it (UTF-16 on Windows, bytes elsewhere), with the
// few operations the program needs. The standard library's path converts its text through
// the C++ locale on Windows; this one uses the system's own conversion, and converts to and
// from std::filesystem::path (the text taken as it is) for code that works with those.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace norvo::os {

class FilePath {
 public:
#ifdef _WIN32
  using value_type = wchar_t;
#else
  using value_type = char;
#endif
  using string_type = std::basic_string<value_type>;
  using view_type = std::basic_string_view<value_type>;

  FilePath() = default;
  explicit FilePath(string_type native) : native_(std::move(native)) {}
  FilePath(const std::filesystem::path& path) : native_(path.native()) {}  // NOLINT: implicit
  operator std::filesystem::path() const { return std::filesystem::path(native_); }  // NOLINT: implicit

  // UTF-8 text as a path (on Windows invalid sequences become U+FFFD).
  static FilePath from_utf8(std::string_view text);

  [[nodiscard]] const string_type& native() const { return native_; }
  [[nodiscard]] const value_type* c_str() const { return native_.c_str(); }
  [[nodiscard]] bool empty() const { return native_.empty(); }
  // The path as UTF-8 (on Windows an unpaired surrogate becomes U+FFFD), for messages.
  [[nodiscard]] std::string utf8() const;

  // The last component: what follows the last separator (empty when the path ends in one).
  [[nodiscard]] FilePath filename() const;
  [[nodiscard]] bool has_filename() const { return !filename().empty(); }
  // All but the last component, keeping a root ("/", "C:\"); empty for a bare name.
  [[nodiscard]] FilePath parent() const;
  [[nodiscard]] bool has_parent() const { return !parent().empty(); }

  // A component appended after a separator (none added after one already there or to an
  // empty path).
  [[nodiscard]] FilePath operator/(const FilePath& name) const;
  [[nodiscard]] FilePath operator/(std::string_view utf8_name) const { return *this / from_utf8(utf8_name); }
#ifdef _WIN32
  [[nodiscard]] FilePath operator/(std::wstring_view name) const { return *this / FilePath(string_type(name)); }
#endif
  // Text added to the last component, no separator.
  FilePath& operator+=(std::string_view utf8_text);

  friend bool operator==(const FilePath& a, const FilePath& b) { return a.native_ == b.native_; }
  friend bool operator==(const FilePath& a, const std::filesystem::path& b) { return a.native_ == b.native(); }

  static bool is_separator(value_type c) {
#ifdef _WIN32
    return c == L'\\' || c == L'/';
#else
    return c == '/';
#endif
  }

 private:
  string_type native_;
};

}  // namespace norvo::os
