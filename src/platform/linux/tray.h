// Tray menus and the status icon (StatusNotifierItem through AppIndicator).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace norvo::gtk {

class LinuxCheckItem;

class LinuxMenu final : public shell::Menu, public std::enable_shared_from_this<LinuxMenu> {
 public:
  static std::shared_ptr<LinuxMenu> create(const std::vector<shell::MenuEntry>& entries);
  ~LinuxMenu() override;
  std::shared_ptr<shell::CheckMenuItem> check_item(std::string_view id) override;

  GtkMenu* widget() const { return menu_; }
  // Where activations go once the menu is attached to a tray icon.
  void set_on_activate(std::function<void(const std::string& id)> handler) { on_activate_ = std::move(handler); }

 private:
  struct Item {
    LinuxMenu* menu;
    std::string id;
  };
  static void on_item(GtkMenuItem*, gpointer item);

  GtkMenu* menu_ = nullptr;
  std::vector<std::unique_ptr<Item>> items_;
  std::map<std::string, std::shared_ptr<LinuxCheckItem>, std::less<>> checks_;
  std::function<void(const std::string&)> on_activate_;
};

class LinuxCheckItem final : public shell::CheckMenuItem {
 public:
  LinuxCheckItem(GtkCheckMenuItem* item, gulong handler);
  ~LinuxCheckItem() override;
  // Changes the mark without reporting it as a menu activation.
  shell::Status set_checked(bool checked) override;

 private:
  GtkCheckMenuItem* item_;
  gulong handler_;
};

class LinuxTray {
 public:
  // `icon_path` is the PNG the indicator shows; `app` reaches the handlers.
  static std::unique_ptr<LinuxTray> create(shell::TrayDescription description, shell::App& app,
                                           const std::string& identifier, const std::string& icon_path,
                                           std::string* error);
  ~LinuxTray();

 private:
  LinuxTray(shell::TrayDescription description, shell::App& app)
      : description_(std::move(description)), app_(app) {}
  static GDBusMessage* on_bus_message(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                      gpointer self);

  shell::TrayDescription description_;
  shell::App& app_;
  void* indicator_ = nullptr;  // AppIndicator*
  std::string object_name_;  // last element of the indicator's object path
  GDBusConnection* bus_ = nullptr;
  guint filter_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace norvo::gtk
