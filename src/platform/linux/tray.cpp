#include "tray.h"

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
  tray->icon_path_ = icon_path;
  g_object_set_data(G_OBJECT(indicator), "norvo-tray", tray.get());
  AppIndicatorClass* indicator_class = APP_INDICATOR_GET_CLASS(indicator);
  indicator_class->fallback = make_fallback;
  indicator_class->unfallback = drop_fallback;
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
    tray->follow_hosts();
  }
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

LinuxTray::~LinuxTray() {
  if (asking_) {
    g_cancellable_cancel(asking_);
    g_object_unref(asking_);
  }
  if (indicator_) {
    g_object_set_data(G_OBJECT(indicator_), "norvo-tray", nullptr);
    app_indicator_set_status(APP_INDICATOR(indicator_), APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
  }
  if (fallback_) {
    g_signal_handlers_disconnect_by_data(fallback_, this);
    g_object_unref(fallback_);
  }
  if (bus_) {
    g_dbus_connection_remove_filter(bus_, filter_);
    if (watcher_owner_subscription_) g_dbus_connection_signal_unsubscribe(bus_, watcher_owner_subscription_);
    if (host_subscription_) g_dbus_connection_signal_unsubscribe(bus_, host_subscription_);
    g_object_unref(bus_);
  }
  *alive_ = false;
}

namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// The watcher's answer to "IsStatusNotifierHostRegistered" (a "(v)" reply, or null when it gave
// none): a watcher that does not say counts as having a host. Takes the reply.
bool reports_a_host(GVariant* reply) {
  if (!reply) return true;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool registered = !g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) || g_variant_get_boolean(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  return registered;
}

// Whether a watcher is there and answers that a host is registered. Bounded, since it runs
// once on the main thread at start.
bool host_registered(GDBusConnection* bus) {
  GVariant* owner = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kWatcher),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  if (!owner) return false;
  gboolean has_owner = FALSE;
  g_variant_get(owner, "(b)", &has_owner);
  g_variant_unref(owner);
  if (!has_owner) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kWatcher, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  return reports_a_host(reply);
}

}  // namespace

bool LinuxTray::shown() const {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return host_ || (fallback_ && gtk_status_icon_is_embedded(fallback_));
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void LinuxTray::set_icon(const std::string& icon_path, const std::string& tooltip) {
  icon_path_ = icon_path;
  description_.tooltip = tooltip;
  if (indicator_) {
    app_indicator_set_icon_full(APP_INDICATOR(indicator_), icon_path.c_str(), tooltip.c_str());
    app_indicator_set_title(APP_INDICATOR(indicator_), tooltip.c_str());
  }
  if (fallback_) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_from_file(fallback_, icon_path.c_str());
    gtk_status_icon_set_tooltip_text(fallback_, tooltip.c_str());
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
}

void LinuxTray::follow_hosts() {
  host_ = host_registered(bus_);
  watcher_owner_subscription_ = g_dbus_connection_signal_subscribe(
      bus_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", kWatcher,
      G_DBUS_SIGNAL_FLAGS_NONE, on_watcher_signal, this, nullptr);
  host_subscription_ = g_dbus_connection_signal_subscribe(bus_, nullptr, kWatcher, nullptr, kWatcherPath, nullptr,
                                                          G_DBUS_SIGNAL_FLAGS_NONE, on_watcher_signal, this, nullptr);
}

// On the main thread (GDBus delivers signals to the context that subscribed).
void LinuxTray::on_watcher_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                  GVariant* parameters, gpointer data) {
  guarded("a status-notifier host change", [data, signal, parameters] { host_changed(data, signal, parameters); });
}

void LinuxTray::host_changed(gpointer data, const char* signal, GVariant* parameters) {
  auto* self = static_cast<LinuxTray*>(data);
  if (g_str_equal(signal, "NameOwnerChanged")) {
    const char* new_owner = "";
    g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &new_owner);
    if (!*new_owner) {
      self->host_ = false;
      return;
    }
  } else if (!g_str_equal(signal, "StatusNotifierHostRegistered") &&
             !g_str_equal(signal, "StatusNotifierHostUnregistered")) {
    return;
  }
  self->ask_for_host();
}

void LinuxTray::ask_for_host() {
  if (asking_) {
    g_cancellable_cancel(asking_);
    g_object_unref(asking_);
  }
  asking_ = g_cancellable_new();
  g_dbus_connection_call(
      bus_, kWatcher, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kWatcher, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, asking_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          g_error_free(error);
          return;  // this tray is gone or asked again
        }
        if (error) g_error_free(error);
        static_cast<LinuxTray*>(data)->host_ = reports_a_host(reply);
      },
      this);
}

void LinuxTray::report_click(bool primary) {
  if (!description_.on_tray) return;
  shell::TrayEvent event;
  event.kind = shell::TrayEvent::Kind::click;
  event.button = primary ? shell::TrayEvent::Button::left : shell::TrayEvent::Button::middle;
  event.state = shell::TrayEvent::ButtonState::up;
  description_.on_tray(app_, event);
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
GtkStatusIcon* LinuxTray::make_fallback(AppIndicator* indicator) {
  auto* self = static_cast<LinuxTray*>(g_object_get_data(G_OBJECT(indicator), "norvo-tray"));
  if (!self) return nullptr;
  if (self->fallback_) return GTK_STATUS_ICON(g_object_ref(self->fallback_));
  GtkStatusIcon* icon = gtk_status_icon_new_from_file(self->icon_path_.c_str());
  gtk_status_icon_set_tooltip_text(icon, self->description_.tooltip.c_str());
  gtk_status_icon_set_title(icon, self->description_.tooltip.c_str());
  g_signal_connect(icon, "activate", G_CALLBACK(+[](GtkStatusIcon*, gpointer data) {
                     guarded("a tray click", [data] { static_cast<LinuxTray*>(data)->report_click(true); });
                   }),
                   self);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer data) {
                     gtk_menu_popup_at_pointer(static_cast<LinuxTray*>(data)->menu_.widget(), nullptr);
                   }),
                   self);
  self->fallback_ = icon;
  gtk_status_icon_set_visible(icon, TRUE);
  return GTK_STATUS_ICON(g_object_ref(icon));
}

void LinuxTray::drop_fallback(AppIndicator* indicator, GtkStatusIcon* icon) {
  auto* self = static_cast<LinuxTray*>(g_object_get_data(G_OBJECT(indicator), "norvo-tray"));
  if (self && self->fallback_ == icon) {
    g_signal_handlers_disconnect_by_data(icon, self);
    gtk_status_icon_set_visible(icon, FALSE);
    g_object_unref(self->fallback_);
    self->fallback_ = nullptr;
  }
  g_object_unref(icon);
}
G_GNUC_END_IGNORE_DEPRECATIONS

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
    queue_on_main([self, alive = self->alive_, primary] {
      if (*alive) self->report_click(primary);
    });
  });
  return message;
}

}  // namespace norvo::gtk
