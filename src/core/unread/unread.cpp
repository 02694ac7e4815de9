#include "core/unread/unread.h"

#include <limits>

namespace norvo::unread {
namespace {

constexpr int kMax = std::numeric_limits<int>::max();

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::optional<int> title_count(std::string_view title) {
  std::size_t i = 0;
  while (i < title.size() && is_space(title[i])) ++i;
  if (i == title.size() || title[i] != '(') return std::nullopt;
  ++i;
  const std::size_t digits_from = i;
  long long value = 0;
  for (; i < title.size() && title[i] >= '0' && title[i] <= '9'; ++i) {
    value = value * 10 + (title[i] - '0');
    if (value > kMax) value = kMax;  // held, never wraps
  }
  if (i == digits_from) return std::nullopt;
  bool more = false;
  if (i < title.size() && title[i] == '+') {
    more = true;
    ++i;
  }
  if (i == title.size() || title[i] != ')') return std::nullopt;
  ++i;
  if (i < title.size() && !is_space(title[i])) return std::nullopt;
  if (more && value < kMax) ++value;
  return static_cast<int>(value);
}

int clamp_count(std::uint64_t count) {
  return count > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<int>(count);
}

std::string badge_text(int count) {
  if (count <= 0) return {};
  if (count > 99) return "99+";
  return std::to_string(count);
}

std::string description(int count) { return count > 0 ? std::to_string(count) + " непрочитанных" : std::string(); }

std::string tooltip(std::string_view product_name, int count) {
  std::string text(product_name);
  if (count > 0) text += " — " + description(count);
  return text;
}

}  // namespace norvo::unread
