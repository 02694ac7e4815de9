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

[[noreturn]] void fatal(std::string_view message, const Error& cause) {
  shell::report_startup_failure(message, cause);
  std::exit(1);
}

[[noreturn]] void fatal(std::string_view message) { fatal(message, failure(std::string(message))); }

int run(shell::Builder& builder) {
  builder.single_instance(handle_second_instance)
      .autostart({std::string(kMinimizedArg)})
      .opener_page_script()
      .window_state({std::string(window_state::window_state_file_name), window_state::flags::program})
      .command_handler(handle_command)
      .setup(setup_app)
      .resume_handler(handle_resume);

  const shell::Context context{std::string(identity::identifier), std::string(identity::product_name),
                               std::string(identity::version), std::string(identity::local_origin)};
  auto built = builder.build(context);
  if (!built) {
    fatal("error while running " + std::string(identity::product_name) + ": " + built.error().message,
          built.error());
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
  const bool minimized = has_minimized_flag(app.args());
  if (auto status = create_main_window(app, minimized); !status) return status;
  auto tray = create_tray(app);
  if (!tray) return tray.error();
  // Started hidden with no tray icon on the desktop to come back from: minimised instead.
  if (minimized && !app.tray_shown()) {
    if (const auto window = app.get_window(kMainLabel)) shell::check(window->minimize(), "the window could not be minimised");
  }
  // Only a start that got this far touches start with the OS: one that fails would otherwise
  // be started again at every log-on. It is switched on once per user, at the first start
  // that manages it; the marker keeps a later choice of the user from being overridden. A
  // failure does not stop the start; without a marker the next start tries again.
  using autostart::FirstRunOutcome;
  const auto outcome = autostart::run_first_run_step(app.autostart(), app.app_data_dir());
  if (outcome == FirstRunOutcome::enable_failed) {
    shell::report_failure("start with the system", failure("it could not be switched on"));
  } else if (outcome == FirstRunOutcome::marker_failed) {
    shell::report_failure("start with the system", failure("its first-start marker could not be written"));
  }
  if (outcome == FirstRunOutcome::enabled || outcome == FirstRunOutcome::marker_failed) {
    show_autostart_state(app, **tray);
  } else {
    shell::check(app.autostart().follow_this_copy(), "start with the system could not follow this copy");
  }
  return {};
}

void handle_resume(shell::App& app) {
  // Awake again: a start page waiting for the site checks now; a site page is left alone.
  check_site_now(app);
}

void handle_second_instance(shell::App& app, const std::vector<std::string>&, const std::string&) {
  show_main_window(app);
}

}  // namespace norvo::app
