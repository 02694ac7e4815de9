/*
 * Tests RegistryStore against the real current-user and local-machine registry, and
 * RegistryAutostart running on top of it. Each RegistryStoreTest gets a newly created key that
 * TearDown removes from both roots. The helpers set_raw and get_raw skip the store and use the raw
 * Win32 calls, so tests can check the exact type and bytes stored or plant values as another
 * program would. AutostartOverRegistryTest works on fixed Run and StartupApproved paths, so it
 * clears its Run value before and after each test and undoes the approval entry it added.
 */
#include "registry_store.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/autostart/registry_autostart.h"
#include "norvo/identity.h"
#include "text.h"
#include "win_handle.h"

namespace norvo::win {
namespace {

using registry::Access;
using registry::Root;
using norvo::ErrorKind;
using registry::StoreValue;
using registry::ValueType;

// A fresh key under HKCU\Software\NorvoTests for each test, deleted with all it holds.
class RegistryStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    // Process id plus tick count keeps parallel or repeated runs from sharing a key, for example
    // Software\NorvoTests\4120-98765432.
    path_ = "Software\\NorvoTests\\" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(GetTickCount64());
    // A failed ASSERT here stops the test before its body runs, so the body can count on key_
    // being set.
    auto key = store_.create_key(Root::current_user, path_, Access::read_write);
    ASSERT_TRUE(key);
    key_ = std::move(key.value());
  }
  void TearDown() override {
    // The store's handle is closed before the tree under it is deleted.
    key_.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, to_wide(path_)->c_str());
    // The machine root is cleared too because RootsAreDistinct creates the same path there. When a
    // root never got the key, the delete just returns an error, and that error is ignored.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, to_wide(path_)->c_str());
  }

  // Writes a value of any type directly, bypassing the store.
  void set_raw(const wchar_t* name, DWORD type, std::string_view bytes) {
    // A fatal ASSERT inside this void helper returns only from the helper, so the calling test
    // keeps running after a failed raw write.
    UniqueHkey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, to_wide(path_)->c_str(), 0, KEY_SET_VALUE,
                            key.put()),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key.get(), name, 0, type,
                             reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
  }
  // Reads a value's type and bytes directly.
  std::pair<DWORD, std::string> get_raw(const wchar_t* name) {
    DWORD type = 0;
    DWORD size = 0;
    // The first call passes no buffer and only learns the type and byte size. RRF_NOEXPAND leaves
    // REG_EXPAND_SZ data unexpanded.
    if (RegGetValueW(HKEY_CURRENT_USER, to_wide(path_)->c_str(), name, RRF_RT_ANY | RRF_NOEXPAND,
                     &type, nullptr, &size) != ERROR_SUCCESS) {
      // REG_NONE with "<missing>" is the sentinel that RefusesWhatTheRegistryWouldCutShort checks
      // against.
      return {REG_NONE, "<missing>"};
    }
    std::string bytes(size, '\0');
    RegGetValueW(HKEY_CURRENT_USER, to_wide(path_)->c_str(), name, RRF_RT_ANY | RRF_NOEXPAND,
                 &type, bytes.data(), &size);
    // Trims the buffer to the size the second call reports, so the string holds exactly the bytes
    // returned.
    bytes.resize(size);
    return {type, bytes};
  }

  RegistryStore store_;
  std::string path_;
  std::unique_ptr<registry::StoreKey> key_;
};

TEST_F(RegistryStoreTest, ValuesRoundTripWithTheirRegistryTypes) {
  struct Case {
    const char* name;
    StoreValue value;
    DWORD raw_type;
    // An empty raw for a REG_SZ case means only the type is compared, because the loop skips the
    // byte check for it.
    std::string raw;  // as the registry holds it
  };
  // This constant is never read in the cases below.
  const std::string nul(1, '\0');
  const std::vector<Case> cases{
      {"text", {ValueType::text, "\"C:\\p q\\n.exe\" --minimized"}, REG_SZ, ""},
      {"Имя ☃", {ValueType::text, "Привет 😀"}, REG_SZ,
       std::string("\x1f\x04\x40\x04\x38\x04\x32\x04\x35\x04\x42\x04 \0=\xd8\0\xde\0\0", 20)},
      {"empty text", {ValueType::text, ""}, REG_SZ, std::string(2, '\0')},
      {"binary", {ValueType::binary, std::string("\x02\0\0\0\xff", 5)}, REG_BINARY,
       std::string("\x02\0\0\0\xff", 5)},
      {"empty binary", {ValueType::binary, ""}, REG_BINARY, ""},
      {"other", {ValueType::other, std::string("\1\0\2", 3)}, REG_NONE, std::string("\1\0\2", 3)},
  };
  // Each case writes through the store and reads back through it, then reads the raw registry to
  // confirm the type and bytes chosen for each ValueType.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(key_->set_value(c.name, c.value));
    const auto read = key_->get_value(c.name);
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value(), c.value);
    const auto [type, bytes] = get_raw(to_wide(c.name)->c_str());
    EXPECT_EQ(type, c.raw_type);
    // The empty text case still has its bytes compared, because its raw is two zero bytes (the
    // terminator alone) and not empty. Empty binary is compared because its type is not REG_SZ.
    if (!c.raw.empty() || c.raw_type != REG_SZ) {
      EXPECT_EQ(bytes, c.raw);
    }
  }
  // Text is stored as UTF-16 with one terminating zero.
  const auto [type, bytes] = get_raw(L"text");
  // The string has 26 ASCII characters. Adding one terminator gives 27 UTF-16 units, or 54 bytes.
  EXPECT_EQ(bytes.size(), (std::string("\"C:\\p q\\n.exe\" --minimized").size() + 1) * 2);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string(2, '\0'));
}

TEST_F(RegistryStoreTest, ReadsWhatOtherProgramsWrote) {
  struct Case {
    const wchar_t* name;
    DWORD type;
    std::string raw;
    StoreValue expected;
  };
  // The expected results are text cut at the first zero unit, an odd trailing byte dropped, and an
  // unpaired surrogate replaced without failing the read. Types the store does not map to text
  // come back as other with their bytes untouched.
  const std::vector<Case> cases{
      {L"sz without zero", REG_SZ, std::string("a\0b\0", 4), {ValueType::text, "ab"}},
      {L"sz with two zeros", REG_SZ, std::string("a\0\0\0\0\0", 6), {ValueType::text, "a"}},
      {L"sz of odd length", REG_SZ, std::string("a\0\0\0\0", 5), {ValueType::text, "a"}},
      {L"unpaired surrogate", REG_SZ, std::string("\x00\xd8x\0", 4),
       {ValueType::text, "\xEF\xBF\xBDx"}},
      {L"dword", REG_DWORD, std::string("\x2a\0\0\0", 4),
       {ValueType::other, std::string("\x2a\0\0\0", 4)}},
      {L"expand sz", REG_EXPAND_SZ, std::string("%\0A\0%\0\0\0", 8),
       {ValueType::other, std::string("%\0A\0%\0\0\0", 8)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_utf8(c.name));
    set_raw(c.name, c.type, c.raw);
    const auto read = key_->get_value(to_utf8(c.name));
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value(), c.expected);
  }
}

TEST_F(RegistryStoreTest, MissingKeysAndValues) {
  // Opening an absent key reports not_found. It does not create the key.
  const auto missing_key = store_.open_key(Root::current_user, path_ + "\\absent", Access::read);
  ASSERT_FALSE(missing_key);
  EXPECT_EQ(missing_key.error().kind, ErrorKind::not_found);

  EXPECT_EQ(key_->get_value("absent").error().kind, ErrorKind::not_found);
  // Deleting a value that is not there reports not_found rather than success.
  EXPECT_EQ(key_->delete_value("absent").error().kind, ErrorKind::not_found);

  ASSERT_TRUE(key_->set_value("v", {ValueType::text, "x"}));
  EXPECT_TRUE(key_->delete_value("v"));
  EXPECT_EQ(key_->get_value("v").error().kind, ErrorKind::not_found);
}

TEST_F(RegistryStoreTest, CreateMakesMissingParentsAndOpenFindsThem) {
  // Only path_ exists beforehand, so create_key has to make three levels, one of them with a
  // non-ASCII name.
  const std::string deep = path_ + "\\a\\Б\\c";
  auto created = store_.create_key(Root::current_user, deep, Access::write);
  ASSERT_TRUE(created);
  // The key was created write-only, so the read goes through a separate read-mode open.
  ASSERT_TRUE(created.value()->set_value("v", {ValueType::binary, "\1"}));
  auto opened = store_.open_key(Root::current_user, deep, Access::read);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened.value()->get_value("v").value(), (StoreValue{ValueType::binary, "\1"}));
}

TEST_F(RegistryStoreTest, RootsAreDistinct) {
  // The test prefix lets this user write the machine root too.
  auto machine = store_.create_key(Root::local_machine, path_, Access::read_write);
  ASSERT_TRUE(machine);
  ASSERT_TRUE(machine.value()->set_value("m", {ValueType::text, "machine"}));
  // The same path under the current user does not see the value written to the machine root.
  EXPECT_EQ(key_->get_value("m").error().kind, ErrorKind::not_found);
  wchar_t data[16] = {};
  // Sixteen wide characters give 32 bytes, room enough for the 8 units of "machine" plus its
  // terminator.
  DWORD size = sizeof(data);
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, to_wide(path_)->c_str(), L"m", RRF_RT_REG_SZ,
                         nullptr, data, &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(data, L"machine");
}

TEST_F(RegistryStoreTest, AccessFollowsTheOpeningMode) {
  ASSERT_TRUE(key_->set_value("v", {ValueType::text, "x"}));
  auto read_only = store_.open_key(Root::current_user, path_, Access::read);
  ASSERT_TRUE(read_only);
  // The store maps the refused write to access_denied rather than the generic failed.
  EXPECT_EQ(read_only.value()->set_value("v", {ValueType::text, "y"}).error().kind,
            ErrorKind::access_denied);
  EXPECT_EQ(read_only.value()->delete_value("v").error().kind, ErrorKind::access_denied);
  // The refused set and delete left the original value in place.
  EXPECT_EQ(key_->get_value("v").value().data, "x");
}

TEST_F(RegistryStoreTest, RefusesWhatTheRegistryWouldCutShort) {
  struct Case {
    const char* why;
    std::string name;
    StoreValue value;
  };
  // Each input would be shortened or altered if passed to the registry as is. The store rejects it
  // with failed instead.
  const std::vector<Case> cases{
      {"zero in the name", std::string("a\0b", 3), {ValueType::text, "x"}},
      {"invalid UTF-8 name", "a\xff", {ValueType::text, "x"}},
      {"zero in text", "a", {ValueType::text, std::string("x\0y", 3)}},
      {"invalid UTF-8 text", "a", {ValueType::text, "x\xc3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(key_->set_value(c.name, c.value).error().kind, ErrorKind::failed);
  }
  // None of the refused writes left a value named "a" behind.
  EXPECT_EQ(get_raw(L"a").second, "<missing>");
  EXPECT_EQ(key_->get_value(std::string("a\0b", 3)).error().kind, ErrorKind::failed);
  // The path is 10 bytes: "Software", a zero, and "x". The embedded zero makes open_key fail
  // rather than open a shorter path.
  EXPECT_EQ(store_.open_key(Root::current_user, std::string("Software\0x", 10), Access::read)
                .error().kind,
            ErrorKind::failed);
}

// The autostart service over the real registry. Its key paths are fixed, so this uses the
// Run key of the test prefix (in the build tree), restoring it afterwards.
class AutostartOverRegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    clear_run_value();
    UniqueHkey approval;
    // Records whether the approval key existed before the test, so TearDown can remove only what
    // the test added.
    approval_existed_ = RegOpenKeyExW(HKEY_CURRENT_USER, approval_path(), 0, KEY_READ,
                                      approval.put()) == ERROR_SUCCESS;
  }
  void TearDown() override {
    clear_run_value();
    if (approval_existed_) {
      // If the key was already there, only this product's value is removed and the key itself is
      // kept.
      RegDeleteKeyValueW(HKEY_CURRENT_USER, approval_path(), name().c_str());
    } else {
      RegDeleteKeyW(HKEY_CURRENT_USER, approval_path());
    }
  }
  static std::wstring name() { return *to_wide(identity::product_name); }
  static const wchar_t* approval_path() {
    return L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
  }
  void clear_run_value() {
    // The Run value is deleted under both roots, and a value that is absent is simply ignored.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      RegDeleteKeyValueW(root, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                         name().c_str());
    }
  }

  RegistryStore store_;
  bool approval_existed_ = false;
};

TEST_F(AutostartOverRegistryTest, EnableDisableAndApproval) {
  autostart::RegistryAutostart autostart(store_, std::string(identity::product_name),
                                     "C:\\path with space\\norvo.exe", {"--minimized"});
  // The first check is that the query succeeded at all. Its value is then expected to be false on
  // a clean start.
  ASSERT_TRUE(autostart.is_enabled());
  EXPECT_FALSE(autostart.is_enabled().value());

  ASSERT_TRUE(autostart.enable());
  auto run = store_.open_key(Root::current_user, autostart::run_key_path, Access::read);
  ASSERT_TRUE(run);
  const auto value = run.value()->get_value(identity::product_name);
  ASSERT_TRUE(value);
  // enable quotes the executable path because it contains spaces and appends the arguments after
  // it.
  EXPECT_EQ(value.value(),
            (StoreValue{ValueType::text, "\"C:\\path with space\\norvo.exe\" --minimized"}));
  EXPECT_TRUE(autostart.is_enabled().value());

  // Switched off in Windows' own start-up settings: a non-zero time after the first 4 bytes.
  auto approval = store_.create_key(Root::current_user, autostart::approval_key_path, Access::write);
  ASSERT_TRUE(approval);
  ASSERT_TRUE(approval.value()->set_value(
      identity::product_name,
      {ValueType::binary, std::string("\x03\0\0\0\x10\x20\x30\x40\0\0\0\0", 12)}));
  // A disabling approval entry makes is_enabled false even while the Run value still exists.
  EXPECT_FALSE(autostart.is_enabled().value());
  // Enabling again marks the entry enabled there too.
  ASSERT_TRUE(autostart.enable());
  EXPECT_TRUE(autostart.is_enabled().value());
  const auto approved = store_.open_key(Root::current_user, autostart::approval_key_path, Access::read)
                            .value()
                            ->get_value(identity::product_name);
  EXPECT_EQ(approved.value().data, autostart::approval_enabled_bytes);

  ASSERT_TRUE(autostart.disable());
  // The Run handle opened before disable is still usable here and now finds no value.
  EXPECT_EQ(run.value()->get_value(identity::product_name).error().kind, ErrorKind::not_found);
  EXPECT_FALSE(autostart.is_enabled().value());
  EXPECT_TRUE(autostart.disable());  // nothing left to delete is still success
}

}  // namespace
}  // namespace norvo::win
