// Tray menus and the status icon (StatusNotifierItem through AppIndicator).
#pragma once

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace norvo::gtk {

// The tray's menu: GTK menu items by entry id.
class LinuxMenu {
 public:
  explicit LinuxMenu(const std::vector<shell::MenuEntry>& entries);
  ~LinuxMenu();
  LinuxMenu(const LinuxMenu&) = delete;
  LinuxMenu& operator=(const LinuxMenu&) = delete;

  GtkMenu* widget() const { return menu_; }
  // Changes a check entry's mark without reporting it as an activation.
  Status set_checked(std::string_view id, bool checked);
  void set_on_activate(std::function<void(const std::string& id)> handler) { on_activate_ = std::move(handler); }

 private:
  struct Item {
    LinuxMenu* menu;
    std::string id;
    GtkCheckMenuItem* check = nullptr;
    gulong handler = 0;
  };
  static void on_item(GtkMenuItem*, gpointer item);

  GtkMenu* menu_ = nullptr;
  std::vector<std::unique_ptr<Item>> items_;
  std::function<void(const std::string&)> on_activate_;
};

class LinuxTray final : public shell::Tray {
 public:
  // `icon_path` is the PNG the indicator shows; `app` reaches the handlers.
  static Result<std::shared_ptr<LinuxTray>> create(shell::TrayDescription description, shell::App& app,
                                                   const std::string& identifier, const std::string& icon_path);
  ~LinuxTray() override;
  Status set_checked(std::string_view item_id, bool checked) override { return menu_.set_checked(item_id, checked); }
  // A status-notifier host shows the item, or a notification area embeds the fallback icon.
  bool shown() const override;
  // Shows another image (a PNG file) and tooltip, on the status item and the fallback icon.
  void set_icon(const std::string& icon_path, const std::string& tooltip);

 private:
  LinuxTray(shell::TrayDescription description, shell::App& app)
      : description_(std::move(description)), app_(app), menu_(description_.menu) {}
  static GDBusMessage* on_bus_message(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                      gpointer self);
  // Status-notifier hosts come and go: the watcher's owner and its host signals are followed.
  void follow_hosts();
  void ask_for_host();
  static void on_watcher_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                                GVariant* parameters, gpointer self);
  // Without a watcher the indicator falls back to an icon in an XEmbed notification area; it
  // is ours, so a left click shows the window and a right click opens the menu there too.
  static GtkStatusIcon* make_fallback(AppIndicator* indicator);
  static void drop_fallback(AppIndicator* indicator, GtkStatusIcon* icon);
  static void host_changed(gpointer self, const char* signal, GVariant* parameters);
  void report_click(bool primary);

  shell::TrayDescription description_;
  shell::App& app_;
  LinuxMenu menu_;
  void* indicator_ = nullptr;  // AppIndicator*
  std::string object_name_;  // last element of the indicator's object path
  GDBusConnection* bus_ = nullptr;
  guint filter_ = 0;
  guint watcher_owner_subscription_ = 0;
  guint host_subscription_ = 0;
  bool host_ = false;
  GtkStatusIcon* fallback_ = nullptr;
  std::string icon_path_;
  GCancellable* asking_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace norvo::gtk
