#include "core/access/access.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include <norvo/capabilities.h>
#include <norvo/identity.h>

#include "core/urlpattern/urlpattern.h"

namespace norvo::access {
namespace {

namespace cap = capabilities;

// Every remote pattern of the table, parsed once on first use. A pattern that does not parse
// stays empty and matches nothing.
struct Patterns {
  std::vector<std::string_view> sources;
  std::vector<std::optional<urlpattern::UrlPattern>> parsed;

  void add(std::span<const cap::Entry> entries) {
    for (const auto& entry : entries) {
      for (const auto& grant : entry.grants) {
        if (grant.context != cap::Context::remote) continue;
        if (std::find(sources.begin(), sources.end(), grant.url) != sources.end()) continue;
        sources.push_back(grant.url);
        parsed.push_back(urlpattern::parse(grant.url));
      }
    }
  }

  bool test(std::string_view source, const url::Url& page) const {
    const auto it = std::find(sources.begin(), sources.end(), source);
    if (it == sources.end()) return false;
    const auto& pattern = parsed[static_cast<std::size_t>(it - sources.begin())];
    return pattern && pattern->test(page);
  }
};

const Patterns& patterns() {
  static const Patterns table = [] {
    Patterns p;
    p.add(cap::allowed);
    p.add(cap::denied);
    return p;
  }();
  return table;
}

bool grant_matches(const cap::Grant& grant, const Caller& caller) {
  const bool window = std::any_of(grant.windows.begin(), grant.windows.end(),
                                  [&](std::string_view w) { return glob_match(w, caller.window_label); });
  if (!window) return false;
  if (grant.context == cap::Context::local) return caller.local;
  return !caller.local && patterns().test(grant.url, caller.page);
}

bool entry_matches(std::span<const cap::Entry> table, std::string_view command,
                   const Caller& caller) {
  const auto entry = std::find_if(table.begin(), table.end(),
                                  [&](const cap::Entry& e) { return e.command == command; });
  if (entry == table.end()) return false;
  return std::any_of(entry->grants.begin(), entry->grants.end(),
                     [&](const cap::Grant& g) { return grant_matches(g, caller); });
}

}  // namespace

bool is_local_origin(const url::Url& page) {
  return page.scheme == identity::local_scheme && page.host == identity::local_host &&
         !page.port.has_value();
}

bool glob_match(std::string_view pattern, std::string_view label) {
  // Iterative matching with one backtrack point: linear in practice, no recursion.
  std::size_t p = 0, l = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = l;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool is_allowed(std::string_view command, const Caller& caller) {
  return entry_matches(cap::allowed, command, caller) &&
         !entry_matches(cap::denied, command, caller);
}

bool is_allowed(commands::Name command, std::string_view window_label, const url::Url& caller) {
  return is_allowed(commands::to_string(command), Caller{window_label, caller, is_local_origin(caller)});
}

bool is_allowed(std::string_view command, std::string_view window_label,
                std::string_view caller_url) {
  const auto page = url::parse(caller_url);
  if (!page) return false;
  return is_allowed(command, Caller{window_label, *page, is_local_origin(*page)});
}

}  // namespace norvo::access
