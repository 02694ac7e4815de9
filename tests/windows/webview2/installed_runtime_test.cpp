// Finding the installed runtime from registry contents: a table of what the updater may leave.
#include "webview2/installed_runtime.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

namespace norvo::win::webview2 {
namespace {

using registry::Root;

// Registry contents as (root, key path, value name) -> text, read-only.
class Contents final : public registry::KeyValueStore {
 public:
  using Map = std::map<std::tuple<Root, std::string, std::string>, std::string>;
  // The map passed in is the whole registry; nothing is added or removed afterwards.
  explicit Contents(Map values) : values_(std::move(values)) {}

  // A key counts as present only if at least one value is stored under exactly this root and path,
  // so a key with no values opens as not found. The path must match character for character, and
  // the access mode is ignored.
  Result<std::unique_ptr<registry::StoreKey>> open_key(Root root, std::string_view path, registry::Access) override {
    for (const auto& [where, text] : values_) {
      if (std::get<0>(where) == root && std::get<1>(where) == path) {
        // The Key refers back to this Contents, so the Contents must outlive every key it opens.
        return std::unique_ptr<registry::StoreKey>(std::make_unique<Key>(*this, root, std::string(path)));
      }
    }
    return failure(ErrorKind::not_found);
  }
  // Creating a key always fails with access_denied, so the code under test can pass only if it
  // reads without creating.
  Result<std::unique_ptr<registry::StoreKey>> create_key(Root, std::string_view, registry::Access) override {
    return failure(ErrorKind::access_denied);
  }

 private:
  // Holds just the root and path and looks each value up in its owner's map when it is asked for,
  // so every value stays in one map.
  class Key final : public registry::StoreKey {
   public:
    Key(Contents& owner, Root root, std::string path) : owner_(owner), root_(root), path_(std::move(path)) {}
    Result<registry::StoreValue> get_value(std::string_view name) const override {
      // Looks up the full (root, path, name) triple; every value found is reported as text.
      const auto it = owner_.values_.find({root_, path_, std::string(name)});
      if (it == owner_.values_.end()) return failure(ErrorKind::not_found);
      return registry::StoreValue{registry::ValueType::text, it->second};
    }
    // Writes and deletes are refused, which keeps the store read-only.
    Status set_value(std::string_view, const registry::StoreValue&) override { return failure(ErrorKind::access_denied); }
    Status delete_value(std::string_view) override { return failure(ErrorKind::access_denied); }

   private:
    // A reference, not a copy: a Key must not outlive the Contents that opened it.
    Contents& owner_;
    Root root_;
    std::string path_;
  };
  Map values_;
};

// Machine-wide paths sit under WOW6432Node; the per-user paths below do not.
constexpr const char* machine_state =
    "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const char* machine_client =
    "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const char* user_state = "Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const char* user_client = "Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const char* user_beta_state = "Software\\Microsoft\\EdgeUpdate\\ClientState\\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
constexpr const char* user_beta_client = "Software\\Microsoft\\EdgeUpdate\\Clients\\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
// The same client path without WOW6432Node; the case that uses it expects nothing to be found
// there.
constexpr const char* machine_64bit_client = "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Each folder ends in the same version that its client key's pv value holds.
constexpr const char* machine_folder = "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\138.0.3351.77";
constexpr const char* user_folder = "C:\\Users\\u\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\137.0.1.2";
const StandardFolders standard{"C:\\PF86\\Microsoft\\EdgeWebView\\Application", "C:\\LAD\\Microsoft\\EdgeWebView\\Application"};

// The updater's records: the client key's version says whether a channel is installed, the
// state key's folder where.
TEST(InstalledRuntime, FoundFromTheUpdatersRecords) {
  struct Case {
    Contents::Map registry;
    std::vector<InstalledRuntime> expected;
    const char* why;
    // Defaults to false, so only the case that sets it checks the reversed channel order.
    bool least_stable_first = false;
  };
  const InstalledRuntime machine{machine_folder, "138.0.3351.77"};
  const InstalledRuntime user{user_folder, "137.0.1.2"};
  // An install takes two values: pv under the client key and EBWebView under the state key.
  const Contents::Map machine_install = {{{Root::local_machine, machine_client, "pv"}, "138.0.3351.77"},
                                         {{Root::local_machine, machine_state, "EBWebView"}, machine_folder}};
  const Contents::Map user_install = {{{Root::current_user, user_client, "pv"}, "137.0.1.2"},
                                      {{Root::current_user, user_state, "EBWebView"}, user_folder}};
  // insert keeps entries already in a, so on a duplicate triple the left-hand map wins.
  const auto with = [](Contents::Map a, const Contents::Map& b) {
    a.insert(b.begin(), b.end());
    return a;
  };
  const Case cases[] = {
      {machine_install, {machine}, "machine-wide install"},
      {user_install, {user}, "per-user install only"},
      {with(user_install, machine_install), {machine, user}, "both: the machine-wide one first, the user's next"},
      {with(user_install, {{{Root::local_machine, machine_client, "pv"}, "0.0.0.0"},
                           {{Root::local_machine, machine_state, "EBWebView"}, machine_folder}}),
       {user},
       "the user's over a machine-wide one the updater calls uninstalled"},
      {with(user_install, {{{Root::local_machine, machine_state, "EBWebView"}, machine_folder}}),
       {user},
       "the user's over a machine-wide folder record with no client key"},
      {{{{Root::current_user, user_beta_client, "pv"}, "137.0.1.2"},
        {{Root::current_user, user_beta_state, "EBWebView"}, user_folder},
        {{Root::local_machine, machine_client, "pv"}, "138.0.3351.77"},
        {{Root::local_machine, machine_state, "EBWebView"}, machine_folder}},
       {machine, user},
       "stable before beta"},
      {{{{Root::current_user, user_beta_client, "pv"}, "137.0.1.2"},
        {{Root::current_user, user_beta_state, "EBWebView"}, user_folder},
        {{Root::local_machine, machine_client, "pv"}, "138.0.3351.77"},
        {{Root::local_machine, machine_state, "EBWebView"}, machine_folder}},
       {user, machine},
       "beta before stable when the least stable is preferred",
       true},
      {{{{Root::local_machine, machine_client, "pv"}, "138.0.3351.77"},
        {{Root::local_machine, machine_state, "EBWebView"}, std::string(machine_folder) + "\\"}},
       {machine},
       "a trailing separator"},
      {{{{Root::current_user, user_client, "pv"}, "139.0.1.0"}},
       {{"C:\\LAD\\Microsoft\\EdgeWebView\\Application\\139.0.1.0", "139.0.1.0"}},
       "installed without a folder record: the updater's own folder"},
      {{{{Root::local_machine, machine_client, "pv"}, "139.0.1.0"},
        {{Root::local_machine, machine_state, "EBWebView"}, "C:\\elsewhere\\latest"}},
       {{"C:\\PF86\\Microsoft\\EdgeWebView\\Application\\139.0.1.0", "139.0.1.0"}},
       "a folder record without a version"},
      {{{{Root::current_user, user_beta_client, "pv"}, "139.0.1.0"}}, {}, "a preview channel without a folder"},
      {{{{Root::local_machine, machine_client, "pv"}, "0.0.0.0"}}, {}, "placeholder version"},
      {{{{Root::local_machine, machine_client, "pv"}, "109.0.1517.99"}}, {}, "too old"},
      {{{{Root::local_machine, machine_client, "pv"}, "109.0.1518.0"}},
       {{"C:\\PF86\\Microsoft\\EdgeWebView\\Application\\109.0.1518.0", "109.0.1518.0"}},
       "the oldest usable"},
      {{{{Root::current_user, user_client, "pv"}, "138.0.3351.77"},
        {{Root::current_user, user_state, "EBWebView"}, "C:\\old\\108.0.1462.76"}},
       {{"C:\\LAD\\Microsoft\\EdgeWebView\\Application\\138.0.3351.77", "138.0.3351.77"}},
       "a folder record naming a version too old"},
      {{{{Root::local_machine, machine_client, "pv"}, ""}}, {}, "empty version"},
      {{{{Root::local_machine, machine_64bit_client, "pv"}, "138.0.3351.77"}},
       {},
       "not where the 32-bit updater writes"},
      {{}, {}, "nothing installed"},
  };
  for (const auto& c : cases) {
    // Each case builds its own Contents, so no case sees another case's values.
    Contents contents(c.registry);
    // The vectors are compared element by element, so the expected order of the results is part of
    // each case.
    EXPECT_EQ(installed_runtimes(contents, standard, c.least_stable_first), c.expected) << c.why;
  }
}

TEST(InstalledRuntime, VersionsAreFourNumbers) {
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(parse_version("138.0.3351.77"), (Version{138, 0, 3351, 77}));
  // Each of these must be rejected: a wrong number of parts, an empty or non-digit part,
  // surrounding spaces, a sign, and a part too large to parse.
  for (const char* bad : {"", "138.0.3351", "138.0.3351.77.1", "138..3351.77", "138.0.3351.x", " 1.2.3.4",
                          "1.2.3.4 ", "-1.2.3.4", "99999999999.0.0.0"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
}

// What a created environment says of itself: a preview channel adds its name.
TEST(InstalledRuntime, ReportedVersionJudged) {
  // The minimum formats as the same threshold that the "too old" and "the oldest usable" cases sit
  // on either side of.
  EXPECT_EQ(version_text(minimum_version), "109.0.1518.0");
  // A word after a space is ignored when the version is judged, so "140.0.3485.14 beta" passes and
  // "108.0.1462.76 canary" fails. A report that is empty, not a version, or has only three parts
  // is still treated as usable, so only a readable version below the minimum is rejected.
  const std::pair<const char*, bool> cases[] = {
      {"109.0.1518.0", true},
      {"138.0.3351.77", true},
      {"140.0.3485.14 beta", true},
      {"109.0.1517.99", false},
      {"86.0.616.0", false},
      {"108.0.1462.76 canary", false},
      {"", true},
      {"unknown", true},
      {"1.2.3", true},
  };
  for (const auto& [reported, usable] : cases) EXPECT_EQ(reported_version_usable(reported), usable) << reported;
}

}  // namespace
}  // namespace norvo::win::webview2
