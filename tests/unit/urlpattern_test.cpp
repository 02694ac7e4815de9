#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/url/url.h"
#include "core/urlpattern/matcher.h"
#include "core/urlpattern/pattern_string.h"
#include "core/urlpattern/urlpattern.h"

namespace up = norvo::urlpattern;

namespace {

// The three remote patterns the application grants, for a site at norvo.ru.
constexpr const char* site = "https://norvo.ru/*";
constexpr const char* www = "https://www.norvo.ru/*";
constexpr const char* dev = "http://localhost:25080/*";

bool pattern_matches(const char* pattern, const char* address) {
  const auto p = up::parse(pattern);
  const auto u = norvo::url::parse(address);
  EXPECT_TRUE(p.has_value()) << pattern;
  EXPECT_TRUE(u.has_value()) << address;
  return p && u && p->test(*u);
}

std::optional<std::string> keep(std::string_view s) { return std::string(s); }

// One component pattern, fixed text taken as it is, against one string.
bool component_matches(std::string_view pattern, std::string_view input,
                       const up::Options& options = up::default_options) {
  const auto parts = up::parse_pattern_string(pattern, options, keep);
  EXPECT_TRUE(parts.has_value()) << pattern;
  if (!parts) return false;
  const auto matcher = up::Matcher::compile(*parts, options);
  EXPECT_TRUE(matcher.has_value()) << pattern;
  return matcher && matcher->matches(input);
}

}  // namespace

TEST(UrlPattern, ProductPatternsMatchTheirOwnPagesOnly) {
  struct Row {
    const char* pattern;
    const char* address;
    bool matches;
    const char* why;
  };
  const Row rows[] = {
      {site, "https://norvo.ru/", true, "the site's root"},
      {site, "https://norvo.ru", true, "no path is the root path"},
      {site, "https://norvo.ru/app", true, "any path"},
      {site, "https://norvo.ru/chat?chat=12#last", true, "any query and fragment"},
      {site, "https://NORVO.ru/app", true, "host case is normalised by the URL parser"},
      {site, "https://norvo.ru:443/app", true, "the explicit default port is no port"},
      {site, "https://user:secret@norvo.ru/", true, "user-info is a wildcard unless named"},
      {site, "https://norvo.ru:8443/", false, "another port"},
      {site, "http://norvo.ru/", false, "another scheme"},
      {site, "wss://norvo.ru/", false, "another special scheme"},
      {site, "https://www.norvo.ru/", false, "the www form has its own pattern"},
      {site, "https://evil.norvo.ru/", false, "another sub-domain"},
      {site, "https://norvo.ru@evil.example/", false, "the site as user-info of a foreign host"},
      {site, "https://norvo.ru:443@evil.example/", false, "user-info with a port-like password"},
      {site, "https://norvo.ru.evil.example/", false, "the site as a label of a foreign host"},
      {site, "https://evilnorvo.ru/", false, "the site as a suffix"},
      {site, "https://evil.example/norvo.ru/", false, "the site in the path"},
      {site, "https://evil.example/?u=https://norvo.ru/", false, "the site in the query"},
      {site, "https://norvo.ru./", false, "a trailing dot is another host string"},
      {www, "https://www.norvo.ru/chat", true, "the www form"},
      {www, "https://norvo.ru/", false, "the bare host"},
      {www, "https://www.norvo.ru:8443/", false, "another port"},
      {www, "https://www.norvo.ru@evil.example/", false, "user-info trick"},
      {dev, "http://localhost:25080/", true, "the development server"},
      {dev, "http://localhost:25080/app/ping?x=1#y", true, "any path, query and fragment"},
      {dev, "http://LOCALHOST:25080/", true, "host case"},
      {dev, "http://localhost:25081/", false, "another port"},
      {dev, "http://localhost/", false, "the default port"},
      {dev, "https://localhost:25080/", false, "another scheme"},
      {dev, "http://127.0.0.1:25080/", false, "the address is not the name"},
      {dev, "http://localhost:25080@evil.example/", false, "user-info trick"},
      {dev, "http://norvo.localhost/index.html", false, "the local origin is not a remote page"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(pattern_matches(row.pattern, row.address), row.matches)
        << row.pattern << " vs " << row.address << ": " << row.why;
  }
}

TEST(UrlPattern, OtherPatternsAgainstParsedAddresses) {
  struct Row {
    const char* pattern;
    const char* address;
    bool matches;
  };
  const Row rows[] = {
      // An explicit port that is another scheme's default is kept as written.
      {"http://example.com:443/*", "http://example.com:443/x", true},
      {"http://example.com:443/*", "http://example.com/x", false},
      {"https://*", "https://any.example/x?y", true},
      {"https://*", "https://any.example:8443/", false},
      {"https://*:*", "https://any.example:8443/", true},
      {"https://*.example.com/*", "https://a.b.example.com/", true},
      {"https://*.example.com/*", "https://example.com/", false},
      {"https://example.com/:id", "https://example.com/42", true},
      {"https://example.com/:id", "https://example.com/4/2", false},
      {"https://example.com/*\\?a=1", "https://example.com/x?a=1", true},
      {"https://example.com/*\\?a=1", "https://example.com/x?a=2", false},
      {"https://example.com/a b", "https://example.com/a%20b", true},
      {"http://[\\:\\:1]/*", "http://[::1]/", true},
      {"http://[\\:\\:1]/*", "http://[::2]/", false},
      {"mailto:*@example.com", "mailto:someone@example.com", true},
      {"mailto:*@example.com", "mailto:someone@evil.example", false},
      {"file:///*", "file:///etc/hosts", true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(pattern_matches(row.pattern, row.address), row.matches) << row.pattern << " vs " << row.address;
  }
}

TEST(UrlPattern, ConstructorStringDefaults) {
  struct Row {
    const char* pattern;
    const char* base;
    std::vector<std::string> expected;  // protocol .. hash
    const char* why;
  };
  const Row rows[] = {
      {site, "", {"https", "*", "*", "norvo.ru", "", "/*", "*", "*"}, "host without port: default port"},
      {dev, "", {"http", "*", "*", "localhost", "25080", "/*", "*", "*"}, "explicit port"},
      {"https://example.com", "", {"https", "*", "*", "example.com", "", "*", "*", "*"},
       "later components wildcarded"},
      {"https://example.com?q", "", {"https", "*", "*", "example.com", "", "/", "q", "*"},
       "search given: special path defaults to /"},
      {"https://example.com#f", "", {"https", "*", "*", "example.com", "", "/", "", "f"},
       "hash given: empty search"},
      {"https://example.com:443/", "", {"https", "*", "*", "example.com", "", "/", "*", "*"},
       "default port dropped"},
      {"http://example.com:443/", "", {"http", "*", "*", "example.com", "443", "/", "*", "*"},
       "another scheme's default port stays"},
      {"https://*:*/*", "", {"https", "*", "*", "*", "*", "/*", "*", "*"}, "any host, any port"},
      {"https://u\\:p@EXAMPLE.com/a/../b", "", {"https", "u", "p", "example.com", "", "/b", "*", "*"},
       "escaped colon splits user-info; canonicalised through the URL parser"},
      {"https://example.com/a b?c d#e f", "",
       {"https", "*", "*", "example.com", "", "/a%20b", "c%20d", "e%20f"}, "percent-encoded"},
      {"https://example.com/*\\?x", "", {"https", "*", "*", "example.com", "", "/*", "x", "*"},
       "a ? after * is a modifier unless escaped"},
      {"data\\:text", "", {"data", "*", "*", "", "", "text", "*", "*"}, "opaque path"},
      {"mailto:*", "", {"mailto", "*", "*", "", "", "*", "*", "*"}, "non-special: path follows the scheme"},
      {"/app/*", "https://norvo.ru/x?q#h", {"https", "*", "*", "norvo.ru", "", "/app/*", "*", "*"},
       "base fills protocol, host and port only"},
      {"b/*", "https://norvo.ru/a/x", {"https", "*", "*", "norvo.ru", "", "/a/b/*", "*", "*"},
       "relative path joins the base's directory"},
      {"?q", "https://norvo.ru/a#h", {"https", "*", "*", "norvo.ru", "", "/a", "q", "*"},
       "search only: path inherited, hash not"},
      {"#h", "https://norvo.ru/a?q", {"https", "*", "*", "norvo.ru", "", "/a", "q", "h"},
       "hash only: everything before it inherited"},
      {"/*", "https://example.com/a*b", {"https", "*", "*", "example.com", "", "/*", "*", "*"},
       "an inherited pathname would be escaped"},
      {"#h", "https://example.com/a*b", {"https", "*", "*", "example.com", "", "/a\\*b", "", "h"},
       "inherited text is escaped"},
  };
  for (const Row& row : rows) {
    const auto p = up::parse(row.pattern, row.base);
    ASSERT_TRUE(p.has_value()) << row.pattern << ": " << row.why;
    const std::vector<std::string> got = {p->protocol(), p->username(), p->password(), p->hostname(),
                                          p->port(),     p->pathname(), p->search(),   p->hash()};
    EXPECT_EQ(got, row.expected) << row.pattern << ": " << row.why;
  }
}

TEST(UrlPattern, InvalidOrUnsupportedPatternsAreRejected) {
  struct Row {
    const char* pattern;
    const char* base;
    const char* why;
  };
  const Row rows[] = {
      {"/app/*", "", "relative without a base"},
      {"norvo.ru/*", "", "no scheme"},
      {"", "", "empty"},
      {"/app", "not a url", "base does not parse"},
      {"https://norvo.ru/(a|b)", "", "custom regexp groups are not supported"},
      {"https://norvo.ru/{a", "", "unclosed group"},
      {"https://norvo.ru/a+", "", "modifier without a group"},
      {"https://norvo.ru/:a/:a", "", "duplicate group name"},
      {"https://norvo.ru/:é", "", "non-ASCII group name"},
      {"https://norvo.ru:99999/", "", "port out of range"},
      {"https://exa mple.com/", "", "forbidden host code point"},
      {"https://[::g]/", "", "IPv6 pattern with a non-hex digit"},
      {"ht tp://x/", "", "bad scheme"},
      {"https://norvo.ru/\\", "", "trailing backslash"},
  };
  for (const Row& row : rows) {
    EXPECT_FALSE(up::parse(row.pattern, row.base).has_value()) << row.pattern << ": " << row.why;
  }
  // An empty base is no base for parse(), but an invalid base for parse_with_base().
  EXPECT_TRUE(up::parse("https://norvo.ru/*", "").has_value());
  EXPECT_FALSE(up::parse_with_base("https://norvo.ru/*", "").has_value());
  EXPECT_FALSE(up::parse_with_base("/app", "").has_value());
}

TEST(UrlPattern, IllFormedUtf8IsReadAsReplacementCharacters) {
  const auto p = up::parse("https://norvo.ru/\xFF*");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->pathname(), "/%EF%BF%BD*");
}

TEST(UrlPattern, CopiesAndMovesKeepThePattern) {
  auto p = up::parse(site);
  ASSERT_TRUE(p.has_value());
  const auto page = norvo::url::parse("https://norvo.ru/app");
  const auto foreign = norvo::url::parse("https://evil.example/");
  ASSERT_TRUE(page && foreign);
  up::UrlPattern copy = *p;
  up::UrlPattern moved = std::move(*p);
  for (const up::UrlPattern* q : {&copy, &moved}) {
    EXPECT_TRUE(q->test(*page));
    EXPECT_FALSE(q->test(*foreign));
    EXPECT_EQ(q->hostname(), "norvo.ru");
  }
  // A moved-from pattern matches nothing and reads as empty.
  EXPECT_FALSE(p->test(*page));  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(p->hostname(), "");
}

TEST(UrlPatternMatcher, ComponentPatterns) {
  struct Row {
    const char* pattern;
    const char* input;
    bool matches;
    up::Options options;
  };
  const up::Options path = up::pathname_options;
  const up::Options host = up::hostname_options;
  const up::Options plain = up::default_options;
  const std::string many_wildcards = [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "*a";
    return s + "*b";
  }();
  const std::string long_a(5000, 'a');
  const Row rows[] = {
      {"/*", "/", true, path},
      {"/*", "/a/b/c", true, path},
      {"/*", "", false, path},
      {"*", "", true, plain},
      {"/a/*/c", "/a/x/y/c", true, path},
      {"/a/*/c", "/a/c", false, path},
      {"abc", "abc", true, plain},
      {"abc", "abcd", false, plain},
      {"abc", "ab", false, plain},
      {"/:id", "/42", true, path},
      {"/:id", "/4/2", false, path},
      {"/:id", "/", false, path},
      {":id", "a/b", true, plain},
      {"/:id?", "", true, path},
      {"/:id?", "/", false, path},
      {"/products/:id?", "/products", true, path},
      {"/:p+", "/a/b/c", true, path},
      {"/:p+", "", false, path},
      {"/:p*", "", true, path},
      {"/:p*", "/a/b", true, path},
      {"{a}?b", "b", true, plain},
      {"{a}?b", "ab", true, plain},
      {"{a}+", "aaa", true, plain},
      {"{a}+", "", false, plain},
      {"{x:n.}*y", "xa.xb.y", true, plain},
      {"{x:n.}*y", "xa.xb.", false, plain},
      {"*.example.com", "a.b.example.com", true, host},
      {":sub.example.com", "a.b.example.com", false, host},
      {":sub.example.com", "a.example.com", true, host},
      {"/([^\\/]+?)", "/x", true, path},
      {"/(.*)", "/x/y", true, path},
      {many_wildcards.c_str(), long_a.c_str(), false, plain},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(component_matches(row.pattern, row.input, row.options), row.matches)
        << "\"" << row.pattern << "\" vs \"" << std::string(row.input).substr(0, 40) << "\"";
  }
}

TEST(UrlPatternMatcher, NormalisedPatternStrings) {
  struct Row {
    const char* pattern;
    const char* expected;
    up::Options options;
  };
  const Row rows[] = {
      {"/a/*", "/a/*", up::pathname_options},
      {"/(.*)", "/*", up::pathname_options},
      {"/:rest(.*)", "/:rest(.*)", up::pathname_options},
      {"{/a}", "/a", up::pathname_options},
      {"{/a}?", "{/a}?", up::pathname_options},
      {"/:a\\b", "{/:a}b", up::pathname_options},
      {"/:a\\:b", "/:a\\:b", up::pathname_options},
      {"/:a/*", "/:a/*", up::pathname_options},
      {"/*/*", "/*/*", up::pathname_options},
      {"**", "**", up::default_options},
      {"{:a}{*}", "{:a}(.*)", up::default_options},
      {"a\\+b", "a\\+b", up::default_options},
  };
  for (const Row& row : rows) {
    const auto parts = up::parse_pattern_string(row.pattern, row.options, keep);
    ASSERT_TRUE(parts.has_value()) << row.pattern;
    EXPECT_EQ(up::generate_pattern_string(*parts, row.options), row.expected) << row.pattern;
  }
}

TEST(UrlPatternMatcher, CustomRegexpGroupsAreNotCompiled) {
  const auto parts = up::parse_pattern_string("/(\\d+)", up::pathname_options, keep);
  ASSERT_TRUE(parts.has_value());
  EXPECT_FALSE(up::Matcher::compile(*parts, up::pathname_options).has_value());
}
