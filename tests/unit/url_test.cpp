// Our own URL cases beside the public conformance data: the addresses the product relies on.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/url/internal.h"
#include "core/url/url.h"

namespace {

namespace url = norvo::url;

struct ParseCase {
  const char* input;
  const char* base;      // nullptr: no base
  const char* expected;  // nullptr: parsing fails
  const char* why;
};

const ParseCase parse_cases[] = {
    {"https://norvo.ru", nullptr, "https://norvo.ru/", "bare site address gets the root path"},
    {"HTTPS://NORVO.RU/App", nullptr, "https://norvo.ru/App", "scheme and host lower-cased, path kept"},
    {"https://norvo.ru:443/app", nullptr, "https://norvo.ru/app", "default port dropped"},
    {"http://norvo.ru:80/", nullptr, "http://norvo.ru/", "default http port dropped"},
    {"https://norvo.ru:8443/", nullptr, "https://norvo.ru:8443/", "other ports kept"},
    {"https://www.norvo.ru/chat?chat=42#x", nullptr, "https://www.norvo.ru/chat?chat=42#x", "www host"},
    {"https://norvo.ru/a b", nullptr, "https://norvo.ru/a%20b", "space in path encoded"},
    {"https://site@evil.example/", nullptr, "https://site@evil.example/", "userinfo is not the host"},
    {"https://norvo.ru:pass@evil.example/", nullptr, "https://norvo.ru:pass@evil.example/", "password trick"},
    {"https://norvo.ru\\@evil.example/", nullptr, "https://norvo.ru/@evil.example/", "backslash ends the host"},
    {"https://norvo.ru.evil.example/", nullptr, "https://norvo.ru.evil.example/", "suffix trick stays foreign"},
    {"https://norvo.ru/../../etc", nullptr, "https://norvo.ru/etc", "dot segments cannot climb above root"},
    {"https://norvo.ru/a/%2e%2E/b", nullptr, "https://norvo.ru/b", "encoded double dot"},
    {"  https://norvo.ru/\t\n ", nullptr, "https://norvo.ru/", "surrounding space and tabs removed"},
    {"mailto:Someone@Example.com?subject=Hi there", nullptr, "mailto:Someone@Example.com?subject=Hi%20there",
     "mailto keeps its case, encodes the space in the query"},
    {"tel:+7 (495) 123-45-67", nullptr, "tel:+7 (495) 123-45-67", "tel opaque path keeps spaces"},
    {"about:blank", nullptr, "about:blank", "about:blank"},
    {"data:text/html,<b>hi</b>", nullptr, "data:text/html,<b>hi</b>", "data URL opaque path"},
    {"file:///C:/Users/a.txt", nullptr, "file:///C:/Users/a.txt", "Windows file path"},
    {"file:///C|/x/../..", nullptr, "file:///C:/", "drive letter survives dot segments"},
    {"javascript:alert(1)", nullptr, "javascript:alert(1)", "javascript parses (policy rejects it)"},
    {"/chat?chat=1", "https://norvo.ru/app", "https://norvo.ru/chat?chat=1", "absolute path against base"},
    {"../x", "https://norvo.ru/a/b/c", "https://norvo.ru/a/x", "relative path against base"},
    {"//other.example/p", "https://norvo.ru/app", "https://other.example/p", "scheme-relative"},
    {"?q=1", "https://norvo.ru/app#f", "https://norvo.ru/app?q=1", "query-only reference"},
    {"http://[::1]:25080/", nullptr, "http://[::1]:25080/", "IPv6 loopback"},
    {"http://0x7f.1/", nullptr, "http://127.0.0.1/", "hex and short IPv4"},
    {"https://пример.рф/", nullptr, "https://xn--e1afmkfd.xn--p1ai/", "Cyrillic domain through IDNA"},
    {"https://ПРИМЕР.РФ/", nullptr, "https://xn--e1afmkfd.xn--p1ai/", "upper-case Cyrillic maps to lower"},
    // Common addresses take a direct way through the parser; these are where it hands over.
    {"https://exa mple.ru:8@x.example/", nullptr, "https://exa%20mple.ru:8@x.example/",
     "what looked like a bad host and a port is userinfo"},
    {"https://norvo.ru:80a@x.example/", nullptr, "https://norvo.ru:80a@x.example/", "a port that is a password"},
    {"https://norvo.ru:00443/app", nullptr, "https://norvo.ru/app", "default port with leading zeros dropped"},
    {"https://norvo.ru:/app", nullptr, "https://norvo.ru/app", "empty port"},
    {"https:///norvo.ru/x", nullptr, "https://norvo.ru/x", "extra slash before the host"},
    {"https://norvo.ru/a/./b/.hidden/%2e", nullptr, "https://norvo.ru/a/b/.hidden/", "dot segments, dot file"},
    {"https://norvo.ru?q#f", nullptr, "https://norvo.ru/?q#f", "query right after the host"},
    {"WSS://Norvo.RU:443/п у?ё'\"#ф`", nullptr, "wss://norvo.ru/%D0%BF%20%D1%83?%D1%91%27%22#%D1%84%60",
     "each part with its own encode set"},
    {"http://192.168.000.1:8080/", nullptr, "http://192.168.0.1:8080/", "IPv4 host and port"},
    {"https://norvo.ru:99999999999/", nullptr, nullptr, "very long port"},
    {"https://norvo.ru:65536/", nullptr, nullptr, "port out of range"},
    {"https://exa mple.ru/", nullptr, nullptr, "space in host"},
    {"https://", nullptr, nullptr, "missing host"},
    {"https://user@/", nullptr, nullptr, "credentials without host"},
    {"http://1.2.3.256/", nullptr, nullptr, "IPv4 part out of range"},
    {"http://[1::2::3]/", nullptr, nullptr, "two compressions"},
    {"norvo.ru/app", nullptr, nullptr, "no scheme and no base"},
    {"", nullptr, nullptr, "empty input"},
};

TEST(Url, ParsesAndSerialises) {
  for (const auto& c : parse_cases) {
    std::optional<url::Url> base;
    if (c.base) base = url::parse(c.base);
    const auto parsed = url::parse(c.input, base ? &*base : nullptr);
    if (!c.expected) {
      EXPECT_FALSE(parsed.has_value()) << c.why << ": " << c.input << " -> " << parsed->href();
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << c.why << ": " << c.input;
    EXPECT_EQ(parsed->href(), c.expected) << c.why;
    // A serialised URL parses back to itself.
    const auto again = url::parse(parsed->href());
    ASSERT_TRUE(again.has_value()) << c.why;
    EXPECT_EQ(again->href(), parsed->href()) << c.why;
  }
}

TEST(Url, Getters) {
  const auto u = url::parse("HTTPS://User:Pa%20ss@WWW.Norvo.RU:8443/chat/x?chat=42&a=b#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->protocol(), "https:");
  EXPECT_EQ(u->username, "User");
  EXPECT_EQ(u->password, "Pa%20ss");
  EXPECT_EQ(u->hostname(), "www.norvo.ru");
  EXPECT_EQ(u->host_and_port(), "www.norvo.ru:8443");
  EXPECT_EQ(u->port_string(), "8443");
  EXPECT_EQ(u->port, std::optional<std::uint16_t>(8443));
  EXPECT_EQ(u->pathname(), "/chat/x");
  EXPECT_EQ(u->search(), "?chat=42&a=b");
  EXPECT_EQ(u->hash(), "#frag");
  EXPECT_EQ(u->origin(), "https://www.norvo.ru:8443");

  const auto plain = url::parse("https://norvo.ru");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->port.has_value());
  EXPECT_EQ(plain->search(), "");
  EXPECT_EQ(plain->hash(), "");
  EXPECT_EQ(plain->origin(), "https://norvo.ru");

  const auto empty_query = url::parse("https://norvo.ru/?#");
  ASSERT_TRUE(empty_query);
  EXPECT_EQ(empty_query->href(), "https://norvo.ru/?#");
  EXPECT_EQ(empty_query->search(), "");
  EXPECT_EQ(empty_query->hash(), "");
}

TEST(Url, Origins) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://localhost:25080/app", "http://localhost:25080"},
      {"http://norvo.localhost/index.html", "http://norvo.localhost"},
      {"norvo://localhost/index.html", "null"},
      {"file:///C:/x", "null"},
      {"about:blank", "null"},
      {"blob:https://norvo.ru/uuid", "https://norvo.ru"},
      {"blob:file:///x", "null"},
  };
  for (const auto& [input, origin] : cases) {
    const auto u = url::parse(input);
    ASSERT_TRUE(u) << input;
    EXPECT_EQ(u->origin(), origin) << input;
  }
}

TEST(Url, StateOverride) {
  auto u = *url::parse("https://norvo.ru/app");
  // The setters' way: the record changes only when the input is taken.
  const auto set = [&u](std::string_view input, url::State state) {
    auto changed = url::parse_with_override(input, u, state);
    if (changed) u = *std::move(changed);
    return changed.has_value();
  };
  EXPECT_TRUE(set("8443", url::State::port));
  EXPECT_EQ(u.href(), "https://norvo.ru:8443/app");
  EXPECT_TRUE(set("443", url::State::port));
  EXPECT_EQ(u.href(), "https://norvo.ru/app");
  EXPECT_FALSE(set("x", url::State::port));

  EXPECT_TRUE(set("WWW.Norvo.ru", url::State::hostname));
  EXPECT_EQ(u.hostname(), "www.norvo.ru");
  EXPECT_FALSE(set("a b", url::State::hostname));
  EXPECT_EQ(u.hostname(), "www.norvo.ru");

  EXPECT_TRUE(set("http:", url::State::scheme_start));
  EXPECT_EQ(u.href(), "http://www.norvo.ru/app");
  // Special and non-special schemes do not mix: unchanged, without failure.
  EXPECT_TRUE(set("foo:", url::State::scheme_start));
  EXPECT_EQ(u.scheme, "http");

  u.path.clear();
  EXPECT_TRUE(set("/a b/../c", url::State::path_start));
  EXPECT_EQ(u.pathname(), "/c");
  u.query = std::string();
  EXPECT_TRUE(set("q=a b#c", url::State::query));
  EXPECT_EQ(*u.query, "q=a%20b%23c");
}

TEST(Url, HostParser) {
  const std::pair<const char*, std::optional<std::string>> special[] = {
      {"Norvo.RU", "norvo.ru"},
      {"192.168.0.1", "192.168.0.1"},
      {"0300.0250.0.1", "192.168.0.1"},
      {"3232235521", "192.168.0.1"},
      {"[0:0:0:0:0:0:0:1]", "[::1]"},
      {"[::ffff:192.168.0.1]", "[::ffff:c0a8:1]"},
      {"[1:0:0:2:0:0:0:3]", "[1:0:0:2::3]"},
      {"a%2Eb", "a.b"},
      {"a%25b", std::nullopt},
      {"a<b", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"foo.09", std::nullopt},
  };
  for (const auto& [input, expected] : special) EXPECT_EQ(url::parse_host(input, false), expected) << input;
  EXPECT_EQ(url::parse_host("Ab%zz", true), "Ab%zz");
  EXPECT_EQ(url::parse_host("a b", true), std::nullopt);
}

TEST(Url, InternationalDomains) {
  const struct {
    const char* host;
    std::optional<std::string> expected;
    const char* why;
  } cases[] = {
      {"-тест-.рф", "xn-----nlc2cdc.xn--p1ai", "hyphens at both ends of a non-ASCII label are allowed"},
      {"ab--тест.рф", "xn--ab---y4d6efc.xn--p1ai", "hyphens in the third and fourth place are allowed"},
      {"тест-.рф", "xn----itb0bcc.xn--p1ai", "trailing hyphen"},
      {"faß.de", "xn--fa-hia.de", "non-transitional processing keeps the sharp s"},
      {"ТЕСТ。РФ", "xn--e1aybc.xn--p1ai", "upper case mapped, ideographic full stop is a dot"},
      {"XN--P1AI", "xn--p1ai", "A-label lower-cased"},
      {"xn--e1afmkfd.xn--p1ai", "xn--e1afmkfd.xn--p1ai", "valid A-labels pass unchanged"},
      {"a-.b--c.-d", "a-.b--c.-d", "ASCII labels are never checked for hyphens"},
      {"xn-----nlc2cdc.ru", "xn-----nlc2cdc.ru", "A-label whose Unicode form has hyphens at both ends"},
      {"xn--x-9fa.ru", "xn--x-9fa.ru", "A-label of a precomposed letter"},
      {"xn--ex-8tb.ru", std::nullopt, "A-label of a letter and a combining mark (not NFC)"},
      {"xn--u0a2bvbe.ru", std::nullopt, "A-label of upper-case letters (not in mapped form)"},
      {"xn--ab-yu3n.ru", std::nullopt, "A-label holding a fullwidth full stop"},
      {"xn---e1afmkfd.ru", std::nullopt, "a delimiter with no basic code points before it"},
      {"xn--a.ru", std::nullopt, "Punycode of a disallowed code point"},
      {"xn--.ru", std::nullopt, "empty Punycode"},
      {"xn--abc-.ru", std::nullopt, "Punycode of plain ASCII"},
      {"xn--тест.ru", std::nullopt, "A-label prefix on a non-ASCII label"},
      {"\xC2\xAD", std::nullopt, "nothing left after mapping"},
      {"a\xE2\x80\x8D" "b", std::nullopt, "zero width joiner without a virama"},
  };
  for (const auto& c : cases) {
    const auto parsed = url::parse(std::string("https://") + c.host + "/");
    if (!c.expected) {
      EXPECT_FALSE(parsed.has_value()) << c.why << ": " << parsed->hostname();
      continue;
    }
    ASSERT_TRUE(parsed.has_value()) << c.why;
    EXPECT_EQ(parsed->hostname(), *c.expected) << c.why;
  }
}

TEST(Url, PercentEncoding) {
  EXPECT_EQ(url::percent_encode("a b\"#<>?`{}^", url::EncodeSet::path), "a%20b%22%23%3C%3E%3F%60%7B%7D%5E");
  EXPECT_EQ(url::percent_encode("'", url::EncodeSet::query), "'");
  EXPECT_EQ(url::percent_encode("'", url::EncodeSet::special_query), "%27");
  EXPECT_EQ(url::percent_encode("й", url::EncodeSet::c0_control), "%D0%B9");
  EXPECT_EQ(url::percent_decode("%D0%B9%zz%4"), "й%zz%4");
}

TEST(Url, FormUrlencoded) {
  // The start page's return parameter: spaces as "+", everything but *-._ and alphanumerics encoded.
  EXPECT_EQ(url::form_urlencode("https://norvo.ru/chat?chat=42#x y"),
            "https%3A%2F%2Fnorvo.ru%2Fchat%3Fchat%3D42%23x+y");
  EXPECT_EQ(url::form_urlencode("*-._~!'()"), "*-._%7E%21%27%28%29");
  EXPECT_EQ(url::form_urlencoded_serialize({{"return", "a b"}, {"x", "й"}}), "return=a+b&x=%D0%B9");
  const auto list = url::form_urlencoded_parse("a=1&&b=x+y%20z&c&=v&d=%FF");
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0], (std::pair<std::string, std::string>{"a", "1"}));
  EXPECT_EQ(list[1], (std::pair<std::string, std::string>{"b", "x y z"}));
  EXPECT_EQ(list[2], (std::pair<std::string, std::string>{"c", ""}));
  EXPECT_EQ(list[3], (std::pair<std::string, std::string>{"", "v"}));
  EXPECT_EQ(list[4], (std::pair<std::string, std::string>{"d", "\xEF\xBF\xBD"}));
}

TEST(Url, IllFormedUtf8IsReplaced) {
  const auto u = url::parse("https://norvo.ru/\xFF?\xC3");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->href(), "https://norvo.ru/%EF%BF%BD?%EF%BF%BD");
}

// Common addresses take a direct way through the parser; it must give exactly the record the
// states give, also on the inputs it only nearly handles.
TEST(Url, DirectWayMatchesTheStates) {
  std::vector<std::string> inputs = {
      "https://norvo.ru/app",
      "HTTPS://WWW.Norvo.RU/Chat?chat=42#x",
      "http://localhost:25080/app",
      "https://norvo.ru",
      "https://norvo.ru?q",
      "https://norvo.ru#f",
      "https://norvo.ru:/x",
      "https://norvo.ru:443",
      "https://norvo.ru:0/",
      "wss://norvo.ru:443/",
      "ftp://norvo.ru:21/",
      "https://norvo.ru.:8080",
      // Tabs and newlines anywhere are removed first.
      "ht\ttps://norvo.ru/",
      "https:/\n/norvo.ru/",
      "https://nor\tvo.ru/a",
      "https://norvo.ru:80\n80/",
      "https://norvo.ru/a\tb?c\rd#e\nf",
      "https://norvo.ru/.\t./x",
      " \t https://norvo.ru/a \n",
      // Ill-formed UTF-8 is repaired first, in every part.
      "https://nor\xFFvo.ru/",
      "https://norvo.ru/\xC3",
      "https://norvo.ru/?\xE2\x82",
      "https://norvo.ru/#\x80",
      "https://пример.рф/путь?запрос#фрагмент",
      "https://norvo.ru/\xF0\x9F\x98\x80",
      // Dot segments, spelled every way.
      "https://norvo.ru/./a",
      "https://norvo.ru/a/../b",
      "https://norvo.ru/%2e/a",
      "https://norvo.ru/a/%2E%2e",
      "https://norvo.ru/.a/",
      "https://norvo.ru/a/.%2E",
      "https://norvo.ru/%2f/%41",
      "https://norvo.ru/%",
      "https://norvo.ru/a\\b",
      "https://norvo.ru\\a",
      "https:\\\\norvo.ru/",
      "https:///norvo.ru",
      // Hosts: A-labels, numbers, forbidden code points, credentials and IPv6.
      "https://xn--e1afmkfd.xn--p1ai/",
      "https://XN--E1AFMKFD.RU/",
      "https://a.xn--ab/",
      "https://my-site.ru/",
      "https://xn--/",
      "http://192.168.0.1/",
      "http://0x7f.1/",
      "http://1.2.3.256/",
      "http://norvo.1/",
      "http://norvo.09/",
      "http://1.2.3.4.5/",
      "https://a%41.ru/",
      "https://a%zz.ru/",
      "https://a<b.ru/",
      "https://a\x01b/",
      "https://u@norvo.ru/",
      "https://norvo.ru:x@evil.ru/",
      "https://norvo.ru:8080@e.ru/",
      "https://[::1]:8080/",
      "https://:80/",
      "https://norvo.ru:65536/",
      "https://norvo.ru:99999999999999/",
      // Every part's own encode set.
      "https://norvo.ru/a b\"<>`{}^|'?a b\"<>`{}^|'#a b\"<>`{}^|'",
      "http://norvo.ru/?%zz&x=\x7f#\x1f",
      "file://norvo.ru/a",
      "mailto:a@b.ru",
      "non-special://norvo.ru/a b",
      "https:norvo.ru",
      "",
  };
  for (const auto& c : parse_cases) inputs.emplace_back(c.input);
  // Schemes it takes and those it leaves, in any case.
  for (const auto scheme :
       {"hTtPs", "HTTP", "Ws", "WSS", "fTp", "http2", "https+x", "httpss", "htt", "h@tps", "file"}) {
    inputs.push_back(std::string(scheme) + "://norvo.ru/a");
    inputs.push_back(std::string(scheme) + "://n");
    inputs.push_back(std::string(scheme) + ":/n.ru/a");
  }
  // The direct way reads 16 bytes at a time: every byte that matters at every place in a block
  // (and straddling two), in inputs short and long.
  const std::string_view notable[] = {".",  "%2e", "%2f",  " ",    "\"", "'", "`",        "{",    "^",
                                      "\\", "\t",  "\x7f", "\x01", "?",  "#", "\xC3\xA9", "\xFF", "@"};
  for (std::size_t n = 0; n <= 34; ++n) {
    const std::string filler(n, 'b');
    inputs.push_back("http://" + filler + ".ru/");
    inputs.push_back("ws://" + filler + "1.2");
    inputs.push_back("http://" + std::string(n, '1') + "/");
    inputs.push_back("https://a-" + filler + ".xn--p1ai");
    inputs.push_back("https://" + filler + "A.ru/");
    inputs.push_back("https://x" + filler + ":8080/");
    for (const auto part : {"https://a.ru/", "https://a.ru/?", "https://a.ru/#", "https://a.ru/b/?c#"}) {
      for (const auto byte : notable) {
        inputs.push_back(part + filler + "/" + std::string(byte) + "c");
        inputs.push_back(part + filler + std::string(byte));
      }
    }
  }
  for (const auto& input : inputs) {
    const auto direct = url::parse(input);
    const auto states = url::detail::parse_by_states(input);
    ASSERT_EQ(direct.has_value(), states.has_value()) << input;
    if (!direct) continue;
    EXPECT_EQ(direct->scheme, states->scheme) << input;
    EXPECT_EQ(direct->username, states->username) << input;
    EXPECT_EQ(direct->password, states->password) << input;
    EXPECT_EQ(direct->host, states->host) << input;
    EXPECT_EQ(direct->port, states->port) << input;
    EXPECT_EQ(direct->path, states->path) << input;
    EXPECT_EQ(direct->has_opaque_path, states->has_opaque_path) << input;
    EXPECT_EQ(direct->query, states->query) << input;
    EXPECT_EQ(direct->fragment, states->fragment) << input;
  }
}

TEST(Url, StateNames) {
  EXPECT_EQ(url::to_string(url::State::special_authority_ignore_slashes), "special authority ignore slashes state");
  EXPECT_EQ(url::to_string(url::State::opaque_path), "opaque path state");
}

}  // namespace
