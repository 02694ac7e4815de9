#include "core/text/utf.h"

#include <cstdint>

namespace norvo::text {

// One step of the Encoding standard's UTF-8 decoder (#utf-8-decoder).
char32_t next_code_point(std::string_view bytes, std::size_t& i) {
  const auto b = static_cast<unsigned char>(bytes[i++]);
  if (b < 0x80) return b;
  int needed = 0;
  unsigned lower = 0x80;
  unsigned upper = 0xBF;
  char32_t cp = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    needed = 1;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    if (b == 0xE0) lower = 0xA0;  // no overlong forms
    if (b == 0xED) upper = 0x9F;  // no surrogates
    needed = 2;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    if (b == 0xF0) lower = 0x90;
    if (b == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
    needed = 3;
    cp = b & 0x07;
  } else {
    return replacement_character;
  }
  for (int seen = 0; seen < needed; ++seen) {
    if (i >= bytes.size()) return replacement_character;
    const auto c = static_cast<unsigned char>(bytes[i]);
    // A byte out of range ends the error without being consumed.
    if (c < lower || c > upper) return replacement_character;
    ++i;
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (c & 0x3F);
  }
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::size_t valid_utf8_prefix(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Fast path: a run of ASCII.
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    const char32_t cp = next_code_point(bytes, i);
    // U+FFFD itself is well-formed (EF BF BD); anything else that decoded to it was not.
    if (cp == replacement_character && bytes.substr(start, i - start) != "\xEF\xBF\xBD") return start;
  }
  return i;
}

std::string to_valid_utf8(std::string_view bytes) {
  const std::size_t valid = valid_utf8_prefix(bytes);
  if (valid == bytes.size()) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 2);
  out.append(bytes.substr(0, valid));
  for (std::size_t i = valid; i < bytes.size();) {
    const std::size_t start = i;
    const char32_t cp = next_code_point(bytes, i);
    if (cp < 0x80) out += static_cast<char>(cp);
    else if (cp != replacement_character) out.append(bytes.substr(start, i - start));
    else append_utf8(out, cp);
  }
  return out;
}

std::u32string decode_utf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) out += next_code_point(bytes, i);
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      append_utf8(out, replacement_character);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = next_code_point(text, i);
    if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::string shorten(std::string_view text, std::size_t max_code_points) {
  const std::string valid = to_valid_utf8(text);
  std::size_t count = 0;
  std::size_t keep_end = 0;  // the end of the first max_code_points - 1 code points
  for (std::size_t i = 0; i < valid.size();) {
    next_code_point(valid, i);
    ++count;
    if (count == max_code_points - 1) keep_end = i;
    if (count > max_code_points) return valid.substr(0, keep_end) + "\u2026";
  }
  return valid;
}

}  // namespace norvo::text
