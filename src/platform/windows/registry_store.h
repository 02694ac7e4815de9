// The key-value store of the autostart service over the real Windows registry.
#pragma once

#include <memory>
#include <string_view>

#include "core/registry/key_value_store.h"

namespace norvo::win {

// Keys and value names are UTF-8 here and UTF-16 in the registry. Text that is not valid
// UTF-8, and names or text holding a zero character (which the registry would cut short),
// are refused with StoreError::other before anything is written.
class RegistryStore final : public registry::KeyValueStore {
 public:
  Result<std::unique_ptr<registry::StoreKey>> open_key(registry::Root root,
                                                           std::string_view path,
                                                           registry::Access access) override;
  Result<std::unique_ptr<registry::StoreKey>> create_key(registry::Root root,
                                                             std::string_view path,
                                                             registry::Access access) override;
};

}  // namespace norvo::win
