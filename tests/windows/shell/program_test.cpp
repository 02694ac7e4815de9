// The built norvo.exe, unchanged, against the stand-in web engine runtime registered in the
// prefix as an installed runtime: what a user with the runtime installed gets.
#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/app.h"
#include "child.h"
#include "core/autostart/autostart.h"
#include "core/local_origin/local_origin.h"
#include "core/toast/toast.h"
#include "core/web_assets.h"
#include "norvo/identity.h"
#include "popup_window.h"
#include "process_windows.h"
#include "pump.h"
#include "text.h"
#include "tray.h"
#include "webview2/channel_script.h"
#include "webview2/installed_runtime.h"
#include "webview2/loader.h"
#include "win_handle.h"
#include "window.h"

namespace norvo::win {

namespace test {

int record_open() {
  // The address is the rest of the command line after the flag, as the shell passed it.
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 2;
  std::wstring address = argc >= 3 ? argv[2] : L"";
  LocalFree(argv);
  wchar_t path[1024] = {};
  const DWORD n = GetEnvironmentVariableW(record_open_variable, path, 1024);
  if (n == 0 || n >= 1024) return 2;
  std::ofstream out(std::filesystem::path(std::wstring(path, n)), std::ios::binary | std::ios::app);
  out << to_utf8(address) << "\n";
  return out ? 0 : 2;
}

}  // namespace test

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kRuntimeRecord[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t kRuntimeClient[] =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// Wine's classes root is the machine's: the handlers are set there for the test and put back.
constexpr const wchar_t* kHandlerCommands[] = {L"Software\\Classes\\https\\shell\\open\\command",
                                               L"Software\\Classes\\mailto\\shell\\open\\command"};

std::wstring variable(const wchar_t* name) {
  wchar_t value[1024] = {};
  const DWORD n = GetEnvironmentVariableW(name, value, 1024);
  return n > 0 && n < 1024 ? std::wstring(value, n) : std::wstring();
}

std::wstring own_path() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::wstring(path, n);
}

std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::filesystem::path out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) out = path;
  CoTaskMemFree(path);
  return out;
}

std::filesystem::path data_folder() {
  return known_folder(FOLDERID_RoamingAppData) / std::string(identity::identifier);
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::wstring> run_value() {
  const std::wstring name = to_wide(identity::product_name).value();
  wchar_t value[2048] = {};
  DWORD size = sizeof(value);
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

void set_default(HKEY root, const std::wstring& path, const std::wstring& value, const wchar_t* name = nullptr) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

// One run of the program with its own stand-in script, journal and browser log.
class Program {
 public:
  // `extra`: more keys of the stand-in runtime's script. `standard_error`: into a file of the
  // test's; without it the program has no standard handles at all, as when Explorer starts it.
  Program(const std::filesystem::path& folder, const json& steps, std::vector<std::wstring> args,
          const json& extra = json::object(), bool standard_error = true)
      : journal_(folder / "journal.jsonl"), opened_(folder / "opened.txt"), errors_(folder / "stderr.txt") {
    const auto script = folder / "script.json";
    json contents = {{"journal", to_utf8(journal_.wstring())}, {"steps", steps}};
    contents.update(extra);
    std::ofstream(script, std::ios::binary) << contents.dump();
    std::filesystem::remove(journal_);
    SetEnvironmentVariableW(L"NORVO_WEBVIEW2_STANDIN", script.c_str());
    SetEnvironmentVariableW(test::record_open_variable, opened_.c_str());
    const std::wstring exe = variable(L"NORVO_EXE");
    std::wstring command = quote_argument(exe);
    for (const auto& arg : args) command += L" " + quote_argument(arg);
    // Its standard error into a file of the test's.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    UniqueKernelHandle errors(CreateFileW(errors_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (errors.get() == INVALID_HANDLE_VALUE) errors.release();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = standard_error ? errors.get() : nullptr;
    PROCESS_INFORMATION info{};
    if (CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, standard_error, 0, nullptr, nullptr, &startup,
                       &info)) {
      CloseHandle(info.hThread);
      process_.reset(info.hProcess);
      id_ = info.dwProcessId;
    }
  }
  ~Program() {
    if (process_ && WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0) {
      TerminateProcess(process_.get(), 99);
      WaitForSingleObject(process_.get(), 10000);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return static_cast<bool>(process_); }
  DWORD id() const { return id_; }
  HANDLE process() const { return process_.get(); }

  std::vector<json> journal() const {
    std::vector<json> entries;
    std::istringstream lines(read_text(journal_));
    for (std::string line; std::getline(lines, line);) {
      auto entry = json::parse(line, nullptr, false);
      if (!entry.is_discarded()) entries.push_back(std::move(entry));
    }
    return entries;
  }
  std::vector<json> entries(const std::string& key, const std::string& value) const {
    std::vector<json> out;
    for (auto& entry : journal()) {
      if (entry.value(key, "") == value) out.push_back(entry);
    }
    return out;
  }
  std::string opened() const { return read_text(opened_); }
  std::string errors() const { return read_text(errors_); }

  // Waits, handling this thread's messages, until `done` or the program's end.
  bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) const {
    return test::pump_until([&] { return done() || ended(); }, limit) && done();
  }
  bool ended() const { return WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0; }
  std::optional<DWORD> exit_code(std::chrono::milliseconds limit = 30s) const {
    if (!test::pump_until([this] { return ended(); }, limit)) return std::nullopt;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_.get(), &code);
    return code;
  }

  HWND main_window() const { return test::window_of(id_, window_class_name); }
  HWND tray_window() const { return test::window_of(id_, tray_window_class_name); }

  // The tray menu opened with the right button and its last entry ("quit") chosen.
  void quit_through_tray() const {
    HWND tray = nullptr;
    ASSERT_TRUE(wait_for([&] { return (tray = tray_window()) != nullptr; }, 20s)) << "no tray";
    PostMessageW(tray, tray_callback_message, 0, MAKELPARAM(WM_CONTEXTMENU, 1));
    // The menu's loop reads the keys of its thread.
    ASSERT_TRUE(wait_for([this] { return test::window_of(id_, L"#32768", true) != nullptr; }, 20s)) << "no menu";
    PostMessageW(tray, WM_KEYDOWN, VK_UP, 0);
    PostMessageW(tray, WM_KEYUP, VK_UP, 0);
    PostMessageW(tray, WM_KEYDOWN, VK_RETURN, 0);
    PostMessageW(tray, WM_KEYUP, VK_RETURN, 0);
  }

 private:
  std::filesystem::path journal_;
  std::filesystem::path opened_;
  std::filesystem::path errors_;
  UniqueKernelHandle process_;
  DWORD id_ = 0;
};

std::string message(int id, const std::string& command, const std::string& url, const std::string& args = "") {
  return json{{"id", id}, {"command", command}, {"args", args}, {"url", url}}.dump();
}

std::string site(const std::string& path) { return std::string(identity::base_url) + path; }

class ProgramWithRuntime : public testing::Test {
 protected:
  void SetUp() override {
    if (variable(L"NORVO_EXE").empty()) GTEST_SKIP() << "NORVO_EXE does not name the built program";
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::filesystem::path(temp) / ("norvo-program-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder_);
    // The runtime, where its own installer records it for the user.
    const std::wstring runtime = to_wide(NORVO_STANDIN_RUNTIME).value();
    set_default(HKEY_CURRENT_USER, kRuntimeRecord, runtime, L"EBWebView");
    set_default(HKEY_CURRENT_USER, kRuntimeClient, runtime.substr(runtime.find_last_of(L"\\/") + 1), L"pv");
    // The default browser and mail program: this program, writing down what it was given.
    for (const wchar_t* command : kHandlerCommands) {
      wchar_t before[2048] = {};
      DWORD size = sizeof(before);
      if (RegGetValueW(HKEY_LOCAL_MACHINE, command, nullptr, RRF_RT_REG_SZ, nullptr, before, &size) == ERROR_SUCCESS) {
        handlers_before_.emplace_back(command, before);
      }
      set_default(HKEY_LOCAL_MACHINE, command,
                  quote_argument(own_path()) + L" " + to_wide(test::record_open_flag).value() + L" \"%1\"");
    }
    forget_everything();
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, kRuntimeRecord);
    RegDeleteTreeW(HKEY_CURRENT_USER, kRuntimeClient);
    for (const auto& [command, value] : handlers_before_) set_default(HKEY_LOCAL_MACHINE, command, value);
    forget_everything();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  // As on a machine where the program never ran.
  static void forget_everything() {
    const std::wstring name = to_wide(identity::product_name).value();
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, name.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(data_folder(), ignored);
  }

  std::filesystem::path folder_;
  std::vector<std::pair<const wchar_t*, std::wstring>> handlers_before_;
};

// First start: the engine set up as the program asks, the start page served from the
// built-in files, the site's pages let through, a foreign page handed to the default
// browser, the command channel answering the site and refusing others; start with Windows
// switched on once; the tray's quit ends with 0 and writes the window state.
TEST_F(ProgramWithRuntime, FirstStartServesTheStartPageAndGuardsTheSite) {
  const std::string foreign = "https://example.org/путь?q=1";
  const std::string mail = "mailto:help@example.org?subject=Привет&attach=C:\\secret.txt&body=x";
  Program program(folder_,
                  json::array({{{"navigate", site("/chat")}},
                               {{"navigate", foreign}},
                               {{"message", message(3, "open_external", site("/chat"), json{{"url", mail}}.dump())},
                                {"source", site("/chat")}},
                               {{"message", message(1, "page_ready", site("/chat"))}, {"source", site("/chat")}},
                               {{"message", message(2, "page_ready", "https://example.org/")},
                                {"source", "https://example.org/"}}}),
                  {});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for([&] { return !program.entries("event", "script_done").empty(); }))
      << program.journal().size() << " journal entries; " << program.errors();

  const auto created = program.entries("call", "create_environment");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0]["entry"], "engine");
  EXPECT_EQ(std::filesystem::path(to_wide(created[0].value("user_data_folder", "")).value_or(L"")),
            known_folder(FOLDERID_LocalAppData) / std::string(identity::identifier));
  EXPECT_EQ(created[0]["browser_arguments"], "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection");
  const auto agent = program.entries("call", "settings.put_UserAgent");
  ASSERT_EQ(agent.size(), 1u);
  EXPECT_EQ(agent[0]["value"], identity::user_agent);

  // The initialization script exactly as composed, in the top frame only, after the channel's.
  const std::string init = app::compose_init_script(identity::base_url, identity::start_page_url, web::bridge_script);
  std::vector<std::string> scripts;
  for (const auto& e : program.entries("call", "AddScriptToExecuteOnDocumentCreated")) scripts.push_back(e["script"]);
  ASSERT_GE(scripts.size(), 2u);
  EXPECT_EQ(scripts[1], webview2::top_frame_only(init));

  const auto filters = program.entries("call", "AddWebResourceRequestedFilter");
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0]["uri"], std::string(identity::local_origin) + "/*");

  // The start page (the local origin's root), as the built-in responder answers it.
  const std::string start = std::string(identity::local_origin) + "/";
  const auto served = program.entries("event", "resource");
  ASSERT_FALSE(served.empty());
  EXPECT_EQ(served[0]["uri"], start);
  const auto expected = local_origin::respond(start, local_origin::requesting_origin("", identity::local_origin),
                                              local_origin::built_in_assets());
  EXPECT_EQ(served[0]["status"], 200);
  EXPECT_EQ(served[0]["status"], expected.status);
  std::string headers;
  for (const auto& h : expected.headers) headers += (headers.empty() ? "" : "\r\n") + h.name + ": " + h.value;
  EXPECT_EQ(served[0]["headers"], headers);
  EXPECT_EQ(served[0]["body"], expected.body);

  // The site proceeds; the foreign page is cancelled and reaches the default browser.
  const auto navigations = program.entries("event", "navigation_starting");
  ASSERT_EQ(navigations.size(), 3u);
  EXPECT_EQ(navigations[0]["uri"], start);
  EXPECT_EQ(navigations[0]["cancelled"], false);
  EXPECT_EQ(navigations[1]["uri"], site("/chat"));
  EXPECT_EQ(navigations[1]["cancelled"], false);
  EXPECT_EQ(navigations[2]["uri"], foreign);
  EXPECT_EQ(navigations[2]["cancelled"], true);
  // The mail link the page hands over reaches the mail program without the attachment.
  ASSERT_TRUE(program.wait_for([&] { return std::ranges::count(program.opened(), '\n') == 2; }, 30s))
      << "the browser and the mail program were not both started: " << program.opened();
  // Two programs started one after the other may write in either order.
  const std::string opened = program.opened();
  EXPECT_NE(opened.find("https://example.org/%D0%BF%D1%83%D1%82%D1%8C?q=1\n"), std::string::npos) << opened;
  EXPECT_NE(opened.find("mailto:help@example.org?subject=%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82&body=x\n"),
            std::string::npos)
      << opened;

  // The site's page_ready is answered; the same call from a foreign page is refused.
  const auto replies = program.entries("call", "PostWebMessageAsJson");
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(json::parse(replies[0]["json"].get<std::string>()), (json{{"id", 3}, {"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(json::parse(replies[1]["json"].get<std::string>()), (json{{"id", 1}, {"ok", true}, {"value", nullptr}}));
  const json refused = json::parse(replies[2]["json"].get<std::string>());
  EXPECT_EQ(refused["id"], 2);
  EXPECT_EQ(refused["ok"], false);

  // Start with Windows, switched on by the first start, with the marker that keeps it so.
  const auto value = run_value();
  ASSERT_TRUE(value.has_value());
  const std::wstring exe_path = std::filesystem::path(variable(L"NORVO_EXE")).make_preferred().wstring();
  EXPECT_EQ(*value, L"\"" + exe_path + L"\" --minimized");
  EXPECT_TRUE(std::filesystem::exists(data_folder() / std::string(autostart::marker_name)));

  program.quit_through_tray();
  EXPECT_EQ(program.exit_code(), 0u);
  EXPECT_TRUE(std::filesystem::exists(data_folder() / ".window-state.json"));
}

// The runtime cannot write the user data folder (an elevated start, a redirected profile):
// the program ends, saying so with the runtime's code.
TEST_F(ProgramWithRuntime, EngineThatCannotWriteItsFolderEndsTheStartWithTheReason) {
  Program program(folder_, json::array(), {L"--minimized"},
                  {{"environment_failure", {{"hr", 0x80070005LL}, {"at", "handler"}}}});
  ASSERT_TRUE(program.started());
  const auto code = program.exit_code();
  ASSERT_TRUE(code.has_value()) << "the program did not end";
  EXPECT_NE(*code, 0u);
  EXPECT_NE(program.errors().find("its user data folder cannot be written (0x80070005)"), std::string::npos)
      << program.errors();
}

// A page of the site that finishes loading and never says it is ready is replaced by the
// start page, which remembers it.
TEST_F(ProgramWithRuntime, SitePageThatNeverGetsReadyGivesWayToTheStartPage) {
  Program program(folder_, json::array({{{"navigate", site("/chat")}}}), {L"--minimized"});
  ASSERT_TRUE(program.started());
  const std::string expected = app::start_page_address(site("/chat"));
  ASSERT_TRUE(program.wait_for([&] {
    for (const auto& e : program.entries("call", "Navigate")) {
      if (e["uri"] == expected) return true;
    }
    return false;
  })) << "expected a navigation to " << expected;
  EXPECT_NE(expected.find("return="), std::string::npos);
  program.quit_through_tray();
  EXPECT_EQ(program.exit_code(), 0u);
}

// A document of the site that is no web page (a PDF) has no page scripts to say it is ready:
// it stays as long as it is looked at, while a page of the site that never says it is ready
// still gives way to the start page.
TEST_F(ProgramWithRuntime, SiteFileStaysWhileASilentSitePageGivesWay) {
  const std::string file = site("/files/report.pdf");
  Program program(folder_,
                  json::array({{{"navigate", file}, {"content_type", "application/pdf"}},
                               {{"wait_ms", 4000}},  // beyond the watchdog's 2.5 s
                               {{"navigate", site("/chat")}}}),
                  {L"--minimized"});
  ASSERT_TRUE(program.started());
  const std::string chat_gone = app::start_page_address(site("/chat"));
  ASSERT_TRUE(program.wait_for([&] {
    for (const auto& e : program.entries("call", "Navigate")) {
      if (e["uri"] == chat_gone) return true;
    }
    return false;
  })) << "expected a navigation to " << chat_gone;
  for (const auto& e : program.entries("call", "Navigate")) EXPECT_NE(e["uri"], app::start_page_address(file));
  program.quit_through_tray();
  EXPECT_EQ(program.exit_code(), 0u);
}

// On the oldest runtime the program accepts, a server error of the site is reported by the
// page itself and the start page follows at once (the watchdog would take seconds).
TEST_F(ProgramWithRuntime, ServerErrorOnTheOldestAcceptedRuntimeGivesWayToTheStartPage) {
  Program program(folder_, json::array({{{"navigate", site("/chat")}, {"status", 503}}}), {L"--minimized"},
                  {{"version", webview2::version_text(webview2::minimum_version)}});
  ASSERT_TRUE(program.started());
  const std::string expected = app::start_page_address(site("/chat"));
  ASSERT_TRUE(program.wait_for([&] { return !program.entries("event", "script_done").empty(); })) << program.errors();
  const auto journal = program.journal();
  const auto report =
      std::ranges::find_if(journal, [](const json& e) { return e.value("event", "") == "bridge_report"; });
  ASSERT_NE(report, journal.end());
  EXPECT_EQ((*report)["command"], "page_failed");
  ASSERT_NE(report + 1, journal.end());
  EXPECT_EQ((report + 1)->value("call", ""), "Navigate");
  EXPECT_EQ((report + 1)->value("uri", ""), expected);
  program.quit_through_tray();
  EXPECT_EQ(program.exit_code(), 0u);
}

// A runtime older than that, found some way the registry's records do not judge (here: it
// only says so once it runs), is refused like a missing one.
TEST_F(ProgramWithRuntime, RuntimeOlderThanTheOldestAcceptedIsRefused) {
  Program program(folder_, json::array(), {L"--minimized"}, {{"version", "109.0.1517.99 canary"}});
  ASSERT_TRUE(program.started());
  const auto code = program.exit_code();
  ASSERT_TRUE(code.has_value()) << "the program did not end";
  EXPECT_NE(*code, 0u);
  EXPECT_NE(program.errors().find(webview2::missing_runtime_message), std::string::npos) << program.errors();
  EXPECT_TRUE(program.entries("call", "CreateCoreWebView2Controller").empty());
}

// The page's process ends: the page is loaded again. The engine's own process ends soon
// after: a new engine takes its place, and since the page is lost twice within moments, the
// start page comes up remembering it.
TEST_F(ProgramWithRuntime, EndedEngineProcessesAreRecoveredFrom) {
  Program program(folder_,
                  json::array({{{"navigate", site("/chat")}},
                               {{"message", message(1, "page_ready", site("/chat"))}, {"source", site("/chat")}},
                               {{"process_failed", 1}},
                               {{"browser_exit", {{"order", "views_first"}, {"exit_after_ms", 300}}}}}),
                  {L"--minimized"});
  ASSERT_TRUE(program.started());
  // Lost twice within moments: the start page holds while the page is loaded again later.
  const std::string holding = app::holding_page_address(site("/chat"));
  const auto order = [&] {
    std::vector<std::string> out;
    for (const auto& e : program.journal()) {
      if (e.value("call", "") == "Navigate") out.push_back("navigate " + e["uri"].get<std::string>());
      if (e.value("event", "") == "process_failed") out.push_back("failed " + std::to_string(e["kind"].get<int>()));
      if (e.value("call", "") == "create_environment") out.push_back("engine");
    }
    return out;
  };
  const std::vector<std::string> expected = {"engine", "navigate " + std::string(identity::local_origin) + "/",
                                             "failed 1", "navigate " + site("/chat"), "failed 0", "engine",
                                             "navigate " + holding, "navigate " + site("/chat")};
  ASSERT_TRUE(program.wait_for([&] { return order().size() >= expected.size(); })) << "no reload after the wait";
  auto seen = order();
  seen.resize(expected.size());
  EXPECT_EQ(seen, expected);
  program.quit_through_tray();
  EXPECT_EQ(program.exit_code(), 0u);
}

// The addresses the program asked the web view to load, in order.
std::vector<std::string> loaded(const Program& program) {
  std::vector<std::string> out;
  for (const auto& e : program.entries("call", "Navigate")) out.push_back(e["uri"]);
  return out;
}

// The browser process ends while the site is shown, the views told before or after the
// environment: the new engine is made once the old process is gone (never refused for a
// profile still in use), and it loads the page that was shown. The program lives on.
TEST_F(ProgramWithRuntime, BrowserProcessExitIsWaitedForInEitherOrder) {
  for (const char* order : {"views_first", "environment_first"}) {
    SCOPED_TRACE(order);
    Program program(folder_,
                    json::array({{{"navigate", site("/chat")}},
                                 {{"message", message(1, "page_ready", site("/chat"))}, {"source", site("/chat")}},
                                 {{"fragment", "#unread"}},
                                 {{"browser_exit", {{"order", order}, {"exit_after_ms", 1500}}}}}),
                    {L"--minimized"});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.wait_for([&] {
      const auto created = program.entries("call", "create_environment");
      return created.size() == 2 && loaded(program).back() == site("/chat#unread");
    })) << "no new engine showing the page: "
        << json(program.journal()).dump(1);
    EXPECT_TRUE(program.entries("event", "environment_refused").empty()) << "a new engine while the old one ended";
    EXPECT_TRUE(program.entries("event", "web_view_refused").empty());
    EXPECT_FALSE(program.ended());
    EXPECT_NE(program.main_window(), nullptr);
    program.quit_through_tray();
    EXPECT_EQ(program.exit_code(), 0u);
  }
}

// A redirect to a foreign address goes to the default browser like any foreign navigation;
// a download and a fragment keep the page, which the watchdog then leaves alone.
TEST_F(ProgramWithRuntime, RedirectDownloadAndFragmentKeepThePage) {
  const std::string foreign = "https://example.org/landing";
  Program program(folder_,
                  json::array({{{"navigate", site("/chat")}},
                               {{"message", message(1, "page_ready", site("/chat"))}, {"source", site("/chat")}},
                               {{"redirect", {site("/go"), foreign}}},
                               {{"download", site("/files/report.pdf")}},
                               {{"fragment", "#unread"}},
                               {{"wait_ms", 4000}}}),  // longer than the watchdog gives a page
                  {L"--minimized"});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for([&] { return !program.entries("event", "script_done").empty(); }));
  std::vector<json> redirects;
  for (const auto& e : program.entries("event", "navigation_starting")) {
    if (e.value("redirected", false)) redirects.push_back(e);
  }
  ASSERT_EQ(redirects.size(), 1u);
  EXPECT_EQ(redirects[0]["uri"], foreign);
  EXPECT_EQ(redirects[0]["cancelled"], true);
  ASSERT_TRUE(program.wait_for([&] { return program.opened() == foreign + "\n"; }, 20s)) << program.opened();
  ASSERT_EQ(program.entries("event", "download").size(), 1u);
  // The program itself loaded nothing after its start page (the site's page is the script's).
  const std::vector<std::string> expected{std::string(identity::local_origin) + "/"};
  EXPECT_EQ(loaded(program), expected) << "the page was replaced";
  EXPECT_FALSE(program.ended());
  program.quit_through_tray();
  EXPECT_EQ(program.exit_code(), 0u);
}

// A page process that exits (the runtime shows its error page) or stays hung (reported
// again and again): the page is loaded again, and a hung one is no longer reported.
TEST_F(ProgramWithRuntime, PageProcessThatExitsOrHangsIsLoadedAgain) {
  const json rows[] = {{{"render_exit", true}}, {{"hang", 300}}};
  for (const auto& failure : rows) {
    SCOPED_TRACE(failure.dump());
    Program program(folder_,
                    json::array({{{"navigate", site("/chat")}},
                                 {{"message", message(1, "page_ready", site("/chat"))}, {"source", site("/chat")}},
                                 failure,
                                 {{"wait_ms", 1500}},
                                 // the page loaded again says it is ready
                                 {{"message", message(2, "page_ready", site("/chat"))}, {"source", site("/chat")}},
                                 {{"wait_ms", 1500}}}),
                    {L"--minimized"});
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.wait_for([&] { return !program.entries("event", "script_done").empty(); }));
    const std::vector<std::string> expected{std::string(identity::local_origin) + "/", site("/chat")};
    EXPECT_EQ(loaded(program), expected);
    int hung_reports = 0;
    for (const auto& e : program.entries("event", "process_failed")) hung_reports += e["kind"] == 2;
    EXPECT_EQ(hung_reports, failure.contains("hang") ? 2 : 0);
    EXPECT_FALSE(program.ended());
    program.quit_through_tray();
    EXPECT_EQ(program.exit_code(), 0u);
  }
}

// Minimised, the page is made invisible (its memory kept); restored, visible again.
TEST_F(ProgramWithRuntime, MinimisedWindowMakesThePageInvisible) {
  Program program(folder_, json::array(), {});
  ASSERT_TRUE(program.started());
  HWND window = nullptr;
  ASSERT_TRUE(program.wait_for([&] { return (window = program.main_window()) && IsWindowVisible(window); }));
  ASSERT_TRUE(program.wait_for([&] { return !program.entries("event", "script_done").empty(); }));
  const auto last_visible = [&] {
    const auto calls = program.entries("call", "controller.put_IsVisible");
    return calls.empty() ? json() : calls.back()["value"];
  };
  ASSERT_EQ(last_visible(), true);
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(program.wait_for([&] { return last_visible() == false; }, 20s)) << "still visible when minimised";
  EXPECT_TRUE(program.entries("call", "put_MemoryUsageTargetLevel").empty() ||
              program.entries("call", "put_MemoryUsageTargetLevel").back()["value"] == 0);
  ShowWindow(window, SW_RESTORE);
  ASSERT_TRUE(program.wait_for([&] { return last_visible() == true; }, 20s)) << "invisible after the restore";
  program.quit_through_tray();
  EXPECT_EQ(program.exit_code(), 0u);
}

// The stand-in toast classes, registered where the system's activation looks for them, and
// their journal, for one test.
class ToastClasses {
 public:
  explicit ToastClasses(const std::filesystem::path& journal) : journal_(journal) {
    remove();
    const std::wstring dll = to_wide(NORVO_TOAST_STANDIN_DLL).value();
    for (const wchar_t* name : kClasses) {
      HKEY key = nullptr;
      EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_of(name).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                nullptr),
                ERROR_SUCCESS);
      const DWORD zero = 0;  // in-process, both apartments
      RegSetValueExW(key, L"DllPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(dll.c_str()),
                     static_cast<DWORD>((dll.size() + 1) * sizeof(wchar_t)));
      RegSetValueExW(key, L"ActivationType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), sizeof zero);
      RegSetValueExW(key, L"Threading", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), sizeof zero);
      RegCloseKey(key);
    }
    std::filesystem::remove(journal_);
    SetEnvironmentVariableW(L"NORVO_TOAST_STANDIN", journal_.c_str());
  }
  ~ToastClasses() {
    remove();
    SetEnvironmentVariableW(L"NORVO_TOAST_STANDIN", nullptr);
  }
  ToastClasses(const ToastClasses&) = delete;
  ToastClasses& operator=(const ToastClasses&) = delete;

  std::vector<json> entries(const std::string& call) const {
    std::vector<json> out;
    std::istringstream lines(read_text(journal_));
    for (std::string line; std::getline(lines, line);) {
      auto entry = json::parse(line, nullptr, false);
      if (!entry.is_discarded() && entry.value("call", "") == call) out.push_back(std::move(entry));
    }
    return out;
  }
  std::vector<json> shown() const { return entries("Show"); }
  // One of the user's doings ("click", "cancel", …) on the toast shown last in `process`.
  static void play(DWORD process, const wchar_t* what) {
    UniqueKernelHandle event(CreateEventW(
        nullptr, FALSE, FALSE, (std::wstring(L"Local\\norvo-toast-standin-") + what + L"-" + std::to_wstring(process)).c_str()));
    SetEvent(event.get());
  }
  static void click(DWORD process) { play(process, L"click"); }

 private:
  static constexpr const wchar_t* kClasses[] = {L"Windows.Data.Xml.Dom.XmlDocument",
                                                L"Windows.UI.Notifications.ToastNotification",
                                                L"Windows.UI.Notifications.ToastNotificationManager"};
  static std::wstring key_of(const wchar_t* name) {
    return std::wstring(L"Software\\Microsoft\\WindowsRuntime\\ActivatableClassId\\") + name;
  }
  static void remove() {
    for (const wchar_t* name : kClasses) RegDeleteKeyW(HKEY_LOCAL_MACHINE, key_of(name).c_str());
  }
  std::filesystem::path journal_;
};

std::uint32_t windows_major() {
  using Get = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  auto get = reinterpret_cast<Get>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  return get && get(&info) == 0 ? info.dwMajorVersion : 0;
}

std::string notification(int call, std::uint64_t id, const std::string& title, const std::string& body,
                         const std::string& tag) {
  const json args = {{"id", id}, {"title", title}, {"body", body}, {"tag", tag}};
  return json{{"id", call}, {"command", "show_notification"}, {"args", args.dump()}, {"url", site("/chat")}}.dump();
}

std::vector<std::string> click_scripts(const Program& program) {
  std::vector<std::string> out;
  for (const auto& e : program.entries("call", "ExecuteScript")) {
    const std::string script = e["script"];
    if (script.find("__norvoNotificationClick") != std::string::npos) out.push_back(script);
  }
  return out;
}

// A notification from the site, shown while the window is hidden: the system gets the
// document for its title and body under the program's identifier; a click brings the window
// back and tells the page which notification it was.
TEST_F(ProgramWithRuntime, NotificationFromThePageAndItsClick) {
  ToastClasses toasts(folder_ / "toasts.jsonl");
  const std::string tag = "q\"u'o\\te\\\"";
  Program program(folder_,
                  json::array({{{"navigate", site("/chat")}},
                               {{"message", message(1, "page_ready", site("/chat"))}, {"source", site("/chat")}},
                               {{"message", notification(2, 42, "Привет <b>&amp;", "a & b < c \"d\"", tag)},
                                {"source", site("/chat")}}}),
                  {L"--minimized"});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for([&] { return !toasts.shown().empty(); })) << program.errors();
  const json shown = toasts.shown().front();
  EXPECT_EQ(shown["id"], identity::identifier);
  EXPECT_EQ(shown["xml"], std::string("<toast><visual><binding template=\"") +
                              std::string(toast::template_name(windows_major())) +
                              "\"><text id=\"1\">Привет &lt;b&gt;&amp;amp;</text><text id=\"2\">a &amp; b &lt; c "
                              "\"d\"</text></binding></visual></toast>");
  HWND window = program.main_window();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(IsWindowVisible(window));
  // The command has answered: the program holds nothing of the toast now but its own list.
  ASSERT_TRUE(program.wait_for([&] { return program.entries("call", "PostWebMessageAsJson").size() == 2; }));

  ToastClasses::click(program.id());
  ASSERT_TRUE(program.wait_for([&] { return !click_scripts(program).empty(); })) << "no click reached the page";
  EXPECT_EQ(click_scripts(program), std::vector<std::string>{toast::click_script(42, toast::tag_literal(tag))});
  EXPECT_TRUE(IsWindowVisible(window));
  program.quit_through_tray();
  EXPECT_EQ(program.exit_code(), 0u);
}

// A toast the user put away is let go: a click that still came for it would find nothing
// (the system raises nothing for a toast no one holds), and the window stays hidden.
TEST_F(ProgramWithRuntime, NotificationPutAwayIsLetGo) {
  ToastClasses toasts(folder_ / "toasts.jsonl");
  Program program(folder_,
                  json::array({{{"navigate", site("/chat")}},
                               {{"message", message(1, "page_ready", site("/chat"))}, {"source", site("/chat")}},
                               {{"message", notification(2, 5, "t", "b", "tag")}, {"source", site("/chat")}}}),
                  {L"--minimized"});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for([&] { return program.entries("call", "PostWebMessageAsJson").size() == 2; }));
  ASSERT_EQ(toasts.shown().size(), 1u);

  ToastClasses::play(program.id(), L"cancel");
  ASSERT_TRUE(program.wait_for([&] { return !toasts.entries("Dismissed").empty(); }, 20s));
  EXPECT_EQ(toasts.entries("Dismissed")[0]["handlers"], 1);
  ToastClasses::click(program.id());
  ASSERT_TRUE(program.wait_for([&] { return !toasts.entries("Activated").empty(); }, 20s));
  EXPECT_EQ(toasts.entries("Activated")[0], (json{{"call", "Activated"}, {"toast", "released"}}));
  EXPECT_FALSE(IsWindowVisible(program.main_window()));
  EXPECT_TRUE(click_scripts(program).empty());
  program.quit_through_tray();
  EXPECT_EQ(program.exit_code(), 0u);
}

// While a sign-in provider's page is shown, a click brings the window back and runs nothing
// in that page.
TEST_F(ProgramWithRuntime, NotificationClickWhileAForeignPageIsShownRunsNothing) {
  ToastClasses toasts(folder_ / "toasts.jsonl");
  const std::string provider = "https://" + std::string(identity::auth_domains[0]) + "/authorize?x=1";
  Program program(folder_,
                  json::array({{{"navigate", site("/chat")}},
                               {{"message", message(1, "page_ready", site("/chat"))}, {"source", site("/chat")}},
                               {{"message", notification(2, 7, "t", "b", "tag")}, {"source", site("/chat")}},
                               {{"navigate", provider}}}),
                  {L"--minimized"});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for([&] { return !program.entries("event", "script_done").empty(); }));
  ASSERT_EQ(toasts.shown().size(), 1u);
  const auto navigations = program.entries("event", "navigation_starting");
  ASSERT_FALSE(navigations.empty());
  ASSERT_EQ(navigations.back()["uri"], provider);
  ASSERT_EQ(navigations.back()["cancelled"], false);

  ToastClasses::click(program.id());
  HWND window = program.main_window();
  ASSERT_TRUE(program.wait_for([&] { return IsWindowVisible(window) != FALSE; }, 20s)) << "the window was not shown";
  EXPECT_TRUE(click_scripts(program).empty());
  program.quit_through_tray();
  EXPECT_EQ(program.exit_code(), 0u);
}

// Without the toast classes (as under plain Wine), the failure is one line on the standard
// error stream and the program goes on.
TEST_F(ProgramWithRuntime, NotificationWithoutToastClassesIsReportedAndTheProgramGoesOn) {
  Program program(folder_,
                  json::array({{{"navigate", site("/chat")}},
                               {{"message", message(1, "page_ready", site("/chat"))}, {"source", site("/chat")}},
                               {{"message", notification(2, 1, "t", "b", "")}, {"source", site("/chat")}}}),
                  {L"--minimized"});
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for([&] { return program.errors().find("Уведомление не показано: ") != std::string::npos; }, 20s))
      << program.errors() << json(program.journal()).dump(1);
  ASSERT_TRUE(program.wait_for([&] { return program.entries("call", "PostWebMessageAsJson").size() == 2; }));
  EXPECT_EQ(json::parse(program.entries("call", "PostWebMessageAsJson")[1]["json"].get<std::string>())["ok"], true);
  EXPECT_FALSE(program.ended());
  program.quit_through_tray();
  EXPECT_EQ(program.exit_code(), 0u);
}

// Started as Explorer starts it (no standard handles): a notification that cannot be shown
// puts up no box, and after "Выход" the process is gone at once.
TEST_F(ProgramWithRuntime, WithoutStandardHandlesQuitEndsAtOnceAndAFailedToastShowsNothing) {
  Program program(folder_,
                  json::array({{{"navigate", site("/chat")}},
                               {{"message", message(1, "page_ready", site("/chat"))}, {"source", site("/chat")}},
                               {{"message", notification(2, 1, "t", "b", "")}, {"source", site("/chat")}}}),
                  {L"--minimized"}, json::object(), /*standard_error=*/false);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.wait_for([&] { return program.entries("call", "PostWebMessageAsJson").size() == 2; }));
  EXPECT_EQ(test::window_of(program.id(), L"#32770"), nullptr) << "a box for a notification";
  program.quit_through_tray();
  ASSERT_TRUE(test::pump_until([&] { return !test::window_of(program.id(), L"#32768", true); }, 20s));
  const auto chosen = std::chrono::steady_clock::now();
  ASSERT_EQ(program.exit_code(10s), 0u);
  const auto took = std::chrono::steady_clock::now() - chosen;
  std::printf("exit after the menu closed: %lld ms\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  // Removing the icon waits for Wine's stand-alone tray window, which without a window
  // manager takes 2 s to hide; the program's own part is what comes on top of that.
  EXPECT_LT(took, 3s);
}

// A start that fails (here: no runtime) leaves start with Windows alone and writes no mark.
TEST_F(ProgramWithRuntime, FailedStartLeavesNoStartUpValue) {
  RegDeleteTreeW(HKEY_CURRENT_USER, kRuntimeRecord);
  Program program(folder_, json::array(), {});
  ASSERT_TRUE(program.started());
  EXPECT_EQ(program.exit_code(), 1u);
  EXPECT_NE(program.errors().find("Failed to setup app: "), std::string::npos) << program.errors();
  EXPECT_FALSE(run_value().has_value());
  EXPECT_FALSE(std::filesystem::exists(data_folder() / std::string(autostart::marker_name)));
}

// --minimized: no window on screen, the icon in the notification area, the engine told it is
// hidden. A second start brings the window up and ends with 0. Moved, then closed the way
// an installer or the end of the session closes it, the window comes back where it was.
TEST_F(ProgramWithRuntime, MinimizedStartSecondStartAndTheGeometryKept) {
  {
    Program first(folder_, json::array(), {L"--minimized"});
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.wait_for([&] { return !first.entries("event", "script_done").empty(); }));
    HWND window = first.main_window();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    // The icon is there: the shell knows it and accepts a change of it.
    HWND tray = first.tray_window();
    ASSERT_NE(tray, nullptr);
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof(icon);
    icon.hWnd = tray;
    icon.uID = 1;
    icon.uFlags = NIF_TIP;
    wcscpy_s(icon.szTip, to_wide(identity::product_name).value().c_str());
    EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &icon));
    const auto visible = first.entries("call", "controller.put_IsVisible");
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.back()["value"], false);
    const auto memory = first.entries("call", "put_MemoryUsageTargetLevel");
    ASSERT_FALSE(memory.empty());
    EXPECT_EQ(memory.back()["value"], 1);  // low

    {
      Program second(folder_, json::array(), {});
      ASSERT_TRUE(second.started());
      EXPECT_EQ(second.exit_code(), 0u);
    }
    ASSERT_TRUE(first.wait_for([&] { return IsWindowVisible(window) != FALSE; }, 20s)) << "the window was not shown";
    EXPECT_EQ(first.entries("call", "controller.put_IsVisible").back()["value"], true);
    EXPECT_FALSE(first.entries("call", "controller.MoveFocus").empty()) << "the keyboard did not go to the page";

    ASSERT_TRUE(SetWindowPos(window, nullptr, 123, 97, 900, 650, SWP_NOZORDER | SWP_NOACTIVATE));
    ASSERT_TRUE(first.wait_for([&] {
      RECT r{};
      return GetWindowRect(window, &r) && r.left == 123 && r.top == 97;
    }, 10s));
    // What the system sends at log-off, and an installer replacing the program.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG, 10000, &ignored);
    SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG, 10000, &ignored);
    EXPECT_EQ(first.exit_code(), 0u);
  }
  const json saved = json::parse(read_text(data_folder() / ".window-state.json"), nullptr, false);
  ASSERT_TRUE(saved.contains("main")) << saved.dump();
  EXPECT_EQ(saved["main"]["x"], 123);
  EXPECT_EQ(saved["main"]["y"], 97);

  Program again(folder_, json::array(), {});
  ASSERT_TRUE(again.started());
  ASSERT_TRUE(again.wait_for([&] { return again.main_window() && IsWindowVisible(again.main_window()); }));
  RECT r{};
  ASSERT_TRUE(GetWindowRect(again.main_window(), &r));
  EXPECT_EQ(r.left, 123);
  EXPECT_EQ(r.top, 97);
  EXPECT_EQ(r.right - r.left, 900);
  EXPECT_EQ(r.bottom - r.top, 650);
  again.quit_through_tray();
  EXPECT_EQ(again.exit_code(), 0u);
}


std::wstring title_of(HWND window) {
  wchar_t text[256] = {};
  return std::wstring(text, static_cast<std::size_t>(GetWindowTextW(window, text, 256)));
}

// Pop-ups open in windows of the program's own, one for each gesture, only where the policy
// lets them: owned by the main window, with its icons, titled with their page's title, sized
// as the page asked (or the default), and gone when their page calls window.close(), when
// their page cannot be loaded, or with the program. The runtime never opens one itself.
TEST_F(ProgramWithRuntime, PopUpsOpenInWindowsOfTheProgramsOwn) {
  const std::string sign_in = "https://oauth.yandex.ru/authorize?client_id=1";
  const std::string foreign = "https://example.org/pop-up";
  const std::wstring page_title = L"Вход — Яндекс ID";
  Program program(folder_,
                  json::array({{{"navigate", site("/chat")}},
                               {{"message", message(1, "page_ready", site("/chat"))}, {"source", site("/chat")}},
                               {{"new_window", sign_in}, {"user_initiated", false}},
                               {{"new_window", sign_in}},
                               {{"new_window", sign_in}, {"from_popup", true}},  // the same gesture again
                               {{"popup_title", to_utf8(page_title)}},
                               {{"wait_ms", 3000}},  // looked at meanwhile
                               {{"popup_close", true}},
                               {{"wait_ms", 1200}},
                               {{"new_window", foreign}},
                               {{"wait_ms", 1200}},
                               {{"new_window", site("/help")}, {"size", {600, 400}}},
                               {{"wait_ms", 2000}},
                               {{"popup_navigate", "https://oauth.yandex.ru/down"}, {"web_error", 12}},
                               {{"wait_ms", 1200}},
                               {{"new_window", sign_in}}}),
                  {});
  ASSERT_TRUE(program.started());
  HWND main = nullptr;
  ASSERT_TRUE(program.wait_for([&] { return (main = program.main_window()) != nullptr; })) << program.errors();

  // The first pop-up: the page's title, the main window as its owner, the default size.
  HWND popup = nullptr;
  ASSERT_TRUE(program.wait_for([&] {
    const auto found = test::windows_of(program.id(), popup_class_name);
    popup = found.size() == 1 ? found[0] : nullptr;
    return popup && title_of(popup) == page_title;
  })) << "no pop-up titled with its page's title; "
      << program.errors();
  const std::size_t windows_with_one_popup = test::windows_of(program.id()).size();
  EXPECT_TRUE(IsWindowVisible(popup));
  EXPECT_EQ(GetWindow(popup, GW_OWNER), main);
  // Its icons are checked in-process by the window's own test: Wine answers WM_GETICON from
  // another process with none.
  RECT client{};
  ASSERT_TRUE(GetClientRect(popup, &client));
  EXPECT_EQ(client.right, 520);
  EXPECT_EQ(client.bottom, 640);
  if (const auto requested = program.entries("event", "new_window_requested"),
      answered = program.entries("event", "new_window");
      requested.size() >= 2 && answered.size() >= 2) {
    std::printf("pop-up handed over %lld ms after its request\n",
                answered[1].value("tick", 0LL) - requested[1].value("tick", 0LL));
  }

  // window.close() from its page.
  ASSERT_TRUE(program.wait_for([&] { return !IsWindow(popup); })) << "the pop-up stayed after window.close()";

  // The size the page asked for; a page that cannot be loaded closes its pop-up.
  ASSERT_TRUE(program.wait_for([&] { return test::windows_of(program.id(), popup_class_name).size() == 1; }));
  popup = test::windows_of(program.id(), popup_class_name)[0];
  ASSERT_TRUE(GetClientRect(popup, &client));
  EXPECT_EQ(client.right, 600);
  EXPECT_EQ(client.bottom, 400);
  EXPECT_EQ(title_of(popup), to_wide(identity::product_name).value());  // until its page has a title
  ASSERT_TRUE(program.wait_for([&] { return !IsWindow(popup); })) << "the pop-up stayed on its failed page";

  ASSERT_TRUE(program.wait_for([&] { return !program.entries("event", "script_done").empty(); }));
  ASSERT_TRUE(program.wait_for([&] { return test::windows_of(program.id(), popup_class_name).size() == 1; }));
  // Two pop-ups came and went: nothing of theirs stayed.
  const std::size_t windows_at_end = test::windows_of(program.id()).size();
  std::printf("top-level windows with a pop-up open: %zu at first, %zu after two more came and went\n",
              windows_with_one_popup, windows_at_end);
  EXPECT_EQ(windows_at_end, windows_with_one_popup);

  std::vector<std::tuple<std::string, bool, bool>> requests;
  for (const auto& e : program.entries("event", "new_window"))
    requests.emplace_back(e["uri"], e["handled"], e["new_window"]);
  const std::vector<std::tuple<std::string, bool, bool>> expected{
      {sign_in, true, false},       // no gesture
      {sign_in, true, true},        // a gesture: a window of ours
      {sign_in, true, false},       // the same gesture, from the pop-up
      {foreign, true, false},       // to the browser
      {site("/help"), true, true},  //
      {sign_in, true, true}};
  EXPECT_EQ(requests, expected);
  EXPECT_TRUE(program.entries("event", "runtime_window").empty());
  for (const auto& e : program.entries("call", "put_NewWindow")) EXPECT_EQ(e["accepted"], true);
  // The pop-ups' first navigations were let through once, by the request.
  std::vector<std::string> popup_navigations;
  for (const auto& e : program.entries("event", "navigation_starting")) {
    if (e.value("popup", false))
      popup_navigations.push_back(e["uri"].get<std::string>() + (e["cancelled"] ? " x" : ""));
  }
  const std::vector<std::string> expected_navigations{sign_in, site("/help"), "https://oauth.yandex.ru/down", sign_in};
  EXPECT_EQ(popup_navigations, expected_navigations);
  ASSERT_TRUE(program.wait_for([&] { return program.opened() == foreign + "\n"; }, 20s)) << program.opened();

  // The program ends with a pop-up open: its view is closed with it, before the main one.
  program.quit_through_tray();
  EXPECT_EQ(program.exit_code(), 0u);
  const auto closed = program.entries("call", "controller.Close");
  EXPECT_EQ(closed.size(), 4u);  // three pop-ups and the main view
}

}  // namespace
}  // namespace norvo::win
