// Pieces of the GTK shell shared between its files.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/state/window_state.h"
#include "gobject_ptr.h"
#include "shell/shell.h"

namespace norvo::gtk {

// What a window needs from the running application.
struct WindowHost {
  std::function<shell::Reply(const shell::Invocation&)> invoke;
  state::WindowStateStore* window_state = nullptr;  // null when the service is not registered
  bool opener_script = false;                       // the opener's new-tab script in every page
};

// The engine's shared context: one per process, its data kept per user.
WebKitWebContext* web_context();

// Resolves an address of a window description: absolute as given, relative against the
// local origin ("index.html" is the origin's root).
std::string resolve_address(std::string_view address);

class LinuxWebView final : public shell::WebView {
 public:
  explicit LinuxWebView(WebKitWebView* view) : view_(GObjectPtr<WebKitWebView>::ref(view)) {}
  shell::Status navigate(std::string_view address) override;
  shell::Status evaluate_script(std::string_view script) override;
  WebKitWebView* view() const { return view_.get(); }

 private:
  GObjectPtr<WebKitWebView> view_;
};

class LinuxWindow final : public shell::Window,
                          public state::Window,
                          public std::enable_shared_from_this<LinuxWindow> {
 public:
  // Builds the window and its web view on the main thread; nullptr with `error` set on failure.
  static std::shared_ptr<LinuxWindow> create(shell::WindowDescription description,
                                             const WindowHost& host, GdkPixbuf* icon,
                                             std::string* error);
  ~LinuxWindow() override;

  // shell::Window
  const std::string& label() const override { return description_.label; }
  shell::Status unminimize() override;
  shell::Status show() override;
  shell::Status hide() override;
  shell::Status set_focus() override;
  std::shared_ptr<shell::WebView> webview() override { return webview_; }
  void on_window_event(std::function<void(shell::WindowEvent&)> handler) override;

  // state::Window, in physical pixels
  std::optional<state::Size> inner_size() const override;
  std::optional<state::Position> outer_position() const override;
  std::optional<bool> is_maximized() const override;
  std::optional<bool> is_minimized() const override;
  std::optional<bool> is_decorated() const override;
  std::optional<bool> is_fullscreen() const override;
  std::vector<state::MonitorRect> monitors() const override;
  bool set_decorations(bool decorated) override;
  bool set_position(state::Position position) override;
  bool set_inner_size(state::Size size) override;
  bool maximize() override;
  bool set_fullscreen(bool fullscreen) override;

  bool alive() const { return window_ != nullptr; }

 private:
  LinuxWindow(shell::WindowDescription description, const WindowHost& host);
  bool build(GdkPixbuf* icon, std::string* error);
  int scale() const;

  // Signal handlers (main thread).
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                             gpointer self);

  void emit(shell::WindowEvent& event);

  struct PageScript {
    std::string source;
    const char* world;  // null: the page's own world
  };
  static void install_scripts(WebKitUserContentManager* manager, std::optional<unsigned> status,
                              const std::vector<PageScript>& scripts);
  std::vector<PageScript> scripts_;

  shell::WindowDescription description_;
  WindowHost host_;
  GtkWindow* window_ = nullptr;  // owned by GTK as a toplevel; null once destroyed
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<LinuxWebView> webview_;
  std::mutex handlers_mutex_;
  std::vector<std::function<void(shell::WindowEvent&)>> handlers_;
  GdkWindowState window_state_ = GdkWindowState(0);
  std::optional<state::Position> last_position_;
  std::optional<state::Size> last_size_;
};

// Decodes a PNG into RGBA; nullopt when it is not an image.
std::optional<shell::Image> decode_png(std::string_view bytes, GObjectPtr<GdkPixbuf>* pixbuf);

}  // namespace norvo::gtk
