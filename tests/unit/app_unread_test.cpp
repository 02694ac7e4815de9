#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <nlohmann/json.hpp>

#include "app_fixture.h"

namespace {

const std::string kStart = std::string(norvo::identity::start_page_url) + "?return=x";

shell::Reply badge(FakeApp& fake, const std::string& caller, const std::string& args) {
  const nlohmann::json message = {{"command", "set_badge"}, {"args", args}, {"url", caller}};
  auto invocation = shell::read_invocation("main", message.dump(), caller);
  if (!invocation) return {false, invocation.error().message};
  return app::handle_command(fake, *invocation);
}

struct Client {
  FakeApp fake;
  Client() {
    EXPECT_TRUE(app::setup_app(fake));
    fake.journal.clear();
  }
  const shell::WindowDescription& main() { return fake.main_window()->description(); }
  void title(const std::string& address, const std::string& text) {
    main().on_title_changed(fake.main_window()->view, *norvo::url::parse(address), text);
  }
  void load(const std::string& address) {
    fake.main_window()->view->shown = address;
    main().on_page_load(fake.main_window()->view, *norvo::url::parse(address), shell::PageLoad::started);
  }
};

TEST(Unread, TheBadgeCountsFromTheSitesPagesOnly) {
  Client c;
  c.load(site("/app"));
  EXPECT_EQ(badge(c.fake, site("/app"), R"({"count":4})").json, "null");
  EXPECT_EQ(c.fake.unread(), 4);
  // The start page and other sites are refused; the count stays.
  for (const std::string caller : {kStart, std::string("https://oauth.yandex.ru/authorize")}) {
    c.load(site("/app"));
    EXPECT_EQ(badge(c.fake, site("/app"), R"({"count":4})").json, "null");
    c.fake.main_window()->view->shown = caller;
    EXPECT_EQ(badge(c.fake, caller, R"({"count":9})").json,
              "command set_badge not allowed for this window and origin")
        << caller;
    EXPECT_EQ(c.fake.unread(), 4) << caller;
  }
  c.load(site("/app"));
  EXPECT_FALSE(badge(c.fake, site("/app"), R"({"count":-1})").ok);
  EXPECT_EQ(badge(c.fake, site("/app"), R"({"count":18446744073709551615})").json, "null");
  EXPECT_EQ(c.fake.unread(), 2147483647);
  EXPECT_EQ(badge(c.fake, site("/app"), R"({"count":0})").json, "null");
  EXPECT_EQ(c.fake.unread(), 0);
}

TEST(Unread, TitlesAndBadgeTheLaterWins) {
  Client c;
  struct Step {
    std::string what;  // "title <address> <text>", "badge <n>", "load <address>", "gone"
    std::string address;
    std::string text;
    int expected;
  } const steps[] = {
      {"load", site("/app"), "", 0},
      {"title", site("/app"), "Norvo", 0},
      {"badge", site("/app"), R"({"count":5})", 5},
      {"title", site("/app"), "Чат — Norvo", 5},        // never counted: says nothing
      {"title", site("/app"), "(3) Norvo", 3},
      {"badge", site("/app"), R"({"count":7})", 7},
      {"title", site("/chat"), "", 7},                  // emptied while the next page loads
      {"load", site("/chat?chat=1"), "", 7},            // another page of the site
      {"title", site("/chat?chat=1"), "Norvo", 0},     // counted before, none now
      {"title", site("/app"), "(12) Norvo", 12},
      {"title", "https://oauth.yandex.ru/", "(1) Вход", 12},  // not the site's
      {"load", "https://oauth.yandex.ru/authorize", "", 0},
      {"load", site("/app"), "", 0},
      {"title", site("/app"), "(2) Norvo", 2},
      {"load", kStart, "", 0},                          // the start page shows
      {"title", kStart, "(8) Norvo", 0},
      {"load", site("/app"), "", 0},
      {"badge", site("/app"), R"({"count":6})", 6},
      {"gone", "", "", 0},                               // the page process died
  };
  for (const auto& s : steps) {
    if (s.what == "title") {
      c.title(s.address, s.text);
    } else if (s.what == "badge") {
      EXPECT_EQ(badge(c.fake, s.address, s.text).json, "null");
    } else if (s.what == "load") {
      c.load(s.address);
    } else {
      c.main().on_page_gone(nullptr);
    }
    EXPECT_EQ(c.fake.unread(), s.expected) << s.what << " " << s.address << " " << s.text;
  }
}

TEST(Unread, TheStartPageChecksAtOnceWheneverTheWindowComesBackOrTheSystemWakesAndTheSiteIsLeftAlone) {
  const std::string eval = "eval " + std::string(app::kCheckNowScript);
  const Entries shown{"window main: unminimize", "window main: show", "window main: focus"};
  const std::vector<std::pair<std::string, std::function<void(shell::App&)>>> ways = {
      {"tray", [](shell::App& a) { app::show_main_window(a); }},
      {"second start", [](shell::App& a) { app::handle_second_instance(a, {}, "/"); }},
      {"notification click", [](shell::App& a) { app::handle_toast_click(a, "clicked()"); }},
  };
  for (const auto& [way, bring_back] : ways) {
    Client c;
    c.fake.main_window()->view->shown = kStart;
    bring_back(c.fake);
    auto entries = c.fake.journal.entries();
    entries.erase(std::remove(entries.begin(), entries.end(), "eval clicked()"), entries.end());
    Entries expected = shown;
    expected.push_back(eval);
    EXPECT_EQ(entries, expected) << way;

    c.fake.journal.clear();
    c.fake.main_window()->view->shown = site("/app");
    bring_back(c.fake);
    entries = c.fake.journal.entries();
    entries.erase(std::remove(entries.begin(), entries.end(), "eval clicked()"), entries.end());
    EXPECT_EQ(entries, shown) << way;
  }
  Client c;
  c.fake.main_window()->view->shown = kStart;
  app::handle_resume(c.fake);
  EXPECT_EQ(c.fake.journal.entries(), (Entries{eval}));
  c.fake.journal.clear();
  c.fake.main_window()->view->shown = site("/app");
  app::handle_resume(c.fake);
  EXPECT_TRUE(c.fake.journal.entries().empty());
}

}  // namespace
