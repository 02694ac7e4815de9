// The key-value store of the autostart service over the real Windows registry.
#pragma once

#include <memory>
#include <string_view>

#include "core/state/autostart.h"

namespace norvo::win {

// Keys and value names are UTF-8 here and UTF-16 in the registry. Text that is not valid
// UTF-8, and names or text holding a zero character (which the registry would cut short),
// are refused with StoreError::other before anything is written.
class RegistryStore final : public state::KeyValueStore {
 public:
  state::Result<std::unique_ptr<state::StoreKey>> open_key(state::Root root,
                                                           std::string_view path,
                                                           state::Access access) override;
  state::Result<std::unique_ptr<state::StoreKey>> create_key(state::Root root,
                                                             std::string_view path,
                                                             state::Access access) override;
};

}  // namespace norvo::win
