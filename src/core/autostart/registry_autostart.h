// Start with Windows through the Run and StartupApproved\Run keys of the registry model.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/autostart/autostart.h"
#include "core/registry/key_value_store.h"

namespace norvo::autostart {

inline constexpr std::string_view run_key_path = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view approval_key_path =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// "Enabled" as Windows' start-up settings write it: 02, then eleven zero bytes.
inline constexpr std::string_view approval_enabled_bytes{"\x02\0\0\0\0\0\0\0\0\0\0\0", 12};

// The start-up entry's command line: the executable's path in double quotes, then the
// arguments, each after one space.
std::string command_line(std::string_view program_path, const std::vector<std::string>& args);

// Whether the start-up approval data lets the entry run: data shorter than 8 bytes, or whose
// last 8 bytes (the time it was switched off) are all zero.
bool approval_allows(std::string_view data);

// enable writes only the current user's keys: a machine-wide entry would start this user's
// (user-writable) executable in every other user's session. disable and is_enabled look at
// both roots, so an entry left under the local machine is still seen and removed if allowed.
class RegistryAutostart final : public Autostart {
 public:
  // `installed`: this is the installed copy, whose entry a copy elsewhere may have left.
  RegistryAutostart(registry::KeyValueStore& store, std::string value_name,
                    std::string program_path, std::vector<std::string> args, bool installed = false);

  Status enable() override;
  Status disable() override;
  Result<bool> is_enabled() override;
  // The installed copy rewrites the current user's start-up value when it names another
  // command line; approval values are not touched. Any other copy leaves it alone.
  Status follow_this_copy() override;

 private:
  registry::KeyValueStore& store_;
  std::string value_name_;
  std::string program_path_;
  std::vector<std::string> args_;
  bool installed_ = false;
};

}  // namespace norvo::autostart
