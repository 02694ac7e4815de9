/*
 * Builds the GTK shell from argv and hands it to the application to run.
 */
#include "app/app.h"
#include "linux_shell.h"

int main(int argc, char** argv) {
  auto builder = norvo::gtk::make_builder(argc, argv);
  return norvo::app::run(builder);
}
