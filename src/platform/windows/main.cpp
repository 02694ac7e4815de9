/*
 * Starts the program on Windows: registers how a startup failure is shown, then runs the
 * application with the builder from make_builder.
 */
#include <windows.h>

#include "app/app.h"
#include "shell/diagnostics.h"
#include "startup_messages.h"
#include "win32_shell.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  norvo::shell::set_startup_failure_presenter(norvo::win::show_startup_failure);
  auto builder = norvo::win::make_builder();
  return norvo::app::run(builder);
}
