// The shell's services on Linux: XDG autostart, the default-program opener, freedesktop
// notifications.
#pragma once

#include <filesystem>
#include <string>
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

// libnotify; `icon` is a PNG path shown with each notification (may be empty). Shown from the
// main thread of the application `link` leads to.
class LibnotifyNotifier final : public shell::Notifier {
 public:
  LibnotifyNotifier(std::shared_ptr<shell::detail::AppLink> link, std::string app_name, std::string desktop_entry,
                    std::string icon);
  Status show(const shell::Notification& notification, std::function<void()> on_click) override;

 private:
  std::shared_ptr<shell::detail::AppLink> link_;
  std::string app_name_;
  std::string desktop_entry_;
  std::string icon_;
};

// The running executable's path (/proc/self/exe), or "" when it cannot be read.
std::string executable_path();

}  // namespace norvo::gtk
