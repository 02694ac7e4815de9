// The whole Win32 shell through the shared layer: the loop, set-up, posting, the window's
// life, the tray and a second start, with the recording engine in place of WebView2.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "child.h"
#include "core/autostart/registry_autostart.h"
#include "core/local_origin/local_origin.h"
#include "core/window_state/window_state.h"
#include "fake_engine.h"
#include "pump.h"
#include "services.h"
#include "text.h"
#include "tray.h"
#include "win32_shell.h"
#include "window.h"

namespace norvo::win {
namespace {

using test::fake_engine;
using test::FakeEngineState;

shell::Image square(std::uint32_t side) {
  shell::Image image{side, side, {}};
  for (std::uint32_t i = 0; i < side * side; ++i) image.rgba.insert(image.rgba.end(), {0x72, 0x69, 0xef, 0xff});
  return image;
}

class AppTest : public testing::Test {
 protected:
  void SetUp() override {
    test::reset_fake_engine();
    static int counter = 0;
    context_.identifier = "norvo.tests.app-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
    context_.product_name = "NorvoTest";
    context_.version = "1.1.0";
    context_.local_origin = "http://norvo.localhost";
    folder_ = app_data_folder(context_.identifier).value_or(std::filesystem::path());
  }
  void TearDown() override {
    test::reset_fake_engine();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }

  // Builds the application with the services the program registers and runs it.
  int run(shell::SetupHandler setup, shell::SecondInstanceHandler second = {}) {
    auto builder = make_builder();
    builder.single_instance(second ? second : [](shell::App&, const auto&, const auto&) {})
        .autostart({"--minimized"})
        .window_state({std::string(window_state::window_state_file_name), window_state::flags::program})
        .setup(std::move(setup));
    auto built = builder.build(context_);
    if (!built) {
      ADD_FAILURE() << built.error().message;
      return -1;
    }
    return (*built)->run();
  }

  static shell::WindowDescription main_window(bool visible) {
    shell::WindowDescription d;
    d.label = "main";
    d.address = "index.html";
    d.title = "Norvo";
    d.init_script = "window.__test = 1;";
    d.inner_size = {1200, 800};
    d.min_inner_size = {420, 500};
    d.visible = visible;
    return d;
  }

  shell::Context context_;
  std::filesystem::path folder_;
};

// Tasks posted from other threads reach the main thread; close hides the window (the
// handler keeps it), show brings it back, posted from another thread; exit ends the loop
// with its code, and the window's geometry is written at exit.
TEST_F(AppTest, LoopWindowAndExit) {
  std::atomic<int> posted_ran{0};
  std::thread::id main_thread = std::this_thread::get_id();
  std::vector<std::string> journal;
  const int code = run([&](shell::App& app) -> Status {
    auto created = app.create_window(main_window(true));
    if (!created) return created.error();
    auto window = *created;
    auto* native = dynamic_cast<Win32Window*>(window.get());
    EXPECT_NE(native, nullptr);
    const HWND hwnd = native->hwnd();
    EXPECT_TRUE(IsWindowVisible(hwnd));
    // The shared layer's page scripts reach the engine, the program's arguments for it too.
    EXPECT_EQ(fake_engine().settings.page_scripts, (std::vector<std::string>{"window.__test = 1;"}));
    EXPECT_NE(fake_engine().settings.browser_arguments.find(L"--disable-features=msWebOOUI"), std::wstring::npos);
    EXPECT_NE(fake_engine().settings.user_data_folder.find(to_wide(context_.identifier).value()), std::wstring::npos);
    const auto& calls = fake_engine().calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(),
                        "navigate " + local_origin::resolve_address("index.html", context_.local_origin)),
              calls.end());

    window->on_window_event([window, &journal](shell::WindowEvent& event) {
      if (event.kind != shell::WindowEvent::Kind::close_requested) return;
      journal.push_back("close requested");
      event.close_prevented = true;
      (void)window->hide();
    });

    std::thread([handle = app.handle(), &posted_ran, main_thread, window, hwnd, &journal] {
      for (int i = 0; i < 100; ++i) {
        handle.post([&posted_ran, main_thread](shell::App&) {
          if (std::this_thread::get_id() == main_thread) ++posted_ran;
        });
      }
      // Close from the user (handled on the main thread before this returns), then the
      // three requests of show_main_window from this thread.
      SendMessageW(hwnd, WM_CLOSE, 0, 0);
      handle.post([&journal, hwnd](shell::App&) {
        journal.push_back(IsWindowVisible(hwnd) ? "hidden? no" : "hidden");
      });
      (void)window->unminimize();
      (void)window->show();
      (void)window->set_focus();
      EXPECT_TRUE(window->webview()->evaluate_script("from another thread"));
      handle.post([&journal, hwnd](shell::App& running) {
        journal.push_back(IsWindowVisible(hwnd) ? "shown" : "shown? no");
        EXPECT_TRUE(running.exit(7));
      });
    }).detach();
    return {};
  });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(posted_ran.load(), 100);
  EXPECT_EQ(journal, (std::vector<std::string>{"close requested", "hidden", "shown"}));
  const auto& calls = fake_engine().calls;
  // Shown when opened, hidden on close, shown again and focused: the engine heard each in
  // that order, the focus going on into the page.
  auto at = calls.begin();
  for (const char* step : {"visible 1", "visible 0", "visible 1", "focus"}) {
    at = std::find(at, calls.end(), step);
    ASSERT_NE(at, calls.end()) << step;
    ++at;
  }
  EXPECT_NE(std::find(calls.begin(), calls.end(), "script from another thread"), calls.end());
  EXPECT_FALSE(fake_engine().alive);  // gone with the application

  std::ifstream saved(folder_ / window_state::window_state_file_name, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  const auto table = window_state::parse_window_state(text);
  ASSERT_TRUE(table) << text;
  ASSERT_EQ(table->count("main"), 1u);
  EXPECT_GT(table->at("main").width, 0u);
}

// The engine cannot start: set-up fails with its message, the loop ends with code 1 and
// leaves no window.
TEST_F(AppTest, EngineFailureFailsSetUp) {
  fake_engine().start = FakeEngineState::Start::fail_now;
  std::string error;
  const int code = run([&](shell::App& app) -> Status {
    auto created = app.create_window(main_window(false));
    if (created) return {};
    error = created.error().message;
    EXPECT_EQ(app.get_window("main"), nullptr);
    EXPECT_EQ(FindWindowW(window_class_name, L"Norvo"), nullptr);
    return created.error();
  });
  EXPECT_EQ(code, 1);
  EXPECT_EQ(error, "the WebView2 Runtime is missing");
}

// A second start hands its arguments over; the handler runs on the main thread.
TEST_F(AppTest, SecondStartReachesTheHandlerOnTheMainThread) {
  const std::wstring exe = to_wide(executable_path()).value();
  std::vector<std::string> args;
  bool on_main = false;
  const auto main_thread = std::this_thread::get_id();
  const int code = run(
      [&](shell::App& app) -> Status {
        std::wstring command = quote_argument(exe) + L" " + to_wide(test::child_flag).value() + L" " +
                               quote_argument(L"Привет мир");
        SetEnvironmentVariableW(test::child_identifier_variable, to_wide(context_.identifier).value().c_str());
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        const BOOL started =
            CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
        SetEnvironmentVariableW(test::child_identifier_variable, nullptr);
        if (!started) return failure("the child did not start");
        CloseHandle(process.hThread);
        // The handler ends the loop; a child that never reaches it is stopped by the deadline.
        app.handle().post([process = process.hProcess](shell::App& a) {
          std::thread([process, h = a.handle()] {
            WaitForSingleObject(process, 30000);
            CloseHandle(process);
            h.post([](shell::App& late) { EXPECT_TRUE(late.exit(5)); });
          }).detach();
        });
        return {};
      },
      [&](shell::App& app, const std::vector<std::string>& got, const std::string&) {
        args = got;
        on_main = std::this_thread::get_id() == main_thread;
        EXPECT_TRUE(app.exit(0));
      });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(on_main);
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[1], test::child_flag);
  EXPECT_EQ(args[2], "Привет мир");
}

// The services reach this program: start with Windows names its own executable, our files
// live in the roaming folder under the identifier, the default icon is the resource's.
TEST_F(AppTest, ServicesAreThisProgramsOwn) {
  const std::wstring run_key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
  const std::wstring name = to_wide(context_.product_name).value();
  std::wstring value;
  bool enabled_after = false;
  bool disabled_after = true;
  const int code = run([&](shell::App& app) -> Status {
    EXPECT_EQ(app.app_data_dir(), folder_);
    const auto& icon = app.default_window_icon();
    EXPECT_TRUE(icon.has_value());
    if (icon) {
      EXPECT_EQ(icon->width, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXICON)));
    }
    EXPECT_FALSE(app.notifier().show({"t", "b"}, {}));

    EXPECT_TRUE(app.autostart().enable());
    wchar_t data[1024] = {};
    DWORD size = sizeof(data);
    if (RegGetValueW(HKEY_CURRENT_USER, run_key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, data, &size) ==
        ERROR_SUCCESS) {
      value = data;
    }
    const auto on = app.autostart().is_enabled();
    enabled_after = on.ok() && on.value();
    EXPECT_TRUE(app.autostart().disable());
    const auto off = app.autostart().is_enabled();
    disabled_after = !off.ok() || off.value();
    EXPECT_TRUE(app.exit(0));
    return {};
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(to_utf8(value), autostart::command_line(executable_path(), {"--minimized"}));
  EXPECT_TRUE(enabled_after);
  EXPECT_FALSE(disabled_after);
}

// The tray: its icon is added with a display, its menu holds the entries, icon events reach
// the handler with their button and state, a choice in the menu reaches the menu handler
// with the entry's id, and the icon is added again when the taskbar comes back.
TEST_F(AppTest, Tray) {
  std::vector<std::string> events;
  std::vector<std::string> chosen;
  const int code = run([&](shell::App& app) -> Status {
    using Kind = shell::MenuEntry::Kind;
    shell::TrayDescription d;
    d.id = "main";
    d.icon = square(32);
    d.tooltip = "Norvo";
    d.menu = {{Kind::normal, "open", "Открыть Norvo", true, false},
              {Kind::check, "autostart", "Запускать вместе с Windows", true, true},
              {Kind::separator, "", "", true, false},
              {Kind::normal, "quit", "Выход", true, false}};
    d.menu_on_left_click = false;
    d.on_tray = [&events](shell::App&, const shell::TrayEvent& e) {
      static const char* kinds[] = {"click", "double_click", "enter", "move", "leave"};
      static const char* buttons[] = {"left", "right", "middle"};
      events.push_back(std::string(kinds[static_cast<int>(e.kind)]) + " " + buttons[static_cast<int>(e.button)] +
                       (e.state == shell::TrayEvent::ButtonState::up ? " up" : " down"));
    };
    d.on_menu = [&chosen](shell::App&, shell::Tray& tray, std::string_view id) {
      chosen.emplace_back(id);
      (void)tray.set_checked("autostart", false);
    };
    auto created = app.create_tray(std::move(d));
    if (!created) return created.error();
    auto* tray = dynamic_cast<Win32Tray*>(created->get());
    EXPECT_NE(tray, nullptr);
    EXPECT_TRUE(tray->icon_shown());

    const HMENU menu = tray->menu();
    EXPECT_EQ(GetMenuItemCount(menu), 4);
    wchar_t label[64] = {};
    GetMenuStringW(menu, 1, label, 64, MF_BYPOSITION);
    EXPECT_STREQ(label, L"Запускать вместе с Windows");
    EXPECT_TRUE(GetMenuState(menu, 1, MF_BYPOSITION) & MF_CHECKED);
    EXPECT_TRUE(GetMenuState(menu, 2, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_TRUE((*created)->set_checked("autostart", false));
    EXPECT_FALSE(GetMenuState(menu, 1, MF_BYPOSITION) & MF_CHECKED);
    EXPECT_TRUE((*created)->set_checked("autostart", true));
    EXPECT_FALSE((*created)->set_checked("missing", true));

    // Icon events as the notification area sends them (version 4: event in the low word).
    const HWND owner = tray->window();
    auto send = [owner, tray](UINT event) {
      const LPARAM lparam = tray->version_4() ? MAKELPARAM(event, 1) : static_cast<LPARAM>(event);
      SendMessageW(owner, tray_callback_message, MAKEWPARAM(10, 20), lparam);
    };
    for (UINT event : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_MBUTTONUP, WM_LBUTTONDBLCLK}) send(event);

    // The menu, chosen with the keyboard: down to the second entry, then Enter. The keys
    // wait in the queue for the menu's own loop.
    if (tray->version_4()) {
      // Should the keys not reach the menu, it is closed after a while instead of hanging.
      std::thread([owner] {
        Sleep(5000);
        for (int i = 0; i < 3; ++i) PostMessageW(owner, WM_KEYDOWN, VK_ESCAPE, 0);
      }).detach();
      PostMessageW(owner, WM_KEYDOWN, VK_DOWN, 0);
      PostMessageW(owner, WM_KEYDOWN, VK_DOWN, 0);
      PostMessageW(owner, WM_KEYDOWN, VK_RETURN, 0);
      send(WM_CONTEXTMENU);
    }

    // Explorer restarted: the icon is put back.
    SendMessageW(owner, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(tray->icon_shown());
    EXPECT_TRUE(app.exit(0));
    return {};
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(events, (std::vector<std::string>{"click left down", "click left up", "click right down",
                                              "click middle up", "double_click left up"}));
  EXPECT_EQ(chosen, (std::vector<std::string>{"autostart"}));
}

}  // namespace
}  // namespace norvo::win
