#include "core/autostart/registry_autostart.h"

#include <array>

namespace norvo::autostart {

using registry::Access;
using registry::Root;
using registry::StoreValue;
using registry::ValueType;

namespace {

bool is(const Error& error, ErrorKind kind) { return error.kind == kind; }

}  // namespace

std::string command_line(std::string_view program_path,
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

RegistryAutostart::RegistryAutostart(registry::KeyValueStore& store, std::string value_name,
                                     std::string program_path, std::vector<std::string> args, bool installed)
    : store_(store),
      value_name_(std::move(value_name)),
      program_path_(std::move(program_path)),
      args_(std::move(args)),
      installed_(installed) {}

Status RegistryAutostart::enable() {
  auto run = store_.create_key(Root::current_user, run_key_path, Access::read_write);
  if (!run) return run.error();
  const StoreValue command{ValueType::text, command_line(program_path_, args_)};
  if (auto status = run.value()->set_value(value_name_, command); !status) return status;

  // The approval key is Windows' own; it is updated when present, never created.
  auto approval = store_.open_key(Root::current_user, approval_key_path, Access::write);
  if (!approval) {
    if (is(approval.error(), ErrorKind::not_found)) return {};
    return approval.error();
  }
  return approval.value()->set_value(value_name_,
                                     {ValueType::binary, std::string(approval_enabled_bytes)});
}

Status RegistryAutostart::follow_this_copy() {
  if (!installed_) return {};
  auto run = store_.open_key(Root::current_user, run_key_path, Access::read_write);
  if (!run) return is(run.error(), ErrorKind::not_found) ? Status{} : Status{run.error()};
  auto value = run.value()->get_value(value_name_);
  if (!value) return is(value.error(), ErrorKind::not_found) ? Status{} : Status{value.error()};
  const StoreValue command{ValueType::text, command_line(program_path_, args_)};
  if (value.value() == command) return {};
  return run.value()->set_value(value_name_, command);
}

Status RegistryAutostart::disable() {
  for (const Root root : {Root::local_machine, Root::current_user}) {
    // A machine-wide entry the user may not remove is left alone.
    auto tolerated = [root](const Error& e) {
      return is(e, ErrorKind::not_found) ||
             (root == Root::local_machine && is(e, ErrorKind::access_denied));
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
      if (is(run.error(), ErrorKind::not_found)) continue;
      return run.error();
    }
    auto value = run.value()->get_value(value_name_);
    if (!value) {
      if (is(value.error(), ErrorKind::not_found)) continue;
      return value.error();
    }
    if (value.value().type != ValueType::text) return failure(ErrorKind::wrong_type);
    exists = true;
  }
  if (!exists) return false;

  for (const Root root : roots) {
    auto approval = store_.open_key(root, approval_key_path, Access::read);
    if (!approval) {
      if (is(approval.error(), ErrorKind::not_found)) continue;
      return approval.error();
    }
    auto value = approval.value()->get_value(value_name_);
    if (!value) {
      if (is(value.error(), ErrorKind::not_found)) continue;
      return value.error();
    }
    if (!approval_allows(value.value().data)) return false;
  }
  return true;
}

}  // namespace norvo::autostart
