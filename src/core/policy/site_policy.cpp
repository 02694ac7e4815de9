#include "core/policy/site_policy.h"

#include <algorithm>
#include <array>

namespace norvo::policy {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return out;
}

std::string host_text(const url::Url& url) { return ascii_lower(url.host.value_or(std::string())); }

bool is_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// A mailto: header field that asks for an attachment. Mail programs have honoured these and
// attached a local file the user never chose. The name is compared the way a lenient
// reader might see it: percent-decoded, "+" as a space, without surrounding spaces and
// control characters, in any case.
bool is_attachment_field(std::string_view field) {
  std::string name = url::percent_decode(field.substr(0, field.find('=')));
  std::replace(name.begin(), name.end(), '+', ' ');
  const auto is_blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  const auto first = std::find_if_not(name.begin(), name.end(), is_blank);
  const auto last = std::find_if_not(name.rbegin(), name.rend(), is_blank).base();
  if (first >= last) return false;
  const std::string trimmed = ascii_lower(std::string_view(&*first, static_cast<std::size_t>(last - first)));
  return trimmed == "attach" || trimmed == "attachment";
}

// The query without its attachment fields; the others keep their bytes and their order.
// An empty result drops the query.
void drop_attachment_fields(std::optional<std::string>& query) {
  if (!query) return;
  std::string kept;
  bool dropped = false;
  bool first = true;
  std::string_view rest = *query;
  for (;;) {
    const std::size_t end = rest.find('&');
    const std::string_view field = rest.substr(0, end);
    if (is_attachment_field(field)) {
      dropped = true;
    } else {
      if (!first) kept += '&';
      kept += field;
      first = false;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (!dropped) return;
  if (kept.empty()) {
    query.reset();
  } else {
    *query = std::move(kept);
  }
}

}  // namespace

bool is_same_site(const url::Url& url, const url::Url& base) {
  const std::string host = host_text(url);
  const std::string base_host = base.host.value_or(std::string());
  if (host != base_host && host != "www." + base_host) return false;
  return url.port == base.port;
}

bool is_domain_or_subdomain(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

NavigationDecision decide_navigation(const url::Url& url, const SiteConfig& config) {
  // 1. Schemes the web view handles itself (about:, data:, blob:, the local scheme, ...).
  if (!is_web_scheme(url.scheme)) return {};
  // 2. The built-in files.
  if (url.host && *url.host == config.local_host) return {};
  // 3. The site.
  if (is_same_site(url, config.base)) return {};
  // 4. Sign-in providers and their sub-domains.
  const std::string host = host_text(url);
  for (std::string_view domain : config.auth_domains) {
    if (is_domain_or_subdomain(host, domain)) return {};
  }
  // 5. Everything else goes to the default browser; the window stays where it is.
  return {false, ExternalTarget(url.href())};
}

std::optional<ExternalTarget> external_open_target(std::string_view address) {
  const auto url = url::parse(address);
  if (!url) return std::nullopt;
  static constexpr std::array<std::string_view, 4> schemes = {"tel", "http", "https", "mailto"};
  if (std::find(schemes.begin(), schemes.end(), url->scheme) == schemes.end()) return std::nullopt;
  if (url->scheme == "mailto") {
    url::Url safe = *url;
    drop_attachment_fields(safe.query);
    return ExternalTarget(safe.href());
  }
  return ExternalTarget(url->href());
}

}  // namespace norvo::policy
