// The program's one UTF-8 / UTF-16 codec. Every ill-formed sequence becomes U+FFFD, one per
// maximal ill-formed subpart, as the Encoding standard's UTF-8 decoder does, so every place
// that repairs text repairs it the same way.
#pragma once

#include <string>
#include <string_view>

namespace norvo::text {

inline constexpr char32_t replacement_character = 0xFFFD;

// Appends the UTF-8 form of a scalar value (surrogates are the caller's concern).
void append_utf8(std::string& out, char32_t code_point);

// Length of the well-formed UTF-8 prefix of `bytes`; equal to its size when all of it is.
std::size_t valid_utf8_prefix(std::string_view bytes);
inline bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

// `bytes` with every ill-formed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Decodes the code point that starts at `i` and moves `i` past it. An ill-formed sequence reads
// as U+FFFD and `i` moves past its maximal ill-formed subpart (at least one byte). `i` must be
// below the size.
char32_t next_code_point(std::string_view bytes, std::size_t& i);

// Decodes UTF-8 into scalar values, replacing ill-formed sequences.
std::u32string decode_utf8(std::string_view bytes);

// `text` held to at most `max_code_points` code points (ill-formed sequences repaired first):
// a longer text keeps its first `max_code_points - 1` and ends in "…". `max_code_points` >= 1.
std::string shorten(std::string_view text, std::size_t max_code_points);

// UTF-16 to UTF-8, each unpaired surrogate replaced by U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// UTF-8 to UTF-16; ill-formed input is repaired first.
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace norvo::text
