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

void follow_page_load(PageTrail& trail, const shell::AppHandle& app, const std::shared_ptr<shell::WebView>& webview,
                      const url::Url& url, shell::PageLoad event) {
  if (policy::is_same_site(url, site_base())) {
    if (event != shell::PageLoad::failed) trail.last_site_page = url.href();
    return;
  }
  if (event != shell::PageLoad::failed || is_start_page(url)) return;
  const std::string back = trail.last_site_page.empty() ? site_base().href() : trail.last_site_page;
  // Posted: the engine begins to show its error text after this report; this load replaces it.
  std::weak_ptr<shell::WebView> weak = webview;
  app.post([weak, back](shell::App&) {
    if (const auto view = weak.lock()) shell::check(view->navigate(back), "going back to the site");
  });
}

}  // namespace norvo::app
