// Which addresses belong to the service's site, which stay in the window, and which go to
// the system's default programs. Pure functions of a parsed URL and the configuration.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/url/url.h"

namespace norvo::policy {

struct SiteConfig {
  url::Url base;                              // the parsed base URL
  std::string_view local_host;                // host of the local origin
  std::span<const std::string_view> auth_domains;  // sign-in providers, lower case
};

// A page of the service's site: its host or the one-level "www." form of it, with the same
// explicit port (or none on both). The scheme is not compared.
bool is_same_site(const url::Url& url, const url::Url& base);

// `host` equals `domain` or is a sub-domain of it (a dot before the domain's letters).
bool is_domain_or_subdomain(std::string_view host, std::string_view domain);

struct NavigationDecision;

// An address the system's default programs may be handed: http, https, mailto or tel, parsed
// and serialised again. Only this policy makes one, so whatever reaches the opener passed it.
class ExternalTarget {
 public:
  const std::string& href() const { return href_; }
  friend bool operator==(const ExternalTarget&, const ExternalTarget&) = default;

 private:
  explicit ExternalTarget(std::string href) : href_(std::move(href)) {}
  friend NavigationDecision decide_navigation(const url::Url& url, const SiteConfig& config);
  friend std::optional<ExternalTarget> external_open_target(std::string_view address);

  std::string href_;
};

struct NavigationDecision {
  bool allow = true;
  std::optional<ExternalTarget> open_externally;  // set: hand this address to the opener
};

// The navigation policy for the main frame.
NavigationDecision decide_navigation(const url::Url& url, const SiteConfig& config);

// The `open_external` command: the normalised address to hand to the opener, or nullopt when
// nothing may be opened (unparsable, or a scheme other than http, https, mailto, tel).
// A mailto: address loses its attach and attachment fields (any case, percent-encoded names
// too); the rest of it stays as it was.
std::optional<ExternalTarget> external_open_target(std::string_view address);

}  // namespace norvo::policy
