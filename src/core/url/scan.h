// Sixteen bytes at a time: the byte classes the parser's direct way looks for, as bit masks
// (bit i is about the i-th byte of the block). SSE2 on x86-64 (both our targets); a plain loop
// elsewhere.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define NORVO_URL_SSE2 1
#endif

namespace norvo::url::detail {

constexpr std::size_t block_size = 16;

// Classes of a host's bytes. not_plain: anything but a lower-case letter, a digit, "-" or ".".
struct HostBlock {
  std::uint32_t not_plain;
  std::uint32_t digit;
  std::uint32_t hyphen;

  HostBlock dropped(unsigned count, std::uint32_t kept) const {
    return {(not_plain >> count) & kept, (digit >> count) & kept, (hyphen >> count) & kept};
  }
};

// The bytes after the authority that need a look: those that end the path or the query, those
// of any of the path, query and fragment percent-encode sets (C0 controls, space, DEL, non-ASCII,
// " # < > ? ` { } ^ '), "\", and a "." or "%" right after "/" (a possible dot segment).
struct RestBlock {
  std::uint32_t notable;

  RestBlock dropped(unsigned count, std::uint32_t kept) const { return {(notable >> count) & kept}; }
};

#ifdef NORVO_URL_SSE2

namespace sse2 {
inline __m128i splat(char c) { return _mm_set1_epi8(c); }
inline __m128i eq(__m128i v, char c) { return _mm_cmpeq_epi8(v, splat(c)); }
// lo <= v <= hi, for lo >= 1 and hi <= 0x7e (bytes from 0x80 compare as negative).
inline __m128i in_range(__m128i v, char lo, char hi) {
  return _mm_and_si128(_mm_cmpgt_epi8(v, splat(static_cast<char>(lo - 1))),
                       _mm_cmplt_epi8(v, splat(static_cast<char>(hi + 1))));
}
// v is `c` or `c` with bit `bit` set (two bytes with one compare).
inline __m128i eq_either(__m128i v, char c, char bit) {
  return _mm_cmpeq_epi8(_mm_andnot_si128(splat(bit), v), splat(c));
}
inline std::uint32_t bits(__m128i v) { return static_cast<std::uint32_t>(_mm_movemask_epi8(v)); }
}  // namespace sse2

// `p` points at 16 readable bytes.
inline HostBlock classify_host_block(const char* p) {
  using namespace sse2;
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i digit = in_range(v, '0', '9');
  const __m128i plain = _mm_or_si128(_mm_or_si128(in_range(v, 'a', 'z'), digit), in_range(v, '-', '.'));
  return {bits(plain) ^ 0xffffu, bits(digit), bits(eq(v, '-'))};
}

// `p` points at 16 readable bytes with one readable byte in front of them.
inline RestBlock classify_rest_block(const char* p) {
  using namespace sse2;
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
  // C0 controls, space and (as negative numbers) the bytes from 0x80.
  __m128i notable = _mm_cmplt_epi8(v, splat(0x21));
  notable = _mm_or_si128(notable, eq_either(v, '"', 0x01));   // " #
  notable = _mm_or_si128(notable, eq_either(v, '<', 0x02));   // < >
  notable = _mm_or_si128(notable, eq_either(v, '\\', 0x02));  // \ ^
  notable = _mm_or_si128(notable, eq_either(v, '}', 0x02));   // } DEL
  notable = _mm_or_si128(notable, _mm_or_si128(eq(v, '?'), eq(v, '`')));
  notable = _mm_or_si128(notable, _mm_or_si128(eq(v, '{'), eq(v, '\'')));
  const __m128i dot_or_percent = _mm_or_si128(eq(v, '.'), eq(v, '%'));
  notable = _mm_or_si128(notable, _mm_and_si128(dot_or_percent, eq(before, '/')));
  return {bits(notable)};
}

#else

inline HostBlock classify_host_block(const char* p) {
  HostBlock b{0, 0, 0};
  for (unsigned i = 0; i < block_size; ++i) {
    const char c = p[i];
    const bool digit = c >= '0' && c <= '9';
    if (!(digit || (c >= 'a' && c <= 'z') || c == '-' || c == '.')) b.not_plain |= 1u << i;
    if (digit) b.digit |= 1u << i;
    if (c == '-') b.hyphen |= 1u << i;
  }
  return b;
}

inline RestBlock classify_rest_block(const char* p) {
  RestBlock b{0};
  for (unsigned i = 0; i < block_size; ++i) {
    const char c = p[i];
    const bool notable = static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f ||
                         std::string_view("\"#<>?`{}^'\\").find(c) != std::string_view::npos ||
                         ((c == '.' || c == '%') && p[static_cast<std::ptrdiff_t>(i) - 1] == '/');
    if (notable) b.notable |= 1u << i;
  }
  return b;
}

#endif

// `classify` over the 16 bytes of `input` from `pos` (pos >= 1, pos < input.size()), with the
// bits of bytes past the input's end clear. Near the end it reads the input's last 16 bytes
// instead and drops the bits of the bytes in front of `pos`; only an input shorter than 17 bytes
// is copied.
template <typename Block>
Block classify_at(std::string_view input, std::size_t pos, Block (*classify)(const char*)) {
  const std::size_t left = input.size() - pos;
  if (left >= block_size) return classify(input.data() + pos);
  const std::uint32_t kept = (std::uint32_t{1} << left) - 1;
  const auto missing = static_cast<unsigned>(block_size - left);
  if (input.size() > block_size) return classify(input.data() + input.size() - block_size).dropped(missing, kept);
  char copy[1 + block_size] = {};
  std::memcpy(copy, input.data() + pos - 1, left + 1);
  return classify(copy + 1).dropped(0, kept);
}

}  // namespace norvo::url::detail
