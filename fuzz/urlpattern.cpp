// Pattern and URL from one input: the bytes before the first NUL are the constructor string,
// the rest the address (an optional second NUL separates a base URL for the pattern).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/url/url.h"
#include "core/urlpattern/urlpattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view pattern_text = input.substr(0, split);
  std::string_view rest = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  std::string_view base;
  if (const std::size_t second = rest.find('\0'); second != std::string_view::npos) {
    base = rest.substr(second + 1);
    rest = rest.substr(0, second);
  }

  const auto pattern = base.empty() ? norvo::urlpattern::parse(pattern_text)
                                    : norvo::urlpattern::parse_with_base(pattern_text, base);
  if (!pattern) return 0;
  const auto url = norvo::url::parse(rest);
  if (!url) return 0;
  const bool matched = pattern->test(*url);
  const norvo::urlpattern::UrlPattern copy = *pattern;
  if (copy.test(*url) != matched) __builtin_trap();
  return 0;
}
