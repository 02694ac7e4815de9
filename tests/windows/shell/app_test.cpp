// The whole Win32 shell through the shared layer: the loop, set-up, posting, the window's
// life, the tray and a second start, with the recording engine in place of WebView2.
#include <gtest/gtest.h>
#include <shobjidl.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "badge.h"
#include "child.h"
#include "core/autostart/registry_autostart.h"
#include "core/local_origin/local_origin.h"
#include "core/window_state/window_state.h"
#include "dpi.h"
#include "fake_engine.h"
#include "icons.h"
#include "process_windows.h"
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

// The shell's taskbar list, as this process gets it while registered: it writes down the
// overlays it is given (the icon's pixels at the time of the call).
class RecordingTaskbar final : public ITaskbarList3, public IClassFactory {
 public:
  struct Overlay {
    HWND window;
    std::optional<shell::Image> icon;
    std::wstring description;
  };
  std::vector<Overlay> overlays;
  int initialised = 0;

  // In this thread's apartment, while it lasts; the object itself outlives the application,
  // which holds on to it until its window goes.
  bool register_class() {
    return SUCCEEDED(CoRegisterClassObject(CLSID_TaskbarList, static_cast<IClassFactory*>(this), CLSCTX_INPROC_SERVER,
                                           REGCLS_MULTIPLEUSE, &cookie_));
  }
  void revoke() {
    if (cookie_) CoRevokeClassObject(cookie_);
    cookie_ = 0;
  }

  // IUnknown: one object of the test's, alive for the whole test.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
    } else if (IsEqualIID(iid, IID_ITaskbarList) || IsEqualIID(iid, IID_ITaskbarList2) ||
               IsEqualIID(iid, IID_ITaskbarList3)) {
      *out = static_cast<ITaskbarList3*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // IClassFactory
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    return outer ? CLASS_E_NOAGGREGATION : static_cast<ITaskbarList3*>(this)->QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
  // ITaskbarList3
  HRESULT STDMETHODCALLTYPE HrInit() override { return ++initialised, S_OK; }
  HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND window, HICON icon, LPCWSTR description) override {
    overlays.push_back({window, icon ? image_from_icon(icon) : std::nullopt, description ? description : L"(null)"});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetProgressValue(HWND, ULONGLONG, ULONGLONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetProgressState(HWND, TBPFLAG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return E_NOTIMPL; }

 private:
  DWORD cookie_ = 0;
};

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
    if (resume_) builder.resume_handler(resume_);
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
  shell::ResumeHandler resume_;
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

// The unread count: the taskbar takes the overlay only once it has made the button (and
// again after Explorer restarts), the same count drawn the same way; the tray icon and its
// tooltip carry it, also when the taskbar comes back; 0 clears both.
TEST_F(AppTest, UnreadCountOnTheTaskbarButtonAndTheTrayIcon) {
  RecordingTaskbar taskbar;
  const int code = run([&](shell::App& app) -> Status {
    EXPECT_TRUE(taskbar.register_class());
    auto window = app.create_window(main_window(false));
    if (!window) return window.error();
    const HWND hwnd = dynamic_cast<Win32Window&>(**window).hwnd();
    shell::TrayDescription d;
    d.id = "main";
    d.icon = square(32);
    d.tooltip = "Norvo";
    auto created = app.create_tray(std::move(d));
    if (!created) return created.error();
    auto& tray = dynamic_cast<Win32Tray&>(**created);
    const HICON plain = tray.shown_icon();
    const int side = small_icon_side(dpi_for_window(hwnd));
    const UINT button_created = RegisterWindowMessageW(L"TaskbarButtonCreated");

    app.show_unread(3);
    EXPECT_TRUE(taskbar.overlays.empty()) << "before the taskbar has the button";
    EXPECT_EQ(tray.tooltip(), L"Norvo — 3 непрочитанных");
    EXPECT_NE(tray.shown_icon(), plain);
    const auto badged = image_from_icon(tray.shown_icon());
    EXPECT_TRUE(badged && badged->width == static_cast<std::uint32_t>(small_icon_side(dpi_for_window(tray.window()))));

    SendMessageW(hwnd, button_created, 0, 0);
    app.show_unread(150);
    app.show_unread(0);
    EXPECT_EQ(tray.tooltip(), L"Norvo");
    EXPECT_EQ(tray.shown_icon(), plain);
    SendMessageW(hwnd, button_created, 0, 0);  // nothing to show on the new button
    app.show_unread(7);
    SendMessageW(tray.window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(tray.icon_shown());
    EXPECT_EQ(tray.tooltip(), L"Norvo — 7 непрочитанных");
    SendMessageW(hwnd, button_created, 0, 0);  // Explorer restarted: the count again

    const auto& o = taskbar.overlays;
    EXPECT_EQ(taskbar.initialised, 3);
    std::vector<std::wstring> descriptions;
    for (const auto& overlay : o) {
      EXPECT_EQ(overlay.window, hwnd);
      descriptions.push_back(overlay.description);
    }
    EXPECT_EQ(descriptions, (std::vector<std::wstring>{L"3 непрочитанных", L"150 непрочитанных", L"(null)",
                                                       L"7 непрочитанных", L"7 непрочитанных"}));
    if (o.size() == 5) {
      EXPECT_FALSE(o[2].icon) << "0 clears the overlay";
      for (const std::size_t i : {0u, 1u, 3u}) {
        EXPECT_TRUE(o[i].icon && o[i].icon->width == static_cast<std::uint32_t>(side)) << i;
      }
      EXPECT_EQ(o[1].icon->rgba, badge_image(150, side).rgba);
      EXPECT_EQ(o[3].icon->rgba, o[4].icon->rgba);
    }
    taskbar.revoke();
    EXPECT_TRUE(app.exit(0));
    return {};
  });
  EXPECT_EQ(code, 0);
}

// A resume from sleep reaches the handler once, however many ways the system announces it;
// the next one after another suspend does too. The engine's title changes reach the window's
// handler with the document's address.
TEST_F(AppTest, ResumeFromSleepAndTitleChanges) {
  std::vector<std::string> journal;
  resume_ = [&journal](shell::App&) { journal.push_back("resumed"); };
  const int code = run([&](shell::App& app) -> Status {
    auto d = main_window(false);
    d.on_title_changed = [&journal](const std::shared_ptr<shell::WebView>& view, const url::Url& address,
                                    const std::string& title) {
      journal.push_back((view ? "title " : "no view ") + address.href() + " " + title);
    };
    auto window = app.create_window(std::move(d));
    if (!window) return window.error();
    fake_engine().events.title_changed("http://localhost:25080/chat", "(2) Чат");
    fake_engine().events.title_changed("not an address", "(9)");

    const HWND power = test::window_of(GetCurrentProcessId(), L"NorvoPower");
    EXPECT_NE(power, nullptr);
    for (const WPARAM event : {PBT_APMSUSPEND, PBT_APMRESUMEAUTOMATIC, PBT_APMRESUMESUSPEND, PBT_APMSUSPEND,
                               PBT_APMRESUMESUSPEND, PBT_APMRESUMEAUTOMATIC, PBT_APMPOWERSTATUSCHANGE}) {
      EXPECT_EQ(SendMessageW(power, WM_POWERBROADCAST, event, 0), TRUE);
      journal.push_back("event " + std::to_string(event));
    }
    EXPECT_TRUE(app.exit(0));
    return {};
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(journal,
            (std::vector<std::string>{"title http://localhost:25080/chat (2) Чат", "event 4", "resumed", "event 18",
                                      "event 7", "event 4", "resumed", "event 7", "event 18", "event 10"}));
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
