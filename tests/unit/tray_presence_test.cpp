// Where the window goes when it is closed or started hidden, with and without a tray icon on
// the desktop, and the one explanation of the first close.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.h"
#include "fake_shell.h"
#include "temp_files.h"

namespace {

namespace app = norvo::app;
using norvo::testing::FakeApp;
using norvo::testing::TempDir;
using Entries = std::vector<std::string>;

TEST(TrayPresence, CloseHidesWithAnIconAndMinimisesWithout) {
  for (const bool icon_on_desktop : {true, false}) {
    FakeApp fake;
    ASSERT_TRUE(app::setup_app(fake));
    fake.tray->on_desktop = icon_on_desktop;
    fake.journal.clear();
    EXPECT_TRUE(fake.main_window()->request_close()) << "the window is kept either way";
    EXPECT_EQ(fake.journal.entries(), (Entries{icon_on_desktop ? "window main: hide" : "window main: minimize"}));
  }
}

TEST(TrayPresence, HiddenStartWithoutAnIconStartsMinimised) {
  FakeApp fake({"norvo", "--minimized"});
  ASSERT_TRUE(app::setup_app(fake));
  EXPECT_EQ(fake.journal.entries(), (Entries{"create window main hidden", "create tray main"}));

  FakeApp bare({"norvo", "--minimized"});
  bare.tray_on_desktop = false;
  ASSERT_TRUE(app::setup_app(bare));
  EXPECT_EQ(bare.journal.entries(),
            (Entries{"create window main hidden", "create tray main", "window main: minimize"}));
}

TEST(TrayPresence, TheFirstCloseIsExplainedOnceAndRetriedWhenNotShown) {
  TempDir dir;
  FakeApp fake;
  fake.data_dir = dir.path;
  ASSERT_TRUE(app::setup_app(fake));
  const auto notes = [&fake] {
    int n = 0;
    for (const auto& e : fake.journal.entries()) n += e.rfind("notify ", 0) == 0 ? 1 : 0;
    return n;
  };

  fake.notifier_.fail = true;  // the notification server refuses: nothing is remembered
  fake.journal.clear();
  EXPECT_TRUE(fake.main_window()->request_close());
  EXPECT_EQ(notes(), 1);
  EXPECT_FALSE(std::filesystem::exists(dir.path / app::kCloseExplainedMarker));

  fake.notifier_.fail = false;
  fake.journal.clear();
  EXPECT_TRUE(fake.main_window()->request_close());
  EXPECT_EQ(fake.journal.entries(),
            (Entries{"window main: hide", "notify Norvo | Norvo продолжает работать в области уведомлений"}));
  EXPECT_TRUE(std::filesystem::exists(dir.path / app::kCloseExplainedMarker));

  fake.journal.clear();
  EXPECT_TRUE(fake.main_window()->request_close());
  EXPECT_EQ(notes(), 0) << "explained once";

  // Its click brings the window back.
  ASSERT_EQ(fake.notifier_.clicks.size(), 1u);
  fake.journal.clear();
  fake.notifier_.clicks[0]();
  fake.run_posted();
  EXPECT_EQ(fake.journal.entries(), (Entries{"window main: unminimize", "window main: show", "window main: focus",
                                             "eval " + std::string(app::kCheckNowScript)}));
}

}  // namespace
