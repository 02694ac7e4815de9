#include <windows.h>

#include "app/app.h"
#include "norvo/identity.h"
#include "startup_messages.h"
#include "text.h"
#include "win32_shell.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  norvo::win::route_startup_messages(norvo::win::to_wide(norvo::identity::product_name).value_or(L""));
  auto builder = norvo::win::make_builder();
  return norvo::app::run(builder);
}
