/*
 * Builds an application from a platform factory. Service registrations become steps that replay in
 * call order after the platform's open() hook. The command, setup and resume handlers are kept
 * aside and handed over after every step, just before the ready() hook. A step answering false
 * means this start went to a running instance: build stops and returns a RunningApp with no
 * application. Any failure (no factory or application, open, a step, ready) ends the build with
 * that error and destroys the application.
 */
#include "shell/builder.h"

namespace norvo::shell {
namespace {

class Running final : public RunningApp {
 public:
  explicit Running(std::unique_ptr<AppBase> app) : app_(std::move(app)) {}
  // With no application nothing runs and the exit code is 0.
  int run() override { return app_ ? app_->run() : 0; }

 private:
  std::unique_ptr<AppBase> app_;  // null: handed over to a running instance
};

}  // namespace

Builder& Builder::single_instance(SecondInstanceHandler handler) {
  // The only step that can answer false; every other step answers true.
  steps_.push_back([handler = std::move(handler)](AppBase& app) { return app.use_single_instance(handler); });
  return *this;
}

Builder& Builder::autostart(std::vector<std::string> launch_args) {
  steps_.push_back([launch_args = std::move(launch_args)](AppBase& app) -> Result<bool> {
    app.use_autostart(launch_args);
    return true;
  });
  return *this;
}

Builder& Builder::opener_page_script() {
  steps_.push_back([](AppBase& app) -> Result<bool> {
    app.use_opener_page_script();
    return true;
  });
  return *this;
}

Builder& Builder::window_state(WindowStateSettings settings) {
  steps_.push_back([settings = std::move(settings)](AppBase& app) -> Result<bool> {
    app.use_window_state(settings);
    return true;
  });
  return *this;
}

Builder& Builder::command_handler(CommandHandler handler) {
  command_handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHandler handler) {
  setup_ = std::move(handler);
  return *this;
}

Builder& Builder::resume_handler(ResumeHandler handler) {
  resume_handler_ = std::move(handler);
  return *this;
}

Result<std::unique_ptr<RunningApp>> Builder::build(const Context& context) {
  std::unique_ptr<AppBase> app = factory_ ? factory_(context) : nullptr;
  if (!app) return failure("no window shell");
  if (auto opened = app->open(); !opened) return opened.error();
  for (auto& step : steps_) {
    auto outcome = step(*app);
    if (!outcome) return outcome.error();
    // The remaining steps and handlers are skipped; the application is destroyed here.
    if (!*outcome) return std::unique_ptr<RunningApp>(std::make_unique<Running>(nullptr));
  }
  app->use_command_handler(command_handler_);
  app->use_setup(setup_);
  app->use_resume_handler(resume_handler_);
  if (auto ready = app->ready(); !ready) return ready.error();
  return std::unique_ptr<RunningApp>(std::make_unique<Running>(std::move(app)));
}

}  // namespace norvo::shell
