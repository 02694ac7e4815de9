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
  explicit Contents(Map values) : values_(std::move(values)) {}

  Result<std::unique_ptr<registry::StoreKey>> open_key(Root root, std::string_view path, registry::Access) override {
    for (const auto& [where, text] : values_) {
      if (std::get<0>(where) == root && std::get<1>(where) == path) {
        return std::unique_ptr<registry::StoreKey>(std::make_unique<Key>(*this, root, std::string(path)));
      }
    }
    return failure(ErrorKind::not_found);
  }
  Result<std::unique_ptr<registry::StoreKey>> create_key(Root, std::string_view, registry::Access) override {
    return failure(ErrorKind::access_denied);
  }

 private:
  class Key final : public registry::StoreKey {
   public:
    Key(Contents& owner, Root root, std::string path) : owner_(owner), root_(root), path_(std::move(path)) {}
    Result<registry::StoreValue> get_value(std::string_view name) const override {
      const auto it = owner_.values_.find({root_, path_, std::string(name)});
      if (it == owner_.values_.end()) return failure(ErrorKind::not_found);
      return registry::StoreValue{registry::ValueType::text, it->second};
    }
    Status set_value(std::string_view, const registry::StoreValue&) override { return failure(ErrorKind::access_denied); }
    Status delete_value(std::string_view) override { return failure(ErrorKind::access_denied); }

   private:
    Contents& owner_;
    Root root_;
    std::string path_;
  };
  Map values_;
};

constexpr const char* machine_stable =
    "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const char* user_stable = "Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const char* user_beta = "Software\\Microsoft\\EdgeUpdate\\ClientState\\{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
constexpr const char* machine_64bit_view = "SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

constexpr const char* machine_folder = "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\138.0.3351.77";
constexpr const char* user_folder = "C:\\Users\\u\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\137.0.1.2";

TEST(InstalledRuntime, FoundFromTheUpdatersRecords) {
  struct Case {
    Contents::Map registry;
    std::vector<InstalledRuntime> expected;
    const char* why;
  };
  const InstalledRuntime machine{machine_folder, "138.0.3351.77"};
  const InstalledRuntime user{user_folder, "137.0.1.2"};
  const Case cases[] = {
      {{{{Root::local_machine, machine_stable, "EBWebView"}, machine_folder}}, {machine}, "machine-wide install"},
      {{{{Root::current_user, user_stable, "EBWebView"}, user_folder}}, {user}, "per-user install only"},
      {{{{Root::current_user, user_stable, "EBWebView"}, user_folder},
        {{Root::local_machine, machine_stable, "EBWebView"}, machine_folder}},
       {machine, user},
       "both: the machine-wide one first"},
      {{{{Root::current_user, user_beta, "EBWebView"}, user_folder},
        {{Root::local_machine, machine_stable, "EBWebView"}, machine_folder}},
       {machine, user},
       "stable before beta"},
      {{{{Root::local_machine, machine_stable, "EBWebView"}, std::string(machine_folder) + "\\"}},
       {machine},
       "a trailing separator"},
      {{{{Root::local_machine, machine_stable, "EBWebView"}, "C:\\EdgeWebView\\Application\\0.0.0.0"}}, {}, "placeholder version"},
      {{{{Root::local_machine, machine_stable, "EBWebView"}, "C:\\EdgeWebView\\Application\\86.0.615.9"}},
       {},
       "older than the interfaces used"},
      {{{{Root::local_machine, machine_stable, "EBWebView"}, "C:\\EdgeWebView\\Application\\86.0.616.0"}},
       {{"C:\\EdgeWebView\\Application\\86.0.616.0", "86.0.616.0"}},
       "the oldest usable"},
      {{{{Root::local_machine, machine_stable, "EBWebView"}, ""}}, {}, "empty value"},
      {{{{Root::local_machine, machine_stable, "pv"}, "138.0.3351.77"}}, {}, "a version but no folder"},
      {{{{Root::local_machine, machine_stable, "EBWebView"}, "C:\\EdgeWebView\\Application\\latest"}}, {}, "no version"},
      {{{{Root::local_machine, machine_64bit_view, "EBWebView"}, machine_folder}}, {}, "not where the 32-bit updater writes"},
      {{}, {}, "nothing installed"},
  };
  for (const auto& c : cases) {
    Contents contents(c.registry);
    EXPECT_EQ(installed_runtimes(contents), c.expected) << c.why;
  }
}

TEST(InstalledRuntime, VersionsAreFourNumbers) {
  EXPECT_EQ(parse_version("138.0.3351.77"), (Version{138, 0, 3351, 77}));
  for (const char* bad : {"", "138.0.3351", "138.0.3351.77.1", "138..3351.77", "138.0.3351.x", " 1.2.3.4",
                          "1.2.3.4 ", "-1.2.3.4", "99999999999.0.0.0"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
}

}  // namespace
}  // namespace norvo::win::webview2
