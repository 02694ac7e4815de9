// The application over GTK: GtkApplication with the application identifier as its unique
// name, so a second start hands over over D-Bus; the loop is GLib's default main context.
#include <glib-unix.h>

#include <csignal>
#include <filesystem>
#include <memory>

#include "core/files/atomic_file.h"
#include "guarded.h"
#include "icon_data.h"
#include "internal.h"
#include "linux_shell.h"
#include "main_thread.h"
#include "services.h"
#include "tray.h"
#include "core/unread/unread.h"
#include "unread.h"

namespace norvo::gtk {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> copy_args(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return args;
}

class LinuxApp final : public shell::AppBase {
 public:
  LinuxApp(int argc, char** argv, const shell::Context& context)
      : AppBase(copy_args(argc, argv), context), argc_(argc), argv_(argv) {}

  ~LinuxApp() override {
    detach();
    set_download_notifier(nullptr);
    if (system_bus_waiting_) {
      g_cancellable_cancel(system_bus_waiting_);
      g_object_unref(system_bus_waiting_);
    }
    if (system_bus_) {
      if (sleep_subscription_) g_dbus_connection_signal_unsubscribe(system_bus_, sleep_subscription_);
      g_object_unref(system_bus_);
    }
    if (gapp_) g_object_unref(gapp_);
    if (!private_folder_.empty()) {
      std::error_code ignored;
      fs::remove_all(private_folder_, ignored);
    }
  }

  const std::optional<shell::Image>& default_window_icon() const override { return icon_; }
  shell::Opener& opener() override { return opener_; }
  shell::Notifier& notifier() override { return *notifier_; }
  shell::PermissionAnswers* permission_answers() override { return &permission_answers_; }

 protected:
  Status open() override {
    // One identity for the desktop: the application id (Wayland), the windows' class (X11) and
    // the desktop entry's name and StartupWMClass are all the identifier.
    g_set_prgname(context().identifier.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return failure("cannot open the display");
    gdk_set_program_class(context().identifier.c_str());
    return {};
  }

  Result<bool> claim_single_instance() override {
    gapp_ = gtk_application_new(context().identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    if (!gapp_) return failure("invalid application identifier");
    GErrorHolder error;
    if (!g_application_register(G_APPLICATION(gapp_), nullptr, error.out())) {
      return failure(std::string("single instance: ") + error.message());
    }
    if (!g_application_get_is_remote(G_APPLICATION(gapp_))) return true;
    // Another instance runs: hand it our arguments and folder; this start ends here.
    g_application_run(G_APPLICATION(gapp_), argc_, argv_);
    return false;
  }

  std::unique_ptr<shell::Autostart> create_autostart(std::vector<std::string> launch_args) override {
    return std::make_unique<XdgAutostart>(XdgAutostart::default_file(context().identifier),
                                          context().product_name, executable_path(), std::move(launch_args));
  }

  Status ready() override {
    if (!gapp_) {
      gapp_ = gtk_application_new(context().identifier.c_str(),
                                  GApplicationFlags(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_NON_UNIQUE));
      if (!gapp_) return failure("invalid application identifier");
    }
    load_icon();
    notifier_ = std::make_unique<DbusNotifier>(link(), context().product_name, context().identifier, icon_path_);
    set_download_notifier(notifier_.get());
    follow_sleep();
    return {};
  }

  std::optional<os::FilePath> data_folder() override {
    const char* base = g_get_user_data_dir();
    if (!base || !*base) return std::nullopt;
    return fs::path(base) / context().identifier;
  }

  Result<std::shared_ptr<shell::WindowBase>> create_native_window(
      const shell::WindowDescription& description, std::vector<std::string> page_scripts) override {
    auto window = LinuxWindow::create(link(), description, std::move(page_scripts), icon_pixbuf_.get(),
                                      context().local_origin, data_folder());
    if (!window) return window.error();
    return std::shared_ptr<shell::WindowBase>(*window);
  }

  Result<std::shared_ptr<shell::Tray>> create_native_tray(shell::TrayDescription description) override {
    if (icon_path_.empty()) return failure("the tray icon has no image");
    auto tray = LinuxTray::create(std::move(description), *this, context().identifier, icon_path_);
    if (!tray) return tray.error();
    tray_ = *tray;
    return std::shared_ptr<shell::Tray>(*tray);
  }

  void native_show_unread(int count) override {
    announce_launcher_count(context().identifier, count);
    const auto tray = tray_.lock();
    if (!tray || icon_path_.empty()) return;
    const std::string tooltip = unread::tooltip(context().product_name, count);
    if (count <= 0) {
      tray->set_icon(icon_path_, tooltip);
      return;
    }
    // One file a badge text, beside the plain icon: a host sees a new name and loads it again.
    const std::string png = badged_icon_png(icon_pixbuf_.get(), count);
    const fs::path path = fs::path(icon_path_).parent_path() / ("icon-unread-" + unread::badge_text(count) + ".png");
    if (png.empty() || !files::write_file_atomically(path, png, {.create_parents = false, .sync = {}})) {
      tray->set_icon(icon_path_, tooltip);  // the count at least in the tooltip
      return;
    }
    tray->set_icon(path.string(), tooltip);
  }

  bool post_to_main(std::function<void()> task) override {
    queue_on_main(std::move(task));
    return true;
  }

  void run_loop() override {
    g_signal_connect(gapp_, "command-line", G_CALLBACK(on_command_line), this);
    // The application lives until exit() is asked for; windows do not hold it.
    g_application_hold(G_APPLICATION(gapp_));
    // A session ending (SIGTERM) or Ctrl+C ends the loop the way the quit entry does.
    const guint term = g_unix_signal_add(SIGTERM, on_terminate, this);
    const guint interrupt = g_unix_signal_add(SIGINT, on_terminate, this);
    g_application_run(G_APPLICATION(gapp_), 0, nullptr);
    g_source_remove(term);
    g_source_remove(interrupt);
  }

  void quit_loop() override {
    if (gapp_) g_application_quit(G_APPLICATION(gapp_));
  }

 private:
  // The first instance's own command line starts the set-up; one from a second start is
  // handed to the application's handler. Both arrive on the main thread.
  static int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
    auto* app = static_cast<LinuxApp*>(data);
    if (!g_application_command_line_get_is_remote(command_line)) {
      guarded("the set-up", [app] { app->loop_ready(); });
      return 0;
    }
    guarded("a second start", [app, command_line] {
      gint argc = 0;
      const std::unique_ptr<gchar*[], void (*)(gchar**)> argv(
          g_application_command_line_get_arguments(command_line, &argc), g_strfreev);
      std::vector<std::string> args;
      for (gint i = 0; i < argc; ++i) args.emplace_back(argv[static_cast<std::size_t>(i)]);
      const gchar* cwd = g_application_command_line_get_cwd(command_line);
      app->second_instance(args, cwd ? cwd : "");
    });
    return 0;
  }

  static gboolean on_terminate(gpointer data) {
    guarded("ending on a signal", [data] {
      // On the main thread already: when the request cannot be queued the loop ends at once.
      auto* app = static_cast<LinuxApp*>(data);
      if (!app->exit(0)) app->quit_loop();
    });
    return G_SOURCE_CONTINUE;
  }

  // The system's sleep: logind says PrepareForSleep(false) on the system bus once it woke.
  // Without a system bus or logind there is nothing to follow.
  void follow_sleep() {
    system_bus_waiting_ = g_cancellable_new();
    g_bus_get(G_BUS_TYPE_SYSTEM, system_bus_waiting_, on_system_bus, this);
  }

  static void on_system_bus(GObject*, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
      g_error_free(error);  // cancelled (this application is gone) or no system bus
      return;
    }
    auto* app = static_cast<LinuxApp*>(data);
    app->system_bus_ = bus;
    app->sleep_subscription_ = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
        "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_sleep_signal, app, nullptr);
  }

  static void on_sleep_signal(GDBusConnection*, const char*, const char*, const char*, const char*,
                              GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean going = TRUE;
    g_variant_get(parameters, "(b)", &going);
    if (going) return;
    guarded("waking from sleep", [data] { static_cast<LinuxApp*>(data)->system_resumed(); });
  }

  // Decodes the embedded icon and leaves a copy where the indicator and notifications can
  // name it by path.
  void load_icon() {
    if (web::window_icon_png.empty()) return;
    icon_ = decode_png(web::window_icon_png, &icon_pixbuf_);
    if (!icon_) return;
    gtk_window_set_default_icon(icon_pixbuf_.get());
    const fs::path path = fs::path(g_get_user_cache_dir()) / context().identifier / "icon.png";
    // A cache: not worth a disk flush.
    if (files::write_file_atomically(path, web::window_icon_png, {.create_parents = true, .sync = {}})) {
      icon_path_ = path.string();
      return;
    }
    // The cache cannot be written (full, read-only, not a folder): a private folder of this
    // run holds the copy instead, so the tray still has its image.
    GErrorHolder error;
    GCharPtr folder(g_dir_make_tmp("norvo-XXXXXX", error.out()));
    if (!folder) return;
    private_folder_ = fs::path(folder.get());
    const fs::path fallback = private_folder_ / "icon.png";
    if (files::write_file_atomically(fallback, web::window_icon_png, {.sync = {}})) icon_path_ = fallback.string();
  }

  int argc_;
  char** argv_;
  GtkApplication* gapp_ = nullptr;
  GioOpener opener_;
  std::unique_ptr<DbusNotifier> notifier_;
  SitePermissionAnswers permission_answers_;
  std::optional<shell::Image> icon_;
  GObjectPtr<GdkPixbuf> icon_pixbuf_;
  std::string icon_path_;
  fs::path private_folder_;  // this run's own copy of the icon, when the cache had no room
  std::weak_ptr<LinuxTray> tray_;
  GCancellable* system_bus_waiting_ = nullptr;
  GDBusConnection* system_bus_ = nullptr;
  guint sleep_subscription_ = 0;
};

}  // namespace

std::optional<shell::Image> decode_png(std::string_view bytes, GObjectPtr<GdkPixbuf>* pixbuf_out) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return std::nullopt;
  GErrorHolder error;
  const bool written =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), error.out());
  const bool closed = gdk_pixbuf_loader_close(loader, written ? error.out() : nullptr);
  GdkPixbuf* decoded = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (!decoded || gdk_pixbuf_get_bits_per_sample(decoded) != 8 ||
      gdk_pixbuf_get_colorspace(decoded) != GDK_COLORSPACE_RGB) {
    g_object_unref(loader);
    return std::nullopt;
  }
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
  g_object_unref(loader);
  if (!pixbuf) return std::nullopt;

  const int width = gdk_pixbuf_get_width(pixbuf.get());
  const int height = gdk_pixbuf_get_height(pixbuf.get());
  const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf.get());
  shell::Image image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.rgba.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int row = 0; row < height; ++row) {
    const guchar* line = pixels + static_cast<std::ptrdiff_t>(row) * stride;
    image.rgba.insert(image.rgba.end(), line, line + static_cast<std::ptrdiff_t>(width) * 4);
  }
  if (pixbuf_out) *pixbuf_out = std::move(pixbuf);
  return image;
}

shell::Builder make_builder(int argc, char** argv) {
  return shell::Builder([argc, argv](const shell::Context& context) -> std::unique_ptr<shell::AppBase> {
    return std::make_unique<LinuxApp>(argc, argv, context);
  });
}

}  // namespace norvo::gtk
