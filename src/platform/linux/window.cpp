// The main window: a GtkWindow holding one WebKitWebView, navigation and page-load events,
// and the geometry the window-state store reads and restores.
#include <libsoup/soup.h>

#include <algorithm>

#include "core/url/url.h"
#include "guarded.h"
#include "internal.h"
#include "norvo/identity.h"

namespace norvo::gtk {
namespace {

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer);

}  // namespace

// ---------------------------------------------------------------------------------------
// Web view

void LinuxWebView::native_navigate(const std::string& address) {
  webkit_web_view_load_uri(view_.get(), address.c_str());
}

void LinuxWebView::native_evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_.get(), script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

std::string LinuxWebView::address() const {
  const char* uri = webkit_web_view_get_uri(view_.get());
  return uri ? uri : "";
}

// ---------------------------------------------------------------------------------------
// Window

Result<std::shared_ptr<LinuxWindow>> LinuxWindow::create(std::shared_ptr<shell::detail::AppLink> link,
                                                         const shell::WindowDescription& description,
                                                         std::vector<std::string> page_scripts,
                                                         GdkPixbuf* icon, std::string local_origin,
                                                         const std::optional<std::filesystem::path>& state_folder) {
  std::shared_ptr<LinuxWindow> window(new LinuxWindow(std::move(link), description));
  if (auto built = window->build(std::move(page_scripts), icon, std::move(local_origin), state_folder); !built) {
    return built.error();
  }
  return window;
}

Status LinuxWindow::build(std::vector<std::string> page_scripts, GdkPixbuf* icon, std::string local_origin,
                          const std::optional<std::filesystem::path>& state_folder) {
  const shell::WindowDescription& d = description();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (!channel_.attach(content, std::move(page_scripts))) {
    g_object_unref(content);
    return failure("the web view's command channel cannot be registered");
  }
  g_signal_connect(content, "script-message-with-reply-received::norvo", G_CALLBACK(on_message), this);

  WebKitSettings* settings = webkit_settings_new();
  if (!d.user_agent.empty()) webkit_settings_set_user_agent(settings, d.user_agent.c_str());
  // Voice messages and calls; each use of a device is asked for (permissions.cpp).
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_webrtc(settings, TRUE);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(),
                                       "user-content-manager", content, "settings", settings,
                                       nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  if (!view_) return failure("the web view cannot be created");
  web_view_ = std::make_shared<LinuxWebView>(link(), std::move(local_origin), view_);
  set_webview(web_view_);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, d.title.c_str());
  if (icon) gtk_window_set_icon(window_, icon);
  const auto logical = [](double v) { return v > 0 ? static_cast<gint>(v + 0.5) : -1; };
  gtk_window_set_default_size(window_, logical(d.inner_size.width),
                              logical(d.inner_size.height));
  if (d.min_inner_size.width > 0 || d.min_inner_size.height > 0) {
    GdkGeometry hints{};
    hints.min_width = std::max(0, logical(d.min_inner_size.width));
    hints.min_height = std::max(0, logical(d.min_inner_size.height));
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  keys_ = std::make_unique<BrowserKeys>(window_, view_, state_folder ? *state_folder / "zoom-level" : std::filesystem::path());
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(column), keys_->find_bar(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), column);
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_show(column);

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "event", G_CALLBACK(on_input), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_gone), this);
  g_signal_connect(view_, "notify::title", G_CALLBACK(on_title), this);

  const auto site = url::parse(identity::base_url);
  permissions_ = std::make_unique<Permissions>(
      site ? site->origin() : std::string(), site ? site->hostname() : std::string(),
      state_folder ? *state_folder / "permissions.json" : std::filesystem::path());
  set_site_permissions(permissions_.get());
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission), this);
  return {};
}

void LinuxWindow::open(const std::string& address, bool visible) {
  if (!window_) return;
  webkit_web_view_load_uri(view_, address.c_str());
  if (visible) gtk_window_present(window_);
}

LinuxWindow::~LinuxWindow() {
  if (site_permissions() == permissions_.get()) set_site_permissions(nullptr);
  if (web_view_) web_view_->detach();
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

int LinuxWindow::scale() const {
  return window_ ? std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_))) : 1;
}

void LinuxWindow::native_minimize() {
  if (!window_) return;
  // A hidden window is mapped first: iconified, it stays on the taskbar to come back from.
  if (!gtk_widget_get_visible(GTK_WIDGET(window_))) show_now();
  gtk_window_iconify(window_);
}

void LinuxWindow::native_unminimize() {
  if (window_) gtk_window_deiconify(window_);
}

void LinuxWindow::native_show() {
  if (window_) gtk_widget_show(GTK_WIDGET(window_));
}

void LinuxWindow::native_hide() {
  if (window_) gtk_widget_hide(GTK_WIDGET(window_));
}

void LinuxWindow::engine_visibility(bool visible) { set_engine_in_background(!visible); }

void LinuxWindow::native_focus() {
  if (window_) gtk_window_present(window_);
}

// --- Geometry for the window-state store ----------------------------------------------

std::optional<window_state::Size> LinuxWindow::inner_size() const {
  if (!window_) return std::nullopt;
  gint width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  const int s = scale();
  return window_state::Size{static_cast<std::uint32_t>(std::max(0, width * s)),
                     static_cast<std::uint32_t>(std::max(0, height * s))};
}

std::optional<window_state::Position> LinuxWindow::outer_position() const {
  if (!window_) return std::nullopt;
  gint x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  const int s = scale();
  return window_state::Position{x * s, y * s};
}

std::optional<bool> LinuxWindow::is_maximized() const {
  if (!window_) return std::nullopt;
  return gtk_window_is_maximized(window_) != FALSE;
}

std::optional<bool> LinuxWindow::is_minimized() const {
  if (!window_) return std::nullopt;
  return (window_state_ & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

std::optional<bool> LinuxWindow::is_decorated() const {
  if (!window_) return std::nullopt;
  return gtk_window_get_decorated(window_) != FALSE;
}

std::optional<bool> LinuxWindow::is_fullscreen() const {
  if (!window_) return std::nullopt;
  return (window_state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

std::vector<window_state::MonitorRect> LinuxWindow::monitors() const {
  std::vector<window_state::MonitorRect> result;
  GdkDisplay* display = window_ ? gtk_widget_get_display(GTK_WIDGET(window_)) : gdk_display_get_default();
  if (!display) return result;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area;
    GdkRectangle work;
    gdk_monitor_get_geometry(monitor, &area);
    gdk_monitor_get_workarea(monitor, &work);
    const int s = std::max(1, gdk_monitor_get_scale_factor(monitor));
    const auto side = [s](int v) { return static_cast<std::uint32_t>(std::max(0, v * s)); };
    window_state::MonitorRect rect{area.x * s, area.y * s, side(area.width), side(area.height)};
    rect.work_area = {work.x * s, work.y * s, side(work.width), side(work.height)};
    rect.primary = gdk_monitor_is_primary(monitor) != FALSE;
    result.push_back(rect);
  }
  return result;
}

window_state::Size LinuxWindow::minimum_size() const {
  const window_state::Size logical = WindowBase::minimum_size();
  const auto s = static_cast<std::uint32_t>(scale());
  return {logical.width * s, logical.height * s};
}

bool LinuxWindow::set_decorations(bool decorated) {
  if (!window_) return false;
  gtk_window_set_decorated(window_, decorated);
  return true;
}

bool LinuxWindow::set_position(window_state::Position position) {
  if (!window_) return false;
  const int s = scale();
  gtk_window_move(window_, position.x / s, position.y / s);
  return true;
}

bool LinuxWindow::set_inner_size(window_state::Size size) {
  if (!window_ || size.width == 0 || size.height == 0) return false;
  const int s = scale();
  const auto w = static_cast<gint>(size.width / static_cast<unsigned>(s));
  const auto h = static_cast<gint>(size.height / static_cast<unsigned>(s));
  // Before the window is mapped the default size is what it opens with.
  gtk_window_set_default_size(window_, w, h);
  gtk_window_resize(window_, w, h);
  return true;
}

bool LinuxWindow::maximize() {
  if (!window_) return false;
  gtk_window_maximize(window_);
  return true;
}

bool LinuxWindow::set_fullscreen(bool fullscreen) {
  if (!window_) return false;
  if (fullscreen) gtk_window_fullscreen(window_);
  else gtk_window_unfullscreen(window_);
  return true;
}

// --- Signals ---------------------------------------------------------------------------

gboolean LinuxWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  return guarded("the window's close request", FALSE,
                 [data] { return static_cast<LinuxWindow*>(data)->close_requested() ? TRUE : FALSE; });
}

void LinuxWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<LinuxWindow*>(data);
  g_signal_handlers_disconnect_by_data(self->view_, self);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(self->view_), self);
  self->window_ = nullptr;
  if (self->web_view_) self->web_view_->detach();
  guarded("the window's end", [self] { self->changed(); });
}

gboolean LinuxWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<LinuxWindow*>(data);
  guarded("the window's new geometry", [self, event] {
    const int s = self->scale();
    if (const auto position = self->outer_position()) self->moved(*position);
    self->resized({static_cast<std::uint32_t>(std::max(0, event->width * s)),
                   static_cast<std::uint32_t>(std::max(0, event->height * s))});
  });
  return FALSE;
}

gboolean LinuxWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<LinuxWindow*>(data)->window_state_ = event->new_window_state;
  return FALSE;
}

namespace {

bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  char* disposition = nullptr;
  if (!headers || !soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) return false;
  const bool attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  return attachment;
}

// Whether the user asked for this navigation: then it is decided before any request is sent.
bool user_started(WebKitNavigationAction* action) {
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      return true;
    default:
      return webkit_navigation_action_is_user_gesture(action) != FALSE;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  guarded("a context menu", [menu] { drop_new_window_items(menu); });
  return FALSE;
}

}  // namespace

void drop_new_window_items(WebKitContextMenu* menu) {
  for (GList* item = webkit_context_menu_get_items(menu); item;) {
    GList* next = item->next;
    auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
    switch (webkit_context_menu_item_get_stock_action(entry)) {
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
        webkit_context_menu_remove(menu, entry);
        break;
      default:
        break;
    }
    item = next;
  }
}

// This engine does not say which frame a navigation is for. What the user started (a link, a
// form, a gesture) is decided at once, before a request leaves; everything else (a frame's
// own address, a script's or a redirect's navigation) goes on, and the main frame's is
// decided at its response, the first point where the engine names the main frame. Frames of
// other sites so load in place instead of going to the default browser.
gboolean LinuxWindow::decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, bool main_view,
                             bool* refused, bool at_once) {
  const auto refuse = [&] {
    webkit_policy_decision_ignore(decision);
    if (refused) *refused = true;
    return TRUE;
  };
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (!navigation_allowed(uri ? uri : "")) return refuse();
    // What the site offers as an attachment, or what no page can show, is downloaded; the
    // page shown stays.
    WebKitURIResponse* answer = webkit_response_policy_decision_get_response(response);
    if (is_attachment(answer) || !webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    if (main_view && view_) {
      channel_.set_response_status(webkit_web_view_get_user_content_manager(view_),
                                   webkit_uri_response_get_status_code(answer));
    }
    return FALSE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !at_once && !user_started(action)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  const gint64 now = g_get_monotonic_time();
  // A new window (a "_blank" link in a frame the page script does not reach) needs the
  // user's gesture, like window.open; what the policy allows opens through `create`, which
  // spends the gesture, and what it hands to the browser spends it here.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION &&
      (!webkit_navigation_action_is_user_gesture(action) || !gesture_.available(now))) {
    return refuse();
  }
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!navigation_allowed(uri ? uri : "")) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) gesture_.take(now);
    return refuse();
  }
  webkit_policy_decision_use(decision);
  return TRUE;
}

gboolean LinuxWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer data) {
  // A decision left unmade lets the engine go on with its default.
  return guarded("a navigation decision", FALSE,
                 [=] { return static_cast<LinuxWindow*>(data)->decide(decision, type, true); });
}

namespace {

constexpr const char* kShownKey = "norvo-shown";

// Whether the pop-up shows a page of its own yet; its initial blank document is none.
void on_popup_committed(WebKitWebView* popup, WebKitLoadEvent load, gpointer) {
  if (load != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(popup);
  if (uri && *uri && g_strcmp0(uri, "about:blank") != 0) g_object_set_data(G_OBJECT(popup), kShownKey, GINT_TO_POINTER(1));
}

void on_popup_title(WebKitWebView* popup, GParamSpec*, gpointer frame) {
  const char* title = webkit_web_view_get_title(popup);
  if (title && *title) gtk_window_set_title(GTK_WINDOW(frame), title);
}

// The page area a pop-up gets when its page names no size, and the smallest it may ask for.
constexpr int kPopupWidth = 520;
constexpr int kPopupHeight = 640;
constexpr int kSmallestPopupSide = 100;

// Shown once the engine has its first page under way, at the size the page asked for
// (window.open's "width" and "height"), bounded to the monitor's work area.
void on_popup_ready(WebKitWebView* popup, gpointer frame) {
  GdkRectangle asked{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(popup), &asked);
  if (asked.width > 0 && asked.height > 0) {
    GdkRectangle area{0, 0, G_MAXINT, G_MAXINT};
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(frame));
    if (GtkWindow* owner = gtk_window_get_transient_for(GTK_WINDOW(frame))) {
      if (GdkWindow* where = gtk_widget_get_window(GTK_WIDGET(owner))) {
        gdk_monitor_get_workarea(gdk_display_get_monitor_at_window(display, where), &area);
      }
    }
    gtk_window_set_default_size(
        GTK_WINDOW(frame), std::clamp(asked.width, kSmallestPopupSide, std::max(area.width, kSmallestPopupSide)),
        std::clamp(asked.height, kSmallestPopupSide, std::max(area.height, kSmallestPopupSide)));
  }
  gtk_widget_show_all(GTK_WIDGET(frame));
}

gboolean destroy_later(gpointer widget) {
  gtk_widget_destroy(GTK_WIDGET(widget));
  return G_SOURCE_REMOVE;
}

}  // namespace

// A pop-up's decisions pass the same policy; its responses leave the main view's scripts alone.
// Until it shows a page it has no frames, so its navigations are decided before they are made;
// one whose first page the policy turns away (to the browser) would stay blank: it closes.
gboolean LinuxWindow::on_popup_decide_policy(WebKitWebView* popup, WebKitPolicyDecision* decision,
                                             WebKitPolicyDecisionType type, gpointer data) {
  const bool blank = !g_object_get_data(G_OBJECT(popup), kShownKey);
  bool refused = false;
  const gboolean decided = guarded("a pop-up's navigation decision", FALSE, [=, &refused] {
    return static_cast<LinuxWindow*>(data)->decide(decision, type, false, &refused, blank);
  });
  if (refused && blank && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    GtkWidget* frame = gtk_widget_get_toplevel(GTK_WIDGET(popup));
    if (GTK_IS_WINDOW(frame)) g_idle_add_full(G_PRIORITY_DEFAULT, destroy_later, g_object_ref(frame), g_object_unref);
  }
  return decided;
}

namespace {

// A web page: an HTML or XHTML document, or what the server sent as an error. Anything else
// the engine shows itself (a PDF, picture, text, JSON, media) has no page script to report.
bool is_web_page(WebKitWebView* view) {
  WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
  WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
  if (!response) return true;
  if (webkit_uri_response_get_status_code(response) >= 400) return true;
  const char* type = webkit_uri_response_get_mime_type(response);
  if (!type || !*type) return true;
  return g_ascii_strcasecmp(type, "text/html") == 0 || g_ascii_strcasecmp(type, "application/xhtml+xml") == 0;
}

// A load that ended without the engine failing it: a newer navigation cancelled it, it
// became a download, or the policy refused it.
bool ended_quietly(const GError* error) {
  return !error || error->domain == WEBKIT_POLICY_ERROR ||
         g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD) ||
         g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
}

}  // namespace

void LinuxWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent load, gpointer data) {
  auto* self = static_cast<LinuxWindow*>(data);
  if (load == WEBKIT_LOAD_STARTED) {
    self->load_committed_ = false;
    self->load_ended_quietly_ = false;
    return;
  }
  if (load == WEBKIT_LOAD_COMMITTED) self->load_committed_ = true;
  if (load != WEBKIT_LOAD_COMMITTED && load != WEBKIT_LOAD_FINISHED) return;
  // Nothing new is shown: the document before it stays, and so does its judgement.
  if (load == WEBKIT_LOAD_FINISHED && self->load_ended_quietly_ && !self->load_committed_) return;
  const char* uri = webkit_web_view_get_uri(view);
  guarded("a page load", [self, view, load, uri] {
    const shell::PageLoad event = load == WEBKIT_LOAD_COMMITTED ? shell::PageLoad::started
                                  : is_web_page(view)           ? shell::PageLoad::finished
                                                                : shell::PageLoad::finished_file;
    self->page_load(event, uri ? uri : "");
  });
}

// The engine shows its own error text next; the application hears of the address that failed.
gboolean LinuxWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* self = static_cast<LinuxWindow*>(data);
  if (ended_quietly(error)) {
    self->load_ended_quietly_ = true;
    return FALSE;
  }
  guarded("a failed page load", [self, uri] { self->page_load(shell::PageLoad::failed, uri ? uri : ""); });
  return FALSE;
}

// A pop-up (a sign-in provider's) whose page cannot be loaded would stay on the engine's error
// text with no way back: it closes, and the window that opened it is there again.
gboolean LinuxWindow::on_popup_load_failed(WebKitWebView* popup, WebKitLoadEvent, gchar*, GError* error, gpointer) {
  if (!ended_quietly(error)) webkit_web_view_try_close(popup);
  return FALSE;
}

// The page process ended (crash, memory pressure, killed): the view stays empty until the
// application loads something again.
void LinuxWindow::on_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  guarded("the end of the page's process", [data] { static_cast<LinuxWindow*>(data)->page_gone(); });
}

// The user's presses in the window and its pop-ups: each is a gesture that may open one thing.
gboolean LinuxWindow::on_input(GtkWidget*, GdkEvent* event, gpointer data) {
  auto& gesture = static_cast<LinuxWindow*>(data)->gesture_;
  switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_KEY_PRESS:
    case GDK_TOUCH_BEGIN:
      gesture.pressed(g_get_monotonic_time());
      break;
    case GDK_BUTTON_RELEASE:
    case GDK_KEY_RELEASE:
    case GDK_TOUCH_END:
      gesture.released(g_get_monotonic_time());
      break;
    default:
      break;
  }
  return FALSE;
}

void LinuxWindow::on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  guarded("a page title", [view, data] {
    const char* uri = webkit_web_view_get_uri(view);
    const char* title = webkit_web_view_get_title(view);
    static_cast<LinuxWindow*>(data)->title_changed(uri ? uri : "", title ? title : "");
  });
}

// A pop-up (an in-app or sign-in window.open, a "_blank" link in a frame): opened only for
// the user's gesture, one per gesture, and decided on its address before any window is built,
// so what the policy hands to the browser opens nothing here. What it allows opens as a
// related web view in a small window of its own, so the page keeps its opener; it gets no
// command channel.
GtkWidget* LinuxWindow::on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  return guarded("a pop-up", static_cast<GtkWidget*>(nullptr),
                 [=] { return static_cast<LinuxWindow*>(data)->create_popup(view, action); });
}

GtkWidget* LinuxWindow::create_popup(WebKitWebView* view, WebKitNavigationAction* action) {
  if (!action || !webkit_navigation_action_is_user_gesture(action) || !gesture_.take(g_get_monotonic_time())) {
    return nullptr;
  }
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string address = uri ? uri : "";
  // A blank pop-up the page fills or sends on is decided at its first navigation.
  if (!address.empty() && address != "about:blank" && !navigation_allowed(address)) return nullptr;

  LinuxWindow* self = this;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto* popup = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view,
                                             "settings", webkit_web_view_get_settings(view),
                                             "user-content-manager", content, nullptr));
  g_object_unref(content);
  GtkWidget* frame = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(frame), description().title.c_str());
  if (self->window_) {
    gtk_window_set_transient_for(GTK_WINDOW(frame), self->window_);
    if (GdkPixbuf* icon = gtk_window_get_icon(self->window_)) gtk_window_set_icon(GTK_WINDOW(frame), icon);
  }
  gtk_window_set_default_size(GTK_WINDOW(frame), kPopupWidth, kPopupHeight);
  gtk_window_set_position(GTK_WINDOW(frame), GTK_WIN_POS_CENTER_ON_PARENT);
  gtk_container_add(GTK_CONTAINER(frame), GTK_WIDGET(popup));
  g_signal_connect(popup, "ready-to-show", G_CALLBACK(on_popup_ready), frame);
  g_signal_connect_swapped(popup, "close", G_CALLBACK(gtk_widget_destroy), frame);
  g_signal_connect(popup, "notify::title", G_CALLBACK(on_popup_title), frame);
  g_signal_connect(popup, "load-changed", G_CALLBACK(on_popup_committed), nullptr);
  g_signal_connect(popup, "context-menu", G_CALLBACK(on_context_menu), nullptr);
  g_signal_connect(popup, "load-failed", G_CALLBACK(on_popup_load_failed), nullptr);
  if (self->description().on_navigation) {
    // The pop-up's own navigations pass the same policy; the handlers outlive it (the
    // main window lives for the whole run).
    g_signal_connect(popup, "decide-policy", G_CALLBACK(on_popup_decide_policy), self);
  }
  g_signal_connect(popup, "event", G_CALLBACK(on_input), self);
  return GTK_WIDGET(popup);
}

gboolean LinuxWindow::on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  auto* self = static_cast<LinuxWindow*>(data);
  return self->permissions_ && self->permissions_->handle(self->window_, view, request) ? TRUE : FALSE;
}

}  // namespace norvo::gtk
