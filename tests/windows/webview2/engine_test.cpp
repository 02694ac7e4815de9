// The engine against the stand-in runtime, loaded the way a real runtime is: from the
// installed runtime's registry record (and, in the loader run, as WebView2Loader.dll beside
// this program). The stand-in journals every call and plays a scripted page.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/local_origin/local_origin.h"
#include "text.h"
#include "web_engine.h"
#include "webview2/channel_script.h"

namespace norvo::shell {
// For the failure messages.
inline void PrintTo(PageLoad load, std::ostream* out) {
  constexpr const char* names[] = {"started", "finished", "finished_file", "failed"};
  *out << names[static_cast<int>(load)];
}
}  // namespace norvo::shell

namespace norvo::win {
namespace {

using nlohmann::json;

constexpr wchar_t user_record[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t machine_record[] =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t user_client[] =
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr wchar_t machine_client[] =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr char local_origin[] = "http://norvo.localhost";

std::wstring program_folder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring out(path, n);
  return out.substr(0, out.find_last_of(L"\\/"));
}

// Pumps this thread's messages until `done` holds; false at the deadline.
template <typename Pred>
bool pump_until(Pred done, DWORD milliseconds = 20000) {
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    if (GetTickCount64() >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

// A folder of its own for one test's script and journal, removed afterwards.
class Scratch {
 public:
  Scratch() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"norvo-webview2-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(++count_);
    CreateDirectoryW(folder_.c_str(), nullptr);
  }
  ~Scratch() {
    DeleteFileW(script().c_str());
    DeleteFileW(journal().c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  std::wstring script() const { return folder_ + L"\\script.json"; }
  std::wstring journal() const { return folder_ + L"\\journal.jsonl"; }

 private:
  std::wstring folder_;
  static inline int count_ = 0;
};

std::wstring standin_folder() { return program_folder() + L"\\standin-runtime\\" + to_wide(NORVO_STANDIN_VERSION).value(); }

void set_text(HKEY root, const wchar_t* path, const wchar_t* name, const std::wstring& value) {
  HKEY key = nullptr;
  RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

// The stand-in registered as an installed runtime (the user's, or the machine's where the
// updater keeps it) for the test's life, as the updater records it: its version in the client
// key (`pv`; none when empty), its folder in the state key.
class Registered {
 public:
  explicit Registered(HKEY root = HKEY_CURRENT_USER, std::wstring folder = standin_folder(),
                      std::wstring version = to_wide(NORVO_STANDIN_VERSION).value())
      : root_(root),
        state_(root == HKEY_CURRENT_USER ? user_record : machine_record),
        client_(root == HKEY_CURRENT_USER ? user_client : machine_client) {
    set_text(root_, state_, L"EBWebView", folder);
    if (!version.empty()) set_text(root_, client_, L"pv", version);
  }
  ~Registered() {
    RegDeleteKeyW(root_, state_);
    RegDeleteKeyW(root_, client_);
  }
  Registered(const Registered&) = delete;
  Registered& operator=(const Registered&) = delete;

 private:
  HKEY root_;
  const wchar_t* state_;
  const wchar_t* client_;
};

// A copy of the stand-in runtime in a folder of its own (the same version), removed afterwards.
class RuntimeCopy {
 public:
  explicit RuntimeCopy(const std::wstring& name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    root_ = std::filesystem::path(temp) / (L"norvo-runtime-" + name + L"-" + std::to_wstring(GetCurrentProcessId()));
    folder_ = root_ / to_wide(NORVO_STANDIN_VERSION).value();
    std::filesystem::create_directories(folder_ / "EBWebView" / "x64");
    std::filesystem::copy_file(std::filesystem::path(standin_folder()) / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll",
                               folder_ / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll",
                               std::filesystem::copy_options::overwrite_existing);
  }
  ~RuntimeCopy() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);  // a loaded library stays behind; the folder name is the test's own
  }
  RuntimeCopy(const RuntimeCopy&) = delete;
  RuntimeCopy& operator=(const RuntimeCopy&) = delete;
  std::wstring folder() const { return folder_.wstring(); }

 private:
  std::filesystem::path root_;
  std::filesystem::path folder_;
};

// An environment variable set for the test's life.
class Variable {
 public:
  Variable(const wchar_t* name, const std::wstring& value) : name_(name) { SetEnvironmentVariableW(name, value.c_str()); }
  ~Variable() { SetEnvironmentVariableW(name_, nullptr); }
  Variable(const Variable&) = delete;
  Variable& operator=(const Variable&) = delete;

 private:
  const wchar_t* name_;
};

struct Recorded {
  std::vector<std::pair<std::string, std::string>> messages;  // (json, shown address)
  std::vector<std::pair<shell::PageLoad, std::string>> loads;
  std::vector<std::string> navigations;
  std::vector<std::pair<std::string, std::string>> titles;  // (address, title)
  int pages_gone = 0;
  int engines_gone = 0;
};

// A pop-up's window as the shell gives it, reduced to what the engine asks of it.
struct TestPopup final : PopupHost {
  TestPopup(const PopupRequest& asked, std::function<bool(const std::string&)> allowed)
      : request(asked), policy(std::move(allowed)) {}
  ~TestPopup() override {
    engine.reset();
    DestroyWindow(window);
  }
  HWND hwnd() const override { return window; }
  WebEngineEvents events() override {
    WebEngineEvents e;
    e.navigation_starting = policy;
    e.title_changed = [this](const std::string&, const std::string& title) { titles.push_back(title); };
    e.page_load = [this](shell::PageLoad load, const std::string&) { loads.push_back(load); };
    e.close_requested = [this] { ++close_requests; };
    e.engine_gone = [this] { ++engines_gone; };
    e.message = [this](const std::string&, const std::string&) {
      ++messages;
      return shell::Reply{true, "null"};
    };
    return e;
  }
  void attach(std::unique_ptr<WebEngine> given) override { engine = std::move(given); }
  void abandon() override { abandoned = true; }

  PopupRequest request;
  std::function<bool(const std::string&)> policy;
  HWND window = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 520, 640, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  std::unique_ptr<WebEngine> engine;
  std::vector<std::string> titles;
  std::vector<shell::PageLoad> loads;
  int close_requests = 0;
  int engines_gone = 0;
  int messages = 0;
  bool abandoned = false;
};

// One run: the engine in a plain window, the start page opened, the script's steps played.
struct Session {
  Scratch scratch;
  std::unique_ptr<std::remove_pointer_t<HWND>, decltype(&DestroyWindow)> window{
      CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr, nullptr,
                      GetModuleHandleW(nullptr), nullptr),
      &DestroyWindow};
  Recorded recorded;
  std::unique_ptr<WebEngine> engine;
  std::string error;
  ErrorKind error_kind = ErrorKind::failed;
  json extra = json::object();  // more of the stand-in's script: failures to play
  std::vector<json> journal;
  std::vector<json> journal_when_gone;  // as the engine's end was reported
  std::vector<std::shared_ptr<TestPopup>> popups;  // the windows given to pop-ups
  bool keep_popups = true;                         // false: each is closed at once

  WebEngineSettings settings() const {
    WebEngineSettings s;
    s.user_data_folder = L"C:\\users\\norvo\\Local Settings\\ru.norvo.desktop\\EBWebView";
    s.browser_arguments = L"--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
    s.user_agent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) NorvoApp/1.1.0 Windows";
    s.page_scripts = {"window.__NORVO_BASE__ = \"http://localhost:25080\";\n",
                      "(function () { /* мост — «bridge» */ })();"};
    s.local_origin = local_origin;
    return s;
  }

  WebEngineEvents events(std::function<shell::Reply(const std::string&)> reply) {
    WebEngineEvents e;
    e.navigation_starting = [this](const std::string& address) {
      recorded.navigations.push_back(address);
      return address.rfind("https://foreign.example/", 0) != 0;
    };
    e.open_popup = [this, policy = e.navigation_starting](const PopupRequest& request) {
      auto popup = std::make_shared<TestPopup>(request, policy);
      if (keep_popups) popups.push_back(popup);
      return popup;
    };
    e.page_load = [this](shell::PageLoad load, const std::string& address) { recorded.loads.emplace_back(load, address); };
    e.title_changed = [this](const std::string& address, const std::string& title) {
      recorded.titles.emplace_back(address, title);
    };
    e.page_gone = [this] { ++recorded.pages_gone; };
    e.engine_gone = [this] {
      ++recorded.engines_gone;
      read_journal();
      journal_when_gone = journal;
    };
    e.message = [this, reply](const std::string& message, const std::string& shown) {
      recorded.messages.emplace_back(message, shown);
      return reply(message);
    };
    return e;
  }

  // Creates the engine; true when it came up.
  bool create(const json& steps, std::function<shell::Reply(const std::string&)> reply = nullptr) {
    json script = {{"journal", to_utf8(scratch.journal())}, {"steps", steps}};
    script.update(extra);
    std::ofstream(std::filesystem::path(scratch.script()), std::ios::binary) << script.dump();
    SetEnvironmentVariableW(L"NORVO_WEBVIEW2_STANDIN", scratch.script().c_str());
    if (!reply) reply = [](const std::string&) { return shell::Reply{true, "null"}; };
    bool finished = false;
    create_web_engine(window.get(), settings(), events(reply), [&](Result<std::unique_ptr<WebEngine>> result) {
      finished = true;
      if (result) {
        engine = std::move(*result);
      } else {
        error = result.error().message;
        error_kind = result.error().kind;
      }
    });
    EXPECT_TRUE(pump_until([&] { return finished; })) << "creation never finished";
    return engine != nullptr;
  }

  // Opens the start page and waits until the stand-in has played its script.
  void open_start_page() {
    engine->navigate(std::string(local_origin) + "/");
    EXPECT_TRUE(pump_until([&] { return read_journal(), !find("event", "script_done").empty(); }));
  }

  void read_journal() {
    journal.clear();
    std::ifstream in(std::filesystem::path(scratch.journal()), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) journal.push_back(json::parse(line));
  }

  std::vector<json> find(const std::string& key, const std::string& value) const {
    std::vector<json> out;
    for (const auto& entry : journal) {
      if (entry.value(key, "") == value) out.push_back(entry);
    }
    return out;
  }
};

TEST(Engine, StartsWithTheSettingsScriptsAndLocalOrigin) {
  Registered registered;
  Session run;
  ASSERT_TRUE(run.create(json::array())) << run.error;
  run.open_start_page();

  const auto created = run.find("call", "create_environment");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0]["entry"], "engine");
  EXPECT_EQ(created[0]["runtime_kind"], 0);
  EXPECT_EQ(created[0]["user_data_folder"], "C:\\users\\norvo\\Local Settings\\ru.norvo.desktop\\EBWebView");
  EXPECT_EQ(created[0]["browser_arguments"], "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection");
  ASSERT_EQ(run.find("call", "CreateCoreWebView2Controller").size(), 1u);
  EXPECT_EQ(run.find("call", "CreateCoreWebView2Controller")[0]["parent_is_window"], true);

  const auto agent = run.find("call", "settings.put_UserAgent");
  ASSERT_EQ(agent.size(), 1u);
  EXPECT_EQ(agent[0]["value"], run.settings().user_agent);

  // The channel first, then the page scripts in order, each byte for byte inside the guard.
  std::vector<std::string> expected{webview2::top_frame_only(webview2::channel_script)};
  for (const auto& script : run.settings().page_scripts) expected.push_back(webview2::top_frame_only(script));
  std::vector<std::string> scripts;
  for (const auto& entry : run.find("call", "AddScriptToExecuteOnDocumentCreated")) scripts.push_back(entry["script"]);
  EXPECT_EQ(scripts, expected);

  const auto filters = run.find("call", "AddWebResourceRequestedFilter");
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0]["uri"], "http://norvo.localhost/*");
  EXPECT_EQ(filters[0]["context"], 0);

  // The start page answered by the responder, status, headers and bytes as it gives them.
  const auto served = run.find("event", "resource");
  ASSERT_EQ(served.size(), 1u);
  const auto expected_reply = local_origin::respond("http://norvo.localhost/", local_origin::requesting_origin("", local_origin),
                                                    local_origin::built_in_assets());
  EXPECT_EQ(served[0]["status"], expected_reply.status);
  EXPECT_EQ(served[0]["reason"], "OK");
  std::string headers;
  for (const auto& h : expected_reply.headers) headers += (headers.empty() ? "" : "\r\n") + h.name + ": " + h.value;
  EXPECT_EQ(served[0]["headers"], headers);
  EXPECT_EQ(served[0]["body"], expected_reply.body);

  using shell::PageLoad;
  const std::vector<std::pair<PageLoad, std::string>> loads{{PageLoad::started, "http://norvo.localhost/"},
                                                            {PageLoad::finished, "http://norvo.localhost/"}};
  EXPECT_EQ(run.recorded.loads, loads);
  EXPECT_EQ(run.engine->address(), "http://norvo.localhost/");

  // Hidden: invisible and a low memory target; shown again: both undone.
  run.engine->set_visible(false);
  run.engine->set_visible(true);
  run.engine->execute_script("window.__norvoNotificationClick(1, \"chat-42\")");
  run.engine.reset();
  run.read_journal();
  std::vector<json> visibility;
  for (const auto& entry : run.journal) {
    const std::string call = entry.value("call", "");
    if (call == "controller.put_IsVisible" || call == "put_MemoryUsageTargetLevel") visibility.push_back(entry);
  }
  const std::vector<json> expected_visibility{
      {{"call", "controller.put_IsVisible"}, {"value", false}}, {{"call", "put_MemoryUsageTargetLevel"}, {"value", 1}},
      {{"call", "put_MemoryUsageTargetLevel"}, {"value", 0}}, {{"call", "controller.put_IsVisible"}, {"value", true}}};
  EXPECT_EQ(visibility, expected_visibility);
  ASSERT_EQ(run.find("call", "ExecuteScript").size(), 1u);
  EXPECT_EQ(run.find("call", "ExecuteScript")[0]["script"], "window.__norvoNotificationClick(1, \"chat-42\")");
  EXPECT_EQ(run.find("call", "controller.Close").size(), 1u);
}

// Pop-ups: none without the user's gesture (the policy is not even asked, so nothing goes to
// the browser), at most one for a gesture, and the policy decides that one.
TEST(Engine, NavigationsAndNewWindowsFollowThePolicy) {
  Registered registered;
  Session run;
  ASSERT_TRUE(run.create(json::array({{{"navigate", "https://foreign.example/away"}},
                                      {{"navigate", "http://localhost:25080/app"}},
                                      {{"new_window", "https://foreign.example/flood"}, {"user_initiated", false}},
                                      {{"new_window", "https://oauth.yandex.ru/timer"}, {"user_initiated", false}},
                                      {{"new_window", "https://oauth.yandex.ru/authorize"}},
                                      {{"new_window", "https://oauth.yandex.ru/again"}},
                                      {{"wait_ms", 1200}},
                                      {{"new_window", "https://foreign.example/pop-up"}}})))
      << run.error;
  run.open_start_page();

  std::vector<std::tuple<std::string, bool, bool>> cancelled;
  for (const auto& e : run.find("event", "navigation_starting")) {
    cancelled.emplace_back(e["uri"], e["cancelled"], e.value("popup", false));
  }
  const std::vector<std::tuple<std::string, bool, bool>> expected{{"http://norvo.localhost/", false, false},
                                                                  {"https://foreign.example/away", true, false},
                                                                  {"http://localhost:25080/app", false, false},
                                                                  {"https://oauth.yandex.ru/authorize", false, true}};
  EXPECT_EQ(cancelled, expected);

  // (address, handled, given a window of ours)
  std::vector<std::tuple<std::string, bool, bool>> handled;
  for (const auto& e : run.find("event", "new_window")) handled.emplace_back(e["uri"], e["handled"], e["new_window"]);
  const std::vector<std::tuple<std::string, bool, bool>> expected_windows{
      {"https://foreign.example/flood", true, false},     // no gesture
      {"https://oauth.yandex.ru/timer", true, false},     // no gesture
      {"https://oauth.yandex.ru/authorize", true, true},  // a gesture: a pop-up of ours
      {"https://oauth.yandex.ru/again", true, false},     // the same gesture once more
      {"https://foreign.example/pop-up", true, false}};   // a later gesture: to the browser, no window
  EXPECT_EQ(handled, expected_windows);
  EXPECT_TRUE(run.find("event", "runtime_window").empty());
  ASSERT_EQ(run.popups.size(), 1u);
  const std::vector<std::string> asked{"http://norvo.localhost/", "https://foreign.example/away",
                                       "http://localhost:25080/app", "https://oauth.yandex.ru/authorize",
                                       "https://foreign.example/pop-up"};
  EXPECT_EQ(run.recorded.navigations, asked);

  // A refused navigation loads nothing, so it reports no page load.
  for (const auto& [load, address] : run.recorded.loads) EXPECT_NE(address, "https://foreign.example/away");
  EXPECT_EQ(run.recorded.loads.back(), std::make_pair(shell::PageLoad::finished, std::string("http://localhost:25080/app")));
}

// What a finished load was: a web page by its response's type, any other document a file the
// engine shows; a connection that failed is reported as failed before its finish.
TEST(Engine, LoadsSayWhatTheyBroughtAndWhetherTheyFailed) {
  using shell::PageLoad;
  const struct {
    json step;
    std::vector<PageLoad> loads;
  } rows[] = {
      {{{"content_type", "text/html; charset=utf-8"}}, {PageLoad::started, PageLoad::finished}},
      {{{"content_type", " Text/HTML ;charset=windows-1251"}}, {PageLoad::started, PageLoad::finished}},
      {{{"content_type", "application/xhtml+xml"}}, {PageLoad::started, PageLoad::finished}},
      {{{"content_type", ""}}, {PageLoad::started, PageLoad::finished}},  // sniffed by the engine
      {{{"content_type", "application/pdf"}}, {PageLoad::started, PageLoad::finished_file}},
      {{{"content_type", "image/png"}}, {PageLoad::started, PageLoad::finished_file}},
      {{{"content_type", "text/plain; charset=utf-8"}}, {PageLoad::started, PageLoad::finished_file}},
      {{{"content_type", "application/json"}}, {PageLoad::started, PageLoad::finished_file}},
      {{{"content_type", "text/html-sandboxed"}}, {PageLoad::started, PageLoad::finished_file}},
      {{{"web_error", 12}}, {PageLoad::started, PageLoad::failed, PageLoad::finished}},  // cannot connect
      {{{"web_error", 13}}, {PageLoad::started, PageLoad::failed, PageLoad::finished}},  // no such host
  };
  json steps = json::array();
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    json step = rows[i].step;
    step["navigate"] = "http://localhost:25080/doc/" + std::to_string(i) + "#part";
    steps.push_back(step);
  }
  Registered registered;
  Session run;
  ASSERT_TRUE(run.create(steps)) << run.error;
  run.open_start_page();

  ASSERT_GE(run.recorded.loads.size(), 2u);
  std::vector<std::pair<PageLoad, std::string>> expected;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    for (const PageLoad load : rows[i].loads) {
      expected.emplace_back(load, "http://localhost:25080/doc/" + std::to_string(i) + "#part");
    }
  }
  const std::vector<std::pair<PageLoad, std::string>> loads(run.recorded.loads.begin() + 2, run.recorded.loads.end());
  EXPECT_EQ(loads, expected);
}

TEST(Engine, MessagesCarryTheEnginesSourceAndTheirRepliesGoBack) {
  Registered registered;
  Session run;
  const std::string accepted = R"({"id":7,"command":"page_ready","args":"","url":"https://claimed.example/"})";
  const std::string refused = R"({"id":8,"command":"show_notification","args":"{}","url":"http://localhost:25080/app"})";
  const std::string no_id = R"({"command":"page_ready","args":"","url":"http://localhost:25080/app"})";
  ASSERT_TRUE(run.create(json::array({{{"message", accepted}, {"source", "http://localhost:25080/app"}},
                                      {{"message", refused}, {"source", "http://localhost:25080/chat"}},
                                      {{"message", no_id}, {"source", "http://localhost:25080/app"}}}),
                         [](const std::string& message) {
                           return message.find("page_ready") != std::string::npos ? shell::Reply{true, "null"}
                                                                                  : shell::Reply{false, "недоступно \"x\""};
                         }))
      << run.error;
  run.open_start_page();

  ASSERT_EQ(run.recorded.messages.size(), 2u) << "a message without an id has no one to answer";
  EXPECT_EQ(run.recorded.messages[0], std::make_pair(accepted, std::string("http://localhost:25080/app")));
  EXPECT_EQ(run.recorded.messages[1], std::make_pair(refused, std::string("http://localhost:25080/chat")));

  std::vector<json> replies;
  for (const auto& entry : run.find("call", "PostWebMessageAsJson")) replies.push_back(json::parse(entry["json"].get<std::string>()));
  const std::vector<json> expected{{{"id", 7}, {"ok", true}, {"value", nullptr}},
                                   {{"id", 8}, {"ok", false}, {"value", "недоступно \"x\""}}};
  EXPECT_EQ(replies, expected);
}

// The page's title changes reach the window with the document that has them, an empty
// title and one outside the Basic Multilingual Plane included.
TEST(Engine, TitleChangesCarryTheDocumentsAddress) {
  Registered registered;
  Session run;
  ASSERT_TRUE(run.create(json::array({{{"title", "(3) Чат — Norvo"}},
                                      {{"navigate", "http://localhost:25080/app"}},
                                      {{"title", ""}},
                                      {{"title", "(12) 💬 Norvo"}}})))
      << run.error;
  run.open_start_page();
  const std::vector<std::pair<std::string, std::string>> expected{{"http://norvo.localhost/", "(3) Чат — Norvo"},
                                                                  {"http://localhost:25080/app", ""},
                                                                  {"http://localhost:25080/app", "(12) 💬 Norvo"}};
  EXPECT_EQ(run.recorded.titles, expected);
  run.engine.reset();
  run.read_journal();
  EXPECT_EQ(run.find("call", "remove_DocumentTitleChanged").size(), 1u);
}

TEST(Engine, FoundThroughTheMachineWideRecord) {
  Registered registered(HKEY_LOCAL_MACHINE);
  Session run;
  ASSERT_TRUE(run.create(json::array())) << run.error;
  run.open_start_page();
  const auto created = run.find("call", "create_environment");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0]["entry"], "engine");
  EXPECT_EQ(created[0]["check_running_instance"], true);
}

TEST(Engine, WithoutARuntimeSaysTheRuntimeIsMissing) {
  // Nothing left behind by an earlier run that stopped half-way.
  RegDeleteKeyW(HKEY_CURRENT_USER, user_record);
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, machine_record);
  Session run;
  EXPECT_FALSE(run.create(json::array()));
  EXPECT_NE(run.error.find("WebView2 Runtime is missing"), std::string::npos) << run.error;
}

TEST(Engine, RefusesAThreadOutsideASingleThreadedApartment) {
  std::string error;
  std::thread([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    create_web_engine(nullptr, {}, {}, [&](Result<std::unique_ptr<WebEngine>> result) {
      if (!result) error = result.error().message;
    });
    CoUninitialize();
  }).join();
  EXPECT_NE(error.find("single-threaded"), std::string::npos) << error;
}

// Found as the system's loader finds it: the machine-wide install before the user's, but
// only where the updater says a runtime is installed, so a per-user install is chosen over
// a machine-wide folder the updater left behind.
TEST(Discovery, APerUserRuntimeOverAMachineWideLeftover) {
  const RuntimeCopy leftover(L"machine");
  const struct {
    const wchar_t* machine_version;
    const char* why;
  } rows[] = {{L"", "no client key"}, {L"0.0.0.0", "the updater's placeholder"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    Registered machine(HKEY_LOCAL_MACHINE, leftover.folder(), row.machine_version);
    Registered user;
    Session run;
    ASSERT_TRUE(run.create(json::array())) << run.error;
    run.read_journal();
    const auto created = run.find("call", "create_environment");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]["runtime_folder"], to_utf8(standin_folder()));
  }
  // Both installed: the machine-wide one.
  Registered machine(HKEY_LOCAL_MACHINE, leftover.folder());
  Registered user;
  Session run;
  ASSERT_TRUE(run.create(json::array())) << run.error;
  run.read_journal();
  const auto created = run.find("call", "create_environment");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0]["runtime_folder"], to_utf8(leftover.folder()));
}

// The variables administrators set: a runtime folder of their own (a fixed version) instead
// of the installed one, another user data folder, further browser arguments.
TEST(Discovery, TheRuntimeVariablesAreHonoured) {
  Registered installed;
  const RuntimeCopy fixed(L"fixed");
  {
    const Variable folder(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", fixed.folder());
    const Variable data(L"WEBVIEW2_USER_DATA_FOLDER", L"D:\\profiles\\norvo");
    const Variable arguments(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--proxy-server=proxy:3128");
    Session run;
    ASSERT_TRUE(run.create(json::array())) << run.error;
    run.read_journal();
    const auto created = run.find("call", "create_environment");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]["runtime_folder"], to_utf8(fixed.folder()));
    EXPECT_EQ(created[0]["runtime_kind"], 1) << "a fixed-version runtime";
    EXPECT_EQ(created[0]["user_data_folder"], "D:\\profiles\\norvo");
    EXPECT_EQ(created[0]["browser_arguments"], "--proxy-server=proxy:3128");
  }
  // A folder that holds no runtime: no falling back to the installed one.
  const Variable folder(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"C:\\nowhere\\runtime");
  Session run;
  EXPECT_FALSE(run.create(json::array()));
  EXPECT_NE(run.error.find("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), std::string::npos) << run.error;
  EXPECT_NE(run.error.find("C:\\nowhere\\runtime"), std::string::npos) << run.error;
  EXPECT_EQ(run.error_kind, ErrorKind::not_found);
}

// The runtime refuses an environment or a web view, at once or through the completion
// handler: the error says why, with the runtime's code.
TEST(Engine, CreationFailuresCarryTheRuntimesError) {
  Registered registered;
  const struct {
    json extra;
    const char* expected;
    ErrorKind kind;
  } rows[] = {
      {{{"environment_failure", {{"hr", 0x80070005LL}, {"at", "call"}}}},
       "could not create its environment: its user data folder cannot be written (0x80070005)",
       ErrorKind::access_denied},
      {{{"environment_failure", {{"hr", 0x80070005LL}, {"at", "handler"}}}},
       "could not create its environment: its user data folder cannot be written (0x80070005)",
       ErrorKind::access_denied},
      {{{"environment_failure", {{"hr", 0x8007139FLL}, {"at", "call"}}}},
       "could not create its environment: its user data folder is in use with other options",
       ErrorKind::failed},
      {{{"environment_failure", {{"hr", 0x8007139FLL}, {"at", "handler"}}}},
       "(0x8007139F)",
       ErrorKind::failed},
      {{{"controller_failure", {{"hr", 0x80070005LL}}}},
       "could not create a web view: its user data folder cannot be written (0x80070005)",
       ErrorKind::access_denied},
      {{{"environment_failure", {{"hr", 0x80004005LL}, {"at", "handler"}}}},
       "could not create its environment (0x80004005)",
       ErrorKind::failed},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.extra.dump());
    Session run;
    run.extra = row.extra;
    EXPECT_FALSE(run.create(json::array()));
    EXPECT_NE(run.error.find(row.expected), std::string::npos) << run.error;
    EXPECT_EQ(run.error_kind, row.kind);
  }
}

// What the runtime plays for a redirect, a download, a fragment and a page process that
// ends: only documents that loaded are reported, a redirect is judged like any navigation,
// and the page shown stays known.
TEST(Engine, NavigationOutcomesReportOnlyDocumentsThatLoaded) {
  Registered registered;
  Session run;
  const std::string site = "http://localhost:25080";
  ASSERT_TRUE(run.create(json::array({{{"navigate", site + "/app"}},
                                      {{"redirect", {site + "/go", site + "/chat"}}},
                                      {{"redirect", {site + "/out", "https://foreign.example/landing"}}},
                                      {{"download", site + "/files/report.pdf"}},
                                      {{"fragment", "#unread"}},
                                      {{"render_exit", true}}})))
      << run.error;
  run.open_start_page();
  ASSERT_TRUE(pump_until([&] { return run.read_journal(), !run.find("event", "error_page").empty(); }));

  const std::vector<std::string> asked{"http://norvo.localhost/",
                                       site + "/app",
                                       site + "/go",
                                       site + "/chat",
                                       site + "/out",
                                       "https://foreign.example/landing",
                                       site + "/files/report.pdf"};
  EXPECT_EQ(run.recorded.navigations, asked);
  using shell::PageLoad;
  const std::vector<std::pair<PageLoad, std::string>> loads{{PageLoad::started, "http://norvo.localhost/"},
                                                            {PageLoad::finished, "http://norvo.localhost/"},
                                                            {PageLoad::started, site + "/app"},
                                                            {PageLoad::finished, site + "/app"},
                                                            {PageLoad::started, site + "/chat"},
                                                            {PageLoad::finished, site + "/chat"}};
  EXPECT_EQ(run.recorded.loads, loads) << "a refused redirect, a download or the runtime's error page reported";
  EXPECT_EQ(run.recorded.pages_gone, 1);
  EXPECT_EQ(run.engine->address(), site + "/chat#unread");
  std::vector<std::tuple<std::string, bool, bool>> redirects;  // (to, redirected, cancelled)
  for (const auto& e : run.find("event", "navigation_starting")) {
    if (e.value("redirected", false)) redirects.emplace_back(e["uri"], true, e["cancelled"]);
  }
  const std::vector<std::tuple<std::string, bool, bool>> expected_redirects{
      {site + "/chat", true, false}, {"https://foreign.example/landing", true, true}};
  EXPECT_EQ(redirects, expected_redirects);
}

// The runtime repeats its report while the page stays hung: the page is given up on at
// the second.
TEST(Engine, AHungPageIsGivenUpOnAtTheSecondReport) {
  Registered registered;
  Session run;
  ASSERT_TRUE(run.create(json::array({{{"navigate", "http://localhost:25080/app"}}, {{"hang", 200}}}))) << run.error;
  run.open_start_page();
  ASSERT_TRUE(pump_until([&] { return run.recorded.pages_gone > 0; })) << "a hung page was never given up on";
  run.read_journal();
  int reports = 0;
  for (const auto& e : run.find("event", "process_failed")) reports += e["kind"] == 2;
  EXPECT_EQ(reports, 2);
  EXPECT_EQ(run.recorded.pages_gone, 1);
}

// The browser process ends: the engine is given up once every process of it is gone (the
// environment says so before or after the view), or after a while when the environment never
// says it; once only, and still knowing the page it showed.
TEST(Engine, BrowserExitIsReportedOnceItsProcessesAreGone) {
  Registered registered;
  const json rows[] = {{{"order", "views_first"}, {"exit_after_ms", 1500}},
                       {{"order", "environment_first"}},
                       {{"order", "views_first"}, {"exit_after_ms", 500}, {"environment_event", false}}};
  for (const auto& how : rows) {
    SCOPED_TRACE(how.dump());
    Session run;
    ASSERT_TRUE(run.create(json::array({{{"navigate", "http://localhost:25080/app"}}, {{"browser_exit", how}}})))
        << run.error;
    run.open_start_page();
    ASSERT_TRUE(pump_until([&] { return run.recorded.engines_gone > 0; })) << "the engine's end was never reported";
    const bool announced = how.value("environment_event", true);
    bool exited_before = false;
    for (const auto& e : run.journal_when_gone) exited_before |= e.value("event", "") == "browser_process_exited";
    EXPECT_EQ(exited_before, announced);
    EXPECT_EQ(run.engine->address(), "http://localhost:25080/app");
    // The view hears last in one order: still one report.
    ASSERT_TRUE(pump_until([&] {
      run.read_journal();
      int told = 0;
      for (const auto& e : run.find("event", "process_failed")) told += e["kind"] == 0;
      return told == 1;
    }));
    EXPECT_EQ(run.recorded.engines_gone, 1);
  }
}

// Minimised, the page is invisible but keeps its memory; restored, it is visible again
// unless the window is hidden meanwhile.
TEST(Engine, MinimisedViewIsInvisibleAndKeepsItsMemory) {
  Registered registered;
  Session run;
  ASSERT_TRUE(run.create(json::array())) << run.error;
  run.open_start_page();
  run.engine->set_minimized(true);
  run.engine->set_minimized(true);
  run.engine->set_minimized(false);
  run.engine->set_minimized(true);
  run.engine->set_visible(false);
  run.engine->set_minimized(false);  // restored while hidden: stays invisible
  run.engine->set_visible(true);
  run.read_journal();
  std::vector<std::pair<std::string, int>> calls;
  for (const auto& e : run.journal) {
    const std::string call = e.value("call", "");
    if (call == "controller.put_IsVisible") calls.emplace_back("visible", e["value"].get<bool>());
    if (call == "put_MemoryUsageTargetLevel") calls.emplace_back("memory", e["value"].get<int>());
  }
  const std::vector<std::pair<std::string, int>> expected{
      {"visible", 0}, {"visible", 1}, {"visible", 0}, {"visible", 0}, {"memory", 1}, {"memory", 0}, {"visible", 1}};
  EXPECT_EQ(calls, expected);
}

// Run from the copy of this program that has the stand-in beside it as WebView2Loader.dll.
TEST(Loader, TheLoaderBesideTheProgramIsUsed) {
  Session run;
  ASSERT_TRUE(run.create(json::array())) << run.error;
  run.open_start_page();
  const auto created = run.find("call", "create_environment");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0]["entry"], "loader");
  EXPECT_TRUE(created[0]["browser_folder"].is_null()) << "the installed runtime, found by the loader";
  EXPECT_EQ(created[0]["user_data_folder"], "C:\\users\\norvo\\Local Settings\\ru.norvo.desktop\\EBWebView");
  EXPECT_EQ(run.find("event", "resource").size(), 1u);
}

// A pop-up's view: made in the shell's window in the opener's environment while the request
// waits on its deferral, set up before it is handed over (the user agent, no command channel,
// no page scripts, no built-in files), its first page not asked about again. Its title,
// failed loads and window.close() reach its window; one refused while blank asks to close;
// one gesture opens one window, from a pop-up too. A window closed before its view arrived
// leaves the request handled with nothing open.
TEST(Engine, PopUpsGetViewsOfTheirOwnInTheOpenersEnvironment) {
  Registered registered;
  Session run;
  ASSERT_TRUE(run.create(json::array({{{"navigate", "http://localhost:25080/app"}},
                                      {{"new_window", "https://oauth.yandex.ru/authorize"}, {"size", {480, 600}}},
                                      {{"new_window", "https://oauth.yandex.ru/more"}, {"from_popup", true}},
                                      {{"popup_title", "Вход"}},
                                      {{"popup_navigate", "https://foreign.example/help"}},
                                      {{"popup_navigate", "https://oauth.yandex.ru/down"}, {"web_error", 12}},
                                      {{"popup_close", true}},
                                      {{"wait_ms", 1200}},
                                      {{"new_window", "about:blank"}},
                                      {{"popup_navigate", "https://foreign.example/elsewhere"}}})))
      << run.error;
  run.open_start_page();

  ASSERT_EQ(run.popups.size(), 2u);
  const TestPopup& sign_in = *run.popups[0];
  const TestPopup& blank = *run.popups[1];
  EXPECT_EQ(sign_in.request.address, "https://oauth.yandex.ru/authorize");
  EXPECT_EQ(std::make_pair(sign_in.request.width, sign_in.request.height), std::make_pair(480u, 600u));
  EXPECT_EQ(blank.request.address, "about:blank");
  EXPECT_EQ(std::make_pair(blank.request.width, blank.request.height), std::make_pair(0u, 0u));
  for (const TestPopup* popup : {&sign_in, &blank}) {
    EXPECT_NE(popup->engine, nullptr);
    EXPECT_FALSE(popup->abandoned);
    EXPECT_EQ(popup->messages, 0);
  }
  EXPECT_EQ(sign_in.titles, std::vector<std::string>{"Вход"});
  EXPECT_NE(std::find(sign_in.loads.begin(), sign_in.loads.end(), shell::PageLoad::failed), sign_in.loads.end());
  EXPECT_EQ(sign_in.close_requests, 1);  // its page's window.close(); the refused page kept it
  EXPECT_EQ(blank.close_requests, 1);    // refused before it showed anything

  std::vector<std::tuple<std::string, bool, bool>> handled;
  for (const auto& e : run.find("event", "new_window")) handled.emplace_back(e["uri"], e["new_window"], e["deferred"]);
  const std::vector<std::tuple<std::string, bool, bool>> expected_windows{
      {"https://oauth.yandex.ru/authorize", true, true},
      {"https://oauth.yandex.ru/more", false, false},  // the same gesture, from the pop-up
      {"about:blank", true, true}};
  EXPECT_EQ(handled, expected_windows);
  EXPECT_TRUE(run.find("event", "runtime_window").empty());
  EXPECT_EQ(run.find("call", "deferral.Complete").size(), 2u);
  for (const auto& e : run.find("call", "put_NewWindow")) EXPECT_EQ(e["accepted"], true);

  // The pop-ups' settings, in place before they were handed over; nothing of the channel.
  std::vector<bool> web_messages;
  for (const auto& e : run.find("call", "settings.put_IsWebMessageEnabled")) web_messages.push_back(e["value"]);
  EXPECT_EQ(web_messages, (std::vector<bool>{true, false, false}));
  for (const auto& e : run.find("call", "settings.put_UserAgent")) EXPECT_EQ(e["value"], run.settings().user_agent);
  EXPECT_EQ(run.find("call", "settings.put_UserAgent").size(), 3u);
  EXPECT_EQ(run.find("call", "AddScriptToExecuteOnDocumentCreated").size(), 1 + run.settings().page_scripts.size());
  EXPECT_EQ(run.find("call", "AddWebResourceRequestedFilter").size(), 1u);
  EXPECT_EQ(run.find("call", "add_WebMessageReceived").size(), 1u);
  EXPECT_EQ(run.find("call", "add_WindowCloseRequested").size(), 2u);

  // The policy heard the pop-up's address once, from the request, and its later pages.
  const std::vector<std::string> asked{"http://norvo.localhost/",           "http://localhost:25080/app",
                                       "https://oauth.yandex.ru/authorize", "https://foreign.example/help",
                                       "https://oauth.yandex.ru/down",      "https://foreign.example/elsewhere"};
  EXPECT_EQ(run.recorded.navigations, asked);

  // Closed windows close their views; the main view's is last.
  run.popups.clear();
  run.engine.reset();
  run.read_journal();
  EXPECT_EQ(run.find("call", "controller.Close").size(), 3u);

  // The window went before its view arrived.
  Session closed;
  closed.keep_popups = false;
  ASSERT_TRUE(closed.create(json::array(
      {{{"navigate", "http://localhost:25080/app"}}, {{"new_window", "https://oauth.yandex.ru/authorize"}}})))
      << closed.error;
  closed.open_start_page();
  const auto request = closed.find("event", "new_window");
  ASSERT_EQ(request.size(), 1u);
  EXPECT_EQ(request[0]["handled"], true);
  EXPECT_EQ(request[0]["new_window"], false);
  EXPECT_TRUE(closed.find("call", "put_NewWindow").empty());
  EXPECT_TRUE(closed.find("event", "runtime_window").empty());
  EXPECT_EQ(closed.find("call", "controller.Close").size(), 1u);
}

// The browser process ends with a pop-up open: its window hears that its view is gone at
// once, without waiting for the environment as the main view does.
TEST(Engine, PopUpHearsItsEngineEnd) {
  Registered registered;
  Session run;
  ASSERT_TRUE(run.create(json::array({{{"navigate", "http://localhost:25080/app"}},
                                      {{"new_window", "https://oauth.yandex.ru/authorize"}},
                                      {{"browser_exit", {{"order", "views_first"}, {"exit_after_ms", 300}}}},
                                      {{"wait_ms", 600}}})))
      << run.error;
  run.open_start_page();
  ASSERT_EQ(run.popups.size(), 1u);
  EXPECT_EQ(run.popups[0]->engines_gone, 1);
  EXPECT_TRUE(pump_until([&] { return run.recorded.engines_gone == 1; }));
}

}  // namespace
}  // namespace norvo::win
