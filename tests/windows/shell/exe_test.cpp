// The built norvo.exe, started the way Windows starts it.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "norvo/identity.h"
#include "process_windows.h"
#include "pump.h"
#include "single_instance.h"
#include "startup_messages.h"
#include "text.h"
#include "webview2/installed_runtime.h"
#include "webview2/loader.h"
#include "win_handle.h"

namespace norvo::win {
namespace {

constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring program() {
  wchar_t path[1024] = {};
  const DWORD size = GetEnvironmentVariableW(L"NORVO_EXE", path, 1024);
  return size > 0 && size < 1024 ? std::wstring(path, size) : std::wstring();
}

bool run_value_exists() {
  const std::wstring name = to_wide(identity::product_name).value();
  return RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_ANY, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS;
}

struct Started {
  UniqueKernelHandle process;
  DWORD id = 0;
};

Started start(const std::wstring& exe, const std::vector<std::wstring>& args, const wchar_t* folder,
              bool without_standard_handles) {
  std::wstring command = quote_argument(exe);
  for (const auto& arg : args) command += L" " + quote_argument(arg);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  if (without_standard_handles) startup.dwFlags = STARTF_USESTDHANDLES;  // all three null
  PROCESS_INFORMATION info{};
  Started started;
  if (CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &info)) {
    CloseHandle(info.hThread);
    started.process.reset(info.hProcess);
    started.id = info.dwProcessId;
  }
  return started;
}

DWORD exit_code(HANDLE process) {
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process, &code);
  return code;
}

class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    exe_ = program();
    if (exe_.empty() || GetFileAttributesW(exe_.c_str()) == INVALID_FILE_ATTRIBUTES) {
      GTEST_SKIP() << "NORVO_EXE does not name the built program";
    }
  }
  std::wstring exe_;
};

// While an instance runs, a second start of the real program hands its folder and arguments
// over and ends with 0, before it touches anything (here: the start-up registry value that a
// first start's set-up writes).
TEST_F(ProgramTest, SecondStartHandsOverAndEnds) {
  std::vector<std::string> args;
  std::string cwd;
  int calls = 0;
  auto acquired = SingleInstance::acquire(to_wide(identity::identifier).value(),
                                          [&](const std::vector<std::string>& a, const std::string& c) {
                                            args = a;
                                            cwd = c;
                                            ++calls;
                                          });
  ASSERT_NE(acquired, nullptr) << "another instance runs";
  const std::wstring name = to_wide(identity::product_name).value();
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, name.c_str());

  wchar_t temp[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const auto folder = std::filesystem::path(temp) / L"norvo-тест";
  std::filesystem::create_directories(folder);
  Started child = start(exe_, {L"--minimized", L"x|y", L"Привет мир"}, folder.c_str(), false);
  ASSERT_TRUE(child.process);
  HANDLE process = child.process.get();
  ASSERT_TRUE(test::pump_until([process] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; },
                               std::chrono::seconds(60)));
  EXPECT_EQ(exit_code(process), 0u);
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(args.size(), 5u);
  EXPECT_NE(args[0].find("norvo.exe"), std::string::npos);
  EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end()),
            (std::vector<std::string>{"--minimized", "x", "y", "Привет мир"}));
  EXPECT_EQ(std::filesystem::path(to_wide(cwd).value_or(L"")), folder);
  EXPECT_FALSE(run_value_exists());
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

BOOL CALLBACK collect_text(HWND child, LPARAM data) noexcept {
  wchar_t text[1024] = {};
  GetWindowTextW(child, text, 1024);
  *reinterpret_cast<std::wstring*>(data) += std::wstring(text) + L"\n";
  return TRUE;
}

// Started with no standard handles (as from Explorer or the installer's last page), a start
// that fails set-up says at once, in Russian, what is wrong and what to do: without a web
// engine runtime, which version is needed, with an offer to open its download page. The
// program ends with 1 as soon as the box is closed.
TEST_F(ProgramTest, FailureWithoutStandardErrorIsShownInABox) {
  Started child = start(exe_, {}, nullptr, true);
  ASSERT_TRUE(child.process);
  HWND box = nullptr;
  HANDLE process = child.process.get();
  const bool found = test::pump_until(
      [&] {
        if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return true;
        box = test::window_of(child.id, L"#32770", true);
        return box != nullptr;
      },
      std::chrono::seconds(60));
  if (!found) TerminateProcess(process, 99);
  ASSERT_TRUE(found) << "neither a box nor an end";
  ASSERT_NE(box, nullptr) << "ended with " << exit_code(process) << " without a box";
  std::wstring text;
  EnumChildWindows(box, collect_text, reinterpret_cast<LPARAM>(&text));
  const std::string shown = to_utf8(text);
  const auto& v = webview2::minimum_version;
  const std::string version =
      std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
  for (const std::string& expected : std::vector<std::string>{"Microsoft Edge WebView2", "версии " + version, "не установлена или устарела",
                                     "Открыть страницу загрузки?"}) {
    EXPECT_NE(shown.find(expected), std::string::npos) << expected << " in: " << shown;
  }
  EXPECT_EQ(shown.find("Failed to setup app"), std::string::npos) << "the technical line is not shown: " << shown;
  ASSERT_NE(GetDlgItem(box, IDYES), nullptr);
  ASSERT_NE(GetDlgItem(box, IDNO), nullptr);
  PostMessageW(box, WM_COMMAND, IDNO, 0);
  // Gone from the screen (Wine without a window manager takes its time over that), then the
  // process follows at once.
  ASSERT_TRUE(test::pump_until([box] { return !IsWindow(box); }, std::chrono::seconds(30)));
  const auto closed = std::chrono::steady_clock::now();
  ASSERT_TRUE(test::pump_until([process] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; },
                               std::chrono::seconds(30)));
  EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(1)) << "the process outlived its box";
  EXPECT_EQ(exit_code(process), 1u);
}

// What each failed start tells a user who has no standard error to read.
TEST(StartupNotice, SaysWhatIsWrongAndWhatToDo) {
  struct Case {
    std::string line;
    Error cause;
    std::vector<std::string> says;
    bool offers_download;
  };
  const Case cases[] = {
      {std::string("Failed to setup app: ") + webview2::missing_runtime_message,
       failure(webview2::missing_runtime_message),
       {"нужна среда выполнения Microsoft Edge WebView2 версии ", "или новее", "Открыть страницу загрузки?"},
       true},
      {"Failed to setup app: the WebView2 Runtime could not start (0x80070005)",
       failure("the WebView2 Runtime could not start (0x80070005)"),
       {"не запустилась (the WebView2 Runtime could not start (0x80070005))", "Переустановите её"},
       true},
      {"Failed to setup app: the web engine did not start in time", failure("the web engine did not start in time"),
       {"не запустилась", "Открыть страницу загрузки?"},
       true},
      {"norvo: handing this start to the running instance: the running instance did not answer (error 1460)",
       failure("the running instance did not answer (error 1460)"),
       {"уже запущен, но не отвечает", "диспетчере задач"},
       false},
      {"иконка приложения", failure("иконка приложения"),
       {"Не удалось запустить Norvo: иконка приложения", "переустановите программу"},
       false},
      {"Failed to setup app: \xff", failure("\xff"), {"Не удалось запустить Norvo: Failed to setup app: \xEF\xBF\xBD"},
       false},
  };
  for (const auto& c : cases) {
    const StartupNotice notice = startup_notice(c.line, c.cause);
    for (const auto& part : c.says) EXPECT_NE(notice.text.find(part), std::string::npos) << part << " in: " << notice.text;
    EXPECT_EQ(notice.offers_download, c.offers_download) << c.line;
  }
}

}  // namespace
}  // namespace norvo::win
