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

TEST(PageGone, ReloadsThePageOnceThenFallsBackToTheStartPage) {
  using namespace std::chrono_literals;
  norvo::testing::Journal journal;
  norvo::testing::FakeWebView view(journal);
  app::PageRecovery recovery;
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  const std::string chat = norvo::url::parse(site("/chat?c=1"))->href();
  view.shown = chat;
  app::handle_page_gone(recovery, view, t0);
  app::handle_page_gone(recovery, view, t0 + 2s);        // again at once: the start page
  const std::string start_page = journal.entries().at(1).substr(9);
  view.shown = start_page;
  app::handle_page_gone(recovery, view, t0 + 4s);        // the start page itself: loaded again
  view.shown = "https://oauth.yandex.ru/authorize";
  app::handle_page_gone(recovery, view, t0 + 60s);       // a provider's page: back to the site
  EXPECT_EQ(journal.entries(),
            (Entries{"navigate " + chat, "navigate " + app::start_page_address(chat), "navigate " + start_page,
                     "navigate " + app::site_base().href()}));
}

}  // namespace
