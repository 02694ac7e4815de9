// A hierarchical key-value store shaped like the Windows registry: the model the registry
// form of start with the system is written against, so it is testable without Windows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace norvo::registry {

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

// Errors carry ErrorKind::not_found (key or value missing), access_denied, wrong_type or failed.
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

}  // namespace norvo::registry
