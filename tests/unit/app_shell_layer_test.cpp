/*
 * Drives the shared shell layer through the recording platform. A window's message is checked
 * against the address the engine reports. Saved geometry and page scripts are applied when the
 * window is created. A session end writes the window state before returning. An exit while a
 * watchdog thread sleeps releases the web view on the main thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "app_fixture.h"

namespace {

// ---------------------------------------------------------------------------------------
// The shared shell layer, through the recording platform

TEST(ShellLayer, EnvelopeFromADocumentNoLongerShownIsRefused) {
  FakeApp fake;
  // Messages now go through app::handle_command, so window->message exercises the full path from
  // envelope to journal.
  fake.use_command_handler(app::handle_command);
  ASSERT_TRUE(app::setup_app(fake));
  auto window = fake.main_window();
  fake.journal.clear();
  // This is the envelope without the caller's address and its closing characters; each use appends
  // both.
  const std::string open = R"({"command":"open_external","args":"{\"url\":\"https://example.com/\"}","url":")";
  // The page that sent it is being replaced by a sign-in provider's page.
  auto reply = window->message(open + site("/app") + "\"}", "https://oauth.yandex.ru/authorize");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.json, "the calling page is no longer shown");
  EXPECT_TRUE(fake.journal.entries().empty());
  // The cases are an empty text, a JSON array, an object without the fields, and a url that is a
  // number. Each must be refused with text that starts with "malformed call".
  for (const char* malformed : {"", "[]", "{}", R"({"command":"page_ready","args":"","url":5})"}) {
    const auto reply = window->message(malformed, site("/app"));
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json.rfind("malformed call", 0), 0u) << malformed << ": " << reply.json;
  }
  // From the document shown, the same call goes through with the engine's address as caller.
  reply = window->message(open + site("/app") + "\"}", site("/app"));
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.json, "null");
  EXPECT_EQ(fake.journal.entries(), Entries{"open https://example.com/"});
}

TEST(ShellLayer, WindowGetsThePageScriptsAndTheSavedGeometry) {
  TempDir dir;
  // Saved state for "main" gives 900×700 at (40, 50), which the created window must receive.
  std::ofstream(dir.path / "state.json") << R"({"main":{"width":900,"height":700,"x":40,"y":50,)"
                                            R"("prev_x":40,"prev_y":50,"maximized":false,)"
                                            R"("visible":true,"decorated":true,"fullscreen":false}})";
  FakeApp fake;
  fake.data_dir = dir.path;
  fake.use_window_state({"state.json", norvo::window_state::flags::program});
  ASSERT_TRUE(app::setup_app(fake));
  const auto window = fake.main_window();
  EXPECT_EQ(window->size, (norvo::window_state::Size{900, 700}));
  EXPECT_EQ(window->position, (norvo::window_state::Position{40, 50}));
  EXPECT_EQ(window->opened_address, std::string(norvo::identity::local_origin) + "/");
  ASSERT_EQ(window->page_scripts.size(), 1u) << "no opener script unless registered";
  // The only page script is the description's init script.
  EXPECT_EQ(window->page_scripts[0], window->description().init_script);
}

TEST(ShellLayer, SessionEndWritesTheWindowStateAtOnceAndExitsWithZero) {
  TempDir dir;
  FakeApp fake;
  fake.data_dir = dir.path;
  fake.use_window_state({"state.json", norvo::window_state::flags::program});
  ASSERT_TRUE(app::setup_app(fake));
  const auto window = fake.main_window();
  // report_change on its own may not write yet; after report_session_end, the state must already
  // be on disk.
  window->position = {333, 222};
  window->report_change();
  window->report_session_end();
  // Written before the loop gets to run again: the process may be ended right after.
  const std::string saved = read_file(dir.path / "state.json");
  // The file is checked for the x value as written, with a space after the colon.
  EXPECT_NE(saved.find("\"x\": 333"), std::string::npos) << saved;
  EXPECT_EQ(fake.run(), 0);
}

TEST(ShellLayer, ExitWhileAWatchdogSleepsReleasesTheWebViewOnTheMainThread) {
  // released_on is shared, so the record survives the FakeApp and its window.
  auto released_on = std::make_shared<std::thread::id>();
  std::thread sleeper;
  app::Watchdog w;
  w.delay = std::chrono::milliseconds(200);
  // spawn is replaced so the watchdog's sleeping task runs on a thread this test can join after
  // the application is gone.
  w.spawn = [&](std::function<void()> task) {
    sleeper = std::thread(std::move(task));
    return true;
  };
  {
    FakeApp fake;
    ASSERT_TRUE(app::setup_app(fake));
    auto window = fake.main_window();
    window->view->released_on = released_on;
    const auto page = *norvo::url::parse(site("/app"));
    // A started load followed by a finished one sets the watchdog running, and it sleeps for its
    // 200 ms delay.
    app::handle_page_load(w, fake.handle(), window->webview(), page, shell::PageLoad::started);
    app::handle_page_load(w, fake.handle(), window->webview(), page, shell::PageLoad::finished);
    ASSERT_TRUE(fake.exit(0));
    fake.run_posted();
  }  // the application ends with the thread still asleep
  // Although the exit happens while the thread sleeps, the web view must still be released on the
  // test thread.
  EXPECT_EQ(*released_on, std::this_thread::get_id());
  sleeper.join();  // wakes, finds the application gone, does nothing
}

}  // namespace
