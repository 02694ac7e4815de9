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
#include "text.h"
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

// Started with no standard error (as from Explorer), a start that fails set-up still says
// why: the message appears in a box, and the program ends with a non-zero code once it is
// closed. Without a web engine runtime, the failure names the missing runtime.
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
  EXPECT_NE(shown.find("Failed to setup app: "), std::string::npos) << shown;
  EXPECT_NE(shown.find("WebView2"), std::string::npos) << shown;
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(test::pump_until([process] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; },
                               std::chrono::seconds(30)));
  EXPECT_EQ(exit_code(process), 1u);
}

}  // namespace
}  // namespace norvo::win
