/*
 * Unit tests for the desktop app layer, run against FakeApp, a recording platform that logs each
 * side effect as a string in its journal so tests can compare whole sequences. The tests cover
 * start-up service order, setup of the main window and tray, the first-run autostart marker,
 * routing of navigations, the load watchdog, recovery from crashed pages, notifications, the
 * shared message envelope and command access checks. Most tests call app::setup_app on a fresh
 * FakeApp, clear the journal, trigger one event and then compare the journal. Work posted to the
 * app's queue runs only when run_posted is called, so tests drain the queue before they check.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <norvo/identity.h>

#include "app/app.h"
#include "core/web_assets.h"
#include "fake_shell.h"
#include "temp_files.h"

namespace {

namespace app = norvo::app;
namespace shell = norvo::shell;
using norvo::testing::FakeApp;
using norvo::testing::read_file;
using norvo::testing::TempDir;
using Entries = std::vector<std::string>;

// Appends path to identity::base_url, so site("/app") is an absolute address on the app's own
// site. The path should begin with a slash.
std::string site(std::string_view path) { return std::string(norvo::identity::base_url) + std::string(path); }



// ---------------------------------------------------------------------------------------
// Start-up

// The real builder over the recording platform.
std::unique_ptr<FakeApp> made;
// Returns a real shell::Builder whose factory makes a FakeApp with program arguments {"norvo"}.
// prepare runs on that app before it is handed back, so a test can set failure flags or a data
// folder first.
shell::Builder fake_builder(std::function<void(FakeApp&)> prepare = {}) {
  return shell::Builder([prepare](const shell::Context& context) -> std::unique_ptr<shell::AppBase> {
    // Checked on every factory call, so each test that builds through this helper also confirms
    // the identifier the builder passes in.
    EXPECT_EQ(context.identifier, "ru.norvo.desktop");
    auto app = std::make_unique<FakeApp>(Entries{"norvo"}, /*bare=*/true);
    if (prepare) prepare(*app);
    return app;
  });
}

// Runs app::run end to end. echo copies each journal entry into outside, which can still be read
// after run returns. The expected order is: services open, single-instance and autostart register,
// "ready", then "run", and only then setup creates the window and tray. Because the folder is
// empty, this counts as a first start and ends with "autostart enable".
TEST(Startup, RegistersServicesInOrderThenRunsSetupInTheLoopAndSavesTheWindowState) {
  TempDir dir;
  norvo::testing::Journal outside;
  auto builder = fake_builder([&](FakeApp& a) {
    a.journal.echo = &outside;
    a.data_dir = dir.path;
  });
  // Zero means the loop ended normally, with no setup or build failure.
  EXPECT_EQ(app::run(builder), 0);
  EXPECT_EQ(outside.entries(), (Entries{"open", "single-instance", "autostart --minimized", "ready", "run",
                                        "create window main visible", "create tray main", "autostart enable"}));
  // The window state is written to .window-state.json in the data folder, and the file has an
  // entry keyed by the window label "main".
  EXPECT_TRUE(std::filesystem::exists(dir.path / ".window-state.json"));
  EXPECT_NE(read_file(dir.path / ".window-state.json").find("\"main\""), std::string::npos);
}

// The registration order here is autostart first, then single-instance, and the journal follows
// it. This is the reverse of the order seen through app::run, so services are set up in
// registration order, not in a fixed order.
TEST(Startup, ServicesAreSetUpInRegistrationOrder) {
  FakeApp* seen = nullptr;
  auto builder = fake_builder([&](FakeApp& a) { seen = &a; });
  builder.autostart({"--minimized"}).single_instance(app::handle_second_instance);
  auto built = builder.build(norvo::testing::fake_context());
  ASSERT_TRUE(built);
  // No "run" appears because build only opens and readies the app; it never enters the loop.
  EXPECT_EQ(seen->journal.entries(), (Entries{"open", "autostart --minimized", "single-instance", "ready"}));
}

// second_start makes the fake report that another instance already owns the app. run then hands
// over and returns 0 without calling the setup callback.
TEST(Startup, SecondStartHandsOverAndRunsNothing) {
  bool ran_setup = false;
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

// fail_window makes window creation fail with "no web engine". run prints that message after a
// fixed prefix, as one stderr line, and returns 1 instead of 0.
TEST(Startup, FailedSetupWritesItsLineAndEndsWithCodeOne) {
  auto builder = fake_builder([](FakeApp& a) { a.fail_window = true; });
  builder.setup(app::setup_app);
  auto built = builder.build(norvo::testing::fake_context());
  ASSERT_TRUE(built);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ((*built)->run(), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to setup app: no web engine\n");
}

#if GTEST_HAS_DEATH_TEST
// A failure during build (fail_open reports "no display") ends the whole process with exit code 1,
// and stderr must match the given text. That is why this is a death test and not a return-value
// check.
TEST(StartupDeathTest, BuildFailureStopsWithTheMessage) {
  auto builder = fake_builder([](FakeApp& a) { a.fail_open = true; });
  EXPECT_EXIT(app::run(builder), ::testing::ExitedWithCode(1), "error while running Norvo: no display");
}

// With no default window icon, setup_app ends the process with code 1 rather than returning a
// status. The (void) drops the status it would have returned.
TEST(StartupDeathTest, MissingWindowIconStopsTheProgram) {
  FakeApp fake;
  fake.remove_icon();
  EXPECT_EXIT((void)app::setup_app(fake), ::testing::ExitedWithCode(1), "иконка приложения");
}
#endif

// The flag counts only when an element equals "--minimized" exactly, wherever it sits, including
// the first element. Changes in case, dash count, an =value suffix, truncation or a leading space
// all fail.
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
    // Streams the last argument so a failing case can be identified.
    EXPECT_EQ(app::has_minimized_flag(c.args), c.minimized) << c.args.back();
  }
}

// On a first start with a data folder, setup enables autostart and writes the marker file with
// contents "1". A second app that shares the folder sees the marker and does nothing, even though
// its fake autostart starts disabled, which is how the user's choice is respected.
TEST(Setup, FirstStartEnablesAutostartOnceAndWritesTheMarker) {
  TempDir dir;
  FakeApp first;
  first.data_dir = dir.path / "ru.norvo.desktop";
  ASSERT_TRUE(app::setup_app(first));
  EXPECT_TRUE(first.fake_autostart().enabled);
  EXPECT_EQ(read_file(*first.data_dir / "autostart-initialized"), "1");

  // The user switched it off; the next start leaves it alone.
  FakeApp second;
  // The same folder is shared so that the marker written by the first app is found.
  second.data_dir = first.data_dir;
  ASSERT_TRUE(app::setup_app(second));
  EXPECT_FALSE(second.fake_autostart().enabled);
  // Checks that no enable call happened at all, not only that the final state is off.
  for (const auto& e : second.journal.entries()) EXPECT_NE(e, "autostart enable");
}

// Start with the system is switched on only by a start that got its window and tray, and
// the tray's mark shows it at once.
TEST(Setup, FirstRunStepOnlyAfterTheWindowAndTheTray) {
  // Each case fails at most one of window and tray creation. Only the last case fails neither.
  struct Case {
    bool fail_window;
    bool fail_tray;
  };
  for (const Case c : {Case{true, false}, Case{false, true}, Case{false, false}}) {
    TempDir dir;
    FakeApp fake;
    fake.data_dir = dir.path;
    fake.fail_window = c.fail_window;
    fake.fail_tray = c.fail_tray;
    // The setup status, the autostart state and the marker file all follow this one flag.
    const bool good = !c.fail_window && !c.fail_tray;
    EXPECT_EQ(static_cast<bool>(app::setup_app(fake)), good);
    EXPECT_EQ(fake.fake_autostart().enabled, good) << c.fail_window << c.fail_tray;
    EXPECT_EQ(std::filesystem::exists(dir.path / "autostart-initialized"), good);
    if (!good) continue;
    EXPECT_EQ(fake.journal.entries(), (Entries{"create window main visible", "create tray main", "autostart enable"}));
    // The tray's check mark is already true straight after the first-run enable.
    EXPECT_TRUE(fake.tray->checks.at("autostart"));
  }
}

// When enable fails, setup still succeeds but writes no marker. The first-run step therefore
// repeats on the next start.
TEST(Setup, FailedEnableWritesNoMarkerSoTheNextStartRetries) {
  TempDir dir;
  FakeApp fake;
  fake.data_dir = dir.path;
  fake.fake_autostart().fail_enable = true;
  ASSERT_TRUE(app::setup_app(fake));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "autostart-initialized"));
}

// The marker is tested for existence, not read, so a folder with that name also suppresses the
// first-run enable.
TEST(Setup, MarkerThatIsAFolderCountsAsPresent) {
  TempDir dir;
  std::filesystem::create_directories(dir.path / "autostart-initialized");
  FakeApp fake;
  fake.data_dir = dir.path;
  ASSERT_TRUE(app::setup_app(fake));
  EXPECT_FALSE(fake.fake_autostart().enabled);
}

// A default FakeApp has no data folder. The first-run step is skipped while the window is still
// created.
TEST(Setup, NoDataFolderSkipsTheFirstRunStep) {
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
  // request_close reports true while the window stays alive; the close test below shows the
  // request turning into a hide.
  EXPECT_TRUE(window->request_close()) << "closing only hides";
  // The init script is the preamble made by compose_init_script from the base and start-page
  // addresses, followed by the web bridge script.
  EXPECT_EQ(d.init_script, "window.__NORVO_BASE__ = \"" + std::string(norvo::identity::base_url) +
                               "\";\nwindow.__NORVO_START__ = \"" +
                               std::string(norvo::identity::start_page_url) + "\";\n" +
                               std::string(norvo::web::bridge_script));
}

// The flag switches the window to hidden but still creates the tray. There is no autostart entry
// because this app has no data folder.
TEST(Setup, MinimizedStartCreatesAHiddenWindowAndTheTray) {
  FakeApp fake({"norvo", "--minimized"});
  ASSERT_TRUE(app::setup_app(fake));
  EXPECT_EQ(fake.journal.entries(), (Entries{"create window main hidden", "create tray main"}));
}

// A window failure is returned as the status error, and setup stops before the tray is created. A
// tray failure carries its own message.
TEST(Setup, WindowOrTrayFailureIsReturned) {
  FakeApp no_window;
  no_window.fail_window = true;
  const auto status = app::setup_app(no_window);
  EXPECT_FALSE(status);
  EXPECT_EQ(status.error().message, "no web engine");
  EXPECT_FALSE(no_window.tray);

  FakeApp no_tray;
  no_tray.fail_tray = true;
  EXPECT_EQ(app::setup_app(no_tray).error().message, "no notification area");
}

// Each value is written as a JSON string literal: for example, a"b\c becomes "a\"b\\c". The
// trailing script is appended unchanged, even when it is empty.
TEST(InitScript, PreambleEscapesAsJsonStringLiterals) {
  EXPECT_EQ(app::compose_init_script("https://a.example", "http://x/index.html", "B();"),
            "window.__NORVO_BASE__ = \"https://a.example\";\n"
            "window.__NORVO_START__ = \"http://x/index.html\";\nB();");
  EXPECT_EQ(app::compose_init_script("a\"b\\c", "", ""),
            "window.__NORVO_BASE__ = \"a\\\"b\\\\c\";\nwindow.__NORVO_START__ = \"\";\n");
  // A value that cannot be encoded (invalid UTF-8) stands as the empty literal.
  EXPECT_EQ(app::compose_init_script("\xff", "s", ""),
            "window.__NORVO_BASE__ = \"\";\nwindow.__NORVO_START__ = \"s\";\n");
}

// ---------------------------------------------------------------------------------------
// Window

TEST(MainWindow, CloseRequestHidesInsteadOfClosing) {
  FakeApp fake;
  ASSERT_TRUE(app::setup_app(fake));
  auto window = fake.main_window();
  // Cleared so that only the effects of the close request are compared.
  fake.journal.clear();
  // After the request and the change report, the journal holds a single hide and no close.
  EXPECT_TRUE(window->request_close());
  window->report_change();
  EXPECT_EQ(fake.journal.entries(), (Entries{"window main: hide"}));
}

TEST(MainWindow, ShowRestoresShowsAndFocusesInOrder) {
  FakeApp fake;
  // show_main_window looks up the main window and does nothing when there isn't one.
  app::show_main_window(fake);  // no window yet: nothing
  EXPECT_TRUE(fake.journal.entries().empty());
  ASSERT_TRUE(app::setup_app(fake));
  fake.journal.clear();
  // A second instance always brings the window forward, whatever its arguments are; even
  // --minimized is ignored. The order is unminimize, show, focus.
  app::handle_second_instance(fake, {"norvo", "--minimized"}, "/tmp");
  EXPECT_EQ(fake.journal.entries(),
            (Entries{"window main: unminimize", "window main: show", "window main: focus"}));
}

// ---------------------------------------------------------------------------------------
// Tray

TEST(Tray, MenuEntriesAndIcon) {
  // The fake reports autostart as already enabled and the data folder is removed. The check mark
  // therefore comes from the query and not from a first-run enable.
  FakeApp fake;
  fake.fake_autostart().enabled = true;
  fake.data_dir.reset();
  ASSERT_TRUE(app::setup_app(fake));
  ASSERT_TRUE(fake.tray);
  using Kind = shell::MenuEntry::Kind;
  const auto& e = fake.tray->description.menu;
  // Exactly four entries: open, the autostart check item, a separator and quit.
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
  // The menu stays off left click because a left-button release shows the window instead (see
  // OnlyALeftButtonReleaseShowsTheWindow).
  EXPECT_FALSE(fake.tray->description.menu_on_left_click);
  // The tray icon reuses the window's default icon pixels.
  EXPECT_EQ(fake.tray->description.icon.rgba, fake.default_window_icon()->rgba);
}

// When the state query fails, the mark is left clear even though autostart is actually enabled.
TEST(Tray, FailedAutostartQueryLeavesTheMarkClear) {
  FakeApp fake;
  fake.fake_autostart().enabled = true;
  fake.fake_autostart().fail_query = true;
  ASSERT_TRUE(app::setup_app(fake));
  EXPECT_FALSE(fake.tray->checks.at("autostart"));
}

// The action is chosen from a query: enabled leads to disable, and otherwise (including a failed
// query) to enable. The mark is then set from a fresh read-back. A failing query gives false, and
// a failed enable leaves the old false state shown.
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
    // The mark starts opposite to the expected result, so the test proves the handler rewrites it.
    fake.tray->checks.at("autostart") = !c.mark;
    fake.journal.clear();
    fake.choose("autostart");
    EXPECT_EQ(fake.journal.entries(), Entries{c.action});
    EXPECT_EQ(fake.tray->checks.at("autostart"), c.mark) << c.action;
  }
}

// Menu ids match exactly and case-sensitively, so "Quit" and "" are ignored. run_posted drains
// anything the handlers posted before the journal is read.
TEST(Tray, MenuItemsByExactId) {
  FakeApp fake;
  ASSERT_TRUE(app::setup_app(fake));
  fake.journal.clear();
  fake.choose("open");
  fake.choose("Quit");
  fake.choose("");
  fake.choose("quit");
  fake.run_posted();
  EXPECT_EQ(fake.journal.entries(), (Entries{"window main: unminimize", "window main: show",
                                             "window main: focus", "quit"}));
}

// Only a single click with the left button in the up state shows the window. Any journal entry at
// all counts as showing.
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

// ---------------------------------------------------------------------------------------
// Navigation

TEST(Navigation, ForeignAddressesGoToTheDefaultBrowserAndAreCancelled) {
  FakeApp fake;
  ASSERT_TRUE(app::setup_app(fake));
  const auto& nav = fake.main_window()->description().on_navigation;
  fake.journal.clear();
  // A true return lets the navigation proceed. Own-site addresses, the sign-in provider's page and
  // the start page are all allowed.
  EXPECT_TRUE(nav(*norvo::url::parse(site("/app"))));
  EXPECT_TRUE(nav(*norvo::url::parse("https://oauth.yandex.ru/authorize")));
  EXPECT_TRUE(nav(*norvo::url::parse(norvo::identity::start_page_url)));
  // A foreign address is cancelled with false and opened in the default browser by its normalised
  // href: scheme and host lowercased, the space percent-encoded.
  EXPECT_FALSE(nav(*norvo::url::parse("HTTPS://Example.com/a b")));
  EXPECT_EQ(fake.journal.entries(), (Entries{"open https://example.com/a%20b"}));
}

// ---------------------------------------------------------------------------------------
// Watchdog

struct ManualWatchdog {
  // The watchdog under test, with zero delay and a spawn that only queues, so the test decides
  // when the check runs.
  app::Watchdog watchdog;
  // Tasks the watchdog asked to run on a thread, held until run_all.
  std::vector<std::function<void()>> pending;
  ManualWatchdog() {
    watchdog.delay = std::chrono::milliseconds(0);
    // Returning true tells the watchdog its thread started.
    watchdog.spawn = [this](std::function<void()> task) {
      pending.push_back(std::move(task));
      return true;
    };
  }
  // Moves the tasks out first so that any task spawned while running lands in a fresh pending
  // list. clear() then makes the moved-from vector definitely empty.
  void run_all() {
    auto tasks = std::move(pending);
    pending.clear();
    for (auto& t : tasks) t();
  }
};

// A same-site "started" bumps the load generation and page_ready records it as ready. "finished"
// spawns a delayed check, and that check posts a switch to the start page only if the latest load
// is still not ready.
TEST(Watchdog, SwitchesOnlyWhenTheLatestSameSiteLoadNeverReportedReady) {
  norvo::testing::Journal journal;
  auto view = std::make_shared<norvo::testing::FakeWebView>(journal);
  FakeApp host;
  // The space and the fragment show that the return address is the parsed href, form-encoded.
  const auto page = *norvo::url::parse(site("/app?x=1 2#frag"));
  const std::string start = std::string(norvo::identity::start_page_url) + "?return=";

  {  // A page that reported ready: no switch.
    ManualWatchdog w;
    app::handle_page_load(w.watchdog, host.handle(), view, page, shell::PageLoad::started);
    app::page_ready(w.watchdog);
    app::handle_page_load(w.watchdog, host.handle(), view, page, shell::PageLoad::finished);
    w.run_all();
    // The switch reaches the view only through the host's queue, so the queue is drained before
    // checking.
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
  {  // A newer same-site load started before the check: the old watchdog stands down.
    ManualWatchdog w;
    app::handle_page_load(w.watchdog, host.handle(), view, page, shell::PageLoad::started);
    app::handle_page_load(w.watchdog, host.handle(), view, page, shell::PageLoad::finished);
    // A newer start raises the generation after "finished", so the queued check finds a later load
    // and does nothing.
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
    // Foreign pages spawn no check and leave the generation at zero.
    EXPECT_TRUE(w.pending.empty());
    EXPECT_EQ(w.watchdog.counters.load_generation(), 0u);
  }
}

// When spawn refuses the thread, the check never runs and nothing is done in its place.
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

// Uses the process-wide watchdog with a real thread. The delay is cut to 1 ms, and the loop polls
// for up to 10 seconds, draining posted work each time because the switch arrives through the host
// queue.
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
  // Restored before the expectation so later tests in the process see the original delay.
  w.delay = saved;
  EXPECT_EQ(journal.entries().size(), 1u);
}

// Only a parseable, absolute address on the site moves the main window to the start page. Foreign,
// unparseable and relative addresses are ignored, and so is any call made before the window
// exists.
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
  // The return value is the parsed href, not the raw text, which is then form-encoded.
  const std::string expected_return = norvo::url::parse(site("/chat?chat=a b&x=1#m"))->href();
  EXPECT_EQ(fake.journal.entries(),
            Entries{"navigate " + std::string(norvo::identity::start_page_url) +
                    "?return=" + norvo::url::form_urlencode(expected_return)});
}

TEST(StartPage, ReturnIsFormEncoded) {
  // Form encoding turns the space into +, percent-encodes : / ? = & #, and writes the non-ASCII
  // letter as its percent-encoded UTF-8 bytes.
  EXPECT_EQ(app::start_page_address("https://norvo.ru/chat?chat=1 2&b=ё#x"),
            std::string(norvo::identity::start_page_url) +
                "?return=https%3A%2F%2Fnorvo.ru%2Fchat%3Fchat%3D1+2%26b%3D%D1%91%23x");
}

// ---------------------------------------------------------------------------------------
// Notifications

TEST(Toast, ClickBringsTheWindowBackThenCallsThePage) {
  FakeApp fake;
  ASSERT_TRUE(app::setup_app(fake));
  fake.journal.clear();
  // The id is the largest 64-bit unsigned value. The title is passed on as-is, the body is empty,
  // and the tag contains a quote and a backslash.
  app::show_toast(fake, 18446744073709551615ull, "<b>Привет</b>", "", "chat-\"1\\");
  ASSERT_EQ(fake.notifier_.clicks.size(), 1u);
  fake.notifier_.clicks[0]();
  fake.run_posted();
  // A click first restores the window, then evaluates a guarded call to the page's click function.
  // The id is written as exact decimal digits and the tag as an escaped JSON string literal.
  EXPECT_EQ(fake.journal.entries(),
            (Entries{"notify <b>Привет</b> | ", "window main: unminimize", "window main: show",
                     "window main: focus",
                     "eval window.__norvoNotificationClick && window.__norvoNotificationClick("
                     "18446744073709551615, \"chat-\\\"1\\\\\")"}));
}

// A notifier failure produces one stderr line: a fixed prefix, then the error message the fake
// returns.
TEST(Toast, FailureWritesOneLineToStandardError) {
  FakeApp fake;
  fake.notifier_.fail = true;
  ::testing::internal::CaptureStderr();
  app::show_toast(fake, 1, "t", "b", "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Уведомление не показано: Класс не зарегистрирован\n");
}

// The click callback is copied out and called only after the FakeApp is destroyed, once here and
// once on another thread. Both calls must return without touching the ended app.
TEST(Toast, ClickAfterTheApplicationEndedDoesNothing) {
  std::function<void()> click;
  {
    FakeApp fake;
    ASSERT_TRUE(app::setup_app(fake));
    app::show_toast(fake, 1, "t", "b", "x");
    ASSERT_EQ(fake.notifier_.clicks.size(), 1u);
    click = fake.notifier_.clicks[0];
  }
  click();  // the application, its window and its queue are gone
  std::thread elsewhere(click);
  elsewhere.join();
}

// The window always comes back (three entries). The fourth entry, the page call, appears only when
// the shown document is on the site or is the start page; a provider page or an empty address gets
// no call.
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
  for (const auto& c : cases) {
    FakeApp fake;
    ASSERT_TRUE(app::setup_app(fake));
    fake.main_window()->view->shown = c.shown;
    app::show_toast(fake, 5, "t", "b", "tag");
    fake.journal.clear();
    fake.notifier_.clicks.at(0)();
    fake.run_posted();
    const auto entries = fake.journal.entries();
    ASSERT_GE(entries.size(), 3u) << "the window comes back in every case";
    EXPECT_EQ(entries.size() == 4u, c.told) << c.shown;
  }
}

// ---------------------------------------------------------------------------------------
// The shared shell layer, through the recording platform

TEST(ShellLayer, EnvelopeFromADocumentNoLongerShownIsRefused) {
  FakeApp fake;
  // Routes envelopes to handle_command, so the shell layer's parsing and caller check sit in front
  // of the real command code.
  fake.use_command_handler(app::handle_command);
  ASSERT_TRUE(app::setup_app(fake));
  auto window = fake.main_window();
  fake.journal.clear();
  // The envelope is JSON with command, args (itself JSON text inside a string) and url.
  const std::string open = R"({"command":"open_external","args":"{\"url\":\"https://example.com/\"}","url":")";
  // The page that sent it is being replaced by a sign-in provider's page.
  auto reply = window->message(open + site("/app") + "\"}", "https://oauth.yandex.ru/authorize");
  // The envelope claims the site, but the engine reports the provider's page as the document
  // shown, so the call is refused with nothing done.
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.json, "the calling page is no longer shown");
  EXPECT_TRUE(fake.journal.entries().empty());
  // An empty string, an array, an object missing fields, and a numeric url all produce an error
  // beginning with "malformed call".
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

// Geometry saved under "main" in state.json is applied to the new window when flags::program is
// used. The page opens at the local origin root with the init script as its only page script.
TEST(ShellLayer, WindowGetsThePageScriptsAndTheSavedGeometry) {
  TempDir dir;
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
  EXPECT_EQ(window->page_scripts[0], window->description().init_script);
}

// After a change report, a session end writes the new position (x 333) to state.json straight
// away, and the app then exits with code 0.
TEST(ShellLayer, SessionEndWritesTheWindowStateAtOnceAndExitsWithZero) {
  TempDir dir;
  FakeApp fake;
  fake.data_dir = dir.path;
  fake.use_window_state({"state.json", norvo::window_state::flags::program});
  ASSERT_TRUE(app::setup_app(fake));
  const auto window = fake.main_window();
  window->position = {333, 222};
  window->report_change();
  window->report_session_end();
  // Written before the loop gets to run again: the process may be ended right after.
  const std::string saved = read_file(dir.path / "state.json");
  EXPECT_NE(saved.find("\"x\": 333"), std::string::npos) << saved;
  EXPECT_EQ(fake.run(), 0);
}

// A real thread sleeps 200 ms inside the watchdog while the app exits and is destroyed.
// released_on is shared so it outlives the view, and it must name the test's own thread.
TEST(ShellLayer, ExitWhileAWatchdogSleepsReleasesTheWebViewOnTheMainThread) {
  auto released_on = std::make_shared<std::thread::id>();
  std::thread sleeper;
  app::Watchdog w;
  w.delay = std::chrono::milliseconds(200);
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
    app::handle_page_load(w, fake.handle(), window->webview(), page, shell::PageLoad::started);
    app::handle_page_load(w, fake.handle(), window->webview(), page, shell::PageLoad::finished);
    // exit returns true, and run_posted lets the queued exit go through before the app goes out of
    // scope.
    ASSERT_TRUE(fake.exit(0));
    fake.run_posted();
  }  // the application ends with the thread still asleep
  EXPECT_EQ(*released_on, std::this_thread::get_id());
  sleeper.join();  // wakes, finds the application gone, does nothing
}

TEST(PageGone, ReloadsThePageOnceThenFallsBackToTheStartPage) {
  using namespace std::chrono_literals;
  norvo::testing::Journal journal;
  norvo::testing::FakeWebView view(journal);
  app::PageRecovery recovery;
  // t0 is an hour past the clock's zero, so every time used is well clear of a default-constructed
  // time point.
  const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
  const std::string chat = norvo::url::parse(site("/chat?c=1"))->href();
  view.shown = chat;
  // The first loss reloads the page shown. A second loss 2 s later falls back to the start page,
  // carrying this page as the return address.
  app::handle_page_gone(recovery, view, t0);
  app::handle_page_gone(recovery, view, t0 + 2s);        // again at once: the start page
  // substr(9) strips "navigate " (8 letters plus a space), leaving the start-page address that was
  // navigated to.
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

// ---------------------------------------------------------------------------------------
// Commands as pages call them

namespace commands_test {

// Builds a command request from label, caller, command and args in that order, and passes it
// straight to handle_command.
shell::Reply call(FakeApp& fake, std::string label, std::string caller, std::string command,
                  std::string args) {
  return app::handle_command(fake, {std::move(label), std::move(caller), std::move(command), std::move(args)});
}

// A call runs only for the "main" label and a caller on the site, the start page, or http
// localhost on port 25080; port 25081 is refused. Provider pages, foreign hosts, another label and
// unparseable callers are refused too.
TEST(Commands, AccessIsCheckedAgainstTheEngineReportedCaller) {
  FakeApp fake;
  ASSERT_TRUE(app::setup_app(fake));
  fake.journal.clear();
  const std::string open_args = R"({"url":"mailto:a@b.example"})";
  struct Case {
    std::string label, caller;
    bool allowed;
  };
  const Case cases[] = {
      {"main", site("/app"), true},
      {"main", std::string(norvo::identity::start_page_url) + "?return=x", true},
      {"main", "http://localhost:25080/app", true},
      {"main", "http://localhost:25081/app", false},
      {"main", "https://oauth.yandex.ru/authorize", false},
      {"main", "https://evil.example/", false},
      {"other", site("/app"), false},
      {"main", "not a url", false},
  };
  for (const auto& c : cases) {
    const auto reply = call(fake, c.label, c.caller, "open_external", open_args);
    EXPECT_EQ(reply.ok, c.allowed) << c.label << " " << c.caller;
    // An allowed open_external answers the JSON text null.
    if (c.allowed) EXPECT_EQ(reply.json, "null");
  }
}

// Once a call parses and passes the access check, it answers null even when its body does nothing:
// an ftp or unparseable url opens nothing, and page_failed ignores a foreign page. Extra fields
// and page_ready's args are ignored. Only the https open and the notification reach the journal.
TEST(Commands, ValidCallsAnswerNullWhateverTheBodyDid) {
  FakeApp fake;
  ASSERT_TRUE(app::setup_app(fake));
  fake.journal.clear();
  const std::string page = site("/app");
  EXPECT_EQ(call(fake, "main", page, "open_external", R"({"url":"HTTPS://Example.com/a b"})").json, "null");
  EXPECT_EQ(call(fake, "main", page, "open_external", R"({"url":"ftp://example.com/"})").json, "null");
  EXPECT_EQ(call(fake, "main", page, "open_external", R"({"url":"not a url"})").json, "null");
  EXPECT_EQ(call(fake, "main", page, "page_failed", R"({"url":"https://example.com/"})").json, "null");
  EXPECT_EQ(call(fake, "main", page, "page_ready", "").json, "null");
  EXPECT_EQ(call(fake, "main", page, "page_ready", R"({"any":1})").json, "null");
  EXPECT_EQ(call(fake, "main", page, "show_notification",
                 R"({"id":0,"title":"T","body":"B","tag":"chat-1","extra":true})").json, "null");
  EXPECT_EQ(fake.journal.entries(), (Entries{"open https://example.com/a%20b", "notify T | B"}));
}

TEST(Commands, RejectedCallsHaveNoEffect) {
  FakeApp fake;
  ASSERT_TRUE(app::setup_app(fake));
  fake.journal.clear();
  const std::string page = site("/app");
  // Refused here: an id that is fractional, negative or a string; a missing tag; a url that is not
  // a string; args that are not valid JSON; a command with the wrong case; and an unknown command.
  const char* bad[][2] = {
      {"show_notification", R"({"id":1.5,"title":"","body":"","tag":""})"},
      {"show_notification", R"({"id":-1,"title":"","body":"","tag":""})"},
      {"show_notification", R"({"id":"1","title":"","body":"","tag":""})"},
      {"show_notification", R"({"id":1,"title":"","body":""})"},
      {"open_external", R"({"url":1})"},
      {"open_external", "{"},
      {"Open_External", R"({"url":"https://example.com/"})"},
      {"exit", "{}"},
  };
  for (const auto& b : bad) {
    EXPECT_FALSE(call(fake, "main", page, b[0], b[1]).ok) << b[0] << " " << b[1];
  }
  EXPECT_TRUE(fake.journal.entries().empty());
}

// The counters belong to the process-wide watchdog. Starting a load first makes the generations
// differ, so equality afterwards shows page_ready set the ready generation to the load count.
TEST(Commands, PageReadyMovesTheReadyGenerationToTheLoadCount) {
  FakeApp fake;
  auto& counters = app::process_watchdog().counters;
  counters.load_started();
  ASSERT_TRUE(call(fake, "main", site("/app"), "page_ready", "").ok);
  EXPECT_EQ(counters.ready_generation(), counters.load_generation());
}

}  // namespace commands_test
