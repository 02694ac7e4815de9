#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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

std::string site(std::string_view path) { return std::string(norvo::identity::base_url) + std::string(path); }



// ---------------------------------------------------------------------------------------
// Start-up

class RecordingBuilder : public shell::Builder {
 public:
  Builder& single_instance(shell::SecondInstanceHandler) override { return note("single-instance"); }
  Builder& autostart(std::vector<std::string> args) override {
    std::string entry = "autostart";
    for (const auto& a : args) entry += " " + a;
    return note(entry);
  }
  Builder& opener() override { return note("opener"); }
  Builder& window_state(shell::WindowStateSettings s) override {
    return note("window-state " + s.file_name + " " + std::to_string(s.flags));
  }
  Builder& command_handler(shell::CommandHandler) override { return note("commands"); }
  Builder& setup(shell::SetupHandler) override { return note("setup"); }
  shell::Result<std::unique_ptr<shell::RunningApp>> build(const shell::Context& context) override {
    note("build " + context.identifier);
    if (fail) return shell::Result<std::unique_ptr<shell::RunningApp>>::fail("no display");
    struct Running : shell::RunningApp {
      int run() override { return 7; }
    };
    return shell::Result<std::unique_ptr<shell::RunningApp>>::ok(std::make_unique<Running>());
  }
  Builder& note(std::string entry) {
    order.push_back(std::move(entry));
    return *this;
  }
  Entries order;
  bool fail = false;
};

TEST(Startup, RegistersServicesInOrderThenBuildsAndRuns) {
  RecordingBuilder builder;
  EXPECT_EQ(app::run(builder), 7);
  EXPECT_EQ(builder.order, (Entries{"single-instance", "autostart --minimized", "opener",
                                    "window-state .window-state.json 55", "commands", "setup",
                                    "build ru.norvo.desktop"}));
}

#if GTEST_HAS_DEATH_TEST
TEST(StartupDeathTest, BuildFailureStopsWithTheMessage) {
  RecordingBuilder builder;
  builder.fail = true;
  EXPECT_EXIT(app::run(builder), ::testing::ExitedWithCode(1), "error while running Norvo: no display");
}

TEST(StartupDeathTest, MissingWindowIconStopsTheProgram) {
  FakeApp fake;
  fake.remove_icon();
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
  EXPECT_TRUE(first.autostart_.enabled);
  EXPECT_EQ(read_file(*first.data_dir / "autostart-initialized"), "1");

  // The user switched it off; the next start leaves it alone.
  FakeApp second;
  second.data_dir = first.data_dir;
  ASSERT_TRUE(app::setup_app(second));
  EXPECT_FALSE(second.autostart_.enabled);
  for (const auto& e : second.journal.entries()) EXPECT_NE(e, "autostart enable");
}

TEST(Setup, FailedEnableWritesNoMarkerSoTheNextStartRetries) {
  TempDir dir;
  FakeApp fake;
  fake.data_dir = dir.path;
  fake.autostart_.fail_enable = true;
  ASSERT_TRUE(app::setup_app(fake));
  EXPECT_FALSE(std::filesystem::exists(dir.path / "autostart-initialized"));
}

TEST(Setup, MarkerThatIsAFolderCountsAsPresent) {
  TempDir dir;
  std::filesystem::create_directories(dir.path / "autostart-initialized");
  FakeApp fake;
  fake.data_dir = dir.path;
  ASSERT_TRUE(app::setup_app(fake));
  EXPECT_FALSE(fake.autostart_.enabled);
}

TEST(Setup, NoDataFolderSkipsTheFirstRunStep) {
  FakeApp fake;
  ASSERT_TRUE(app::setup_app(fake));
  EXPECT_FALSE(fake.autostart_.enabled);
  EXPECT_TRUE(fake.main_window());
}

TEST(Setup, MainWindowDescription) {
  FakeApp fake;
  ASSERT_TRUE(app::setup_app(fake));
  const auto window = fake.main_window();
  ASSERT_TRUE(window);
  const auto& d = window->description;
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
  EXPECT_TRUE(window->event_handler);
  EXPECT_EQ(d.init_script, "window.__NORVO_BASE__ = \"" + std::string(norvo::identity::base_url) +
                               "\";\nwindow.__NORVO_START__ = \"" +
                               std::string(norvo::identity::start_page_url) + "\";\n" +
                               std::string(norvo::web::bridge_script));
}

TEST(Setup, MinimizedStartCreatesAHiddenWindowAndTheTray) {
  FakeApp fake;
  fake.arguments = {"norvo", "--minimized"};
  ASSERT_TRUE(app::setup_app(fake));
  EXPECT_EQ(fake.journal.entries(), (Entries{"create window main hidden", "create tray main"}));
}

TEST(Setup, WindowOrTrayFailureIsReturned) {
  FakeApp no_window;
  no_window.fail_window = true;
  const auto status = app::setup_app(no_window);
  EXPECT_FALSE(status);
  EXPECT_EQ(status.message, "no web engine");
  EXPECT_FALSE(no_window.tray);

  FakeApp no_tray;
  no_tray.fail_tray = true;
  EXPECT_EQ(app::setup_app(no_tray).message, "no notification area");
}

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
  fake.journal.clear();
  shell::WindowEvent close{shell::WindowEvent::Kind::close_requested};
  window->event_handler(close);
  EXPECT_TRUE(close.close_prevented);
  shell::WindowEvent other{shell::WindowEvent::Kind::other};
  window->event_handler(other);
  EXPECT_FALSE(other.close_prevented);
  EXPECT_EQ(fake.journal.entries(), (Entries{"window main: hide"}));
}

TEST(MainWindow, ShowRestoresShowsAndFocusesInOrderIgnoringFailures) {
  FakeApp fake;
  app::show_main_window(fake);  // no window yet: nothing
  EXPECT_TRUE(fake.journal.entries().empty());
  ASSERT_TRUE(app::setup_app(fake));
  fake.main_window()->fail_operations = true;
  fake.journal.clear();
  app::handle_second_instance(fake, {"norvo", "--minimized"}, "/tmp");
  EXPECT_EQ(fake.journal.entries(),
            (Entries{"window main: unminimize", "window main: show", "window main: focus"}));
}

// ---------------------------------------------------------------------------------------
// Tray

TEST(Tray, MenuEntriesAndIcon) {
  FakeApp fake;
  fake.autostart_.enabled = true;
  fake.data_dir.reset();
  ASSERT_TRUE(app::setup_app(fake));
  ASSERT_TRUE(fake.menu);
  using Kind = shell::MenuEntry::Kind;
  const auto& e = fake.menu->entries;
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].kind, Kind::normal);
  EXPECT_EQ(e[0].id, "open");
  EXPECT_EQ(e[0].label, "Открыть Norvo");
  EXPECT_EQ(e[1].kind, Kind::check);
  EXPECT_EQ(e[1].id, "autostart");
  EXPECT_EQ(e[1].label, "Запускать вместе с Windows");
  EXPECT_TRUE(e[1].checked);
  EXPECT_EQ(e[2].kind, Kind::separator);
  EXPECT_EQ(e[3].id, "quit");
  EXPECT_EQ(e[3].label, "Выход");
  ASSERT_TRUE(fake.tray);
  EXPECT_EQ(fake.tray->id, "main");
  EXPECT_EQ(fake.tray->tooltip, "Norvo");
  EXPECT_FALSE(fake.tray->menu_on_left_click);
  EXPECT_EQ(fake.tray->icon.rgba, fake.default_window_icon()->rgba);
}

TEST(Tray, FailedAutostartQueryLeavesTheMarkClear) {
  FakeApp fake;
  fake.autostart_.enabled = true;
  fake.autostart_.fail_query = true;
  ASSERT_TRUE(app::setup_app(fake));
  EXPECT_FALSE(fake.menu->checks.at("autostart")->checked);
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
    fake.autostart_.enabled = c.enabled;
    fake.autostart_.fail_query = c.fail_query;
    fake.autostart_.fail_enable = c.fail_enable;
    fake.menu->checks.at("autostart")->checked = !c.mark;
    fake.journal.clear();
    fake.tray->on_menu(fake, "autostart");
    EXPECT_EQ(fake.journal.entries(), Entries{c.action});
    EXPECT_EQ(fake.menu->checks.at("autostart")->checked, c.mark) << c.action;
  }
}

TEST(Tray, MenuItemsByExactId) {
  FakeApp fake;
  ASSERT_TRUE(app::setup_app(fake));
  fake.journal.clear();
  fake.tray->on_menu(fake, "open");
  fake.tray->on_menu(fake, "Quit");
  fake.tray->on_menu(fake, "");
  fake.tray->on_menu(fake, "quit");
  EXPECT_EQ(fake.journal.entries(), (Entries{"window main: unminimize", "window main: show",
                                             "window main: focus", "exit 0"}));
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
    fake.tray->on_tray(fake, c.event);
    EXPECT_EQ(!fake.journal.entries().empty(), c.shows);
  }
}

// ---------------------------------------------------------------------------------------
// Navigation

TEST(Navigation, ForeignAddressesGoToTheDefaultBrowserAndAreCancelled) {
  FakeApp fake;
  ASSERT_TRUE(app::setup_app(fake));
  const auto& nav = fake.main_window()->description.on_navigation;
  fake.journal.clear();
  EXPECT_TRUE(nav(*norvo::url::parse(site("/app"))));
  EXPECT_TRUE(nav(*norvo::url::parse("https://oauth.yandex.ru/authorize")));
  EXPECT_TRUE(nav(*norvo::url::parse(norvo::identity::start_page_url)));
  EXPECT_FALSE(nav(*norvo::url::parse("HTTPS://Example.com/a b")));
  EXPECT_EQ(fake.journal.entries(), (Entries{"open https://example.com/a%20b"}));
}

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
  const auto page = *norvo::url::parse(site("/app?x=1 2#frag"));
  const std::string start = std::string(norvo::identity::start_page_url) + "?return=";

  {  // A page that reported ready: no switch.
    ManualWatchdog w;
    app::handle_page_load(w.watchdog, view, page, shell::PageLoad::started);
    app::page_ready(w.watchdog);
    app::handle_page_load(w.watchdog, view, page, shell::PageLoad::finished);
    w.run_all();
    EXPECT_TRUE(journal.entries().empty());
  }
  {  // No report: the start page, with the page to return to, form-encoded.
    ManualWatchdog w;
    app::handle_page_load(w.watchdog, view, page, shell::PageLoad::started);
    app::handle_page_load(w.watchdog, view, page, shell::PageLoad::finished);
    w.run_all();
    EXPECT_EQ(journal.entries(),
              Entries{"navigate " + start + norvo::url::form_urlencode(page.href())});
    journal.clear();
  }
  {  // A newer same-site load started before the check: the old watchdog stands down.
    ManualWatchdog w;
    app::handle_page_load(w.watchdog, view, page, shell::PageLoad::started);
    app::handle_page_load(w.watchdog, view, page, shell::PageLoad::finished);
    app::handle_page_load(w.watchdog, view, page, shell::PageLoad::started);
    w.run_all();
    EXPECT_TRUE(journal.entries().empty());
  }
  {  // Foreign pages and the start page are not watched and do not count.
    ManualWatchdog w;
    for (const char* address : {"https://oauth.yandex.ru/x", "https://example.com/"}) {
      const auto foreign = *norvo::url::parse(address);
      app::handle_page_load(w.watchdog, view, foreign, shell::PageLoad::started);
      app::handle_page_load(w.watchdog, view, foreign, shell::PageLoad::finished);
    }
    EXPECT_TRUE(w.pending.empty());
    EXPECT_EQ(w.watchdog.counters.load_generation(), 0u);
  }
}

TEST(Watchdog, RefusedThreadMeansNoSwitch) {
  norvo::testing::Journal journal;
  auto view = std::make_shared<norvo::testing::FakeWebView>(journal);
  app::Watchdog w;
  w.spawn = [](std::function<void()>) { return false; };
  const auto page = *norvo::url::parse(site("/app"));
  app::handle_page_load(w, view, page, shell::PageLoad::started);
  app::handle_page_load(w, view, page, shell::PageLoad::finished);
  EXPECT_TRUE(journal.entries().empty());
}

TEST(Watchdog, RealThreadSwitchesAfterTheDelay) {
  norvo::testing::Journal journal;
  auto view = std::make_shared<norvo::testing::FakeWebView>(journal);
  auto& w = app::process_watchdog();
  const auto saved = w.delay;
  w.delay = std::chrono::milliseconds(1);
  const auto page = *norvo::url::parse(site("/broken"));
  app::handle_page_load(w, view, page, shell::PageLoad::started);
  app::handle_page_load(w, view, page, shell::PageLoad::finished);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (journal.entries().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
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

// ---------------------------------------------------------------------------------------
// Notifications

TEST(Toast, ClickBringsTheWindowBackThenCallsThePage) {
  FakeApp fake;
  ASSERT_TRUE(app::setup_app(fake));
  fake.journal.clear();
  app::show_toast(fake, 18446744073709551615ull, "<b>Привет</b>", "", "chat-\"1\\");
  ASSERT_EQ(fake.notifier_.clicks.size(), 1u);
  fake.notifier_.clicks[0]();
  EXPECT_EQ(fake.journal.entries(),
            (Entries{"notify <b>Привет</b> | ", "window main: unminimize", "window main: show",
                     "window main: focus",
                     "eval window.__norvoNotificationClick && window.__norvoNotificationClick("
                     "18446744073709551615, \"chat-\\\"1\\\\\")"}));
}

TEST(Toast, FailureWritesOneLineToStandardError) {
  FakeApp fake;
  fake.notifier_.fail = true;
  ::testing::internal::CaptureStderr();
  app::show_toast(fake, 1, "t", "b", "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Уведомление не показано: Класс не зарегистрирован\n");
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Commands as pages call them

namespace commands_test {

shell::Reply call(FakeApp& fake, std::string label, std::string caller, std::string command,
                  std::string args) {
  return app::handle_command(fake, {std::move(label), std::move(caller), std::move(command), std::move(args)});
}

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
    if (c.allowed) EXPECT_EQ(reply.json, "null");
  }
}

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

TEST(Commands, PageReadyMovesTheReadyGenerationToTheLoadCount) {
  FakeApp fake;
  auto& counters = app::process_watchdog().counters;
  counters.load_started();
  ASSERT_TRUE(call(fake, "main", site("/app"), "page_ready", "").ok);
  EXPECT_EQ(counters.ready_generation(), counters.load_generation());
}

}  // namespace commands_test
