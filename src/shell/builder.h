// Start-up: the services are registered in order and set up in that order when the
// application is built over a platform's AppBase.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app_base.h"

namespace norvo::shell {

class Builder {
 public:
  // Makes the platform's application; it runs no code of its own before build() asks.
  using Factory = std::function<std::unique_ptr<AppBase>(const Context& context)>;
  explicit Builder(Factory factory) : factory_(std::move(factory)) {}

  Builder& single_instance(SecondInstanceHandler handler);
  Builder& autostart(std::vector<std::string> launch_args);
  // The opener service's page script in every document of the main window.
  Builder& opener_page_script();
  Builder& window_state(WindowStateSettings settings);
  Builder& command_handler(CommandHandler handler);
  Builder& setup(SetupHandler handler);
  Builder& resume_handler(ResumeHandler handler);

  // When the single-instance service handed this start over to a running instance, the
  // result runs no loop and returns 0. An error carries the description.
  Result<std::unique_ptr<RunningApp>> build(const Context& context);

 private:
  Factory factory_;
  std::vector<std::function<Result<bool>(AppBase&)>> steps_;  // false: handed over
  CommandHandler command_handler_;
  SetupHandler setup_;
  ResumeHandler resume_handler_;
};

}  // namespace norvo::shell
