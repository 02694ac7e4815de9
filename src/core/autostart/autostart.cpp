#include "core/autostart/autostart.h"

#include <system_error>

#include "core/files/atomic_file.h"

namespace norvo::autostart {

namespace fs = std::filesystem;

FirstRunOutcome run_first_run_step(Autostart& autostart, const std::optional<fs::path>& folder) {
  if (!folder) return FirstRunOutcome::no_folder;
  const fs::path marker = *folder / marker_name;

  // Any entry whose metadata can be read counts, a folder too.
  std::error_code ec;
  const fs::file_status status = fs::status(marker, ec);
  if (!ec && fs::exists(status)) return FirstRunOutcome::already_done;

  if (!autostart.enable()) return FirstRunOutcome::enable_failed;
  if (!files::write_file_atomically(marker, "1", {.create_parents = true})) {
    return FirstRunOutcome::marker_failed;
  }
  return FirstRunOutcome::enabled;
}

}  // namespace norvo::autostart
