#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "app_fixture.h"

namespace {

// ---------------------------------------------------------------------------------------
// Watchdog

struct ManualWatchdog {
  app::Watchdog watchdog;
  std::vector<std::function<void()>> pending;
  ManualWatchdog() {
    watchdog.delay = std::chrono::milliseconds(0);
    watchdog.spawn = [this](std::function<void()> task) {
      pending.push_back(std::move(task));
      return true;
    };
  }
  void run_all() {
    auto tasks = std::move(pending);
    pending.clear();
    for (auto& t : tasks) t();
  }
};

TEST(Watchdog, SwitchesOnlyWhenTheLatestSameSiteLoadNeverReportedReady) {
  norvo::testing::Journal journal;
  auto view = std::make_shared<norvo::testing::FakeWebView>(journal);
  FakeApp host;
  const auto page = *norvo::url::parse(site("/app?x=1 2#frag"));
  const std::string start = std::string(norvo::identity::start_page_url) + "?return=";

  {  // A page that reported ready: no switch.
    ManualWatchdog w;
    app::handle_page_load(w.watchdog, host.handle(), view, page, shell::PageLoad::started);
    app::page_ready(w.watchdog);
    app::handle_page_load(w.watchdog, host.handle(), view, page, shell::PageLoad::finished);
    w.run_all();
    host.run_posted();
    EXPECT_TRUE(journal.entries().empty());
  }
  {  // No report: the start page, with the page to return to, form-encoded.
    ManualWatchdog w;
    app::handle_page_load(w.watchdog, host.handle(), view, page, shell::PageLoad::started);
    app::handle_page_load(w.watchdog, host.handle(), view, page, shell::PageLoad::finished);
    w.run_all();
    host.run_posted();
    EXPECT_EQ(journal.entries(),
              Entries{"navigate " + start + norvo::url::form_urlencode(page.href())});
    journal.clear();
  }
  {  // A PDF or picture of the site, shown by the engine itself: no report, no switch.
    ManualWatchdog w;
    app::handle_page_load(w.watchdog, host.handle(), view, page, shell::PageLoad::started);
    app::handle_page_load(w.watchdog, host.handle(), view, page, shell::PageLoad::finished_file);
    w.run_all();
    host.run_posted();
    EXPECT_TRUE(journal.entries().empty());
  }
  {  // A newer same-site load started before the check: the old watchdog stands down.
    ManualWatchdog w;
    app::handle_page_load(w.watchdog, host.handle(), view, page, shell::PageLoad::started);
    app::handle_page_load(w.watchdog, host.handle(), view, page, shell::PageLoad::finished);
    app::handle_page_load(w.watchdog, host.handle(), view, page, shell::PageLoad::started);
    w.run_all();
    host.run_posted();
    EXPECT_TRUE(journal.entries().empty());
  }
  {  // Foreign pages and the start page are not watched and do not count.
    ManualWatchdog w;
    for (const char* address : {"https://oauth.yandex.ru/x", "https://example.com/"}) {
      const auto foreign = *norvo::url::parse(address);
      app::handle_page_load(w.watchdog, host.handle(), view, foreign, shell::PageLoad::started);
      app::handle_page_load(w.watchdog, host.handle(), view, foreign, shell::PageLoad::finished);
    }
    EXPECT_TRUE(w.pending.empty());
    EXPECT_EQ(w.watchdog.counters.load_generation(), 0u);
  }
}

TEST(Watchdog, RefusedThreadMeansNoSwitch) {
  norvo::testing::Journal journal;
  auto view = std::make_shared<norvo::testing::FakeWebView>(journal);
  FakeApp host;
  app::Watchdog w;
  w.spawn = [](std::function<void()>) { return false; };
  const auto page = *norvo::url::parse(site("/app"));
  app::handle_page_load(w, host.handle(), view, page, shell::PageLoad::started);
  app::handle_page_load(w, host.handle(), view, page, shell::PageLoad::finished);
  EXPECT_TRUE(journal.entries().empty());
}

TEST(Watchdog, RealThreadSwitchesAfterTheDelay) {
  norvo::testing::Journal journal;
  auto view = std::make_shared<norvo::testing::FakeWebView>(journal);
  FakeApp host;
  auto& w = app::process_watchdog();
  const auto saved = w.delay;
  w.delay = std::chrono::milliseconds(1);
  const auto page = *norvo::url::parse(site("/broken"));
  app::handle_page_load(w, host.handle(), view, page, shell::PageLoad::started);
  app::handle_page_load(w, host.handle(), view, page, shell::PageLoad::finished);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (journal.entries().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    host.run_posted();
  }
  w.delay = saved;
  EXPECT_EQ(journal.entries().size(), 1u);
}

TEST(PageFailed, OnlyTheSiteMovesTheMainWindow) {
  FakeApp fake;
  app::page_failed(fake, site("/app"));  // no main window: nothing
  ASSERT_TRUE(app::setup_app(fake));
  fake.journal.clear();
  app::page_failed(fake, "https://example.com/app");
  app::page_failed(fake, "not a url");
  app::page_failed(fake, "/app");
  EXPECT_TRUE(fake.journal.entries().empty());
  app::page_failed(fake, site("/chat?chat=a b&x=1#m"));
  const std::string expected_return = norvo::url::parse(site("/chat?chat=a b&x=1#m"))->href();
  EXPECT_EQ(fake.journal.entries(),
            Entries{"navigate " + std::string(norvo::identity::start_page_url) +
                    "?return=" + norvo::url::form_urlencode(expected_return)});
}

TEST(StartPage, ReturnIsFormEncoded) {
  EXPECT_EQ(app::start_page_address("https://norvo.ru/chat?chat=1 2&b=ё#x"),
            std::string(norvo::identity::start_page_url) +
                "?return=https%3A%2F%2Fnorvo.ru%2Fchat%3Fchat%3D1+2%26b%3D%D1%91%23x");
}

// A recovery whose waits are kept to be run by hand, as the timer would run them.
struct ManualRecovery {
  std::shared_ptr<app::PageRecovery> recovery = std::make_shared<app::PageRecovery>();
  std::vector<std::pair<app::PageRecovery::Clock::duration, std::function<void()>>> waits;
  ManualRecovery() {
    recovery->later = [this](app::PageRecovery::Clock::duration delay, std::function<void()> task) {
      waits.emplace_back(delay, std::move(task));
      return true;
    };
  }
};

TEST(PageGone, ReloadsAtOnceThenBacksOffUpToAMinuteAndStartsAfreshAfterAQuietPeriod) {
  using namespace std::chrono_literals;
  norvo::testing::Journal journal;
  auto view = std::make_shared<norvo::testing::FakeWebView>(journal);
  ManualRecovery m;
  const std::string chat = norvo::url::parse(site("/chat?c=1"))->href();
  view->shown = chat;
  auto now = app::PageRecovery::Clock::time_point{} + 1h;

  app::handle_page_gone(m.recovery, view, now);  // the first end: loaded again at once
  EXPECT_EQ(journal.entries(), Entries{"navigate " + chat});
  EXPECT_TRUE(m.waits.empty());

  // Each end soon after the page came back: the holding start page, then the page after a
  // delay that doubles up to a minute.
  std::vector<std::chrono::seconds> delays;
  for (int i = 0; i < 9; ++i) {
    journal.clear();
    now += 2s;
    app::handle_page_gone(m.recovery, view, now);
    ASSERT_EQ(m.waits.size(), 1u);
    EXPECT_EQ(journal.entries(), Entries{"navigate " + app::holding_page_address(chat)});
    // The holding page's own process ends meanwhile: nothing more is loaded or counted.
    app::handle_page_gone(m.recovery, view, now + 100ms);
    EXPECT_EQ(journal.entries().size(), 1u);
    delays.push_back(std::chrono::duration_cast<std::chrono::seconds>(m.waits[0].first));
    now += m.waits[0].first;
    auto task = std::move(m.waits[0].second);
    m.waits.clear();
    task();
    EXPECT_EQ(journal.entries().back(), "navigate " + chat);
  }
  EXPECT_EQ(delays, (std::vector<std::chrono::seconds>{1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s}));

  // The page lasted the quiet period: the next end is the first again.
  journal.clear();
  now += 31s;
  app::handle_page_gone(m.recovery, view, now);
  EXPECT_EQ(journal.entries(), Entries{"navigate " + chat});
  EXPECT_TRUE(m.waits.empty());
}

TEST(PageGone, WhatIsLoadedAgain) {
  using namespace std::chrono_literals;
  norvo::testing::Journal journal;
  auto view = std::make_shared<norvo::testing::FakeWebView>(journal);
  const std::string start = app::start_page_address(site("/app"));
  // [shown when the process ended, loaded again]
  const std::vector<std::pair<std::string, std::string>> cases{
      {start, start},                                                  // the start page itself
      {"https://oauth.yandex.ru/authorize", app::site_base().href()},  // a provider's page: the site
      {"", app::site_base().href()},                                   // nothing shown yet
  };
  for (const auto& [shown, expected] : cases) {
    ManualRecovery m;
    view->shown = shown;
    journal.clear();
    app::handle_page_gone(m.recovery, view, app::PageRecovery::Clock::time_point{} + 1h);
    EXPECT_EQ(journal.entries(), Entries{"navigate " + expected}) << shown;
  }
}

TEST(PageGone, NoTimerMeansAtOnceAndALostViewOrRecoveryDropsTheWait) {
  using namespace std::chrono_literals;
  norvo::testing::Journal journal;
  auto view = std::make_shared<norvo::testing::FakeWebView>(journal);
  const std::string chat = norvo::url::parse(site("/chat"))->href();
  const auto t0 = app::PageRecovery::Clock::time_point{} + 1h;
  {  // The timer cannot be set: loaded at once, as before.
    auto recovery = std::make_shared<app::PageRecovery>();
    recovery->later = [](auto, std::function<void()>) { return false; };
    view->shown = chat;
    app::handle_page_gone(recovery, view, t0);
    app::handle_page_gone(recovery, view, t0 + 1s);
    EXPECT_EQ(journal.entries(), (Entries{"navigate " + chat, "navigate " + chat}));
  }
  {  // The window's view is gone when the wait ends: nothing is loaded.
    ManualRecovery m;
    auto other = std::make_shared<norvo::testing::FakeWebView>(journal);
    other->shown = chat;
    app::handle_page_gone(m.recovery, other, t0);
    app::handle_page_gone(m.recovery, other, t0 + 1s);
    ASSERT_EQ(m.waits.size(), 1u);
    other.reset();
    journal.clear();
    m.waits[0].second();
    EXPECT_TRUE(journal.entries().empty());
  }
}

// ---------------------------------------------------------------------------------------
// A page of another site that cannot be loaded

TEST(PageTrail, AFailedForeignPageGoesBackToTheLastSitePageShown) {
  norvo::testing::Journal journal;
  auto view = std::make_shared<norvo::testing::FakeWebView>(journal);
  const auto at = [](const std::string& address) { return *norvo::url::parse(address); };
  const auto signin = at("https://oauth.yandex.ru/authorize?client_id=1");
  const std::string chat = at(site("/chat?chat=2#m")).href();
  using Event = std::pair<std::string, shell::PageLoad>;
  struct Case {
    const char* what;
    std::vector<Event> events;
    Entries expected;
  };
  const std::vector<Case> cases{
      {"nothing of the site shown yet: the site",
       {{signin.href(), shell::PageLoad::failed}},
       {"navigate " + app::site_base().href()}},
      {"the last page of the site shown, not one that failed",
       {{site("/app"), shell::PageLoad::finished},
        {chat, shell::PageLoad::started},
        {chat, shell::PageLoad::finished_file},
        {site("/broken"), shell::PageLoad::failed},
        {signin.href(), shell::PageLoad::started},
        {signin.href(), shell::PageLoad::failed}},
       {"navigate " + chat}},
      {"a provider's page that loads, a site page or the start page that fails: no move",
       {{site("/app"), shell::PageLoad::finished},
        {signin.href(), shell::PageLoad::started},
        {signin.href(), shell::PageLoad::finished},
        {site("/app"), shell::PageLoad::failed},
        {app::start_page_address(site("/app")), shell::PageLoad::failed}},
       {}},
  };
  for (const auto& c : cases) {
    FakeApp host;
    app::PageTrail trail;
    journal.clear();
    for (const auto& [address, event] : c.events) app::follow_page_load(trail, host.handle(), view, at(address), event);
    EXPECT_TRUE(journal.entries().empty()) << c.what;  // only once the engine's report is over
    host.run_posted();
    EXPECT_EQ(journal.entries(), c.expected) << c.what;
  }
}

}  // namespace
