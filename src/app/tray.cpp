#include <cstdlib>

#include <norvo/identity.h>

#include "app/app.h"
#include "shell/diagnostics.h"

namespace norvo::app {
namespace {

constexpr std::string_view kOpenId = "open";
constexpr std::string_view kAutostartId = "autostart";
constexpr std::string_view kQuitId = "quit";
constexpr std::string_view kForgetPermissionsId = "forget-permissions";

// The autostart entry names the system it starts with.
#ifdef _WIN32
constexpr std::string_view kAutostartLabel = "Запускать вместе с Windows";
#else
constexpr std::string_view kAutostartLabel = "Запускать при входе в систему";
#endif

bool autostart_enabled(shell::App& app) {
  const auto enabled = app.autostart().is_enabled();
  return enabled.ok() && enabled.value();  // an error counts as not enabled
}

}  // namespace

Result<std::shared_ptr<shell::Tray>> create_tray(shell::App& app) {
  using Kind = shell::MenuEntry::Kind;
  shell::TrayDescription tray;
  tray.menu = {
      {Kind::normal, std::string(kOpenId), "Открыть Norvo", true, false},
      {Kind::check, std::string(kAutostartId), std::string(kAutostartLabel), true, autostart_enabled(app)},
  };
  if (app.permission_answers()) {
    tray.menu.push_back({Kind::normal, std::string(kForgetPermissionsId), "Сбросить разрешения", true, false});
  }
  tray.menu.push_back({Kind::separator, "", "", true, false});
  tray.menu.push_back({Kind::normal, std::string(kQuitId), "Выход", true, false});
  tray.id = std::string(kMainLabel);
  const auto& icon = app.default_window_icon();
  if (!icon) fatal("иконка приложения");
  tray.icon = *icon;
  tray.tooltip = std::string(identity::product_name);
  tray.menu_on_left_click = false;
  tray.on_menu = handle_menu_event;
  tray.on_tray = handle_tray_event;
  return app.create_tray(std::move(tray));
}

void show_autostart_state(shell::App& app, shell::Tray& tray) {
  shell::check(tray.set_checked(kAutostartId, autostart_enabled(app)), "marking the tray menu's entry");
}

void handle_menu_event(shell::App& app, shell::Tray& tray, std::string_view item_id) {
  if (item_id == kOpenId) {
    show_main_window(app);
  } else if (item_id == kAutostartId) {
    const auto enabled = app.autostart().is_enabled();
    if (enabled.ok() && enabled.value()) {
      shell::check(app.autostart().disable(), "switching start with the system off");
    } else {
      // A failed query also enables.
      shell::check(app.autostart().enable(), "switching start with the system on");
    }
    // The mark shows the state read back, not the state asked for.
    show_autostart_state(app, tray);
  } else if (item_id == kForgetPermissionsId) {
    if (auto* answers = app.permission_answers()) answers->forget();
  } else if (item_id == kQuitId) {
    if (!app.exit(0)) std::exit(0);
  }
}

void handle_tray_event(shell::App& app, const shell::TrayEvent& event) {
  using Event = shell::TrayEvent;
  if (event.kind == Event::Kind::click && event.button == Event::Button::left &&
      event.state == Event::ButtonState::up) {
    show_main_window(app);
  }
}

}  // namespace norvo::app
