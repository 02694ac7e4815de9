/*
 * Tests the toast path: show_toast hands title and body to the FakeApp's notifier, and a later
 * click, run through the posted queue, restores the main window and tells the page. The tests
 * cover the order of those steps, the escaping of id and tag, shortening of long texts, reporting
 * of a failure on standard error, a click that arrives after the application is gone, and which
 * shown addresses may receive the click.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app_fixture.h"

namespace {

// ---------------------------------------------------------------------------------------
// Notifications

TEST(Toast, ClickBringsTheWindowBackThenCallsThePage) {
  FakeApp fake;
  ASSERT_TRUE(app::setup_app(fake));
  fake.journal.clear();
  // The id is the largest 64-bit value and must appear in the script as that exact number. The
  // tag's quote and backslash must come out escaped inside a string literal.
  app::show_toast(fake, 18446744073709551615ull, "<b>Привет</b>", "", "chat-\"1\\");
  ASSERT_EQ(fake.notifier_.clicks.size(), 1u);
  // The click only posts its work, which run_posted then runs: unminimize, show and focus, the
  // check-now script, then the page callback, which runs only if the page defined it.
  fake.notifier_.clicks[0]();
  fake.run_posted();
  EXPECT_EQ(fake.journal.entries(),
            (Entries{"notify <b>Привет</b> | ", "window main: unminimize", "window main: show",
                     "window main: focus", "eval " + std::string(app::kCheckNowScript),
                     "eval window.__norvoNotificationClick && window.__norvoNotificationClick("
                     "18446744073709551615, \"chat-\\\"1\\\\\")"}));
}

TEST(Toast, FailureWritesOneLineToStandardError) {
  FakeApp fake;
  fake.notifier_.fail = true;
  ::testing::internal::CaptureStderr();
  // setup_app is not called; show_toast still reports the notifier's failure as a single line.
  app::show_toast(fake, 1, "t", "b", "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Уведомление не показано: Класс не зарегистрирован\n");
}

TEST(Toast, LongTextsAreShortenedNotDropped) {
  FakeApp fake;
  ASSERT_TRUE(app::setup_app(fake));
  fake.journal.clear();
  // The title is cut to 199 characters plus an ellipsis and the body to 999 plus one, so 200 and
  // 1000 characters in all.
  app::show_toast(fake, 1, std::string(300, 't'), std::string(5000, 'b'), "");
  EXPECT_EQ(fake.journal.entries(),
            (Entries{"notify " + std::string(199, 't') + "\u2026 | " + std::string(999, 'b') + "\u2026"}));
}

TEST(Toast, ClickAfterTheApplicationEndedDoesNothing) {
  std::function<void()> click;
  {
    FakeApp fake;
    ASSERT_TRUE(app::setup_app(fake));
    app::show_toast(fake, 1, "t", "b", "x");
    ASSERT_EQ(fake.notifier_.clicks.size(), 1u);
    click = fake.notifier_.clicks[0];
  }
  // A click kept past the FakeApp's lifetime must do nothing, whether it is called on this thread
  // or on another.
  click();  // the application, its window and its queue are gone
  std::thread elsewhere(click);
  elsewhere.join();
}

TEST(Toast, ClickReachesOnlyTheSitesPagesAndTheStartPage) {
  struct Case {
    std::string shown;
    bool told;
  };
  const Case cases[] = {
      {site("/chat"), true},
      {std::string(norvo::identity::start_page_url) + "?return=x", true},
      {"https://oauth.yandex.ru/authorize", false},
      {"", false},
  };
  // Each case starts a fresh application with the shown address set before the toast, so only the
  // address decides whether the page is told.
  for (const auto& c : cases) {
    FakeApp fake;
    ASSERT_TRUE(app::setup_app(fake));
    fake.main_window()->view->shown = c.shown;
    app::show_toast(fake, 5, "t", "b", "tag");
    fake.journal.clear();
    fake.notifier_.clicks.at(0)();
    fake.run_posted();
    const auto entries = fake.journal.entries();
    // The first three journal entries bring the window back, whatever the address.
    ASSERT_GE(entries.size(), 3u) << "the window comes back in every case";
    const bool told = std::any_of(entries.begin(), entries.end(), [](const std::string& entry) {
      return entry.find("__norvoNotificationClick(") != std::string::npos;
    });
    EXPECT_EQ(told, c.told) << c.shown;
  }
}

}  // namespace
