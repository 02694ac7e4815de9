// The shared web view over a recording engine: what reaches the engine, on which thread, and
// when calls are refused.
#include <gtest/gtest.h>

#include <thread>

#include "fake_shell.h"
#include "shell/webview_base.h"

namespace {

namespace shell = norvo::shell;
using Entries = std::vector<std::string>;

class App : public norvo::testing::FakeApp {
 public:
  using AppBase::detach;
  using AppBase::link;
};

class RecordingView : public shell::WebViewBase {
 public:
  explicit RecordingView(std::shared_ptr<shell::detail::AppLink> link)
      : WebViewBase(std::move(link), "norvo://localhost") {}
  std::string address() const override { return ""; }

  Entries calls;
  std::vector<std::thread::id> threads;

 protected:
  void native_navigate(const std::string& address) override { record("navigate " + address); }
  void native_evaluate(const std::string& script) override { record("script " + script); }
  void native_detach() override { record("detached"); }

 private:
  void record(std::string call) {
    calls.push_back(std::move(call));
    threads.push_back(std::this_thread::get_id());
  }
};

TEST(WebViewBase, ResolvesAgainstTheLocalOriginAndRunsOnTheMainThreadInOrder) {
  App app;
  auto view = std::make_shared<RecordingView>(app.link());
  ASSERT_TRUE(view->navigate("index.html"));
  ASSERT_TRUE(view->evaluate_script("1+1"));
  EXPECT_EQ(view->calls, (Entries{"navigate norvo://localhost/", "script 1+1"}));  // at once here

  std::thread([view] {
    EXPECT_TRUE(view->navigate("https://norvo.ru/app"));
    EXPECT_TRUE(view->evaluate_script("2+2"));
  }).join();
  EXPECT_EQ(view->calls.size(), 2u);  // queued, not run on the other thread
  app.run_posted();
  EXPECT_EQ(view->calls, (Entries{"navigate norvo://localhost/", "script 1+1", "navigate https://norvo.ru/app",
                                  "script 2+2"}));
  for (const auto& thread : view->threads) EXPECT_EQ(thread, std::this_thread::get_id());
}

TEST(WebViewBase, RefusedOnceTheWindowIsGoneOrTheApplicationHasEnded) {
  App app;
  auto view = std::make_shared<RecordingView>(app.link());
  std::thread([view] { EXPECT_TRUE(view->evaluate_script("queued")); }).join();
  view->detach();
  app.run_posted();  // what was queued before is dropped
  EXPECT_EQ(view->calls, (Entries{"detached"}));
  for (const auto& refused : {view->navigate("index.html"), view->evaluate_script("1")}) {
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "the window is gone");
  }

  auto other = std::make_shared<RecordingView>(app.link());
  app.detach();
  EXPECT_EQ(other->navigate("index.html").error().message, "the application has ended");
  std::thread([other] {
    const auto refused = other->evaluate_script("1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "the application has ended");
  }).join();
  EXPECT_TRUE(other->calls.empty());
}

}  // namespace
