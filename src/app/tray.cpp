#include <cstdlib>

#include <norvo/identity.h>

#include "app/app.h"

namespace norvo::app {
namespace {

constexpr std::string_view kOpenId = "open";
constexpr std::string_view kAutostartId = "autostart";
constexpr std::string_view kQuitId = "quit";

bool autostart_enabled(shell::App& app) {
  const auto enabled = app.autostart().is_enabled();
  return enabled.ok() && enabled.value();  // an error counts as not enabled
}

}  // namespace

shell::Status create_tray(shell::App& app) {
  using Kind = shell::MenuEntry::Kind;
  auto menu = app.create_menu({
      {Kind::normal, std::string(kOpenId), "Открыть Norvo", true, false},
      {Kind::check, std::string(kAutostartId), "Запускать вместе с Windows", true, autostart_enabled(app)},
      {Kind::separator, "", "", true, false},
      {Kind::normal, std::string(kQuitId), "Выход", true, false},
  });
  if (!menu) return shell::Status::failure(menu.error.message);
  std::shared_ptr<shell::CheckMenuItem> autostart_item = (*menu.value)->check_item(kAutostartId);

  shell::TrayDescription tray;
  tray.id = std::string(kMainLabel);
  const auto& icon = app.default_window_icon();
  if (!icon) fatal("иконка приложения");
  tray.icon = *icon;
  tray.tooltip = std::string(identity::product_name);
  tray.menu = *menu.value;
  tray.menu_on_left_click = false;
  tray.on_menu = [autostart_item](shell::App& a, std::string_view id) {
    handle_menu_event(a, id, autostart_item.get());
  };
  tray.on_tray = handle_tray_event;
  return app.create_tray(std::move(tray));
}

void handle_menu_event(shell::App& app, std::string_view item_id, shell::CheckMenuItem* autostart_item) {
  if (item_id == kOpenId) {
    show_main_window(app);
  } else if (item_id == kAutostartId) {
    const auto enabled = app.autostart().is_enabled();
    if (enabled.ok() && enabled.value()) {
      (void)app.autostart().disable();
    } else {
      (void)app.autostart().enable();  // a failed query also enables
    }
    // The mark shows the state read back, not the state asked for.
    const bool now = autostart_enabled(app);
    if (autostart_item) (void)autostart_item->set_checked(now);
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
