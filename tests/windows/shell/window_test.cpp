// The main window on its own (no running application behind it), with the recording engine.
#include "window.h"

#include <gtest/gtest.h>

#include "core/local_origin/local_origin.h"
#include "dpi.h"
#include "fake_engine.h"
#include "pump.h"

namespace norvo::win {
namespace {

using test::fake_engine;
using test::FakeEngineState;

class WindowTest : public testing::Test {
 protected:
  void SetUp() override { test::reset_fake_engine(); }
  void TearDown() override { test::reset_fake_engine(); }

  shell::WindowDescription description() {
    shell::WindowDescription d;
    d.label = "main";
    d.title = "Norvo — окно";
    d.user_agent = "UA";
    d.inner_size = {1200, 800};
    d.min_inner_size = {420, 500};
    d.visible = false;
    return d;
  }

  std::shared_ptr<Win32Window> make(shell::WindowDescription d, Win32Window::Icons icons = {}) {
    auto link = std::make_shared<shell::detail::AppLink>();  // no application behind it
    link->main_thread = std::this_thread::get_id();
    auto window = Win32Window::create(link, d, icons, "http://norvo.localhost");
    if (!window) {
      ADD_FAILURE() << window.error().message;
      return nullptr;
    }
    return *window;
  }

  static SIZE client_size(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return {r.right - r.left, r.bottom - r.top};
  }
};

TEST_F(WindowTest, OpensHiddenAtTheLogicalSizeScaledForItsMonitor) {
  auto window = make(description());
  ASSERT_NE(window, nullptr);
  const HWND hwnd = window->hwnd();
  EXPECT_FALSE(IsWindowVisible(hwnd));
  wchar_t title[64] = {};
  GetWindowTextW(hwnd, title, 64);
  EXPECT_STREQ(title, L"Norvo — окно");
  const UINT dpi = window->dpi();
  const SIZE client = client_size(hwnd);
  EXPECT_EQ(client.cx, scale_for_dpi(1200, dpi));
  EXPECT_EQ(client.cy, scale_for_dpi(800, dpi));
  EXPECT_EQ(window->minimum_size(), (window_state::Size{static_cast<std::uint32_t>(scale_for_dpi(420, dpi)),
                                                         static_cast<std::uint32_t>(scale_for_dpi(500, dpi))}));
  // The frame the minimum asks for holds a 420 x 500 logical client area.
  MINMAXINFO info{};
  SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  const SIZE min_outer = outer_size_for_client({scale_for_dpi(420, dpi), scale_for_dpi(500, dpi)},
                                               WS_OVERLAPPEDWINDOW, 0, dpi);
  EXPECT_EQ(info.ptMinTrackSize.x, min_outer.cx);
  EXPECT_EQ(info.ptMinTrackSize.y, min_outer.cy);
  EXPECT_EQ(info.ptMaxTrackSize.x, 0);  // no maximum of ours
}

TEST_F(WindowTest, DpiChangeTakesTheSuggestedRectangle) {
  auto window = make(description());
  ASSERT_NE(window, nullptr);
  RECT suggested{100, 120, 100 + 910, 120 + 640};
  SendMessageW(window->hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  RECT now{};
  GetWindowRect(window->hwnd(), &now);
  EXPECT_EQ(now.left, 100);
  EXPECT_EQ(now.top, 120);
  EXPECT_EQ(now.right - now.left, 910);
  EXPECT_EQ(now.bottom - now.top, 640);
}

// The geometry the window-state store reads and restores, in physical pixels.
TEST_F(WindowTest, GeometryForTheWindowState) {
  auto window = make(description());
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->set_position({40, 30}));
  ASSERT_TRUE(window->set_inner_size({900, 650}));
  EXPECT_EQ(window->outer_position(), (window_state::Position{40, 30}));
  EXPECT_EQ(window->inner_size(), (window_state::Size{900, 650}));
  EXPECT_FALSE(window->set_inner_size({0, 650}));
  EXPECT_EQ(window->is_decorated(), true);
  ASSERT_TRUE(window->set_decorations(false));
  EXPECT_EQ(window->is_decorated(), false);
  ASSERT_TRUE(window->set_decorations(true));

  // Maximizing a hidden window waits for it to be shown, and counts as maximized meanwhile.
  ASSERT_TRUE(window->maximize());
  EXPECT_FALSE(IsWindowVisible(window->hwnd()));
  EXPECT_EQ(window->is_maximized(), true);

  ASSERT_TRUE(window->set_fullscreen(true));
  EXPECT_EQ(window->is_fullscreen(), true);
  ASSERT_TRUE(window->set_fullscreen(false));
  EXPECT_EQ(window->is_fullscreen(), false);
  EXPECT_EQ(window->inner_size(), (window_state::Size{900, 650}));

  const auto monitors = window->monitors();
  ASSERT_FALSE(monitors.empty());
  int primaries = 0;
  for (const auto& m : monitors) {
    primaries += m.primary ? 1 : 0;
    EXPECT_GT(m.width, 0u);
    EXPECT_GE(m.work_area.x, m.x);
    EXPECT_LE(m.work_area.width, m.width);
  }
  EXPECT_EQ(primaries, 1);

  window->close();
  EXPECT_EQ(window->inner_size(), std::nullopt);
  EXPECT_FALSE(window->set_position({0, 0}));
}

TEST_F(WindowTest, EngineThatFailsFailsTheWindowWithItsMessage) {
  auto window = make(description());
  ASSERT_NE(window, nullptr);
  fake_engine().start = FakeEngineState::Start::fail_now;
  const Status started = window->start_engine({}, std::chrono::seconds(5));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "the WebView2 Runtime is missing");
}

TEST_F(WindowTest, EngineThatNeverAnswersTimesOutAndALateAnswerIsDropped) {
  auto window = make(description());
  ASSERT_NE(window, nullptr);
  fake_engine().start = FakeEngineState::Start::never;
  const Status started = window->start_engine({}, std::chrono::milliseconds(200));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message, "the web engine did not start in time");
  ASSERT_TRUE(fake_engine().pending_done);
  fake_engine().pending_done(test::make_fake_engine());
  EXPECT_FALSE(fake_engine().alive);  // let go at once
}

// What the window gives the engine and how the engine's events reach the description's
// handlers; calls made before the engine exists wait for it; the engine fills the client
// area and is told when the window hides.
TEST_F(WindowTest, EngineIsWiredToTheWindow) {
  auto d = description();
  std::vector<std::string> loads;
  d.on_navigation = [](const url::Url& target) { return target.hostname() != "blocked.example"; };
  d.on_page_load = [&loads](const std::shared_ptr<shell::WebView>&, const url::Url& page, shell::PageLoad event) {
    loads.push_back((event == shell::PageLoad::started ? "started " : "finished ") + page.href());
  };
  auto window = make(d);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->webview()->navigate("index.html"));
  ASSERT_TRUE(window->webview()->evaluate_script("1+1"));
  EXPECT_TRUE(fake_engine().calls.empty());

  WebEngineSettings settings;
  settings.page_scripts = {"first", "second"};
  ASSERT_TRUE(window->start_engine(settings, std::chrono::seconds(10)));
  const auto& engine = fake_engine();
  EXPECT_EQ(engine.parent, window->hwnd());
  EXPECT_EQ(engine.settings.page_scripts, (std::vector<std::string>{"first", "second"}));
  const std::string start_page = local_origin::resolve_address("index.html", "http://norvo.localhost");
  EXPECT_EQ(engine.calls, (std::vector<std::string>{"visible 0", "navigate " + start_page, "script 1+1"}));
  RECT client{};
  GetClientRect(window->hwnd(), &client);
  EXPECT_TRUE(EqualRect(&engine.bounds, &client));
  ASSERT_TRUE(window->set_inner_size({700, 560}));
  EXPECT_EQ(engine.bounds.right - engine.bounds.left, 700);
  EXPECT_EQ(engine.bounds.bottom - engine.bounds.top, 560);
  EXPECT_EQ(window->webview()->address(), "http://norvo.localhost/index.html");  // as the engine says

  EXPECT_TRUE(engine.events.navigation_starting("https://norvo.ru/app"));
  EXPECT_FALSE(engine.events.navigation_starting("https://blocked.example/"));
  EXPECT_TRUE(engine.events.navigation_starting("not a url"));  // the engine refuses it itself
  engine.events.page_load(shell::PageLoad::started, "https://norvo.ru/app");
  engine.events.page_load(shell::PageLoad::finished, "::bad::");
  EXPECT_EQ(loads, (std::vector<std::string>{"started https://norvo.ru/app"}));
  // No application behind this window: the channel answers, refusing.
  EXPECT_FALSE(engine.events.message(R"({"cmd":"page_ready"})", "http://norvo.localhost/index.html").ok);
  engine.events.page_gone();

  window->close();
  EXPECT_FALSE(fake_engine().alive);
  EXPECT_EQ(window->webview()->address(), "");
  EXPECT_FALSE(window->webview()->navigate("index.html"));
}

// The page area a pop-up gets for what its page asked, at the owner's DPI: the default, the
// size asked, a tiny one raised, a huge one kept inside the work area.
TEST_F(WindowTest, PopUpWindowsAreOwnedIconedTitledAndSizedAsAsked) {
  const HICON large = LoadIconW(nullptr, IDI_APPLICATION);
  const HICON small = LoadIconW(nullptr, IDI_INFORMATION);
  auto window = make(description(), {large, small});
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->start_engine({}, std::chrono::seconds(5)));
  ASSERT_TRUE(fake_engine().events.open_popup);
  const UINT dpi = window->dpi();
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window->hwnd(), MONITOR_DEFAULTTONEAREST), &monitor));
  const RECT& work = monitor.rcWork;

  struct Row {
    UINT32 width, height;
    LONG client_width, client_height;  // logical; 0: bounded by the work area
    bool at_least;                     // the system's smallest captioned window may be wider
  };
  for (const Row& row : {Row{0, 0, 520, 640, false}, Row{600, 400, 600, 400, false}, Row{10, 30, 100, 100, true},
                         Row{30000, 30000, 0, 0, false}}) {
    SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.height));
    const auto host = fake_engine().events.open_popup({"https://oauth.yandex.ru/authorize", row.width, row.height});
    ASSERT_NE(host, nullptr);
    const HWND popup = host->hwnd();
    EXPECT_EQ(GetWindow(popup, GW_OWNER), window->hwnd());
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(popup, WM_GETICON, ICON_BIG, 0)), large);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(popup, WM_GETICON, ICON_SMALL, 0)), small);
    wchar_t title[64] = {};
    GetWindowTextW(popup, title, 64);
    EXPECT_STREQ(title, L"Norvo — окно");
    EXPECT_FALSE(IsWindowVisible(popup));  // until its view is in place
    RECT outer{};
    ASSERT_TRUE(GetWindowRect(popup, &outer));
    EXPECT_GE(outer.left, work.left);
    EXPECT_GE(outer.top, work.top);
    EXPECT_LE(outer.right, work.right);
    EXPECT_LE(outer.bottom, work.bottom);
    if (row.at_least) {
      EXPECT_GE(client_size(popup).cx, scale_for_dpi(row.client_width, dpi));
      EXPECT_EQ(client_size(popup).cy, scale_for_dpi(row.client_height, dpi));
    } else if (row.client_width > 0) {
      EXPECT_EQ(client_size(popup).cx, scale_for_dpi(row.client_width, dpi));
      EXPECT_EQ(client_size(popup).cy, scale_for_dpi(row.client_height, dpi));
    }
    host->abandon();
    EXPECT_FALSE(IsWindow(popup));
  }
}

// A pop-up shows once its view is in place, sized to its window; takes its page's titles;
// closes when its page asks, when its page fails to load or its engine ends, when the user
// closes it, and with the main window.
TEST_F(WindowTest, PopUpWindowsFollowTheirPageAndCloseWithTheMainWindow) {
  auto window = make(description());
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->start_engine({}, std::chrono::seconds(5)));
  const auto open = [&] {
    auto host = fake_engine().events.open_popup({"https://oauth.yandex.ru/authorize", 0, 0});
    if (host) host->attach(test::make_fake_engine());
    return host;
  };

  auto host = open();
  ASSERT_NE(host, nullptr);
  HWND popup = host->hwnd();
  EXPECT_TRUE(IsWindowVisible(popup));
  RECT client{};
  GetClientRect(popup, &client);
  EXPECT_EQ(fake_engine().bounds.right, client.right);
  EXPECT_EQ(fake_engine().bounds.bottom, client.bottom);
  auto events = host->events();
  EXPECT_FALSE(events.message);  // no command channel
  ASSERT_TRUE(events.navigation_starting);
  EXPECT_TRUE(events.navigation_starting("https://oauth.yandex.ru/next"));
  events.title_changed("https://oauth.yandex.ru/authorize", "Вход");
  events.title_changed("https://oauth.yandex.ru/authorize", "");  // no title: the last one stays
  wchar_t title[64] = {};
  GetWindowTextW(popup, title, 64);
  EXPECT_STREQ(title, L"Вход");

  using Close = std::function<void(WebEngineEvents&)>;
  const std::pair<const char*, Close> closers[] = {
      {"window.close()", [](WebEngineEvents& e) { e.close_requested(); }},
      {"failed load", [](WebEngineEvents& e) { e.page_load(shell::PageLoad::failed, "https://oauth.yandex.ru/x"); }},
      {"page process", [](WebEngineEvents& e) { e.page_gone(); }},
      {"engine", [](WebEngineEvents& e) { e.engine_gone(); }},
  };
  for (const auto& [name, close] : closers) {
    SCOPED_TRACE(name);
    if (!host) host = open();
    ASSERT_NE(host, nullptr);
    popup = host->hwnd();
    events = host->events();
    events.page_load(shell::PageLoad::finished, "https://oauth.yandex.ru/authorize");
    EXPECT_TRUE(IsWindow(popup));
    close(events);
    // Not inside the engine's own callback: once that has returned.
    EXPECT_TRUE(test::pump_until([&] { return !IsWindow(popup); }, std::chrono::seconds(5)));
    host.reset();
  }

  // The user closes one; the rest go with the main window.
  auto first = open();
  auto second = open();
  ASSERT_TRUE(first && second);
  SendMessageW(first->hwnd(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(first->hwnd()));
  const HWND left = second->hwnd();
  window->close();
  EXPECT_FALSE(IsWindow(left));
}

}  // namespace
}  // namespace norvo::win
