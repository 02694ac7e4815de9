#include "core/state/autostart.h"

#include <array>

#include "core/state/atomic_file.h"

namespace norvo::state {

namespace fs = std::filesystem;

std::string_view to_string(StoreError error) {
  switch (error) {
    case StoreError::not_found: return "not found";
    case StoreError::access_denied: return "access denied";
    case StoreError::wrong_type: return "value of the wrong type";
    case StoreError::other: return "store error";
  }
  return "store error";
}

std::string autostart_command_line(std::string_view program_path,
                                   const std::vector<std::string>& args) {
  // Quoted: unquoted, "C:\Program Files\x.exe" would first try to run "C:\Program.exe".
  std::string line = "\"";
  line += program_path;
  line += '"';
  for (const auto& arg : args) {
    line += ' ';
    line += arg;
  }
  return line;
}

bool approval_allows(std::string_view data) {
  if (data.size() < 8) return true;
  for (const char c : data.substr(data.size() - 8)) {
    if (c != '\0') return false;
  }
  return true;
}

RegistryAutostart::RegistryAutostart(KeyValueStore& store, std::string value_name,
                                     std::string program_path, std::vector<std::string> args)
    : store_(store),
      value_name_(std::move(value_name)),
      program_path_(std::move(program_path)),
      args_(std::move(args)) {}

Status RegistryAutostart::enable() {
  auto run = store_.create_key(Root::current_user, run_key_path, Access::read_write);
  if (!run) return run.error();
  const StoreValue command{ValueType::text, autostart_command_line(program_path_, args_)};
  if (auto status = run.value()->set_value(value_name_, command); !status) return status;

  // The approval key is Windows' own; it is updated when present, never created.
  auto approval = store_.open_key(Root::current_user, approval_key_path, Access::write);
  if (!approval) {
    if (approval.error() == StoreError::not_found) return {};
    return approval.error();
  }
  return approval.value()->set_value(value_name_,
                                     {ValueType::binary, std::string(approval_enabled_bytes)});
}

Status RegistryAutostart::disable() {
  for (const Root root : {Root::local_machine, Root::current_user}) {
    // A machine-wide entry the user may not remove is left alone.
    auto tolerated = [root](StoreError e) {
      return e == StoreError::not_found ||
             (root == Root::local_machine && e == StoreError::access_denied);
    };
    auto run = store_.open_key(root, run_key_path, Access::write);
    if (!run) {
      if (tolerated(run.error())) continue;
      return run.error();
    }
    if (auto status = run.value()->delete_value(value_name_); !status && !tolerated(status.error())) {
      return status;
    }
  }
  return {};
}

Result<bool> RegistryAutostart::is_enabled() {
  static constexpr std::array roots{Root::local_machine, Root::current_user};
  bool exists = false;
  for (const Root root : roots) {
    auto run = store_.open_key(root, run_key_path, Access::read);
    if (!run) {
      if (run.error() == StoreError::not_found) continue;
      return run.error();
    }
    auto value = run.value()->get_value(value_name_);
    if (!value) {
      if (value.error() == StoreError::not_found) continue;
      return value.error();
    }
    if (value.value().type != ValueType::text) return StoreError::wrong_type;
    exists = true;
  }
  if (!exists) return false;

  for (const Root root : roots) {
    auto approval = store_.open_key(root, approval_key_path, Access::read);
    if (!approval) {
      if (approval.error() == StoreError::not_found) continue;
      return approval.error();
    }
    auto value = approval.value()->get_value(value_name_);
    if (!value) {
      if (value.error() == StoreError::not_found) continue;
      return value.error();
    }
    if (!approval_allows(value.value().data)) return false;
  }
  return true;
}

FirstRunOutcome run_first_run_step(Autostart& autostart, const std::optional<fs::path>& folder) {
  if (!folder) return FirstRunOutcome::no_folder;
  const fs::path marker = *folder / autostart_marker_name;

  // Any entry whose metadata can be read counts, a folder too.
  std::error_code ec;
  const fs::file_status status = fs::status(marker, ec);
  if (!ec && fs::exists(status)) return FirstRunOutcome::already_done;

  if (!autostart.enable()) return FirstRunOutcome::enable_failed;
  if (write_file_atomically(marker, "1", {.create_parents = true, .sync = {}})) {
    return FirstRunOutcome::marker_failed;
  }
  return FirstRunOutcome::enabled;
}

}  // namespace norvo::state
