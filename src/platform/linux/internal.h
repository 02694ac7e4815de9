// Pieces of the GTK shell shared between its files.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser_keys.h"
#include "gesture.h"
#include "gobject_ptr.h"
#include "permissions.h"
#include "shell/app_base.h"
#include "shell/diagnostics.h"
#include "shell/webview_base.h"

namespace norvo::gtk {

// The engine's shared context: one per process, its data kept per user, serving the local
// origin's scheme from the built-in files.
WebKitWebContext* web_context();
// Hidden to the tray, the engine gives back what it can; shown, it works as before.
void set_engine_in_background(bool background);
// Saves what the context's views download in the user's Downloads folder (downloads.cpp).
void watch_downloads(WebKitWebContext* context);
// Where download notices go (null: none); the notifier outlives every download it announces.
void set_download_notifier(shell::Notifier* notifier);

class LinuxWebView final : public shell::WebViewBase {
 public:
  LinuxWebView(std::shared_ptr<shell::detail::AppLink> link, std::string local_origin, WebKitWebView* view)
      : WebViewBase(std::move(link), std::move(local_origin)), view_(GObjectPtr<WebKitWebView>::ref(view)) {}
  std::string address() const override;

 protected:
  void native_navigate(const std::string& address) override;
  void native_evaluate(const std::string& script) override;

 private:
  GObjectPtr<WebKitWebView> view_;
};

// The command channel and the page scripts of one web view (page_channel.cpp).
class PageChannel {
 public:
  // Registers the channel's handler on `content` and installs the scripts: the channel's,
  // then `page_scripts` in order. False when the engine refuses the handler.
  [[nodiscard]] bool attach(WebKitUserContentManager* content, std::vector<std::string> page_scripts);
  // Installs the scripts again with a first one that gives pages the main document's
  // response status, which this engine's navigation timing lacks.
  void set_response_status(WebKitUserContentManager* content, unsigned status);

 private:
  struct Script {
    std::string source;
    const char* world;  // null: the page's own world
  };
  void install(WebKitUserContentManager* content, std::optional<unsigned> status);
  std::vector<Script> scripts_;
};

class LinuxWindow final : public shell::WindowBase {
 public:
  // Builds the window and its web view on the main thread, neither loaded nor shown.
  // `state_folder`, when known, keeps the page's zoom level across starts.
  static Result<std::shared_ptr<LinuxWindow>> create(std::shared_ptr<shell::detail::AppLink> link,
                                                     const shell::WindowDescription& description,
                                                     std::vector<std::string> page_scripts,
                                                     GdkPixbuf* icon, std::string local_origin,
                                                     const std::optional<std::filesystem::path>& state_folder);
  ~LinuxWindow() override;

  // window_state::Window, in physical pixels
  std::optional<window_state::Size> inner_size() const override;
  std::optional<window_state::Position> outer_position() const override;
  std::optional<bool> is_maximized() const override;
  std::optional<bool> is_minimized() const override;
  std::optional<bool> is_decorated() const override;
  std::optional<bool> is_fullscreen() const override;
  std::vector<window_state::MonitorRect> monitors() const override;
  bool set_decorations(bool decorated) override;
  bool set_position(window_state::Position position) override;
  bool set_inner_size(window_state::Size size) override;
  bool maximize() override;
  bool set_fullscreen(bool fullscreen) override;

  // A message of the command channel (page_channel.cpp).
  shell::Reply answer(std::string_view message_json);

 protected:
  void native_unminimize() override;
  void native_minimize() override;
  void native_show() override;
  void native_hide() override;
  void native_focus() override;
  void engine_visibility(bool visible) override;
  bool native_alive() const override { return window_ != nullptr; }
  window_state::Size minimum_size() const override;
  void open(const std::string& address, bool visible) override;

 private:
  LinuxWindow(std::shared_ptr<shell::detail::AppLink> link, const shell::WindowDescription& description)
      : WindowBase(std::move(link), description) {}
  Status build(std::vector<std::string> page_scripts, GdkPixbuf* icon, std::string local_origin,
               const std::optional<std::filesystem::path>& state_folder);
  int scale() const;

  // Signal handlers (main thread).
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static gboolean on_popup_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                         gpointer self);
  // `refused`, when given, is set when the policy turned the navigation away; `at_once`
  // decides every navigation before its request, as in a view that has no page yet.
  gboolean decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, bool main_view,
                  bool* refused = nullptr, bool at_once = false);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self);
  static gboolean on_popup_load_failed(WebKitWebView* popup, WebKitLoadEvent, gchar* uri, GError* error, gpointer);
  static void on_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void on_title(WebKitWebView*, GParamSpec*, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static gboolean on_input(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest*, gpointer self);
  GtkWidget* create_popup(WebKitWebView* view, WebKitNavigationAction* action);
  static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                             gpointer self);

  PageChannel channel_;
  std::shared_ptr<LinuxWebView> web_view_;
  std::unique_ptr<BrowserKeys> keys_;
  std::unique_ptr<Permissions> permissions_;
  GtkWindow* window_ = nullptr;  // owned by GTK as a toplevel; null once destroyed
  WebKitWebView* view_ = nullptr;
  GdkWindowState window_state_ = GdkWindowState(0);
  Gesture gesture_;  // the user's input in this window and its pop-ups
  // The load under way: its document was shown; it ended without a failure (cancelled,
  // turned into a download, refused by the policy).
  bool load_committed_ = false;
  bool load_ended_quietly_ = false;
};

// Takes out of a page's context menu the entries that would open a new window; the link's
// own entries (open here, copy, download) stay.
void drop_new_window_items(WebKitContextMenu* menu);

// Decodes a PNG into RGBA; nullopt when it is not an image.
std::optional<shell::Image> decode_png(std::string_view bytes, GObjectPtr<GdkPixbuf>* pixbuf);

}  // namespace norvo::gtk
