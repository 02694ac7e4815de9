/*
 * Provides the Linux services the shell uses: the executable's path, XDG autostart entries,
 * opening addresses with the default GIO handler, and notifications over the session D-Bus. The
 * notifier is used only from the main thread. Its show queues a notification and asks the server's
 * capabilities once. Queued items are sent once the capabilities are known, with a cap on calls in
 * flight, and each Notify reply frees a slot and sends more. A reply carrying an id stores the
 * click action, which is found again on ActionInvoked and dropped on NotificationClosed. The
 * destructor cancels the shared cancellable, and callbacks that finish with a cancelled error
 * return without touching the notifier.
 */
#include "services.h"

#include <gio/gio.h>

#include <algorithm>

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

// Empty when the link cannot be read; enable then refuses to write an entry.
std::string executable_path() {
  std::error_code ec;
  const fs::path path = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

// ---------------------------------------------------------------------------------------

XdgAutostart::XdgAutostart(fs::path file, std::string name, std::string program,
                           std::vector<std::string> args)
    : file_(std::move(file)), name_(std::move(name)), program_(std::move(program)), args_(std::move(args)) {}

// For identifier "app", this gives <user config dir>/autostart/app.desktop.
fs::path XdgAutostart::default_file(std::string_view identifier) {
  return fs::path(g_get_user_config_dir()) / "autostart" / (std::string(identifier) + ".desktop");
}

// Autostart errors carry no text: callers only tell success from failure.
Status XdgAutostart::enable() {
  if (program_.empty()) return failure(ErrorKind::failed);  // the program's path is unknown
  // Desktop entries are UTF-8 text, so an entry whose Exec line carries a non-UTF-8 path is
  // refused rather than written.
  const std::string text = autostart_entry(name_, program_, exec_line(program_, args_));
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    return failure(ErrorKind::failed);  // the program's path is not UTF-8
  }
  files::AtomicWriteOptions options;
  options.create_parents = true;
  // The atomic write keeps readers from seeing a half-written entry. create_parents makes the
  // autostart directory when it is absent.
  if (!files::write_file_atomically(file_, text, options)) return failure(ErrorKind::failed);
  return {};
}

Status XdgAutostart::disable() {
  std::error_code ec;
  fs::remove(file_, ec);  // a missing file is success
  // Only permission_denied maps to access_denied; every other error is reported as failed.
  if (ec) return ec == std::errc::permission_denied ? failure(ErrorKind::access_denied) : failure(ErrorKind::failed);
  return {};
}

// A missing file means disabled, not an error. Otherwise the entry's content decides, through
// entry_enabled.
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
  // The target's address is passed to the user's default handler for its scheme. GIO's error
  // message becomes the failure text.
  const std::string& uri = target.href();
  GErrorHolder error;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out())) {
    return failure(error.message());
  }
  return {};
}

// ---------------------------------------------------------------------------------------

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// If the server does not reply within this time, the callback gets an error. on_capabilities then
// treats markup as unsupported, and on_notified reports the failure and frees its slot.
constexpr int kCallTimeoutMs = 25000;

// Tells the destructor's cancellation apart from real call errors, which are still handled.
bool cancelled(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }

}  // namespace

// One Notify on its way to the server.
struct DbusNotifier::Call {
  DbusNotifier* self;  // not to be used once the call was cancelled
  std::function<void()> on_click;
};

// One cancellable is shared by every call. The bus is connected lazily on the first show.
DbusNotifier::DbusNotifier(std::shared_ptr<shell::detail::AppLink> link, std::string app_name,
                           std::string desktop_entry, std::string icon)
    : link_(std::move(link)),
      app_name_(std::move(app_name)),
      desktop_entry_(std::move(desktop_entry)),
      icon_(std::move(icon)),
      cancel_(g_cancellable_new()) {}

// Cancel first, so pending calls complete as cancelled and their callbacks return early. Then
// remove both signal subscriptions, which carry this as user data. A zero id was never subscribed.
DbusNotifier::~DbusNotifier() {
  g_cancellable_cancel(cancel_);
  if (bus_) {
    for (const guint id : signals_) {
      if (id) g_dbus_connection_signal_unsubscribe(bus_, id);
    }
    g_object_unref(bus_);
  }
  g_object_unref(cancel_);
}

Status DbusNotifier::show(const shell::Notification& notification, std::function<void()> on_click) {
  // Queues, counters and the click list have no lock. Replies and signals arrive on the main
  // context.
  if (!link_->on_main_thread()) return failure("notifications are shown from the main thread");
  if (!bus_) {
    // The application's own connection, made when it registered: no wait here.
    GErrorHolder error;
    // On failure bus_ stays null, so the next show tries again.
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
    if (!bus_) return failure(std::string("the notification service cannot be reached: ") + error.message());
    // Both signals are subscribed once per connection, filtered to the service, its path and
    // interface.
    signals_[0] = g_dbus_connection_signal_subscribe(bus_, kService, kService, "ActionInvoked", kPath, nullptr,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    signals_[1] = g_dbus_connection_signal_subscribe(bus_, kService, kService, "NotificationClosed", kPath,
                                                     nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
  }
  // The queue never exceeds max_waiting: when it is full, the oldest is dropped before the new one
  // is pushed.
  if (waiting_.size() >= max_waiting) {
    // A server that keeps everyone waiting does not make the queue grow: the oldest goes.
    waiting_.pop_front();
    shell::report_failure("a notification was not shown", failure("too many notifications are waiting"));
  }
  waiting_.push_back({notification.title, notification.body, std::move(on_click)});
  // Capabilities are asked only once: unasked, then asking, then known. While asking, send_waiting
  // sends nothing.
  if (caps_ == Caps::unasked) {
    caps_ = Caps::asking;
    g_dbus_connection_call(bus_, kService, kPath, kService, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancel_, on_capabilities, this);
  }
  // Sends at once when capabilities are already known; otherwise on_capabilities sends later.
  send_waiting();
  return {};
}

// Whether the server reads the body as markup decides whether it is escaped, so text shows as
// written; until the server has said, notifications wait.
void DbusNotifier::on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
  GErrorHolder error;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
  // A failure other than cancellation falls through: markup stays off and caps_ becomes known, so
  // the queue still drains.
  if (!reply && cancelled(error.get())) return;
  auto* self = static_cast<DbusNotifier*>(data);
  guarded("the notification server's capabilities", [self, reply] {
    self->markup_ = false;
    if (reply) {
      GVariantIter* caps = nullptr;
      const char* cap = nullptr;
      g_variant_get(reply, "(as)", &caps);
      // "&s" borrows each string; g_variant_iter_loop frees what it needs between steps.
      while (g_variant_iter_loop(caps, "&s", &cap)) {
        if (g_strcmp0(cap, "body-markup") == 0) self->markup_ = true;
      }
      g_variant_iter_free(caps);
    }
    self->caps_ = Caps::known;
    self->send_waiting();
  });
  if (reply) g_variant_unref(reply);
}

void DbusNotifier::send_waiting() {
  // Each Notify holds one slot until on_notified. Example: with all slots in use, new items wait
  // for a reply to free one.
  while (caps_ == Caps::known && in_flight_ < max_in_flight && !waiting_.empty()) {
    Waiting next = std::move(waiting_.front());
    waiting_.pop_front();
    std::string body = std::move(next.body);
    // Escaping makes text such as <b> show literally on a server that reads markup.
    if (markup_) {
      GCharPtr escaped(g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size())));
      body = escaped.get();
    }
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // One action with the key "default". on_signal runs the click only for that key.
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Открыть");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (!desktop_entry_.empty()) {
      g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
    }
    // Per the freedesktop Notify signature: app name, replaces id 0 for a new notification, icon,
    // summary, body, actions, hints, and an expire timeout of -1 for the server's default.
    GVariant* args = g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, icon_.c_str(), next.title.c_str(),
                                   body.c_str(), &actions, &hints, -1);
    // Counted before the call; on_notified decrements it on success or error, but not on
    // cancellation.
    ++in_flight_;
    // The Call is owned by on_notified from here.
    g_dbus_connection_call(bus_, kService, kPath, kService, "Notify", args, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, cancel_, on_notified,
                           new Call{this, std::move(next.on_click)});
  }
}

void DbusNotifier::on_notified(GObject* source, GAsyncResult* result, gpointer data) {
  // The unique_ptr frees the Call on every path, cancellation included.
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  GErrorHolder error;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
  if (!reply && cancelled(error.get())) return;
  DbusNotifier* self = call->self;
  guarded("a notification's answer", [self, reply, &call, &error] {
    --self->in_flight_;
    if (reply) {
      guint32 id = 0;
      g_variant_get(reply, "(u)", &id);
      // Only notifications with an action are remembered, keyed by the server's id.
      if (call->on_click) self->remember(id, std::move(call->on_click));
    } else {
      shell::report_failure("a notification was not shown", failure(error.message()));
    }
    // A freed slot lets the next waiting notification go out.
    self->send_waiting();
  });
  if (reply) g_variant_unref(reply);
}

// Kept until the server reports the notification closed, so a click still finds its action;
// a server that never does so cannot make the list grow.
void DbusNotifier::remember(guint32 id, std::function<void()> on_click) {
  // The oldest action is dropped when the list is full.
  if (clicks_.size() >= max_clicks) clicks_.pop_front();
  clicks_.emplace_back(id, std::move(on_click));
}

void DbusNotifier::on_signal(GDBusConnection*, const char*, const char*, const char*, const char* name,
                             GVariant* parameters, gpointer data) {
  auto* self = static_cast<DbusNotifier*>(data);
  guarded("a notification's signal", [self, name, parameters] {
    guint32 id = 0;
    // Searches by the id that g_variant_get stores before each call.
    const auto known = [&] {
      return std::find_if(self->clicks_.begin(), self->clicks_.end(), [&](const auto& c) { return c.first == id; });
    };
    // Checking the type first means g_variant_get reads only the shape it expects.
    if (g_strcmp0(name, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
      const char* action = nullptr;
      g_variant_get(parameters, "(u&s)", &id, &action);
      const auto click = known();
      // An unknown id or another action key does nothing; the entry stays until the notification
      // is closed.
      if (click == self->clicks_.end() || g_strcmp0(action, "default") != 0) return;
      const std::function<void()> run = click->second;  // the click may show another notification
      run();
    } else if (g_strcmp0(name, "NotificationClosed") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
      guint32 reason = 0;
      g_variant_get(parameters, "(uu)", &id, &reason);
      // The closed notification's action is dropped; the reason is read but not used.
      if (const auto click = known(); click != self->clicks_.end()) self->clicks_.erase(click);
    }
  });
}

}  // namespace norvo::gtk
