#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <norvo/identity.h>

#include "app/app.h"
#include "shell/diagnostics.h"
#include "core/autostart/autostart.h"
#include "core/window_state/window_state.h"
#include "shell/diagnostics.h"

namespace norvo::app {

[[noreturn]] void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::exit(1);
}

int run(shell::Builder& builder) {
  builder.single_instance(handle_second_instance)
      .autostart({std::string(kMinimizedArg)})
      .opener_page_script()
      .window_state({std::string(window_state::window_state_file_name), window_state::flags::program})
      .command_handler(handle_command)
      .setup(setup_app);

  const shell::Context context{std::string(identity::identifier), std::string(identity::product_name),
                               std::string(identity::version), std::string(identity::local_origin)};
  auto built = builder.build(context);
  if (!built) {
    fatal("error while running " + std::string(identity::product_name) + ": " + built.error().message);
  }
  return (*built)->run();
}

bool has_minimized_flag(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (arg == kMinimizedArg) return true;
  }
  return false;
}

Status setup_app(shell::App& app) {
  // Start with the OS is switched on once per user, at the first start that manages it; the
  // marker keeps a later choice of the user from being overridden. A failure does not stop
  // the start; without a marker the next start tries again.
  switch (autostart::run_first_run_step(app.autostart(), app.app_data_dir())) {
    case autostart::FirstRunOutcome::enable_failed:
      shell::report_failure("start with the system", failure("it could not be switched on"));
      break;
    case autostart::FirstRunOutcome::marker_failed:
      shell::report_failure("start with the system", failure("its first-start marker could not be written"));
      break;
    default:
      break;
  }
  const bool minimized = has_minimized_flag(app.args());
  if (auto status = create_main_window(app, minimized); !status) return status;
  if (auto status = create_tray(app); !status) return status;
  // Started hidden with no tray icon on the desktop to come back from: minimised instead.
  if (minimized && !app.tray_shown()) {
    if (const auto window = app.get_window(kMainLabel)) shell::check(window->minimize(), "the window could not be minimised");
  }
  return {};
}

void handle_second_instance(shell::App& app, const std::vector<std::string>&, const std::string&) {
  show_main_window(app);
}

}  // namespace norvo::app
