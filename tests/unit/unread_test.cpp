#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/unread/unread.h"

namespace unread = norvo::unread;

TEST(Unread, TitleCount) {
  struct Row {
    std::string title;
    std::optional<int> count;
  } const rows[] = {
      {"(3) Norvo", 3},
      {"(0) Norvo", 0},
      {"(3)", 3},
      {"  (12)\tЧат — Norvo", 12},
      {"(007) Norvo", 7},
      {"(99+) Norvo", 100},
      {"(2147483647) Norvo", 2147483647},
      {"(2147483648) Norvo", 2147483647},
      {"(99999999999999999999999) Norvo", 2147483647},
      {"(2147483647+) Norvo", 2147483647},
      {"Norvo", std::nullopt},
      {"", std::nullopt},
      {"Norvo (3)", std::nullopt},
      {"(3)Norvo", std::nullopt},
      {"(3 new) Norvo", std::nullopt},
      {"(-3) Norvo", std::nullopt},
      {"(+3) Norvo", std::nullopt},
      {"() Norvo", std::nullopt},
      {"(3", std::nullopt},
      {"(3.5) Norvo", std::nullopt},
      {"(1,234) Norvo", std::nullopt},
      {"[3] Norvo", std::nullopt},
      {"(\xef\xbc\x93) Norvo", std::nullopt},  // a full-width digit
  };
  for (const auto& row : rows) EXPECT_EQ(unread::title_count(row.title), row.count) << row.title;
}

TEST(Unread, BadgeTextAndTooltip) {
  EXPECT_EQ(unread::badge_text(0), "");
  EXPECT_EQ(unread::badge_text(-4), "");
  EXPECT_EQ(unread::badge_text(1), "1");
  EXPECT_EQ(unread::badge_text(99), "99");
  EXPECT_EQ(unread::badge_text(100), "99+");
  EXPECT_EQ(unread::tooltip("Norvo", 0), "Norvo");
  EXPECT_EQ(unread::tooltip("Norvo", 3), "Norvo — 3 непрочитанных");
  EXPECT_EQ(unread::tooltip("Norvo", 1000), "Norvo — 1000 непрочитанных");
  EXPECT_EQ(unread::clamp_count(5), 5);
  EXPECT_EQ(unread::clamp_count(18446744073709551615u), 2147483647);
}
