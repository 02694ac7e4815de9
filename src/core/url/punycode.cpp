// Punycode (RFC 3492).
#include "core/url/punycode.h"

#include <cstdint>

namespace norvo::url {
namespace {

// RFC 3492 parameters.
constexpr std::uint32_t puny_base = 36, puny_tmin = 1, puny_tmax = 26, puny_skew = 38, puny_damp = 700;
constexpr std::uint32_t puny_initial_bias = 72, puny_initial_n = 128;

// Gives the next bias: delta is cut by 700 on the first call and halved after, grows by delta /
// num_points, and each division by 35 needed to bring it to at most 455 adds 36. For example,
// delta 1000 on the first call with one point gives 1, then 2, then 36 * 2 / 40 = 1.
std::uint32_t punycode_adapt(std::uint32_t delta, std::uint32_t num_points, bool first_time) {
  delta = first_time ? delta / puny_damp : delta / 2;
  delta += delta / num_points;
  std::uint32_t k = 0;
  while (delta > ((puny_base - puny_tmin) * puny_tmax) / 2) {
    delta /= puny_base - puny_tmin;
    k += puny_base;
  }
  return k + (puny_base - puny_tmin + 1) * delta / (delta + puny_skew);
}

}  // namespace

// https://www.rfc-editor.org/rfc/rfc3492#section-6.2 (decoding procedure)
std::optional<std::u32string> punycode_decode(std::string_view input) {
  std::u32string output;
  std::uint64_t n = puny_initial_n;
  std::uint64_t i = 0;
  std::uint32_t bias = puny_initial_bias;
  std::size_t pos = 0;
  // Everything before the last "-" is the basic part, copied byte for byte; with no "-", the whole
  // input is digits.
  const std::size_t delimiter = input.rfind('-');
  if (delimiter != std::string_view::npos) {
    for (std::size_t j = 0; j < delimiter; ++j) output.push_back(static_cast<unsigned char>(input[j]));
    pos = delimiter + 1;
  }
  constexpr std::uint64_t max_value = 0xffffffffu;
  // Each round reads one variable-length number. Each digit is weighted by w, and its threshold t
  // is k - bias clamped to 1..26. A digit below t ends the number.
  while (pos < input.size()) {
    const std::uint64_t old_i = i;
    std::uint64_t w = 1;
    for (std::uint32_t k = puny_base;; k += puny_base) {
      if (pos >= input.size()) return std::nullopt;
      const char c = input[pos++];
      std::uint32_t digit = 0;
      if (c >= 'a' && c <= 'z') {
        digit = static_cast<std::uint32_t>(c - 'a');
      } else if (c >= 'A' && c <= 'Z') {
        digit = static_cast<std::uint32_t>(c - 'A');
      } else if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0') + 26;
      } else {
        return std::nullopt;
      }
      i += digit * w;
      // i and w are 64-bit and are checked against 2^32 - 1 after every step, so digit * w cannot
      // wrap.
      if (i > max_value) return std::nullopt;
      const std::uint32_t t = k <= bias ? puny_tmin : (k >= bias + puny_tmax ? puny_tmax : k - bias);
      if (digit < t) break;
      w *= puny_base - t;
      if (w > max_value) return std::nullopt;
    }
    // count is the number of insertion places. For example, with output "ab" and i = 7: count is
    // 3, n grows by 2, and the code point goes in at index 1.
    const auto count = static_cast<std::uint32_t>(output.size() + 1);
    bias = punycode_adapt(static_cast<std::uint32_t>(i - old_i), count, old_i == 0);
    n += i / count;
    i %= count;
    if (n > 0x10ffff || (n >= 0xd800 && n <= 0xdfff)) return std::nullopt;
    output.insert(output.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
    // The next number counts from just past the inserted code point.
    ++i;
  }
  return output;
}

// https://www.rfc-editor.org/rfc/rfc3492#section-6.3 (encoding procedure)
std::optional<std::string> punycode_encode(std::u32string_view input) {
  std::string output;
  std::uint64_t n = puny_initial_n;
  std::uint64_t delta = 0;
  std::uint32_t bias = puny_initial_bias;
  std::size_t basic = 0;
  for (char32_t cp : input) {
    if (cp < 0x80) {
      output.push_back(static_cast<char>(cp));
      ++basic;
    }
  }
  std::size_t handled = basic;
  // The "-" is written only when there is a basic part, so a label with no ASCII starts directly
  // with digits.
  if (basic > 0) output.push_back('-');
  constexpr std::uint64_t max_value = 0xffffffffu;
  auto digit = [](std::uint64_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); };
  while (handled < input.size()) {
    // m is the smallest code point not below n, the next one to insert.
    std::uint64_t m = max_value;
    for (char32_t cp : input) {
      if (cp >= n && cp < m) m = cp;
    }
    // Moving n up to m passes every insertion place (handled + 1 of them) once per skipped value.
    delta += (m - n) * (handled + 1);
    if (delta > max_value) return std::nullopt;
    n = m;
    for (char32_t cp : input) {
      // Each smaller code point already placed counts as one place passed.
      if (cp < n && ++delta > max_value) return std::nullopt;
      if (cp == n) {
        std::uint64_t q = delta;
        for (std::uint32_t k = puny_base;; k += puny_base) {
          const std::uint32_t t = k <= bias ? puny_tmin : (k >= bias + puny_tmax ? puny_tmax : k - bias);
          if (q < t) break;
          output.push_back(digit(t + (q - t) % (puny_base - t)));
          q = (q - t) / (puny_base - t);
        }
        output.push_back(digit(q));
        // This is a first-time adaptation only for the first non-basic code point.
        bias = punycode_adapt(static_cast<std::uint32_t>(delta), static_cast<std::uint32_t>(handled + 1),
                              handled == basic);
        delta = 0;
        ++handled;
      }
    }
    ++delta;
    ++n;
  }
  return output;
}

}  // namespace norvo::url
