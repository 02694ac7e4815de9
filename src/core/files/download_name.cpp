/*
 * Makes a site-suggested name usable as one file name in one folder, and numbers alternatives when
 * that name is taken.
 */
#include "core/files/download_name.h"

#include "core/text/utf.h"

namespace norvo::files {
namespace {

constexpr std::size_t kMaxBytes = 200;

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.remove_suffix(1);
  return s;
}

// Where the extension starts ("" has none; ".bashrc" was stripped of its dot already).
std::size_t extension_at(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A dot at position 0 is not an extension, so ".x" has none.
  return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

// The longest prefix of at most `bytes` bytes that does not end inside a character.
std::string_view utf8_prefix(std::string_view s, std::size_t bytes) {
  if (s.size() <= bytes) return s;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

}  // namespace

std::string download_name(std::string_view suggested) {
  const std::string text = text::to_valid_utf8(suggested);
  std::string_view last = text;
  if (const std::size_t slash = last.find_last_of("/\\"); slash != std::string_view::npos) {
    last.remove_prefix(slash + 1);
  }
  std::string clean;
  for (const char c : last) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) continue;
    clean += c;
  }
  std::string_view name = trim_spaces(clean);
  while (!name.empty() && name.front() == '.') name.remove_prefix(1);
  name = trim_spaces(name);
  if (name.empty()) return "download";
  if (name.size() <= kMaxBytes) return std::string(name);
  const std::size_t ext = extension_at(name);
  // An extension of more than 20 bytes (dot included) is not kept and the name is cut as a whole;
  // a 300-byte "a...a.pdf" keeps ".pdf" and a 196-byte stem.
  const std::string_view extension = name.substr(ext).size() <= 20 ? name.substr(ext) : std::string_view();
  return std::string(utf8_prefix(name.substr(0, ext), kMaxBytes - extension.size())) + std::string(extension);
}

std::string numbered_name(std::string_view name, unsigned n) {
  // Splits at the last dot: "archive.tar.gz" with n = 2 gives "archive.tar (2).gz"; n = 0 also
  // returns the name unchanged.
  if (n <= 1) return std::string(name);
  const std::size_t ext = extension_at(name);
  return std::string(name.substr(0, ext)) + " (" + std::to_string(n) + ")" + std::string(name.substr(ext));
}

}  // namespace norvo::files
