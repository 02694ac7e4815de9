#include "services.h"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include "core/files/atomic_file.h"
#include "core/files/bounded_read.h"
#include "desktop_entry.h"
#include "gobject_ptr.h"
#include "guarded.h"
#include "main_thread.h"

namespace norvo::gtk {
namespace {

namespace fs = std::filesystem;

}  // namespace

std::string executable_path() {
  std::error_code ec;
  const fs::path path = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

// ---------------------------------------------------------------------------------------

XdgAutostart::XdgAutostart(fs::path file, std::string name, std::string program,
                           std::vector<std::string> args)
    : file_(std::move(file)), name_(std::move(name)), program_(std::move(program)), args_(std::move(args)) {}

fs::path XdgAutostart::default_file(std::string_view identifier) {
  return fs::path(g_get_user_config_dir()) / "autostart" / (std::string(identifier) + ".desktop");
}

// Autostart errors carry no text: callers only tell success from failure.
Status XdgAutostart::enable() {
  if (program_.empty()) return failure(ErrorKind::failed);  // the program's path is unknown
  const std::string text = autostart_entry(name_, program_, exec_line(program_, args_));
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return failure(ErrorKind::failed);  // the program's path is not UTF-8
  }
  files::AtomicWriteOptions options;
  options.create_parents = true;
  if (!files::write_file_atomically(file_, text, options)) return failure(ErrorKind::failed);
  return {};
}

Status XdgAutostart::disable() {
  std::error_code ec;
  fs::remove(file_, ec);  // a missing file is success
  if (ec) return ec == std::errc::permission_denied ? failure(ErrorKind::access_denied) : failure(ErrorKind::failed);
  return {};
}

Result<bool> XdgAutostart::is_enabled() {
  // A desktop entry is a few lines; anything far larger is not ours to read.
  constexpr std::size_t max_entry_bytes = 1024 * 1024;
  auto text = files::read_small_regular_file(file_, max_entry_bytes);
  if (!text) {
    if (text.error().kind == ErrorKind::not_found) return false;
    return failure(ErrorKind::failed);  // the entry cannot be read
  }
  return entry_enabled(*text);
}

// ---------------------------------------------------------------------------------------

Status GioOpener::open_url(const policy::ExternalTarget& target) {
  const std::string& uri = target.href();
  GErrorHolder error;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out())) {
    return failure(error.message());
  }
  return {};
}

// ---------------------------------------------------------------------------------------

namespace {

struct Click {
  std::function<void()> run;
};

void on_action(NotifyNotification*, char*, gpointer data) {
  auto* click = static_cast<Click*>(data);
  guarded("a notification click", [click] {
    if (click->run) click->run();
  });
}

void free_click(gpointer data) { delete static_cast<Click*>(data); }

// Whether the server reads the body as markup: then it is escaped, so text shows as written.
bool server_reads_markup() {
  static const bool markup = [] {
    bool found = false;
    GList* caps = notify_get_server_caps();
    for (GList* item = caps; item; item = item->next) {
      if (g_strcmp0(static_cast<const char*>(item->data), "body-markup") == 0) found = true;
    }
    g_list_free_full(caps, g_free);
    return found;
  }();
  return markup;
}

}  // namespace

LibnotifyNotifier::LibnotifyNotifier(std::shared_ptr<shell::detail::AppLink> link, std::string app_name,
                                     std::string desktop_entry, std::string icon)
    : link_(std::move(link)), app_name_(std::move(app_name)), desktop_entry_(std::move(desktop_entry)), icon_(std::move(icon)) {}

Status LibnotifyNotifier::show(const shell::Notification& notification, std::function<void()> on_click) {
  if (!link_->on_main_thread()) return failure("notifications are shown from the main thread");
  if (!notify_is_initted() && !notify_init(app_name_.c_str())) {
    return failure("the notification service cannot be reached");
  }
  std::string body = notification.body;
  if (server_reads_markup()) {
    GCharPtr escaped(g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size())));
    body = escaped.get();
  }
  NotifyNotification* shown = notify_notification_new(notification.title.c_str(), body.c_str(),
                                                       icon_.empty() ? nullptr : icon_.c_str());
  if (!desktop_entry_.empty()) {
    notify_notification_set_hint(shown, "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
  }
  notify_notification_add_action(shown, "default", "Открыть", on_action, new Click{std::move(on_click)},
                                 free_click);
  GErrorHolder error;
  if (!notify_notification_show(shown, error.out())) {
    g_object_unref(shown);
    return failure(error.message());
  }
  // Kept until the server reports it closed, so a click still finds its action.
  g_signal_connect(shown, "closed", G_CALLBACK(g_object_unref), nullptr);
  return {};
}

}  // namespace norvo::gtk
