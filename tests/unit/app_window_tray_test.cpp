#include <gtest/gtest.h>

#include "app_fixture.h"

namespace {

// ---------------------------------------------------------------------------------------
// Window

TEST(MainWindow, CloseRequestHidesInsteadOfClosing) {
  FakeApp fake;
  ASSERT_TRUE(app::setup_app(fake));
  auto window = fake.main_window();
  fake.journal.clear();
  EXPECT_TRUE(window->request_close());
  window->report_change();
  EXPECT_EQ(fake.journal.entries(), (Entries{"window main: hide"}));
}

TEST(MainWindow, ShowRestoresShowsAndFocusesInOrder) {
  FakeApp fake;
  app::show_main_window(fake);  // no window yet: nothing
  EXPECT_TRUE(fake.journal.entries().empty());
  ASSERT_TRUE(app::setup_app(fake));
  fake.journal.clear();
  app::handle_second_instance(fake, {"norvo", "--minimized"}, "/tmp");
  EXPECT_EQ(fake.journal.entries(), (Entries{"window main: unminimize", "window main: show", "window main: focus",
                                             "eval " + std::string(app::kCheckNowScript)}));
}

// ---------------------------------------------------------------------------------------
// Tray

TEST(Tray, MenuEntriesAndIcon) {
  FakeApp fake;
  fake.fake_autostart().enabled = true;
  fake.data_dir.reset();
  ASSERT_TRUE(app::setup_app(fake));
  ASSERT_TRUE(fake.tray);
  using Kind = shell::MenuEntry::Kind;
  const auto& e = fake.tray->description.menu;
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].kind, Kind::normal);
  EXPECT_EQ(e[0].id, "open");
  EXPECT_EQ(e[0].label, "Открыть Norvo");
  EXPECT_EQ(e[1].kind, Kind::check);
  EXPECT_EQ(e[1].id, "autostart");
#ifdef _WIN32
  EXPECT_EQ(e[1].label, "Запускать вместе с Windows");
#else
  EXPECT_EQ(e[1].label, "Запускать при входе в систему");
#endif
  EXPECT_TRUE(e[1].checked);
  EXPECT_EQ(e[2].kind, Kind::separator);
  EXPECT_EQ(e[3].id, "quit");
  EXPECT_EQ(e[3].label, "Выход");
  EXPECT_EQ(fake.tray->description.id, "main");
  EXPECT_EQ(fake.tray->description.tooltip, "Norvo");
  EXPECT_FALSE(fake.tray->description.menu_on_left_click);
  EXPECT_EQ(fake.tray->description.icon.rgba, fake.default_window_icon()->rgba);
}

TEST(Tray, FailedAutostartQueryLeavesTheMarkClear) {
  FakeApp fake;
  fake.fake_autostart().enabled = true;
  fake.fake_autostart().fail_query = true;
  ASSERT_TRUE(app::setup_app(fake));
  EXPECT_FALSE(fake.tray->checks.at("autostart"));
}

TEST(Tray, AutostartToggleShowsTheStateReadBack) {
  struct Case {
    bool enabled, fail_query, fail_enable;
    std::string action;
    bool mark;
  };
  const Case cases[] = {
      {true, false, false, "autostart disable", false},
      {false, false, false, "autostart enable", true},
      {true, true, false, "autostart enable", false},   // failed query: enable; read-back fails too
      {false, false, true, "autostart enable", false},  // failed enable: unchanged state shown
  };
  for (const auto& c : cases) {
    FakeApp fake;
    ASSERT_TRUE(app::setup_app(fake));
    fake.fake_autostart().enabled = c.enabled;
    fake.fake_autostart().fail_query = c.fail_query;
    fake.fake_autostart().fail_enable = c.fail_enable;
    fake.tray->checks.at("autostart") = !c.mark;
    fake.journal.clear();
    fake.choose("autostart");
    EXPECT_EQ(fake.journal.entries(), Entries{c.action});
    EXPECT_EQ(fake.tray->checks.at("autostart"), c.mark) << c.action;
  }
}

TEST(Tray, MenuItemsByExactId) {
  FakeApp fake;
  ASSERT_TRUE(app::setup_app(fake));
  fake.journal.clear();
  fake.choose("open");
  fake.choose("Quit");
  fake.choose("");
  fake.choose("quit");
  fake.run_posted();
  // The window shows the start page: it is told to check the site at once.
  EXPECT_EQ(fake.journal.entries(), (Entries{"window main: unminimize", "window main: show", "window main: focus",
                                             "eval " + std::string(app::kCheckNowScript), "quit"}));
}

TEST(Tray, OnlyALeftButtonReleaseShowsTheWindow) {
  using E = shell::TrayEvent;
  struct Case {
    E event;
    bool shows;
  };
  const Case cases[] = {
      {{E::Kind::click, E::Button::left, E::ButtonState::up}, true},
      {{E::Kind::click, E::Button::left, E::ButtonState::down}, false},
      {{E::Kind::click, E::Button::right, E::ButtonState::up}, false},
      {{E::Kind::click, E::Button::middle, E::ButtonState::up}, false},
      {{E::Kind::double_click, E::Button::left, E::ButtonState::up}, false},
      {{E::Kind::enter}, false},
      {{E::Kind::move}, false},
      {{E::Kind::leave}, false},
  };
  for (const auto& c : cases) {
    FakeApp fake;
    ASSERT_TRUE(app::setup_app(fake));
    fake.journal.clear();
    fake.tray->description.on_tray(fake, c.event);
    EXPECT_EQ(!fake.journal.entries().empty(), c.shows);
  }
}

}  // namespace
