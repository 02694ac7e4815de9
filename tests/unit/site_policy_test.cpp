#include <gtest/gtest.h>

#include <array>

#include "core/policy/site_policy.h"

namespace {

using norvo::policy::SiteConfig;
namespace url = norvo::url;

// What reaches the opener; "" when nothing does.
std::string href_of(const std::optional<norvo::policy::ExternalTarget>& target) {
  return target ? target->href() : std::string();
}

constexpr std::array<std::string_view, 5> kAuth = {"oauth.yandex.ru", "oauth.yandex.com",
                                                   "passport.yandex.ru", "ya.ru", "telegram.org"};

SiteConfig config_for(std::string_view base) {
  auto parsed = url::parse(base);
  EXPECT_TRUE(parsed) << base;
  return SiteConfig{parsed.value_or(url::Url{}), "norvo.localhost", kAuth};
}

struct NavCase {
  std::string_view base;
  std::string_view address;
  bool same_site;
  bool allowed;
  std::string_view why;
};

constexpr NavCase kNavCases[] = {
    {"https://norvo.ru", "https://norvo.ru/app", true, true, "the site"},
    {"https://norvo.ru", "http://norvo.ru/app", true, true, "scheme is not compared"},
    {"https://norvo.ru", "https://www.norvo.ru/chat?chat=1", true, true, "one www. level"},
    {"https://norvo.ru", "HTTPS://WWW.NORVO.RU/", true, true, "parsing lower-cases"},
    {"https://norvo.ru", "https://norvo.ru:443/", true, true, "default port is dropped"},
    {"https://norvo.ru", "https://norvo.ru:8443/", false, false, "explicit other port"},
    {"https://norvo.ru", "https://www.www.norvo.ru/", false, false, "two www. levels"},
    {"https://norvo.ru", "https://api.norvo.ru/", false, false, "other sub-domain"},
    {"https://norvo.ru", "https://norvo.ru.evil.example/", false, false, "suffix trick"},
    {"https://norvo.ru", "https://norvo.ru@evil.example/", false, false, "user-info trick"},
    {"https://norvo.ru", "https://evil.example/?norvo.ru", false, false, "foreign site"},
    {"https://norvo.ru", "https://passport.yandex.ru/auth", false, true, "sign-in domain"},
    {"https://norvo.ru", "https://a.b.oauth.yandex.com/x", false, true, "sign-in sub-domain"},
    {"https://norvo.ru", "https://notya.ru/", false, false, "no dot before the domain"},
    {"https://norvo.ru", "https://ya.ru.evil.example/", false, false, "sign-in suffix trick"},
    {"https://norvo.ru", "http://norvo.localhost/index.html", false, true, "local origin"},
    {"https://norvo.ru", "norvo://norvo.localhost/index.html", false, true, "local scheme"},
    {"https://norvo.ru", "about:blank", false, true, "internal document"},
    {"https://norvo.ru", "data:text/html,hi", false, true, "data: left to the web view"},
    {"https://norvo.ru", "mailto:a@b.example", false, true, "mailto left to the web view"},
    {"http://localhost:25080", "http://localhost:25080/app", true, true, "dev site"},
    {"http://localhost:25080", "http://localhost:25081/app", false, false, "dev site, other port"},
    {"http://localhost:25080", "http://localhost/app", false, false, "dev site, no port"},
};

TEST(SitePolicy, SameSiteAndNavigationTable) {
  for (const auto& c : kNavCases) {
    SCOPED_TRACE(std::string(c.address) + " (" + std::string(c.why) + ")");
    const auto config = config_for(c.base);
    const auto parsed = url::parse(c.address);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(norvo::policy::is_same_site(*parsed, config.base), c.same_site);
    const auto decision = norvo::policy::decide_navigation(*parsed, config);
    EXPECT_EQ(decision.allow, c.allowed);
    if (c.allowed) {
      EXPECT_FALSE(decision.open_externally);
    } else {
      EXPECT_EQ(href_of(decision.open_externally), parsed->href());
    }
  }
}

TEST(SitePolicy, CancelledNavigationHandsOverTheNormalisedAddress) {
  const auto config = config_for("https://norvo.ru");
  const auto parsed = url::parse("HTTPS://Example.COM:443/a b?q=1#f");
  ASSERT_TRUE(parsed);
  const auto decision = norvo::policy::decide_navigation(*parsed, config);
  EXPECT_FALSE(decision.allow);
  EXPECT_EQ(href_of(decision.open_externally), "https://example.com/a%20b?q=1#f");
}

TEST(SitePolicy, ExternalOpenTargets) {
  struct Case {
    std::string_view input;
    std::string_view expected;  // empty: nothing is opened
  };
  constexpr Case cases[] = {
      {"HTTPS://EXAMPLE.com/a b", "https://example.com/a%20b"},
      {"http://example.com", "http://example.com/"},
      {"mailto:someone@example.com", "mailto:someone@example.com"},
      {"tel:+7 900 000-00-00", "tel:+7 900 000-00-00"},
      {"https://norvo.ru/app", "https://norvo.ru/app"},  // the site too: no same-site test here
      {"ftp://example.com/", ""},
      {"javascript:alert(1)", ""},
      {"file:///etc/passwd", ""},
      {"not a url", ""},
      {"/relative/path", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(href_of(norvo::policy::external_open_target(c.input)), c.expected) << c.input;
  }
}

TEST(SitePolicy, MailtoLosesItsAttachmentFieldsAndKeepsTheRest) {
  struct Case {
    std::string_view input;
    std::string_view expected;
    std::string_view why;
  };
  constexpr Case cases[] = {
      {"mailto:a@b.example?attach=/etc/passwd", "mailto:a@b.example", "the only field"},
      {"mailto:a@b.example?subject=Hi&attachment=C:%5Cx&body=see", "mailto:a@b.example?subject=Hi&body=see",
       "between two others, which keep their order"},
      {"mailto:a@b.example?ATTACH=x&Attachment=y&aTtAcH=z", "mailto:a@b.example", "any case"},
      {"mailto:a@b.example?%61ttach=x&%41TTACHMENT=y&att%61ch", "mailto:a@b.example", "percent-encoded names"},
      {"mailto:a@b.example?attach&cc=c@d.example", "mailto:a@b.example?cc=c@d.example", "a name alone"},
      {"mailto:a@b.example?+attach+=x&%20attachment%09=y&attach%00=z", "mailto:a@b.example",
       "spaces and control characters around the name"},
      {"mailto:a@b.example?attach=x&", "mailto:a@b.example", "nothing but an empty field left"},
      {"mailto:a@b.example?body=attach%3Dx&attachments=y&xattach=z&subject=attach",
       "mailto:a@b.example?body=attach%3Dx&attachments=y&xattach=z&subject=attach", "other names stay"},
      {"mailto:a@b.example?a=1&&b=%41+B&attach=x", "mailto:a@b.example?a=1&&b=%41+B", "bytes kept as they were"},
      {"mailto:a@b.example?", "mailto:a@b.example?", "an empty query is left alone"},
      {"mailto:a@b.example?subject=x#attach=y", "mailto:a@b.example?subject=x#attach=y", "a fragment is no field"},
      {"MAILTO:a@b.example?Attach=x", "mailto:a@b.example", "scheme in capitals"},
      {"https://example.com/?attach=x", "https://example.com/?attach=x", "only mailto: addresses"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(href_of(norvo::policy::external_open_target(c.input)), c.expected) << c.input << " (" << c.why << ")";
  }
}

}  // namespace
