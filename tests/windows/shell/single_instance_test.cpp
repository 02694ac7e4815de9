/*
 * Tests a single-instance guard. The first acquire under an identifier owns a named mutex and a
 * hidden message window. A later acquire, made in this process or in a child started from this
 * same executable, returns null after handing its arguments and working directory to the first
 * one's handler through WM_COPYDATA. The fixture gives each test a fresh identifier and records
 * every handover in calls_. The child reads the identifier from an environment variable and
 * reports its outcome through its exit code, and the test thread must keep reading messages
 * meanwhile or the first instance looks hung.
 */
#include "single_instance.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "child.h"
#include "text.h"

namespace norvo::win {
namespace {

// One recorded handover: the arguments and the directory as the handler received them, in UTF-8.
struct Call {
  std::vector<std::string> args;
  std::string cwd;
};

// GetModuleFileNameW truncates and returns the buffer size when the path does not fit, so only a
// count below the size means the whole path was read; otherwise the buffer doubles (260, 520,
// 1040, and so on) and the call is retried.
std::wstring module_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD got = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (got < path.size()) {
      path.resize(got);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

class SingleInstanceTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test processes apart, and the static counter, shared by every
    // test in this process, keeps each test from reusing a name an earlier test still holds, e.g.
    // "norvo.tests.desktop-4242-3".
    static int counter = 0;
    id_ = L"norvo.tests.desktop-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(++counter);
  }

  SecondStartHandler recorder() {
    // Captures the fixture, so the handler must not outlive it; each handover is appended to
    // calls_ in arrival order.
    return [this](const std::vector<std::string>& args, const std::string& cwd) {
      calls_.push_back({args, cwd});
    };
  }

  std::unique_ptr<SingleInstance> acquire_first() { return SingleInstance::acquire(id_, recorder()); }

  std::wstring id_;
  std::vector<Call> calls_;
};

// Waits for the process to end while this thread keeps handling its window messages.
bool wait_pumping(HANDLE process, std::chrono::milliseconds limit) {
  // The deadline is fixed once, so time spent dispatching messages counts against the same limit.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The limit is used up: the caller treats false as a timeout.
    if (left.count() <= 0) return false;
    // With QS_ALLINPUT the wait also wakes on new input for this thread; any result other than the
    // process ending or a failure loops back to drain the queue and wait for the time left.
    const DWORD rc = MsgWaitForMultipleObjects(1, &process, FALSE,
                                               static_cast<DWORD>(left.count()), QS_ALLINPUT);
    if (rc == WAIT_OBJECT_0) return true;
    if (rc == WAIT_FAILED) return false;
  }
}

TEST_F(SingleInstanceTest, FirstStartOwnsTheObjects) {
  auto first = acquire_first();
  ASSERT_NE(first, nullptr);
  // The first instance's window is found by its class name (identifier plus "-sic") and its title
  // (identifier plus "-siw").
  const HWND window = FindWindowW((id_ + L"-sic").c_str(), (id_ + L"-siw").c_str());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window, first->window());
  // Never shown: a shown window would get a taskbar button of its own on some shells.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & (WS_POPUP | WS_VISIBLE | WS_CHILD),
            static_cast<DWORD>(WS_POPUP));
  EXPECT_FALSE(IsWindowVisible(window));
  // A masked compare: every one of these extended styles must be set, and any others are ignored.
  const DWORD wanted_ex = WS_EX_NOACTIVATE | WS_EX_TRANSPARENT | WS_EX_LAYERED | WS_EX_TOOLWINDOW;
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)) & wanted_ex, wanted_ex);

  // The mutex is taken: opening it by name works while the instance lives.
  const UniqueKernelHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, (id_ + L"-sim").c_str()));
  EXPECT_TRUE(mutex);
}

TEST_F(SingleInstanceTest, SecondProcessHandsOverItsDirectoryAndArguments) {
  auto first = acquire_first();
  ASSERT_NE(first, nullptr);

  // GetTempPathW's result can be up to MAX_PATH + 1 characters, hence the buffer size; the
  // directory name holds non-ASCII letters to check that the directory reaches the handler intact
  // in UTF-8.
  wchar_t temp[MAX_PATH + 1];
  ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
  const std::wstring dir =
      std::wstring(temp) + L"norvo-cwd-Привет-" + std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);

  const std::wstring exe = module_path();
  std::wstring command = L"\"" + exe + L"\" --second-instance-child a \"b|c\"";
  // CreateProcessW is given no environment block, so the child inherits this process's variables,
  // including the identifier; it is cleared afterwards so later children do not inherit it.
  ASSERT_TRUE(SetEnvironmentVariableW(test::child_identifier_variable, id_.c_str()));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  const BOOL started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                                      nullptr, dir.c_str(), &startup, &info);
  SetEnvironmentVariableW(test::child_identifier_variable, nullptr);
  ASSERT_TRUE(started) << GetLastError();
  // Owning both handles closes them on every way out of the test, including failed assertions.
  const UniqueKernelHandle process(info.hProcess);
  const UniqueKernelHandle thread(info.hThread);

  // Pumping is required: the handover is sent to a window owned by this thread, and the child
  // waits for it to be answered.
  const bool ended = wait_pumping(process.get(), std::chrono::seconds(60));
  // The child is ended before the removal because a directory that is some process's working
  // directory cannot be removed.
  if (!ended) TerminateProcess(process.get(), 99);
  RemoveDirectoryW(dir.c_str());
  ASSERT_TRUE(ended);
  // Starts nonzero so that a failed read cannot pass as a clean exit.
  DWORD code = 1;
  ASSERT_TRUE(GetExitCodeProcess(process.get(), &code));
  EXPECT_EQ(code, 0u);

  // Exactly one handover, and the child's exit code 0 means its acquire returned null.
  ASSERT_EQ(calls_.size(), 1u);
  // "|" separates the message's fields, so "b|c" arrives as two arguments.
  const std::vector<std::string> expected{to_utf8(exe), "--second-instance-child", "a", "b", "c"};
  EXPECT_EQ(calls_[0].args, expected);
  EXPECT_EQ(calls_[0].cwd, to_utf8(dir));
}

// A running instance that does not handle its messages (hung): a second start gives up
// after the bound and ends, instead of hanging with it.
TEST_F(SingleInstanceTest, SecondStartAgainstAHungInstanceEndsWithinTheBound) {
  auto first = acquire_first();
  ASSERT_NE(first, nullptr);
  const std::wstring exe = module_path();
  std::wstring command = L"\"" + exe + L"\" --second-instance-child";
  ASSERT_TRUE(SetEnvironmentVariableW(test::child_identifier_variable, id_.c_str()));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  const BOOL started =
      CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info);
  SetEnvironmentVariableW(test::child_identifier_variable, nullptr);
  ASSERT_TRUE(started) << GetLastError();
  const UniqueKernelHandle process(info.hProcess);
  const UniqueKernelHandle thread(info.hThread);
  // This thread reads no messages meanwhile: to the second start, it is hung.
  // (the bound, and time for Wine to start a process)
  const DWORD waited = WaitForSingleObject(process.get(), handover_limit_ms + 15000);
  // Ends a child still running after the bound so it does not outlive the test.
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.get(), 99);
  ASSERT_EQ(waited, WAIT_OBJECT_0) << "the second start hung with the first";
  DWORD code = 1;
  ASSERT_TRUE(GetExitCodeProcess(process.get(), &code));
  EXPECT_EQ(code, 0u) << "a hung first instance still keeps this one from starting";
  // Anything left over is handled before the instance goes.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

TEST_F(SingleInstanceTest, SecondStartInTheSameProcessIsHandedOver) {
  auto first = acquire_first();
  ASSERT_NE(first, nullptr);
  // The second acquire's handler discards everything; the handover must reach the first instance's
  // recorder instead.
  const auto second = SingleInstance::acquire(id_, [](const auto&, const auto&) {});
  EXPECT_EQ(second, nullptr);
  // Sent to a window of this thread, the message is handled before acquire returns.
  ASSERT_EQ(calls_.size(), 1u);
  // The arguments hold at least this program's own command line.
  EXPECT_FALSE(calls_[0].args.empty());
}

TEST_F(SingleInstanceTest, CopyDataMessages) {
  auto first = acquire_first();
  ASSERT_NE(first, nullptr);
  struct Case {
    const char* why;
    ULONG_PTR tag;
    std::string bytes;
    bool handled;
    Call expected;
  };
  // The messages carry the directory, then "|"-separated arguments, read up to the first zero
  // byte; 1542 is the tag the window handles, and 7 stands for any other.
  const std::vector<Case> cases{
      {"another tag is answered and ignored", 7, std::string("D|x\0", 4), false, {}},
      {"read up to the terminating zero", 1542, std::string("D|x|y\0|z", 8), true,
       {{"x", "y"}, "D"}},
      {"no zero: the whole buffer", 1542, "C:\\w|p", true, {{"p"}, "C:\\w"}},
      {"no separator: directory only", 1542, std::string("C:\\w\0", 5), true, {{}, "C:\\w"}},
      {"invalid UTF-8 replaced", 1542, std::string("\xff|\xc3\0", 4), true,
       {{"\xEF\xBF\xBD"}, "\xEF\xBF\xBD"}},
      {"empty", 1542, "", true, {{}, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    calls_.clear();
    COPYDATASTRUCT data{};
    data.dwData = c.tag;
    data.cbData = static_cast<DWORD>(c.bytes.size());
    // The empty case sends a null buffer with a size of 0.
    data.lpData = c.bytes.empty() ? nullptr : const_cast<char*>(c.bytes.data());
    // Every case is answered with 1, whether or not the handler is called.
    EXPECT_EQ(SendMessageW(first->window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 1);
    ASSERT_EQ(calls_.size(), c.handled ? 1u : 0u);
    if (c.handled) {
      EXPECT_EQ(calls_[0].args, c.expected.args);
      EXPECT_EQ(calls_[0].cwd, c.expected.cwd);
    }
  }
}

// The handler throws on every call; the exception must not leave the window procedure, and the
// message is still answered with 1.
TEST_F(SingleInstanceTest, ThrowingHandlerStaysInside) {
  auto result = SingleInstance::acquire(
      id_, [](const auto&, const auto&) { throw std::runtime_error("handler failed"); });
  ASSERT_NE(result, nullptr);
  const HWND window = result->window();
  // The explicit length 4 keeps the terminating zero in the buffer.
  std::string bytes("D|a", 4);
  COPYDATASTRUCT data{1542, static_cast<DWORD>(bytes.size()), bytes.data()};
  EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 1);
}

TEST_F(SingleInstanceTest, ReleasedInstanceLetsTheNextStartBeFirst) {
  auto first = acquire_first();
  ASSERT_NE(first, nullptr);
  first.reset();
  // Once released, the window class is gone, so a lookup by class alone finds nothing.
  EXPECT_EQ(FindWindowW((id_ + L"-sic").c_str(), nullptr), nullptr);
  auto again = acquire_first();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->window(), nullptr);
  // The second acquire became first on its own, so nothing was handed over.
  EXPECT_TRUE(calls_.empty());
}

TEST_F(SingleInstanceTest, MutexWithoutWindowStartsAsFirst) {
  // Another process holds the name but has no message window (it may be starting or stuck).
  const UniqueKernelHandle other(CreateMutexW(nullptr, FALSE, (id_ + L"-sim").c_str()));
  ASSERT_TRUE(other);
  auto instance = acquire_first();
  ASSERT_NE(instance, nullptr);
  EXPECT_NE(instance->window(), nullptr);
  // With no window to send to, nothing is handed over.
  EXPECT_TRUE(calls_.empty());
}

}  // namespace

// Child side: returns 2 when the identifier is missing or is 256 characters or more, 0 when
// acquire found a running instance and returned null, and 3 when it became first.
int test::run_second_instance_child() {
  wchar_t id[256];
  const DWORD size = GetEnvironmentVariableW(test::child_identifier_variable, id, 256);
  if (size == 0 || size >= 256) return 2;
  auto result = SingleInstance::acquire(id, [](const auto&, const auto&) {});
  return result == nullptr ? 0 : 3;
}

}  // namespace norvo::win
