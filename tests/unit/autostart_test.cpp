/*
 * Tests the Windows start-up entry logic against MemoryStore, an in-memory key/value registry that
 * can be made read-only or made to fail, one root at a time. Each test builds a Fixture or its own
 * store and seeds values for the current-user or local-machine root under run_key_path and
 * approval_key_path. It then calls enable, disable, is_enabled or follow_this_copy on a
 * RegistryAutostart and checks the store's maps directly. The FirstRun tests add a temporary
 * folder and check that run_first_run_step writes its marker only after a successful enable, and
 * that it leaves the registry alone once any entry sits at the marker path.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/autostart/autostart.h"
#include "core/autostart/registry_autostart.h"
#include "temp_files.h"

namespace fs = std::filesystem;
using namespace norvo::autostart;
using namespace norvo::registry;
using norvo::ErrorKind;
using norvo::Result;
using norvo::Status;

namespace {

// An in-memory registry: keys by (root, path), access checked when a key is opened, as the
// Windows registry does. Errors can be planted per root.
class MemoryStore final : public KeyValueStore {
 public:
  using Values = std::map<std::string, StoreValue, std::less<>>;
  // Each (root, path) pair is one key, and a missing pair means the key does not exist: open_key
  // then fails with not_found, while create_key makes the key through operator[].
  std::map<std::pair<Root, std::string>, Values> keys;
  std::set<Root> read_only;                    // opening for write: access denied
  std::map<Root, ErrorKind> open_error;       // every open under the root fails
  std::map<Root, ErrorKind> value_error;      // every value operation under the root fails

  // Reads the maps directly rather than through open_key, so planted errors never apply to the
  // tests' own checks; returns nullptr for an absent key.
  Values* find(Root root, std::string_view path) {
    const auto it = keys.find({root, std::string(path)});
    return it == keys.end() ? nullptr : &it->second;
  }
  // Returns nullptr for a missing key or a missing name, which the tests use to prove that a value
  // was never written or was deleted.
  const StoreValue* value(Root root, std::string_view path, const std::string& name) {
    Values* values = find(root, path);
    if (!values) return nullptr;
    const auto it = values->find(name);
    return it == values->end() ? nullptr : &it->second;
  }

  // Planted errors are checked before existence, so a root listed in open_error fails even when
  // the key is there; only after that is an absent key reported as not_found.
  Result<std::unique_ptr<StoreKey>> open_key(Root root, std::string_view path,
                                             Access access) override {
    if (auto e = error_for(root, access)) return norvo::failure(*e);
    Values* values = find(root, path);
    if (!values) return norvo::failure(ErrorKind::not_found);
    return make_key(root, *values);
  }
  Result<std::unique_ptr<StoreKey>> create_key(Root root, std::string_view path,
                                               Access access) override {
    // This check comes before operator[] below, so a refused create inserts nothing and keys stays
    // empty, which EnableReturnsErrors checks.
    if (read_only.count(root)) return norvo::failure(ErrorKind::access_denied);  // creating needs write
    if (auto e = error_for(root, access)) return norvo::failure(*e);
    return make_key(root, keys[{root, std::string(path)}]);
  }

 private:
  // Holds references into the store's map, so a handle is valid only while its (root, path) entry
  // exists. Every value operation first looks up value_error for its root, so value failures can
  // be planted apart from open failures.
  class Key final : public StoreKey {
   public:
    Key(MemoryStore& store, Root root, Values& values) : store_(store), root_(root), values_(values) {}
    Result<StoreValue> get_value(std::string_view name) const override {
      if (auto e = store_.value_error.find(root_); e != store_.value_error.end()) return norvo::failure(e->second);
      const auto it = values_.find(name);
      if (it == values_.end()) return norvo::failure(ErrorKind::not_found);
      return it->second;
    }
    Status set_value(std::string_view name, const StoreValue& value) override {
      if (auto e = store_.value_error.find(root_); e != store_.value_error.end()) return norvo::failure(e->second);
      // insert_or_assign overwrites an existing value, as needed when enable resets an approval
      // value that is already present.
      values_.insert_or_assign(std::string(name), value);
      return {};
    }
    Status delete_value(std::string_view name) override {
      if (auto e = store_.value_error.find(root_); e != store_.value_error.end()) return norvo::failure(e->second);
      const auto it = values_.find(name);
      // Deleting a name that is absent reports not_found, not success, so disable has to decide
      // whether that counts as an error.
      if (it == values_.end()) return norvo::failure(ErrorKind::not_found);
      values_.erase(it);
      return {};
    }

   private:
    MemoryStore& store_;
    Root root_;
    Values& values_;
  };

  // An entry in open_error wins over read_only. A read-only root refuses every access except
  // Access::read.
  std::optional<ErrorKind> error_for(Root root, Access access) const {
    if (const auto it = open_error.find(root); it != open_error.end()) return it->second;
    if (access != Access::read && read_only.count(root)) return ErrorKind::access_denied;
    return std::nullopt;
  }
  std::unique_ptr<StoreKey> make_key(Root root, Values& values) {
    return std::make_unique<Key>(*this, root, values);
  }
};

constexpr Root LM = Root::local_machine;
constexpr Root CU = Root::current_user;
// The path has a space and non-ASCII letters, so the exact-match checks cover both the quoting and
// the bytes passing through unchanged.
const std::string kExe = R"(C:\Users\Иван Петров\AppData\Local\Norvo\norvo.exe)";
// The exact text that enable is expected to write: the quoted path, then the one argument the
// fixture passes.
const std::string kCommand = "\"" + kExe + "\" --minimized";

StoreValue text(std::string s) { return {ValueType::text, std::move(s)}; }
StoreValue binary(std::string s) { return {ValueType::binary, std::move(s)}; }
// Windows' "disabled" approval data: 03 00 00 00, then the FILETIME it was switched off.
const std::string kDisabledBytes("\x03\0\0\0\x60\x1b\x7c\x3e\x12\x34\xd9\x01", 12);

// Each test gets a fresh store with no keys, no read-only roots and no planted errors. store is
// declared before autostart, so it is built first and autostart's reference to it is valid.
struct Fixture {
  MemoryStore store;
  RegistryAutostart autostart{store, "Norvo", kExe, {"--minimized"}};
};

using norvo::testing::TempDir;
using norvo::testing::read_file;


}  // namespace

// The path is quoted even without spaces, arguments are joined by single spaces, and with no
// arguments there is no trailing space.
TEST(Autostart, CommandLineQuotesTheExecutablePath) {
  EXPECT_EQ(command_line(R"(C:\path with spaces\norvo.exe)", {"--minimized"}),
            R"("C:\path with spaces\norvo.exe" --minimized)");
  EXPECT_EQ(command_line(R"(C:\n.exe)", {}), R"("C:\n.exe")");
  EXPECT_EQ(command_line(R"(C:\n.exe)", {"a", "b"}), R"("C:\n.exe" a b)");
}

TEST(Autostart, EnableWritesOnlyTheCurrentUsersRunValue) {
  Fixture f;  // local machine writable too: it must still stay untouched
  ASSERT_TRUE(f.autostart.enable());
  const StoreValue* run = f.store.value(CU, run_key_path, "Norvo");
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(*run, text(kCommand));
  EXPECT_EQ(f.store.find(LM, run_key_path), nullptr);
  EXPECT_EQ(f.store.find(CU, approval_key_path), nullptr) << "the approval key is never created";
  EXPECT_TRUE(f.autostart.is_enabled().value());
}

TEST(Autostart, EnableResetsAnExistingApprovalValue) {
  Fixture f;
  // Both values share one approval key; only the entry named after the fixture's program may
  // change.
  f.store.keys[{CU, std::string(approval_key_path)}]["Norvo"] = binary(kDisabledBytes);
  f.store.keys[{CU, std::string(approval_key_path)}]["Other"] = binary(kDisabledBytes);
  ASSERT_FALSE(f.autostart.is_enabled().value());
  ASSERT_TRUE(f.autostart.enable());
  // The value expected after enable has the same twelve-byte length as kDisabledBytes, and
  // is_enabled then reads it as enabled.
  EXPECT_EQ(*f.store.value(CU, approval_key_path, "Norvo"),
            binary(std::string("\x02\0\0\0\0\0\0\0\0\0\0\0", 12)));
  EXPECT_EQ(*f.store.value(CU, approval_key_path, "Other"), binary(kDisabledBytes));
  EXPECT_TRUE(f.autostart.is_enabled().value());
}

TEST(Autostart, EnableReturnsErrors) {
  {
    Fixture f;
    // With the current user read-only, the Run key cannot be created, and the error comes back
    // instead of a write under the local machine.
    f.store.read_only = {CU};
    const Status s = f.autostart.enable();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, ErrorKind::access_denied) << "no fallback to the local machine";
    EXPECT_TRUE(f.store.keys.empty());
  }
  {
    Fixture f;
    // Opening succeeds but the value write fails, and the error kind is passed through unchanged.
    f.store.value_error[CU] = ErrorKind::failed;
    EXPECT_EQ(f.autostart.enable().error().kind, ErrorKind::failed);
  }
}

// The installed copy takes over an entry that starts another copy, and only that: no entry
// is made, the user's switch stays off, and a copy that is not installed changes nothing.
TEST(Autostart, InstalledCopyPointsAStaleEntryAtItself) {
  // before and after hold the current user's Run value around the call, with nullopt meaning
  // absent; installed is the constructor's fifth argument.
  struct Case {
    bool installed;
    std::optional<StoreValue> before;
    std::optional<StoreValue> after;
    const char* why;
  };
  const StoreValue stale = text(R"("C:\Users\u\Downloads\norvo.exe" --minimized)");
  const Case cases[] = {
      {true, stale, text(kCommand), "another copy's path: corrected"},
      {true, text(kCommand), text(kCommand), "already this copy: unchanged"},
      {true, std::nullopt, std::nullopt, "no entry (switched off): none made"},
      {false, stale, stale, "not the installed copy: left alone"},
  };
  for (const auto& c : cases) {
    MemoryStore store;
    if (c.before) store.keys[{CU, std::string(run_key_path)}]["Norvo"] = *c.before;
    // A disabled approval value is planted in every case, so each case also checks that
    // follow_this_copy never turns the user's switch back on.
    store.keys[{CU, std::string(approval_key_path)}]["Norvo"] = binary(kDisabledBytes);
    RegistryAutostart autostart{store, "Norvo", kExe, {"--minimized"}, c.installed};
    EXPECT_TRUE(autostart.follow_this_copy()) << c.why;
    const StoreValue* now = store.value(CU, run_key_path, "Norvo");
    // Turning the pointer into an optional compares absence as well as content in one expectation.
    EXPECT_EQ(now ? std::optional<StoreValue>(*now) : std::nullopt, c.after) << c.why;
    EXPECT_EQ(*store.value(CU, approval_key_path, "Norvo"), binary(kDisabledBytes)) << c.why;
  }
  // A stale entry with every value operation denied: the correction is attempted, and its error is
  // returned rather than ignored.
  MemoryStore failing;
  failing.keys[{CU, std::string(run_key_path)}]["Norvo"] = stale;
  failing.value_error[CU] = ErrorKind::access_denied;
  RegistryAutostart autostart{failing, "Norvo", kExe, {"--minimized"}, true};
  EXPECT_EQ(autostart.follow_this_copy().error().kind, ErrorKind::access_denied);
}

TEST(Autostart, DisableRemovesBothRootsAndLeavesApprovalAlone) {
  Fixture f;
  // This value is unquoted and differs from kCommand, yet disable is expected to remove it, while
  // Other in the same key stays.
  f.store.keys[{LM, std::string(run_key_path)}]["Norvo"] = text(kExe + " --minimized");
  f.store.keys[{LM, std::string(run_key_path)}]["Other"] = text("other.exe");
  f.store.keys[{CU, std::string(run_key_path)}]["Norvo"] = text(kCommand);
  f.store.keys[{CU, std::string(approval_key_path)}]["Norvo"] = binary(kDisabledBytes);
  ASSERT_TRUE(f.autostart.disable());
  EXPECT_EQ(f.store.value(LM, run_key_path, "Norvo"), nullptr);
  EXPECT_EQ(f.store.value(CU, run_key_path, "Norvo"), nullptr);
  EXPECT_NE(f.store.value(LM, run_key_path, "Other"), nullptr);
  EXPECT_NE(f.store.value(CU, approval_key_path, "Norvo"), nullptr);
  EXPECT_FALSE(f.autostart.is_enabled().value());
  EXPECT_TRUE(f.autostart.disable()) << "nothing left to remove counts as success";
}

TEST(Autostart, DisableToleratesOnlyAccessDeniedUnderTheLocalMachine) {
  {
    Fixture f;
    f.store.keys[{LM, std::string(run_key_path)}]["Norvo"] = text(kCommand);
    f.store.keys[{CU, std::string(run_key_path)}]["Norvo"] = text(kCommand);
    // The local machine is read-only, so its value survives, and the call still succeeds because
    // the current user's entry is gone.
    f.store.read_only = {LM};
    ASSERT_TRUE(f.autostart.disable());
    EXPECT_NE(f.store.value(LM, run_key_path, "Norvo"), nullptr);
    EXPECT_EQ(f.store.value(CU, run_key_path, "Norvo"), nullptr);
  }
  {
    Fixture f;
    f.store.keys[{CU, std::string(run_key_path)}]["Norvo"] = text(kCommand);
    // The same denial under the current user is an error, not tolerated.
    f.store.read_only = {CU};
    EXPECT_EQ(f.autostart.disable().error().kind, ErrorKind::access_denied);
  }
  {
    Fixture f;
    f.store.keys[{LM, std::string(run_key_path)}]["Norvo"] = text(kCommand);
    // An error other than access_denied under the local machine is not tolerated either.
    f.store.value_error[LM] = ErrorKind::failed;
    EXPECT_EQ(f.autostart.disable().error().kind, ErrorKind::failed);
  }
}

TEST(Autostart, IsEnabledNeedsATextRunValueAndApprovalUnderBothRoots) {
  // name defaults to the program's value name; the last case overrides it to show that other
  // programs' values are ignored.
  struct Entry {
    Root root;
    std::string_view key;
    StoreValue value;
    const char* name = "Norvo";
  };
  struct Case {
    const char* why;
    std::vector<Entry> entries;
    bool expected;
  };
  const Entry run{CU, run_key_path, text(kCommand)};
  auto approval = [](Root root, std::string bytes) {
    return Entry{root, approval_key_path, binary(std::move(bytes))};
  };
  // Each case seeds a fresh fixture and checks is_enabled. A Run value under either root is
  // needed. An approval value under either root turns it off only when its last eight bytes hold a
  // non-zero byte, so a value shorter than eight bytes never turns it off.
  const std::vector<Case> cases = {
      {"nothing", {}, false},
      {"current user", {run}, true},
      {"local machine, unquoted as older versions wrote it",
       {{LM, run_key_path, text(kExe + " --minimized")}}, true},
      {"approval only, no Run value", {approval(CU, std::string(12, '\0'))}, false},
      {"approval: enabled bytes", {run, approval(CU, "\x02" + std::string(11, '\0'))}, true},
      {"approval: disabled with a time stamp (Windows start-up settings)",
       {run, approval(CU, kDisabledBytes)}, false},
      {"approval disabled under the local machine, entry under the current user",
       {run, approval(LM, kDisabledBytes)}, false},
      {"approval shorter than 8 bytes", {run, approval(CU, "\x03\x01\x01\x01\x01\x01\x01")}, true},
      {"approval: only the last 8 bytes count",
       {run, approval(CU, "\x03\x01\x01\x01" + std::string(8, '\0'))}, true},
      {"approval: exactly 8 bytes, one non-zero", {run, approval(CU, std::string(7, '\0') + "\x01")},
       false},
      {"approval key holding another program's value only",
       {run, Entry{CU, approval_key_path, binary(kDisabledBytes), "Other"}}, true},
  };
  for (const auto& c : cases) {
    Fixture f;
    for (const auto& e : c.entries) f.store.keys[{e.root, std::string(e.key)}][e.name] = e.value;
    const Result<bool> r = f.autostart.is_enabled();
    ASSERT_TRUE(r) << c.why;
    EXPECT_EQ(r.value(), c.expected) << c.why;
  }
}

TEST(Autostart, IsEnabledReturnsErrors) {
  {
    Fixture f;
    // A Run value whose type is not text is a wrong_type error, not treated as absent.
    f.store.keys[{CU, std::string(run_key_path)}]["Norvo"] = {ValueType::other, "\x01\0\0\0"};
    EXPECT_EQ(f.autostart.is_enabled().error().kind, ErrorKind::wrong_type);
  }
  {
    Fixture f;
    // A bad type under the local machine fails the whole query even though the current user's
    // value is valid, so both roots are read.
    f.store.keys[{LM, std::string(run_key_path)}]["Norvo"] = binary(kCommand);
    f.store.keys[{CU, std::string(run_key_path)}]["Norvo"] = text(kCommand);
    EXPECT_EQ(f.autostart.is_enabled().error().kind, ErrorKind::wrong_type);
  }
  {
    Fixture f;
    // An open failure other than not_found under the local machine is returned as is.
    f.store.open_error[LM] = ErrorKind::failed;
    EXPECT_EQ(f.autostart.is_enabled().error().kind, ErrorKind::failed);
  }
  {
    Fixture f;
    f.store.keys[{CU, std::string(run_key_path)}]["Norvo"] = text(kCommand);
    f.store.keys[{CU, std::string(approval_key_path)}]["Norvo"] = binary(kDisabledBytes);
    // Value reads under the current user are denied, and the denial is returned rather than read
    // as off.
    f.store.value_error[CU] = ErrorKind::access_denied;
    EXPECT_EQ(f.autostart.is_enabled().error().kind, ErrorKind::access_denied);
  }
}

TEST(FirstRun, EnablesOnceAndWritesTheMarker) {
  TempDir dir;
  const fs::path folder = dir.path / "Roaming" / "ru.norvo.desktop";
  Fixture f;
  EXPECT_EQ(run_first_run_step(f.autostart, folder), FirstRunOutcome::enabled);
  // The marker file holds the single character 1.
  EXPECT_EQ(read_file(folder / "autostart-initialized"), "1");
  EXPECT_TRUE(f.autostart.is_enabled().value());

  // The user switches it off; the next start leaves it off.
  ASSERT_TRUE(f.autostart.disable());
  // With the marker present, the step does not enable again, so the user's choice to switch it off
  // holds.
  EXPECT_EQ(run_first_run_step(f.autostart, folder), FirstRunOutcome::already_done);
  EXPECT_FALSE(f.autostart.is_enabled().value());
}

TEST(FirstRun, FailedEnableWritesNoMarkerSoTheNextStartTriesAgain) {
  TempDir dir;
  Fixture f;
  // enable fails here; the step reports enable_failed and writes no marker.
  f.store.read_only = {CU};
  EXPECT_EQ(run_first_run_step(f.autostart, dir.path), FirstRunOutcome::enable_failed);
  EXPECT_FALSE(fs::exists(dir.path / "autostart-initialized"));
  f.store.read_only.clear();
  EXPECT_EQ(run_first_run_step(f.autostart, dir.path), FirstRunOutcome::enabled);
  EXPECT_TRUE(fs::exists(dir.path / "autostart-initialized"));
}

TEST(FirstRun, AnyEntryAtTheMarkerPathCountsAsPresent) {
  TempDir dir;
  Fixture f;
  // A directory at the marker path also counts, so only the entry's presence is checked.
  fs::create_directories(dir.path / "autostart-initialized");
  EXPECT_EQ(run_first_run_step(f.autostart, dir.path), FirstRunOutcome::already_done);
  std::ofstream(dir.path / "other-marker") << "";  // empty file, content never read
  // The directory is swapped for an empty file at the same path, which still counts as present.
  fs::rename(dir.path / "autostart-initialized", dir.path / "moved");
  fs::rename(dir.path / "other-marker", dir.path / "autostart-initialized");
  EXPECT_EQ(run_first_run_step(f.autostart, dir.path), FirstRunOutcome::already_done);
  EXPECT_TRUE(f.store.keys.empty()) << "the registry was never touched";
}

TEST(FirstRun, NoFolderOrUnwritableMarkerIsReportedOnly) {
  TempDir dir;
  Fixture f;
  // With no data folder, nothing is written to the registry.
  EXPECT_EQ(run_first_run_step(f.autostart, std::nullopt), FirstRunOutcome::no_folder);
  EXPECT_TRUE(f.store.keys.empty());

  std::ofstream(dir.path / "file") << "x";  // the data folder's place is taken by a file
  // The marker cannot be created under a plain file. autostart still ends up enabled, so enable
  // runs before the marker write and is not undone when that write fails.
  EXPECT_EQ(run_first_run_step(f.autostart, dir.path / "file"), FirstRunOutcome::marker_failed);
  EXPECT_TRUE(f.autostart.is_enabled().value());
}
