#include "app/first_run.h"

#include <system_error>

#include "app/app.h"
#include "core/state/atomic_file.h"

namespace norvo::app {

void run_first_start_step(shell::App& app) {
  const auto folder = app.app_data_dir();
  if (!folder) return;
  const auto marker = *folder / std::string(kAutostartMarker);
  std::error_code ec;
  // Any entry whose metadata can be read counts, a folder too.
  const auto status = std::filesystem::status(marker, ec);
  if (!ec && std::filesystem::exists(status)) return;
  if (!app.autostart().enable()) return;  // no marker: the next start tries again
  std::filesystem::create_directories(*folder, ec);
  (void)state::write_file_atomically(marker, "1");
}

}  // namespace norvo::app
