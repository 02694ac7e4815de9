// WHATWG URL Pattern: patterns from constructor strings, matched against parsed URLs.
// After the WHATWG URL Pattern standard.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/url/url.h"

namespace norvo::urlpattern {

class UrlPattern;

// Builds a pattern from a constructor string (for example "https://example.com/*"), with an
// optional base URL for relative strings. nullopt when the string is not a valid pattern or
// uses syntax this implementation does not support.
std::optional<UrlPattern> parse(std::string_view pattern, std::string_view base_url = {});

// As parse(), but the base URL is always used, even when empty: a base that is not a valid URL
// (the empty string included) makes the pattern invalid.
std::optional<UrlPattern> parse_with_base(std::string_view pattern, std::string_view base_url);

class UrlPattern {
 public:
  // Whether a parsed URL matches every component of the pattern.
  bool test(const url::Url& input) const;

  // The normalised pattern string of each component.
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;

  // Implementation-defined internals follow (components, compiled matchers).
  struct Impl;
  ~UrlPattern();
  UrlPattern(UrlPattern&&) noexcept;
  UrlPattern& operator=(UrlPattern&&) noexcept;
  UrlPattern(const UrlPattern&);
  UrlPattern& operator=(const UrlPattern&);
  explicit UrlPattern(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace norvo::urlpattern
