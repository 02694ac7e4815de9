// The toast path against the stand-in toast classes registered in the prefix, and against
// Wine's own activation without them; the declarations' slots and IIDs; the click delegate.
#include <windows.h>
#include <shobjidl.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/toast/toast.h"
#include "expect.h"
#include "text.h"
#include "toast/activated_handler.h"
#include "toast/toast_notifier.h"

namespace norvo::win {
namespace {

using nlohmann::json;
using namespace winrt;  // NOLINT
using toast_test::expected_template;
using toast_test::expected_version;

constexpr char kAppId[] = "ru.norvo.desktop";

// ---- Declarations ----

// The vtable slot a pointer to a virtual member names (the Itanium C++ ABI g++ uses on
// Windows too: the vtable's byte offset plus one).
template <typename C, typename F>
std::size_t slot(F C::*method) {
  struct {
    std::uintptr_t ptr;
    std::ptrdiff_t adjust;
  } raw;
  static_assert(sizeof raw == sizeof method);
  std::memcpy(&raw, &method, sizeof raw);
  return (raw.ptr - 1) / sizeof(void*);
}

TEST(ToastAbi, MethodsSitInTheirSlots) {
  const struct {
    const char* method;
    std::size_t slot;
    std::size_t expected;
  } rows[] = {
      {"IXmlDocument::CreateElement", slot(&IXmlDocument::CreateElement), 9},
      {"IXmlDocument::CreateTextNode", slot(&IXmlDocument::CreateTextNode), 11},
      {"IXmlDocument::ImportNode", slot(&IXmlDocument::ImportNode), 22},
      {"IXmlElement::SetAttribute", slot(&IXmlElement::SetAttribute), 8},
      {"IXmlElement::GetAttributeNodeNS", slot(&IXmlElement::GetAttributeNodeNS), 18},
      {"IXmlNode::AppendChild", slot(&IXmlNode::AppendChild), 22},
      {"IXmlNode::Normalize", slot(&IXmlNode::Normalize), 27},
      {"IXmlNode::put_Prefix", slot(&IXmlNode::put_Prefix), 28},
      {"IXmlNodeSerializer::GetXml", slot(&IXmlNodeSerializer::GetXml), 6},
      {"IXmlNodeSerializer::put_InnerText", slot(&IXmlNodeSerializer::put_InnerText), 8},
      {"IXmlText::SplitText", slot(&IXmlText::SplitText), 6},
      {"IToastActivatedHandler::Invoke", slot(&IToastActivatedHandler::Invoke), 3},
      {"IToastNotification::put_ExpirationTime", slot(&IToastNotification::put_ExpirationTime), 7},
      {"IToastNotification::add_Activated", slot(&IToastNotification::add_Activated), 11},
      {"IToastNotification::remove_Failed", slot(&IToastNotification::remove_Failed), 14},
      {"IToastActivatedEventArgs::get_Arguments", slot(&IToastActivatedEventArgs::get_Arguments), 6},
      {"IToastNotificationFactory::CreateToastNotification",
       slot(&IToastNotificationFactory::CreateToastNotification), 6},
      {"IToastNotifier::Show", slot(&IToastNotifier::Show), 6},
      {"IToastNotifier::GetScheduledToastNotifications",
       slot(&IToastNotifier::GetScheduledToastNotifications), 11},
      {"IToastNotificationManagerStatics::CreateToastNotifierWithId",
       slot(&IToastNotificationManagerStatics::CreateToastNotifierWithId), 7},
      {"IToastNotificationManagerStatics::GetTemplateContent",
       slot(&IToastNotificationManagerStatics::GetTemplateContent), 8},
  };
  for (const auto& row : rows) EXPECT_EQ(row.slot, row.expected) << row.method;
}

std::string iid_text(const GUID& iid) {
  wchar_t text[40];
  StringFromGUID2(iid, text, 40);
  std::string out = to_utf8(std::wstring_view(text + 1, 36));  // without the braces
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The IID table of the facts sheet: "| name | iid | …".
TEST(ToastAbi, IidsAreTheFactSheetsOnes) {
  std::ifstream in(NORVO_TOAST_FACTS);
  if (!in) GTEST_SKIP() << "no facts sheet at " << NORVO_TOAST_FACTS;
  std::string sheet((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const struct {
    const char* name;
    const GUID& iid;
  } rows[] = {
      {"IAgileObject", kIidIAgileObject},
      {"IActivationFactory", kIidIActivationFactory},
      {"IXmlDocument", IXmlDocument::iid},
      {"IXmlNode", IXmlNode::iid},
      {"IXmlElement", IXmlElement::iid},
      {"IXmlNodeSerializer", IXmlNodeSerializer::iid},
      {"IXmlText", IXmlText::iid},
      {"IToastNotificationManagerStatics", IToastNotificationManagerStatics::iid},
      {"IToastNotifier", IToastNotifier::iid},
      {"IToastNotificationFactory", IToastNotificationFactory::iid},
      {"IToastNotification", IToastNotification::iid},
      {"IToastActivatedEventArgs", IToastActivatedEventArgs::iid},
      {"TypedEventHandler<ToastNotification*, IInspectable*>", IToastActivatedHandler::iid},
  };
  for (const auto& row : rows) {
    const std::string line = std::string("| ") + row.name + " | " + iid_text(row.iid) + " |";
    EXPECT_NE(sheet.find(line), std::string::npos) << line;
  }
}

// ---- The click delegate ----

TEST(ActivatedHandler, AnswersAsAFreeThreadedDelegateAndCallsItsCallback) {
  auto calls = std::make_shared<int>(0);
  std::weak_ptr<int> alive = calls;
  auto handler = make_activated_handler([calls] { ++*calls; });
  ASSERT_TRUE(handler);

  const GUID unknown_iid{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  const struct {
    const char* name;
    const GUID& iid;
    HRESULT expected;
  } rows[] = {
      {"IUnknown", kIidIUnknown, S_OK},
      {"the Activated delegate", IToastActivatedHandler::iid, S_OK},
      {"IAgileObject", kIidIAgileObject, S_OK},
      {"IMarshal (free-threaded marshaller)", kIidIMarshal, S_OK},
      {"IInspectable (a delegate is none)", kIidIInspectable, E_NOINTERFACE},
      {"another interface", unknown_iid, E_NOINTERFACE},
  };
  for (const auto& row : rows) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(handler->QueryInterface(row.iid, &out), row.expected) << row.name;
    EXPECT_EQ(out != nullptr, row.expected == S_OK) << row.name;
    if (out) static_cast<IUnknown*>(out)->Release();
  }

  EXPECT_EQ(handler->Invoke(nullptr, nullptr), S_OK);
  EXPECT_EQ(*calls, 1);
  calls.reset();
  handler.reset();  // the last reference: the callback and what it holds go with it
  EXPECT_TRUE(alive.expired());

  // A callback that throws still answers S_OK, and nothing escapes into the caller.
  auto throwing = make_activated_handler([] { throw std::runtime_error("late"); });
  EXPECT_EQ(throwing->Invoke(nullptr, nullptr), S_OK);
}

// ---- The stand-in classes ----

std::wstring beside_program(const wchar_t* file) {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring out(path, n);
  return out.substr(0, out.find_last_of(L'\\') + 1) + file;
}

const wchar_t* const kAllClasses[] = {kXmlDocumentClass, kToastNotificationClass,
                                      kToastNotificationManagerClass};

std::wstring class_key(const wchar_t* name) {
  return std::wstring(L"Software\\Microsoft\\WindowsRuntime\\ActivatableClassId\\") + name;
}

// The stand-in's activatable-class records for `classes` while it lives; none of the toast
// classes has a record before or after.
class Registered {
 public:
  explicit Registered(std::initializer_list<const wchar_t*> classes) {
    remove_all();
    const std::wstring dll = beside_program(L"norvo_toast_standin.dll");
    for (const wchar_t* name : classes) {
      HKEY key = nullptr;
      EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, class_key(name).c_str(), 0, nullptr, 0,
                                KEY_WRITE, nullptr, &key, nullptr),
                ERROR_SUCCESS);
      const DWORD in_process = 0;  // ActivationType: in-process; Threading: both
      RegSetValueExW(key, L"DllPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(dll.c_str()),
                     static_cast<DWORD>((dll.size() + 1) * sizeof(wchar_t)));
      RegSetValueExW(key, L"ActivationType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&in_process),
                     sizeof in_process);
      RegSetValueExW(key, L"Threading", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&in_process),
                     sizeof in_process);
      RegCloseKey(key);
    }
  }
  Registered(const Registered&) = delete;
  Registered& operator=(const Registered&) = delete;
  ~Registered() { remove_all(); }

 private:
  static void remove_all() {
    for (const wchar_t* name : kAllClasses) RegDeleteKeyW(HKEY_LOCAL_MACHINE, class_key(name).c_str());
  }
};

// The stand-in's journal for one test: a fresh file, named to it through the environment.
class Journal {
 public:
  Journal() {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    path_ = std::wstring(dir) + L"norvo-toast-journal-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++count_) + L".jsonl";
    DeleteFileW(path_.c_str());
    SetEnvironmentVariableW(L"NORVO_TOAST_STANDIN", path_.c_str());
  }
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;
  ~Journal() {
    SetEnvironmentVariableW(L"NORVO_TOAST_STANDIN", nullptr);
    DeleteFileW(path_.c_str());
  }
  json entries() const {
    json out = json::array();
    std::ifstream in(path_.c_str(), std::ios::binary);
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
  }

 private:
  static inline int count_ = 0;
  std::wstring path_;
};

// The event the stand-in waits on to play one of the user's doings ("click", "cancel",
// "hide", "timeout", "fail") on the toast it showed last.
HANDLE doing_event(const std::wstring& what) {
  static std::map<std::wstring, HANDLE> events;
  auto& event = events[what];
  if (!event) {
    event = CreateEventW(nullptr, FALSE, FALSE,
                         (L"Local\\norvo-toast-standin-" + what + L"-" + std::to_wstring(GetCurrentProcessId())).c_str());
  }
  return event;
}
HANDLE click_event() { return doing_event(L"click"); }

// How many toast objects of the stand-in are alive in this process.
long live_toasts() {
  using Live = long(WINAPI*)();
  const HMODULE standin = GetModuleHandleW(L"norvo_toast_standin.dll");
  const auto live = standin ? reinterpret_cast<Live>(reinterpret_cast<void*>(GetProcAddress(standin, "NorvoToastStandinLive")))
                            : nullptr;
  return live ? live() : -1;
}

// The stand-in's own thread may still be letting a toast go after its event.
bool live_toasts_reach(long count) {
  for (int i = 0; i < 1000; ++i) {
    if (live_toasts() == count) return true;
    Sleep(10);
  }
  return false;
}

TEST(ToastNotifier, ShowsTheDocumentForTitleAndBodyUnderTheApplicationId) {
  ASSERT_FALSE(expected_template.empty()) << "run with --expect-template=";
  const struct {
    const char* why;
    const char* title;
    const char* body;
    const char* title_xml;
    const char* body_xml;
  } rows[] = {
      {"plain text", "Анна", "Привет!", "Анна", "Привет!"},
      {"markup stays literal", "<b>Анна</b> & \"Co\"", "a &amp; b<br/>",
       "&lt;b&gt;Анна&lt;/b&gt; &amp; \"Co\"", "a &amp;amp; b&lt;br/&gt;"},
      {"empty title and body", "", "", "", ""},
      {"beyond the BMP, line breaks", "😀 ok", "one\ntwo", "😀 ok", "one\ntwo"},
  };
  const Registered registered(
      {kXmlDocumentClass, kToastNotificationClass, kToastNotificationManagerClass});
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    const Journal journal;
    const auto notifier = make_toast_notifier(kAppId);
    const Status shown = notifier->show({row.title, row.body}, [] {});
    ASSERT_TRUE(shown) << shown.error().message;

    const std::string xml = std::string("<toast><visual><binding template=\"") + expected_template +
                            "\"><text id=\"1\">" + row.title_xml + "</text><text id=\"2\">" +
                            row.body_xml + "</text></binding></visual></toast>";
    const json expected = {
        {{"call", "CreateToastNotification"}, {"xml", xml}},
        {{"call", "add_Activated"}},
        {{"call", "add_Dismissed"}},
        {{"call", "add_Failed"}},
        {{"call", "CreateToastNotifierWithId"}, {"id", kAppId}},
        {{"call", "Show"}, {"id", kAppId}, {"xml", xml}},
    };
    EXPECT_EQ(journal.entries(), expected);
  }
}

// Whether the calling thread is in an apartment of its own making (an implicit share of the
// multithreaded one does not count).
bool in_apartment() {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  return SUCCEEDED(CoGetApartmentType(&type, &qualifier)) &&
         qualifier != APTTYPEQUALIFIER_IMPLICIT_MTA;
}

// A thread that has entered no apartment (not the window's) joins one for the call and
// leaves it again; the window's thread stays in its own.
TEST(ToastNotifier, ShowsFromAThreadWithoutAnApartmentAndLeavesApartmentsAsTheyWere) {
  const Registered registered(
      {kXmlDocumentClass, kToastNotificationClass, kToastNotificationManagerClass});
  const Journal journal;
  const auto notifier = make_toast_notifier(kAppId);
  Status shown = failure("not run");
  bool before = true;
  bool after = true;
  std::thread([&] {
    before = in_apartment();
    shown = notifier->show({"Анна", "Привет!"}, [] {});
    after = in_apartment();
  }).join();
  ASSERT_TRUE(shown) << shown.error().message;
  EXPECT_FALSE(before);
  EXPECT_FALSE(after);
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  ASSERT_EQ(CoGetApartmentType(&type, &qualifier), S_OK);
  EXPECT_EQ(type, APTTYPE_MAINSTA);
  const json entries = journal.entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back()["call"], "Show");
}

struct Clicks {
  std::atomic<int> count{0};
  std::atomic<DWORD> thread{0};
  HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ~Clicks() { CloseHandle(done); }
};

// Waits until the journal holds `count` entries.
bool journal_reaches(const Journal& journal, std::size_t count) {
  for (int i = 0; i < 1000; ++i) {
    if (journal.entries().size() >= count) return true;
    Sleep(10);
  }
  return false;
}

// The system raises a toast's events only while the program holds the toast, and the
// stand-in keeps none of its own: the notifier holds each toast it showed until the toast is
// clicked, put away or failed (a timed-out one waits in the notification centre), and lets
// all go with itself. The caller keeps nothing but the notifier.
TEST(ToastNotifier, HoldsEachToastUntilItIsDoneWith) {
  const Registered registered(
      {kXmlDocumentClass, kToastNotificationClass, kToastNotificationManagerClass});
  const struct {
    const wchar_t* before;  // the user's doing before the click, if any
    bool notifier_gone;
    bool click_arrives;
    const char* why;
  } rows[] = {
      {nullptr, false, true, "shown, then clicked"},
      {L"click", false, false, "a second click: the first let it go"},
      {L"cancel", false, false, "put away by the user"},
      {L"hide", false, false, "withdrawn"},
      {L"fail", false, false, "failed"},
      {L"timeout", false, true, "timed out: still in the notification centre"},
      {nullptr, true, false, "the notifier is gone"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    const Journal journal;
    auto clicks = std::make_shared<Clicks>();
    auto notifier = make_toast_notifier(kAppId);
    const Status shown = notifier->show({"Анна", "Привет!"}, [clicks] {
      clicks->thread = GetCurrentThreadId();
      ++clicks->count;
      SetEvent(clicks->done);
    });
    ASSERT_TRUE(shown) << shown.error().message;
    std::size_t expected_entries = journal.entries().size();
    if (row.before) {
      ASSERT_TRUE(SetEvent(doing_event(row.before)));
      ASSERT_TRUE(journal_reaches(journal, ++expected_entries));
      if (std::wstring(row.before) == L"click") {
        ASSERT_EQ(WaitForSingleObject(clicks->done, 10000), WAIT_OBJECT_0);
        clicks->count = 0;
      }
    }
    if (row.notifier_gone) notifier.reset();

    ASSERT_TRUE(SetEvent(click_event()));
    ASSERT_TRUE(journal_reaches(journal, ++expected_entries));
    const json last = journal.entries().back();
    if (row.click_arrives) {
      ASSERT_EQ(WaitForSingleObject(clicks->done, 10000), WAIT_OBJECT_0) << "no click arrived";
      EXPECT_EQ(clicks->count, 1);
      EXPECT_NE(clicks->thread, GetCurrentThreadId());
      EXPECT_EQ(last, (json{{"call", "Activated"}, {"handlers", 1}}));
    } else {
      EXPECT_EQ(last, (json{{"call", "Activated"}, {"toast", "released"}}));
      EXPECT_EQ(clicks->count, 0);
    }
    notifier.reset();
    EXPECT_TRUE(live_toasts_reach(0)) << live_toasts();
  }
}

// However many are shown, the notifier holds a bounded number; none outlives it.
TEST(ToastNotifier, HoldsABoundedNumberOfToasts) {
  const Registered registered(
      {kXmlDocumentClass, kToastNotificationClass, kToastNotificationManagerClass});
  const Journal journal;
  auto notifier = make_toast_notifier(kAppId);
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(notifier->show({"Анна", std::to_string(i)}, [] {}));
  EXPECT_GT(live_toasts(), 0);
  EXPECT_LE(live_toasts(), 32);
  notifier.reset();
  EXPECT_TRUE(live_toasts_reach(0)) << live_toasts();
}

std::string system_text(HRESULT hr) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(hr), 0,
                                 reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n ? to_utf8(std::wstring_view(buffer, n)) : std::string();
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// Wine has no toast classes of its own: activation answers "class not registered", and the
// user reads the system's text for it in one line (Wine 8 has none for this code: then the
// code itself).
TEST(ToastNotifier, WithoutTheClassesFailsWithTheSystemsText) {
  std::string text = system_text(REGDB_E_CLASSNOTREG);
  if (text.empty()) text = "HRESULT 0x80040154";
  const struct {
    const char* why;
    std::initializer_list<const wchar_t*> classes;
  } rows[] = {
      {"no toast class at all (the document is the first)", {}},
      {"a document but no notification classes", {kXmlDocumentClass}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.why);
    const Registered registered(row.classes);
    bool clicked = false;
    const Status shown = make_toast_notifier(kAppId)->show({"Анна", "Привет!"}, [&] { clicked = true; });
    ASSERT_FALSE(shown);
    EXPECT_EQ(::norvo::toast::error_line(shown.error().message),
              "Уведомление не показано: " + text + "\n");
    EXPECT_FALSE(clicked);
  }
}

// ---- The Windows version and the application identifier ----

TEST(WindowsVersion, IsWhatThePrefixPresentsAndPicksTheTemplate) {
  ASSERT_FALSE(expected_version.empty()) << "run with --expect-version=";
  const WindowsVersion version = windows_version();
  EXPECT_EQ(std::to_string(version.major) + "." + std::to_string(version.minor), expected_version);
  EXPECT_EQ(::norvo::toast::template_name(version.major), expected_template);
}

std::wstring read_text(HKEY root, const wchar_t* key, const wchar_t* name) {
  wchar_t value[512];
  DWORD size = sizeof value;
  if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) return L"<none>";
  return value;
}

TEST(AppId, IsRegisteredForTheUser) {
  const wchar_t* key = L"Software\\Classes\\AppUserModelId\\ru.norvo.desktop.test";
  RegDeleteKeyW(HKEY_CURRENT_USER, key);
  ASSERT_TRUE(register_app_id("ru.norvo.desktop.test", "Норво", L"C:\\Программы\\Norvo\\icon.png"));
  EXPECT_EQ(read_text(HKEY_CURRENT_USER, key, L"DisplayName"), L"Норво");
  EXPECT_EQ(read_text(HKEY_CURRENT_USER, key, L"IconUri"), L"C:\\Программы\\Norvo\\icon.png");
  RegDeleteKeyW(HKEY_CURRENT_USER, key);

  ASSERT_TRUE(register_app_id("ru.norvo.desktop.test", "Норво", L""));  // no icon file
  EXPECT_EQ(read_text(HKEY_CURRENT_USER, key, L"DisplayName"), L"Норво");
  EXPECT_EQ(read_text(HKEY_CURRENT_USER, key, L"IconUri"), L"<none>");
  RegDeleteKeyW(HKEY_CURRENT_USER, key);
}

TEST(AppId, IsSetOnTheProcess) {
  ASSERT_TRUE(set_process_app_id(kAppId));
  PWSTR id = nullptr;
  const HRESULT hr = GetCurrentProcessExplicitAppUserModelID(&id);
  if (hr == E_NOTIMPL) GTEST_SKIP() << "this Wine does not read the identifier back";
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(to_utf8(id), kAppId);
  CoTaskMemFree(id);
}

}  // namespace
}  // namespace norvo::win
