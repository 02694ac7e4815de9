/*
 * Checks the resolved capability table and the access decisions made from it. Five commands are
 * granted to the "main" window only, for the site, its www form and the development origin. Every
 * command except set_badge is also granted to the local start page. is_allowed is checked both on
 * a parsed page with an explicit locality flag and on a raw address string. is_local_origin is
 * tested separately, as is the window-label glob matcher.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <norvo/capabilities.h>
#include <norvo/identity.h>

#include "core/access/access.h"
#include "core/url/url.h"

namespace acl = norvo::access;
namespace cap = norvo::capabilities;
namespace id = norvo::identity;

namespace {

// The site's host with its port, if any, and the two apart.
const std::string kSiteHost{id::base_url.substr(id::base_url.find("://") + 3)};
// If the host has no port, find returns npos and substr keeps the whole host. For "a.example:8443"
// this gives "a.example" and ":8443"; for "a.example" it gives "a.example" and "".
const std::string kSiteHostname{kSiteHost.substr(0, kSiteHost.find(':'))};
const std::string kSitePort{kSiteHost.substr(kSiteHostname.size())};
// These are the commands granted to both the start page and the site, listed in table order
// without set_badge.
const std::string kCommands[] = {"open_external", "page_failed", "page_ready", "show_notification"};
// Stated by the site's pages only, never by the start page.
const std::string kSiteCommand = "set_badge";

}  // namespace

// Entries are in name order. A command allowed locally has four grants: first a local grant with
// an empty url, then the three remote patterns. set_badge has only the three remote ones, which is
// why remote is indexed by g - 1 for local commands and by g otherwise.
TEST(Access, ResolvedTableGrantsTheCommandsToMainForTheSiteAndAllButTheBadgeToLocalPages) {
  ASSERT_EQ(cap::allowed.size(), 5u);
  EXPECT_TRUE(cap::denied.empty());
  const std::string remote[] = {"https://" + kSiteHost + "/*", "https://www." + kSiteHost + "/*",
                                std::string(id::dev_origin) + "/*"};
  const std::string_view names[] = {"open_external", "page_failed", "page_ready", "set_badge", "show_notification"};
  for (std::size_t i = 0; i < 5; ++i) {
    const auto& entry = cap::allowed[i];
    EXPECT_EQ(entry.command, names[i]);
    const bool local = entry.command != kSiteCommand;
    ASSERT_EQ(entry.grants.size(), local ? 4u : 3u) << entry.command;
    for (std::size_t g = 0; g < entry.grants.size(); ++g) {
      const auto& grant = entry.grants[g];
      const bool local_grant = local && g == 0;
      EXPECT_EQ(grant.context, local_grant ? cap::Context::local : cap::Context::remote);
      EXPECT_EQ(grant.url, local_grant ? "" : remote[local ? g - 1 : g]);
      ASSERT_EQ(grant.windows.size(), 1u);
      EXPECT_EQ(grant.windows[0], "main");
    }
  }
}

// Each row is checked against all six commands. For a local row, set_badge is expected refused
// even when the row is otherwise allowed.
TEST(Access, CallsPassOnlyFromMainAndFromTheLocalOriginOrTheSite) {
  struct Row {
    std::string page;
    bool local;
    std::string_view window;
    bool allowed;
    std::string_view why;
  };
  const std::string local_page = std::string(id::local_origin) + "/index.html?return=x";
  const Row rows[] = {
      {local_page, true, "main", true, "start page"},
      {"https://" + kSiteHost + "/app", false, "main", true, "site"},
      {"https://www." + kSiteHost + "/chat?chat=5#m", false, "main", true, "www form of the site"},
      {"https://user:pw@" + kSiteHost + "/app", false, "main", true, "credentials are not part of the grant"},
      {std::string(id::dev_origin) + "/", false, "main", true, "development server"},
      {"http://localhost:25080/app/ping", false, "main", true, "development server, any path"},

      {local_page, true, "settings", false, "another window"},
      {local_page, true, "Main", false, "window labels compare by bytes"},
      {"https://" + kSiteHost + "/app", false, "", false, "no window label"},
      {local_page, false, "main", false, "local address not reported as the local origin"},
      {"https://oauth.yandex.ru/authorize", false, "main", false, "sign-in provider"},
      {"https://passport.yandex.ru/auth", false, "main", false, "sign-in provider"},
      {"http://localhost:25081/", false, "main", false, "development host on another port"},
      {"http://localhost/", false, "main", false, "development host without its port"},
      {"https://" + kSiteHost + "@evil.example/", false, "main", false, "site as user name"},
      {"https://" + kSiteHostname + ".evil.example" + kSitePort + "/", false, "main", false, "site as a label prefix"},
      {"https://evil." + kSiteHost + "/", false, "main", false, "other subdomain of the site"},
      {"https://www.www." + kSiteHost + "/", false, "main", false, "www twice"},
      {"wss://" + kSiteHost + "/", false, "main", false, "another scheme"},
  };
  for (const auto& row : rows) {
    // Every row's address has to parse, because the failures being tested come from access rules,
    // not from parsing.
    const auto page = norvo::url::parse(row.page);
    ASSERT_TRUE(page.has_value()) << row.page;
    std::vector<std::string> commands(std::begin(kCommands), std::end(kCommands));
    commands.push_back(kSiteCommand);
    for (const auto& command : commands) {
      const bool allowed = row.allowed && !(command == kSiteCommand && row.local);
      EXPECT_EQ(acl::is_allowed(command, {row.window, *page, row.local}), allowed)
          << row.why << ": " << row.page << " in window '" << row.window << "' calling " << command;
      // From the address alone, where the row's locality is what the address says.
      if (row.local == acl::is_local_origin(*page)) {
        EXPECT_EQ(acl::is_allowed(command, row.window, row.page), allowed) << row.why;
      }
    }
  }
}

// Names compare exactly, so a wrong case, an unknown name and the empty name are all refused. An
// address that does not parse refuses even a granted command.
TEST(Access, CommandsWithoutAnEntryAreRefusedEverywhere) {
  const auto page = norvo::url::parse(std::string(id::local_origin) + "/index.html");
  ASSERT_TRUE(page.has_value());
  for (std::string_view command : {"Page_Ready", "plugin:event|listen", "open_url", ""}) {
    EXPECT_FALSE(acl::is_allowed(command, {"main", *page, true})) << command;
  }
  EXPECT_FALSE(acl::is_allowed("page_ready", "main", "not a url"));
}

TEST(Access, LocalOriginIsRecognisedBySchemeHostAndNoPort) {
  // other_scheme is whichever of http or https the local origin does not use, so a row with only a
  // different scheme is tested.
  const std::string other_scheme = id::local_scheme == "http" ? "https" : "http";
  struct Row {
    std::string page;
    bool local;
  } const rows[] = {
      {std::string(id::local_origin), true},
      {std::string(id::local_origin) + "/index.html?return=x", true},
      {std::string(id::local_origin) + ":8080/", false},
      {other_scheme + "://" + std::string(id::local_host) + "/", false},
      {std::string(id::local_scheme) + "://evil." + std::string(id::local_host) + "/", false},
      {"https://" + kSiteHost + "/", false},
  };
  for (const auto& row : rows) {
    const auto page = norvo::url::parse(row.page);
    ASSERT_TRUE(page.has_value()) << row.page;
    EXPECT_EQ(acl::is_local_origin(*page), row.local) << row.page;
  }
}

// In these patterns * matches any run, including an empty one, ? matches exactly one character,
// and letters compare by case. The last pattern needs a b the label never has, so it must fail.
TEST(Access, WindowGlobs) {
  struct Row {
    std::string_view pattern, label;
    bool match;
  } const rows[] = {
      {"main", "main", true},   {"main", "Main", false},   {"main", "main2", false},
      {"main", "", false},      {"", "", true},            {"*", "", true},
      {"*", "any", true},       {"m?in", "main", true},    {"m?in", "min", false},
      {"*n", "main", true},     {"a*b*c", "aXbYc", true},  {"a*b*c", "aXbY", false},
      {"a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(acl::glob_match(row.pattern, row.label), row.match)
        << row.pattern << " vs " << row.label;
  }
}
