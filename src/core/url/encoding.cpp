// Percent-encoding, the percent-encode sets and application/x-www-form-urlencoded.
// URL standard #percent-encoded-bytes
// URL standard #application/x-www-form-urlencoded
#include "core/text/utf.h"
#include "core/url/internal.h"

namespace norvo::url {
namespace {

constexpr char upper_hex[] = "0123456789ABCDEF";

}  // namespace

void percent_encode_append(std::string& out, std::string_view input, EncodeSet set) {
  const auto& table = detail::percent_encode_sets[static_cast<std::size_t>(set)];
  std::size_t i = 0;
  while (i < input.size()) {
    // Copy the run of bytes that need no encoding in one go.
    std::size_t end = i;
    while (end < input.size() && !table[static_cast<unsigned char>(input[end])]) ++end;
    out.append(input.data() + i, end - i);
    if (end == input.size()) break;
    const auto byte = static_cast<unsigned char>(input[end]);
    const char encoded[3] = {'%', upper_hex[byte >> 4], upper_hex[byte & 0xf]};
    out.append(encoded, 3);
    i = end + 1;
  }
}

std::string percent_encode(std::string_view input, EncodeSet set) {
  std::string out;
  out.reserve(input.size());
  percent_encode_append(out, input, set);
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    if (c == '%' && i + 2 < input.size() && detail::is_ascii_hex_digit(input[i + 1]) &&
        detail::is_ascii_hex_digit(input[i + 2])) {
      out.push_back(static_cast<char>(detail::hex_value(input[i + 1]) * 16 + detail::hex_value(input[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The application/x-www-form-urlencoded percent-encode set with spaceAsPlus.
std::string form_urlencode(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == ' ') {
      out.push_back('+');
    } else {
      percent_encode_append(out, std::string_view(&c, 1), EncodeSet::form_urlencoded);
    }
  }
  return out;
}

// URL standard #concept-urlencoded-serializer
std::string form_urlencoded_serialize(const std::vector<std::pair<std::string, std::string>>& list) {
  std::string out;
  for (const auto& [name, value] : list) {
    if (!out.empty()) out.push_back('&');
    out += form_urlencode(name);
    out.push_back('=');
    out += form_urlencode(value);
  }
  return out;
}

// URL standard #concept-urlencoded-parser
std::vector<std::pair<std::string, std::string>> form_urlencoded_parse(std::string_view input) {
  std::vector<std::pair<std::string, std::string>> output;
  auto decode = [](std::string_view bytes) {
    std::string plus_replaced(bytes);
    for (char& c : plus_replaced) {
      if (c == '+') c = ' ';
    }
    std::string decoded = percent_decode(plus_replaced);
    if (text::is_valid_utf8(decoded)) return decoded;
    return text::to_valid_utf8(decoded);
  };
  // 1. Split on "&"; 3. handle each non-empty sequence.
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('&', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view bytes = input.substr(start, end - start);
    if (!bytes.empty()) {
      // 3.2 Name up to the first "=", value after it (or empty).
      const std::size_t eq = bytes.find('=');
      const std::string_view name = eq == std::string_view::npos ? bytes : bytes.substr(0, eq);
      const std::string_view value = eq == std::string_view::npos ? std::string_view() : bytes.substr(eq + 1);
      output.emplace_back(decode(name), decode(value));
    }
    start = end + 1;
  }
  return output;
}

}  // namespace norvo::url
