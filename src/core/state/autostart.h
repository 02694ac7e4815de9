// Start with the system: the autostart service, its registry-backed form and the first-run step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace norvo::state {

enum class StoreError : std::uint8_t {
  not_found,      // key or value missing
  access_denied,
  wrong_type,     // a value of another type than expected
  other,
};
std::string_view to_string(StoreError error);

// A value or an error, small and exception-free.
template <typename T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit by design
  Result(StoreError error) : v_(error) {}     // NOLINT: implicit by design
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const { return std::get<0>(v_); }
  T& value() { return std::get<0>(v_); }
  StoreError error() const { return std::get<1>(v_); }

 private:
  std::variant<T, StoreError> v_;
};

// Success, or an error.
class Status {
 public:
  Status() = default;
  Status(StoreError error) : error_(error) {}  // NOLINT: implicit by design
  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  StoreError error() const { return *error_; }

 private:
  std::optional<StoreError> error_;
};

// --- A hierarchical key-value store shaped like the Windows registry -------------------------

enum class Root : std::uint8_t { local_machine, current_user };
enum class Access : std::uint8_t { read, write, read_write };
enum class ValueType : std::uint8_t {
  text,    // REG_SZ: data is UTF-8
  binary,  // REG_BINARY: data is the raw bytes
  other,   // any other type: data is the raw bytes
};

struct StoreValue {
  ValueType type = ValueType::text;
  std::string data;
  friend bool operator==(const StoreValue&, const StoreValue&) = default;
};

class StoreKey {
 public:
  virtual ~StoreKey() = default;
  virtual Result<StoreValue> get_value(std::string_view name) const = 0;
  virtual Status set_value(std::string_view name, const StoreValue& value) = 0;
  virtual Status delete_value(std::string_view name) = 0;  // not_found when absent
};

class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;
  // Opens an existing key; not_found when it is missing.
  virtual Result<std::unique_ptr<StoreKey>> open_key(Root root, std::string_view path,
                                                     Access access) = 0;
  // Opens a key, creating it and its missing parents.
  virtual Result<std::unique_ptr<StoreKey>> create_key(Root root, std::string_view path,
                                                       Access access) = 0;
};

inline constexpr std::string_view run_key_path = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view approval_key_path =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// "Enabled" as Windows' start-up settings write it: 02, then eleven zero bytes.
inline constexpr std::string_view approval_enabled_bytes{"\x02\0\0\0\0\0\0\0\0\0\0\0", 12};

// --- The autostart service -------------------------------------------------------------------

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
  virtual Result<bool> is_enabled() = 0;
};

// The start-up entry's command line: the executable's path in double quotes, then the
// arguments, each after one space.
std::string autostart_command_line(std::string_view program_path,
                                   const std::vector<std::string>& args);

// Whether the start-up approval data lets the entry run: data shorter than 8 bytes, or whose
// last 8 bytes (the time it was switched off) are all zero.
bool approval_allows(std::string_view data);

// Start with Windows through the Run and StartupApproved\Run keys.
// enable writes only the current user's keys: a machine-wide entry would start this user's
// (user-writable) executable in every other user's session. disable and is_enabled look at
// both roots, so an entry left under the local machine is still seen and removed if allowed.
class RegistryAutostart final : public Autostart {
 public:
  RegistryAutostart(KeyValueStore& store, std::string value_name, std::string program_path,
                    std::vector<std::string> args);

  Status enable() override;
  Status disable() override;
  Result<bool> is_enabled() override;

 private:
  KeyValueStore& store_;
  std::string value_name_;
  std::string program_path_;
  std::vector<std::string> args_;
};

// --- First run -------------------------------------------------------------------------------

inline constexpr std::string_view autostart_marker_name = "autostart-initialized";

enum class FirstRunOutcome : std::uint8_t {
  no_folder,        // the application data folder is unknown: nothing done
  already_done,     // some file-system entry is at the marker path
  enable_failed,    // no marker written: the next start tries again
  enabled,          // enabled; the marker was written unless writing failed
  marker_failed,    // enabled, but the marker could not be written
};

// On a user's first start, switch start with the system on and leave the marker
// "autostart-initialized" (content "1") in `folder`, so later starts never override the
// user's own choice. Failures are reported in the outcome only.
FirstRunOutcome run_first_run_step(Autostart& autostart,
                                   const std::optional<std::filesystem::path>& folder);

}  // namespace norvo::state
