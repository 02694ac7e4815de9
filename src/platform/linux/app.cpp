// The application object, its builder and the event loop: GtkApplication with the
// application identifier as its unique name, so a second start hands over over D-Bus.
#include <glib-unix.h>
#include <libnotify/notify.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "core/state/atomic_file.h"
#include "icon_data.h"
#include "internal.h"
#include "linux_shell.h"
#include "main_thread.h"
#include "norvo/identity.h"
#include "services.h"
#include "tray.h"

namespace norvo::gtk {
namespace {

namespace fs = std::filesystem;
using shell::Result;
using shell::Status;

class LinuxApp final : public shell::App {
 public:
  LinuxApp(std::vector<std::string> args, const shell::Context& context)
      : args_(std::move(args)), context_(context) {}

  ~LinuxApp() override {
    trays_.clear();
    {
      std::lock_guard lock(windows_mutex_);
      windows_.clear();
    }
    menus_.clear();
    if (gapp_) g_object_unref(gapp_);
  }

  const std::vector<std::string>& args() const override { return args_; }

  std::shared_ptr<shell::Window> get_window(std::string_view label) override {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
  }

  Result<std::shared_ptr<shell::Window>> create_window(shell::WindowDescription description) override {
    using R = Result<std::shared_ptr<shell::Window>>;
    if (!on_main_thread()) return R::fail("windows are created on the main thread");
    if (get_window(description.label)) return R::fail("a window labelled \"" + description.label + "\" exists");
    WindowHost host;
    host.invoke = [this](const shell::Invocation& invocation) {
      if (!command_handler_) return shell::Reply{false, "no command handler"};
      return command_handler_(*this, invocation);
    };
    host.window_state = window_state_.get();
    host.opener_script = opener_script_;
    std::string error;
    auto window = LinuxWindow::create(std::move(description), host, icon_pixbuf_.get(), &error);
    if (!window) return R::fail(error);
    std::lock_guard lock(windows_mutex_);
    windows_[window->label()] = window;
    return R::ok(window);
  }

  Result<std::shared_ptr<shell::Menu>> create_menu(std::vector<shell::MenuEntry> entries) override {
    using R = Result<std::shared_ptr<shell::Menu>>;
    if (!on_main_thread()) return R::fail("menus are created on the main thread");
    auto menu = LinuxMenu::create(entries);
    menus_.push_back(menu);
    return R::ok(menu);
  }

  Status create_tray(shell::TrayDescription description) override {
    if (!on_main_thread()) return Status::failure("the tray is created on the main thread");
    if (icon_path_.empty()) return Status::failure("the tray icon has no image");
    std::string error;
    auto tray = LinuxTray::create(std::move(description), *this, context_.identifier, icon_path_, &error);
    if (!tray) return Status::failure(error);
    trays_.push_back(std::move(tray));
    return Status::success();
  }

  const std::optional<shell::Image>& default_window_icon() const override { return icon_; }

  std::optional<fs::path> app_data_dir() override {
    const char* base = g_get_user_data_dir();
    if (!base || !*base) return std::nullopt;
    return fs::path(base) / context_.identifier;
  }

  shell::Autostart& autostart() override { return *autostart_; }
  shell::Opener& opener() override { return opener_; }
  shell::Notifier& notifier() override { return *notifier_; }

  bool exit(int code) override {
    run_on_main([this, code] {
      exit_code_ = code;
      if (gapp_) g_application_quit(G_APPLICATION(gapp_));
    });
    return true;
  }

  // --- used by the builder and the loop ---
  std::vector<std::string> args_;
  shell::Context context_;
  GtkApplication* gapp_ = nullptr;
  shell::SecondInstanceHandler second_instance_;
  shell::CommandHandler command_handler_;
  shell::SetupHandler setup_;
  std::unique_ptr<state::WindowStateStore> window_state_;
  bool opener_script_ = false;
  std::unique_ptr<XdgAutostart> autostart_;
  GioOpener opener_;
  std::unique_ptr<LibnotifyNotifier> notifier_;
  std::optional<shell::Image> icon_;
  GObjectPtr<GdkPixbuf> icon_pixbuf_;
  std::string icon_path_;
  bool set_up_ = false;
  int exit_code_ = 0;

  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<LinuxWindow>, std::less<>> windows_;
  std::vector<std::shared_ptr<LinuxMenu>> menus_;
  std::vector<std::unique_ptr<LinuxTray>> trays_;
};

// The first instance's own command line starts the set-up; one from a second start is
// handed to the application's handler. Both arrive on the main thread.
int on_command_line(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
  auto* app = static_cast<LinuxApp*>(data);
  if (!g_application_command_line_get_is_remote(command_line)) {
    if (app->set_up_) return 0;
    app->set_up_ = true;
    if (app->setup_) {
      const Status status = app->setup_(*app);
      if (!status) {
        std::fprintf(stderr, "Failed to setup app: %s\n", status.message.c_str());
        app->exit_code_ = 1;
        g_application_quit(G_APPLICATION(app->gapp_));
      }
    }
    return 0;
  }
  if (!app->second_instance_) return 0;
  gint argc = 0;
  gchar** argv = g_application_command_line_get_arguments(command_line, &argc);
  std::vector<std::string> args;
  for (gint i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  g_strfreev(argv);
  const gchar* cwd = g_application_command_line_get_cwd(command_line);
  app->second_instance_(*app, args, cwd ? cwd : "");
  return 0;
}

gboolean on_terminate(gpointer data) {
  static_cast<LinuxApp*>(data)->exit(0);
  return G_SOURCE_CONTINUE;
}

class LinuxRunningApp final : public shell::RunningApp {
 public:
  explicit LinuxRunningApp(std::unique_ptr<LinuxApp> app) : app_(std::move(app)) {}

  int run() override {
    LinuxApp& app = *app_;
    g_signal_connect(app.gapp_, "command-line", G_CALLBACK(on_command_line), &app);
    // The application lives until exit() is asked for; windows do not hold it.
    g_application_hold(G_APPLICATION(app.gapp_));
    // A session ending (SIGTERM) or Ctrl+C ends the loop the way the quit entry does.
    g_unix_signal_add(SIGTERM, on_terminate, &app);
    g_unix_signal_add(SIGINT, on_terminate, &app);
    g_application_run(G_APPLICATION(app.gapp_), 0, nullptr);

    if (app.window_state_) {
      if (auto folder = app.app_data_dir()) {
        app.window_state_->save(*folder, [&app](std::string_view label) -> const state::Window* {
          std::lock_guard lock(app.windows_mutex_);
          auto it = app.windows_.find(label);
          return it != app.windows_.end() && it->second->alive() ? it->second.get() : nullptr;
        });
      }
    }
    if (notify_is_initted()) notify_uninit();
    return app.exit_code_;
  }

 private:
  std::unique_ptr<LinuxApp> app_;
};

class LinuxBuilder final : public shell::Builder {
 public:
  LinuxBuilder(int argc, char** argv) : argc_(argc), argv_(argv) {
    for (int i = 0; i < argc; ++i) args_.emplace_back(argv[i] ? argv[i] : "");
  }

  Builder& single_instance(shell::SecondInstanceHandler handler) override {
    steps_.push_back([this, handler = std::move(handler)](LinuxApp& app) -> Status {
      app.second_instance_ = handler;
      app.gapp_ = gtk_application_new(app.context_.identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
      if (!app.gapp_) return Status::failure("invalid application identifier");
      GErrorHolder error;
      if (!g_application_register(G_APPLICATION(app.gapp_), nullptr, error.out())) {
        return Status::failure(std::string("single instance: ") + error.message());
      }
      if (g_application_get_is_remote(G_APPLICATION(app.gapp_))) {
        // Another instance runs: hand it our arguments and folder, then end here.
        g_application_run(G_APPLICATION(app.gapp_), argc_, argv_);
        std::fflush(nullptr);
        std::_Exit(0);
      }
      return Status::success();
    });
    return *this;
  }

  Builder& autostart(std::vector<std::string> launch_args) override {
    steps_.push_back([launch_args = std::move(launch_args)](LinuxApp& app) -> Status {
      app.autostart_ = std::make_unique<XdgAutostart>(XdgAutostart::default_file(app.context_.identifier),
                                                      app.context_.product_name, executable_path(), launch_args);
      return Status::success();
    });
    return *this;
  }

  Builder& opener() override {
    steps_.push_back([](LinuxApp& app) -> Status {
      app.opener_script_ = true;
      return Status::success();
    });
    return *this;
  }

  Builder& window_state(shell::WindowStateSettings settings) override {
    steps_.push_back([settings](LinuxApp& app) -> Status {
      app.window_state_ = std::make_unique<state::WindowStateStore>(settings.flags);
      app.window_state_->load(app.app_data_dir());
      return Status::success();
    });
    return *this;
  }

  Builder& command_handler(shell::CommandHandler handler) override {
    command_handler_ = std::move(handler);
    return *this;
  }

  Builder& setup(shell::SetupHandler handler) override {
    setup_ = std::move(handler);
    return *this;
  }

  Result<std::unique_ptr<shell::RunningApp>> build(const shell::Context& context) override {
    using R = Result<std::unique_ptr<shell::RunningApp>>;
    set_main_thread();
    if (!gtk_init_check(nullptr, nullptr)) return R::fail("cannot open the display");

    auto app = std::make_unique<LinuxApp>(args_, context);
    for (auto& step : steps_) {
      const Status status = step(*app);
      if (!status) return R::fail(status.message);
    }
    if (!app->gapp_) {
      app->gapp_ = gtk_application_new(context.identifier.c_str(),
                                       GApplicationFlags(G_APPLICATION_HANDLES_COMMAND_LINE | G_APPLICATION_NON_UNIQUE));
      if (!app->gapp_) return R::fail("invalid application identifier");
    }
    if (!app->autostart_) {
      app->autostart_ = std::make_unique<XdgAutostart>(XdgAutostart::default_file(context.identifier),
                                                       context.product_name, executable_path(),
                                                       std::vector<std::string>{});
    }
    app->command_handler_ = command_handler_;
    app->setup_ = setup_;
    load_icon(*app);
    app->notifier_ = std::make_unique<LibnotifyNotifier>(context.product_name, context.identifier, app->icon_path_);
    notify_init(context.product_name.c_str());
    return R::ok(std::make_unique<LinuxRunningApp>(std::move(app)));
  }

 private:
  // Decodes the embedded icon and leaves a copy where the indicator and notifications can
  // name it by path.
  static void load_icon(LinuxApp& app) {
    if (web::window_icon_png.empty()) return;
    app.icon_ = decode_png(web::window_icon_png, &app.icon_pixbuf_);
    if (!app.icon_) return;
    gtk_window_set_default_icon(app.icon_pixbuf_.get());
    const fs::path path = fs::path(g_get_user_cache_dir()) / app.context_.identifier / "icon.png";
    state::AtomicWriteOptions options;
    options.create_parents = true;
    if (!state::write_file_atomically(path, web::window_icon_png, options)) app.icon_path_ = path.string();
  }

  int argc_;
  char** argv_;
  std::vector<std::string> args_;
  std::vector<std::function<Status(LinuxApp&)>> steps_;
  shell::CommandHandler command_handler_;
  shell::SetupHandler setup_;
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

std::unique_ptr<shell::Builder> make_builder(int argc, char** argv) {
  return std::make_unique<LinuxBuilder>(argc, argv);
}

}  // namespace norvo::gtk
