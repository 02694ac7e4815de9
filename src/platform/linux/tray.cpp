#include "tray.h"

#include <libayatana-appindicator/app-indicator.h>

#include <cstring>

#include "guarded.h"
#include "main_thread.h"

namespace norvo::gtk {

LinuxMenu::LinuxMenu(const std::vector<shell::MenuEntry>& entries) {
  menu_ = GTK_MENU(gtk_menu_new());
  g_object_ref_sink(menu_);
  for (const auto& entry : entries) {
    GtkWidget* widget = nullptr;
    switch (entry.kind) {
      case shell::MenuEntry::Kind::separator:
        widget = gtk_separator_menu_item_new();
        break;
      case shell::MenuEntry::Kind::check:
        widget = gtk_check_menu_item_new_with_label(entry.label.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), entry.checked);
        break;
      case shell::MenuEntry::Kind::normal:
        widget = gtk_menu_item_new_with_label(entry.label.c_str());
        break;
    }
    gtk_widget_set_sensitive(widget, entry.enabled);
    if (entry.kind != shell::MenuEntry::Kind::separator) {
      items_.push_back(std::make_unique<Item>(Item{this, entry.id}));
      Item& item = *items_.back();
      item.handler = g_signal_connect(widget, "activate", G_CALLBACK(on_item), &item);
      if (entry.kind == shell::MenuEntry::Kind::check) item.check = GTK_CHECK_MENU_ITEM(widget);
    }
    gtk_widget_show(widget);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), widget);
  }
}

LinuxMenu::~LinuxMenu() {
  gtk_widget_destroy(GTK_WIDGET(menu_));
  g_object_unref(menu_);
}

Status LinuxMenu::set_checked(std::string_view id, bool checked) {
  for (const auto& item : items_) {
    if (item->id != id || !item->check) continue;
    g_signal_handler_block(item->check, item->handler);
    gtk_check_menu_item_set_active(item->check, checked);
    g_signal_handler_unblock(item->check, item->handler);
    return {};
  }
  return failure("the menu has no check entry \"" + std::string(id) + "\"");
}

void LinuxMenu::on_item(GtkMenuItem*, gpointer data) {
  auto* item = static_cast<Item*>(data);
  guarded("a tray menu choice", [item] {
    if (item->menu->on_activate_) item->menu->on_activate_(item->id);
  });
}

// ---------------------------------------------------------------------------------------

Result<std::shared_ptr<LinuxTray>> LinuxTray::create(shell::TrayDescription description, shell::App& app,
                                                     const std::string& identifier, const std::string& icon_path) {
  std::shared_ptr<LinuxTray> tray(new LinuxTray(std::move(description), app));

  // The indicator's id names its D-Bus object: letters, digits and "_" only.
  std::string id = identifier + "_" + tray->description_.id;
  for (char& c : id) {
    if (!g_ascii_isalnum(c)) c = '_';
  }
  AppIndicator* indicator =
      app_indicator_new(id.c_str(), icon_path.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) return failure("the tray icon cannot be created");
  tray->indicator_ = indicator;
  app_indicator_set_icon_full(indicator, icon_path.c_str(), tray->description_.tooltip.c_str());
  app_indicator_set_title(indicator, tray->description_.tooltip.c_str());

  LinuxTray* self = tray.get();
  tray->menu_.set_on_activate([self](const std::string& item) {
    if (self->description_.on_menu) self->description_.on_menu(self->app_, *self, item);
  });
  app_indicator_set_menu(indicator, tray->menu_.widget());
  // AppIndicator reports no clicks on the icon itself. A host's Activate (left click) and
  // SecondaryActivate (middle click) reach the program only as D-Bus calls, so they are read
  // off the connection and reported as releases of the left and the middle button.
  tray->object_name_ = id;
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    tray->bus_ = bus;
    tray->filter_ = g_dbus_connection_add_filter(bus, on_bus_message, tray.get(), nullptr);
  }
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

LinuxTray::~LinuxTray() {
  if (indicator_) {
    app_indicator_set_status(APP_INDICATOR(indicator_), APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
  }
  if (bus_) {
    g_dbus_connection_remove_filter(bus_, filter_);
    g_object_unref(bus_);
  }
  *alive_ = false;
}

// On GDBus's worker thread: only looks, never consumes the message.
GDBusMessage* LinuxTray::on_bus_message(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                        gpointer data) {
  auto* self = static_cast<LinuxTray*>(data);
  if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
  const char* interface = g_dbus_message_get_interface(message);
  const char* member = g_dbus_message_get_member(message);
  const char* path = g_dbus_message_get_path(message);
  if (g_strcmp0(interface, "org.kde.StatusNotifierItem") != 0 || !member || !path) return message;
  const bool primary = g_str_equal(member, "Activate");
  const bool secondary = g_str_equal(member, "SecondaryActivate") || g_str_equal(member, "XAyatanaSecondaryActivate");
  const char* leaf = std::strrchr(path, '/');
  if (!(primary || secondary) || !leaf || self->object_name_ != leaf + 1) return message;
  guarded("a tray click", [self, primary] {
    run_on_main([self, alive = self->alive_, primary] {
      if (!*alive || !self->description_.on_tray) return;
      shell::TrayEvent event;
      event.kind = shell::TrayEvent::Kind::click;
      event.button = primary ? shell::TrayEvent::Button::left : shell::TrayEvent::Button::middle;
      event.state = shell::TrayEvent::ButtonState::up;
      self->description_.on_tray(self->app_, event);
    });
  });
  return message;
}

}  // namespace norvo::gtk
