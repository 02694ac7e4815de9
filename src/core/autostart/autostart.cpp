#include "core/autostart/autostart.h"

#include "core/files/atomic_file.h"
#include "os/files.h"

namespace norvo::autostart {

FirstRunOutcome run_first_run_step(Autostart& autostart, const std::optional<os::FilePath>& folder) {
  if (!folder) return FirstRunOutcome::no_folder;
  const os::FilePath marker = *folder / marker_name;

  // Any entry whose metadata can be read counts, a folder too.
  if (os::entry_type(marker, true) != os::EntryType::none) return FirstRunOutcome::already_done;

  if (!autostart.enable()) return FirstRunOutcome::enable_failed;
  if (!files::write_file_atomically(marker, "1", {.create_parents = true})) {
    return FirstRunOutcome::marker_failed;
  }
  return FirstRunOutcome::enabled;
}

}  // namespace norvo::autostart
