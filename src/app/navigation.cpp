#include <norvo/identity.h>

#include "app/app.h"
#include "core/local_origin/local_origin.h"
#include "core/policy/site_policy.h"
#include "shell/diagnostics.h"

namespace norvo::app {
namespace {

const policy::SiteConfig& site_config() {
  static const policy::SiteConfig config{site_base(), identity::local_host, identity::auth_domains};
  return config;
}

}  // namespace

const url::Url& site_base() {
  static const url::Url base = [] {
    auto parsed = url::parse(identity::base_url);
    if (!parsed) fatal("NORVO_BASE_URL — некорректный адрес");
    return *std::move(parsed);
  }();
  return base;
}

bool handle_navigation(shell::App& app, const url::Url& url) {
  const auto decision = policy::decide_navigation(url, site_config());
  if (decision.open_externally) {
    shell::check(app.opener().open_url(*decision.open_externally), "opening an address");
  }
  return decision.allow;
}

bool is_start_page(const url::Url& url) {
  static const std::optional<url::Url> start = url::parse(identity::start_page_url);
  return start && local_origin::same_origin(url, *start);
}

bool is_our_page(const url::Url& url) { return policy::is_same_site(url, site_base()) || is_start_page(url); }

}  // namespace norvo::app
