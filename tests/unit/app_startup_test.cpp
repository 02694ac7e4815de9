/*
 * Tests start-up and setup_app on the recording platform. fake_builder wraps the real builder so
 * it creates a bare FakeApp that a test can adjust before build. The tests cover the order of
 * service registration, handing over to a running instance, failure exits, matching of the
 * --minimized flag, the first-run autostart marker, the main window's description, and escaping in
 * the init script preamble.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "app_fixture.h"
#include "core/web_assets.h"

namespace {

// ---------------------------------------------------------------------------------------
// Start-up

// The real builder over the recording platform.
std::unique_ptr<FakeApp> made;
// The factory checks the identifier it is given, then builds a bare FakeApp with args {"norvo"};
// prepare, if set, adjusts it before the builder continues.
shell::Builder fake_builder(std::function<void(FakeApp&)> prepare = {}) {
  return shell::Builder([prepare](const shell::Context& context) -> std::unique_ptr<shell::AppBase> {
    EXPECT_EQ(context.identifier, "ru.norvo.desktop");
    auto app = std::make_unique<FakeApp>(Entries{"norvo"}, /*bare=*/true);
    if (prepare) prepare(*app);
    return app;
  });
}

TEST(Startup, RegistersServicesInOrderThenRunsSetupInTheLoopAndSavesTheWindowState) {
  TempDir dir;
  norvo::testing::Journal outside;
  auto builder = fake_builder([&](FakeApp& a) {
    // The app is built inside app::run where the test cannot reach it, so its journal echoes into
    // outside.
    a.journal.echo = &outside;
    a.data_dir = dir.path;
  });
  EXPECT_EQ(app::run(builder), 0);
  // The services are open, single instance, autostart, ready and run; after them, setup creates
  // the window and tray and enables autostart on this first start.
  EXPECT_EQ(outside.entries(), (Entries{"open", "single-instance", "autostart --minimized", "ready", "run",
                                        "create window main visible", "create tray main", "autostart enable"}));
  EXPECT_TRUE(std::filesystem::exists(dir.path / ".window-state.json"));
  EXPECT_NE(read_file(dir.path / ".window-state.json").find("\"main\""), std::string::npos);
}

TEST(Startup, ServicesAreSetUpInRegistrationOrder) {
  FakeApp* seen = nullptr;
  auto builder = fake_builder([&](FakeApp& a) { seen = &a; });
  // Registering autostart before single_instance must put autostart first in the journal, the
  // reverse of app::run's order.
  builder.autostart({"--minimized"}).single_instance(app::handle_second_instance);
  auto built = builder.build(norvo::testing::fake_context());
  ASSERT_TRUE(built);
  EXPECT_EQ(seen->journal.entries(), (Entries{"open", "autostart --minimized", "single-instance", "ready"}));
}

TEST(Startup, SecondStartHandsOverAndRunsNothing) {
  bool ran_setup = false;
  // second_start makes run hand over to the running instance and return 0 without calling setup.
  auto builder = fake_builder([](FakeApp& a) { a.second_start = true; });
  builder.single_instance(app::handle_second_instance).setup([&](shell::App&) {
    ran_setup = true;
    return norvo::Status{};
  });
  auto built = builder.build(norvo::testing::fake_context());
  ASSERT_TRUE(built);
  EXPECT_EQ((*built)->run(), 0);
  EXPECT_FALSE(ran_setup);
}

TEST(Startup, FailedSetupWritesItsLineAndEndsWithCodeOne) {
  auto builder = fake_builder([](FakeApp& a) { a.fail_window = true; });
  builder.setup(app::setup_app);
  auto built = builder.build(norvo::testing::fake_context());
  ASSERT_TRUE(built);
  ::testing::internal::CaptureStderr();
  // A failed setup prints its error after "Failed to setup app: " and run returns 1.
  EXPECT_EQ((*built)->run(), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to setup app: no web engine\n");
}

#if GTEST_HAS_DEATH_TEST
TEST(StartupDeathTest, BuildFailureStopsWithTheMessage) {
  auto builder = fake_builder([](FakeApp& a) { a.fail_open = true; });
  EXPECT_EXIT(app::run(builder), ::testing::ExitedWithCode(1), "error while running Norvo: no display");
}

TEST(StartupDeathTest, MissingWindowIconStopsTheProgram) {
  FakeApp fake;
  fake.remove_icon();
  // Without an icon, setup_app ends the process with code 1, and the output must include the
  // quoted text.
  EXPECT_EXIT((void)app::setup_app(fake), ::testing::ExitedWithCode(1), "иконка приложения");
}
#endif

TEST(Startup, MinimizedFlagMatchesOnlyTheExactArgument) {
  struct Case {
    Entries args;
    bool minimized;
  };
  const Case cases[] = {
      {{"norvo"}, false},
      {{"norvo", "--minimized"}, true},
      {{"--minimized"}, true},  // the program path counts too
      {{"norvo", "a", "--minimized", "b"}, true},
      {{"norvo", "--MINIMIZED"}, false},
      {{"norvo", "-minimized"}, false},
      {{"norvo", "--minimized=1"}, false},
      {{"norvo", "--minimize"}, false},
      {{"norvo", " --minimized"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::has_minimized_flag(c.args), c.minimized) << c.args.back();
  }
}

TEST(Setup, FirstStartEnablesAutostartOnceAndWritesTheMarker) {
  TempDir dir;
  FakeApp first;
  first.data_dir = dir.path / "ru.norvo.desktop";
  ASSERT_TRUE(app::setup_app(first));
  // On a first start, autostart is enabled and the marker file holds "1".
  EXPECT_TRUE(first.fake_autostart().enabled);
  EXPECT_EQ(read_file(*first.data_dir / "autostart-initialized"), "1");

  // The user switched it off; the next start leaves it alone.
  FakeApp second;
  second.data_dir = first.data_dir;
  ASSERT_TRUE(app::setup_app(second));
  EXPECT_FALSE(second.fake_autostart().enabled);
  for (const auto& e : second.journal.entries()) EXPECT_NE(e, "autostart enable");
}

// Start with the system is switched on only by a start that got its window and tray, and
// the tray's mark shows it at once.
TEST(Setup, FirstRunStepOnlyAfterTheWindowAndTheTray) {
  struct Case {
    bool fail_window;
    bool fail_tray;
  };
  // Each case gets a fresh folder, so a marker from an earlier case cannot hide a missing step.
  for (const Case c : {Case{true, false}, Case{false, true}, Case{false, false}}) {
    TempDir dir;
    FakeApp fake;
    fake.data_dir = dir.path;
    fake.fail_window = c.fail_window;
    fake.fail_tray = c.fail_tray;
    const bool good = !c.fail_window && !c.fail_tray;
    EXPECT_EQ(static_cast<bool>(app::setup_app(fake)), good);
    EXPECT_EQ(fake.fake_autostart().enabled, good) << c.fail_window << c.fail_tray;
    EXPECT_EQ(std::filesystem::exists(dir.path / "autostart-initialized"), good);
    if (!good) continue;
    EXPECT_EQ(fake.journal.entries(), (Entries{"create window main visible", "create tray main", "autostart enable"}));
    // The tray's autostart check is already set once enabling succeeds.
    EXPECT_TRUE(fake.tray->checks.at("autostart"));
  }
}

TEST(Setup, FailedEnableWritesNoMarkerSoTheNextStartRetries) {
  TempDir dir;
  FakeApp fake;
  fake.data_dir = dir.path;
  // Enabling fails, so no marker is written and the next start tries again.
  fake.fake_autostart().fail_enable = true;
  ASSERT_TRUE(app::setup_app(fake));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "autostart-initialized"));
}

TEST(Setup, MarkerThatIsAFolderCountsAsPresent) {
  TempDir dir;
  // The marker is only tested for existence, so a folder under its name also counts.
  std::filesystem::create_directories(dir.path / "autostart-initialized");
  FakeApp fake;
  fake.data_dir = dir.path;
  ASSERT_TRUE(app::setup_app(fake));
  EXPECT_FALSE(fake.fake_autostart().enabled);
}

TEST(Setup, NoDataFolderSkipsTheFirstRunStep) {
  // With no data folder the first-run step is skipped, but the window is still made.
  FakeApp fake;
  ASSERT_TRUE(app::setup_app(fake));
  EXPECT_FALSE(fake.fake_autostart().enabled);
  EXPECT_TRUE(fake.main_window());
}

TEST(Setup, MainWindowDescription) {
  FakeApp fake;
  ASSERT_TRUE(app::setup_app(fake));
  const auto window = fake.main_window();
  ASSERT_TRUE(window);
  const auto& d = window->description();
  EXPECT_EQ(d.label, "main");
  EXPECT_EQ(d.address, "index.html");
  EXPECT_EQ(d.title, "Norvo");
  EXPECT_EQ(d.user_agent, norvo::identity::user_agent);
  EXPECT_EQ(d.inner_size.width, 1200);
  EXPECT_EQ(d.inner_size.height, 800);
  EXPECT_EQ(d.min_inner_size.width, 420);
  EXPECT_EQ(d.min_inner_size.height, 500);
  EXPECT_TRUE(d.visible);
  EXPECT_TRUE(d.on_navigation);
  EXPECT_TRUE(d.on_page_load);
  // request_close returning true is expected even though the window is only hidden, not closed.
  EXPECT_TRUE(window->request_close()) << "closing only hides";
  EXPECT_EQ(d.init_script, "window.__NORVO_BASE__ = \"" + std::string(norvo::identity::base_url) +
                               "\";\nwindow.__NORVO_START__ = \"" +
                               std::string(norvo::identity::start_page_url) + "\";\n" +
                               std::string(norvo::web::bridge_script));
}

TEST(Setup, MinimizedStartCreatesAHiddenWindowAndTheTray) {
  // The --minimized argument gives a hidden window, and the journal shows no autostart step here.
  FakeApp fake({"norvo", "--minimized"});
  ASSERT_TRUE(app::setup_app(fake));
  EXPECT_EQ(fake.journal.entries(), (Entries{"create window main hidden", "create tray main"}));
}

TEST(Setup, WindowOrTrayFailureIsReturned) {
  FakeApp no_window;
  no_window.fail_window = true;
  const auto status = app::setup_app(no_window);
  EXPECT_FALSE(status);
  EXPECT_EQ(status.error().message, "no web engine");
  // A window failure returns before the tray is made.
  EXPECT_FALSE(no_window.tray);

  FakeApp no_tray;
  no_tray.fail_tray = true;
  EXPECT_EQ(app::setup_app(no_tray).error().message, "no notification area");
}

TEST(InitScript, PreambleEscapesAsJsonStringLiterals) {
  // Each value becomes a JSON string literal assigned to its global, followed by the bridge script
  // unchanged.
  EXPECT_EQ(app::compose_init_script("https://a.example", "http://x/index.html", "B();"),
            "window.__NORVO_BASE__ = \"https://a.example\";\n"
            "window.__NORVO_START__ = \"http://x/index.html\";\nB();");
  EXPECT_EQ(app::compose_init_script("a\"b\\c", "", ""),
            "window.__NORVO_BASE__ = \"a\\\"b\\\\c\";\nwindow.__NORVO_START__ = \"\";\n");
  // A value that cannot be encoded (invalid UTF-8) stands as the empty literal.
  EXPECT_EQ(app::compose_init_script("\xff", "s", ""),
            "window.__NORVO_BASE__ = \"\";\nwindow.__NORVO_START__ = \"s\";\n");
}

}  // namespace
