#include <gtest/gtest.h>

#include <norvo/identity.h>

namespace id = norvo::identity;

TEST(Identity, UserAgentIsTheFixedEdgeStringWithTheProductToken) {
  EXPECT_EQ(id::user_agent,
            "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
            "Chrome/140.0.0.0 Safari/537.36 Edg/140.0.0.0 NorvoApp/1.1.0 Windows");
  EXPECT_EQ(id::user_agent.size(), 148u);
}

TEST(Identity, VersionIsParsedIntoItsThreeNumbers) {
  EXPECT_EQ(id::version, "1.1.0");
  EXPECT_EQ(id::version_major, 1);
  EXPECT_EQ(id::version_minor, 1);
  EXPECT_EQ(id::version_patch, 0);
}

TEST(Identity, StartPageDerivesFromTheLocalOrigin) {
  EXPECT_EQ(id::local_origin, std::string(id::local_scheme) + "://" + std::string(id::local_host));
  EXPECT_EQ(id::start_page_url, std::string(id::local_origin) + "/index.html");
  EXPECT_EQ(id::product_name, "Norvo");
  EXPECT_EQ(id::identifier, "ru.norvo.desktop");
  EXPECT_EQ(id::package_description, "Norvo для Windows");
  ASSERT_EQ(id::auth_domains.size(), 5u);
  EXPECT_EQ(id::auth_domains[0], "oauth.yandex.ru");
  EXPECT_EQ(id::auth_domains[4], "telegram.org");
}

TEST(Identity, BaseUrlHasNoTrailingSlash) {
  ASSERT_FALSE(id::base_url.empty());
  EXPECT_NE(id::base_url.back(), '/');
  EXPECT_EQ(id::base_url.rfind("http", 0), 0u);
}
