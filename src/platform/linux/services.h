// The shell's services on Linux: XDG autostart, the default-program opener, freedesktop
// notifications.
#pragma once

#include <gio/gio.h>

#include <deque>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "shell/app_base.h"

namespace norvo::gtk {

// $XDG_CONFIG_HOME/autostart/<identifier>.desktop, written atomically.
class XdgAutostart final : public shell::Autostart {
 public:
  XdgAutostart(std::filesystem::path file, std::string name, std::string program,
               std::vector<std::string> args);
  Status enable() override;
  Status disable() override;
  Result<bool> is_enabled() override;

  static std::filesystem::path default_file(std::string_view identifier);

 private:
  std::filesystem::path file_;
  std::string name_;
  std::string program_;
  std::vector<std::string> args_;
};

class GioOpener final : public shell::Opener {
 public:
  Status open_url(const policy::ExternalTarget& target) override;
};

// Freedesktop notifications over the session bus, never waited for: each is an asynchronous
// call, a few at a time, with a bounded queue behind them; the server's "default" action runs
// the click. `icon` is a PNG path shown with each notification (may be empty). Shown from the
// main thread of the application `link` leads to.
class DbusNotifier final : public shell::Notifier {
 public:
  static constexpr std::size_t max_waiting = 32;    // not yet sent; beyond it the oldest is dropped
  static constexpr std::size_t max_in_flight = 4;   // sent, not yet answered
  static constexpr std::size_t max_clicks = 64;     // shown, not yet closed

  DbusNotifier(std::shared_ptr<shell::detail::AppLink> link, std::string app_name, std::string desktop_entry,
               std::string icon);
  ~DbusNotifier() override;
  DbusNotifier(const DbusNotifier&) = delete;
  DbusNotifier& operator=(const DbusNotifier&) = delete;
  Status show(const shell::Notification& notification, std::function<void()> on_click) override;

 private:
  struct Waiting {
    std::string title;
    std::string body;
    std::function<void()> on_click;
  };
  struct Call;
  enum class Caps { unasked, asking, known };

  void send_waiting();
  void remember(guint32 id, std::function<void()> on_click);
  static void on_capabilities(GObject* source, GAsyncResult* result, gpointer self);
  static void on_notified(GObject* source, GAsyncResult* result, gpointer call);
  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* name,
                        GVariant* parameters, gpointer self);

  std::shared_ptr<shell::detail::AppLink> link_;
  std::string app_name_;
  std::string desktop_entry_;
  std::string icon_;
  GCancellable* cancel_;
  GDBusConnection* bus_ = nullptr;
  guint signals_[2] = {0, 0};
  Caps caps_ = Caps::unasked;
  bool markup_ = false;
  std::deque<Waiting> waiting_;
  std::size_t in_flight_ = 0;
  std::deque<std::pair<guint32, std::function<void()>>> clicks_;
};

// The running executable's path (/proc/self/exe), or "" when it cannot be read.
std::string executable_path();

}  // namespace norvo::gtk
