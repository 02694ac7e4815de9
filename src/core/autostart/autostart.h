// Start with the system: the service the shells provide, and the first-run step that
// switches it on once per user.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.h"
#include "os/path.h"

namespace norvo::autostart {

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
  virtual Result<bool> is_enabled() = 0;
  // When the entry is there but starts another copy of the program, and this copy is the one
  // that should start, points it at this copy; the user's on/off choice stays as it is.
  // Nothing to do by default.
  virtual Status follow_this_copy() { return {}; }
};

inline constexpr std::string_view marker_name = "autostart-initialized";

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
                                   const std::optional<os::FilePath>& folder);

}  // namespace norvo::autostart
