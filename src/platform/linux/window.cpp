// The main window: a GtkWindow holding one WebKitWebView, the local origin's scheme, the
// command channel, navigation and page-load events, and the geometry the window-state store
// reads and restores.
#include <libsoup/soup.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "core/local_origin/local_origin.h"
#include "core/url/url.h"
#include "core/web_assets.h"
#include "internal.h"
#include "main_thread.h"
#include "norvo/identity.h"
#include "page_channel.h"

namespace norvo::gtk {
namespace {

namespace fs = std::filesystem;
using shell::Status;

// The origin a local-origin reply names in Access-Control-Allow-Origin: the requesting
// view's document origin, where the local scheme's (opaque by URL rules) stands as itself.
std::string requesting_origin(WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  if (uri) {
    if (auto page = url::parse(uri)) {
      if (page->scheme == identity::local_scheme) return std::string(identity::local_origin);
      return page->origin();
    }
  }
  return std::string(identity::local_origin);
}

void serve_local_origin(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto reply = local_origin::respond(uri ? uri : "", requesting_origin(webkit_uri_scheme_request_get_web_view(request)),
                                           local_origin::built_in_assets());

  GBytes* bytes = g_bytes_new(reply.body.data(), reply.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(reply.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(reply.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& header : reply.headers) {
    if (g_ascii_strcasecmp(header.name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response, header.value.c_str());
    }
    soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Scheme, host and port of an address; the local scheme's origin is opaque by URL rules, so
// origins are compared by these parts.
bool same_origin(const url::Url& a, const url::Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

void add_script(WebKitUserContentManager* manager, std::string_view source, const char* world) {
  const std::string text(source);
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

// This engine's navigation timing entry has no responseStatus, which pages read to tell a
// server error from a page. The status of the document about to start is known here, at its
// response, so the scripts are set again with a first one that supplies it.
void LinuxWindow::install_scripts(WebKitUserContentManager* manager, std::optional<unsigned> status,
                                  const std::vector<PageScript>& scripts) {
  webkit_user_content_manager_remove_all_scripts(manager);
  if (status) {
    add_script(manager,
               "(function () {\n"
               "  var T = window.PerformanceNavigationTiming;\n"
               "  if (!T || 'responseStatus' in T.prototype) return;\n"
               "  Object.defineProperty(T.prototype, 'responseStatus', {\n"
               "    get: function () { return " + std::to_string(*status) + "; }, configurable: true\n"
               "  });\n"
               "})();\n",
               nullptr);
  }
  for (const auto& script : scripts) add_script(manager, script.source, script.world);
}

WebKitWebContext* web_context() {
  static WebKitWebContext* context = [] {
    const std::string id(identity::identifier);
    const fs::path data = fs::path(g_get_user_data_dir()) / id / "webkit";
    const fs::path cache = fs::path(g_get_user_cache_dir()) / id;
    // Sign-ins and site storage live here, so they outlive a restart.
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(manager);
    std::error_code ec;
    fs::create_directories(data, ec);
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                 (data / "cookies.sqlite").c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    g_object_unref(manager);

    const std::string scheme(identity::local_scheme);
    webkit_web_context_register_uri_scheme(ctx, scheme.c_str(), serve_local_origin, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
    return ctx;
  }();
  return context;
}

std::string resolve_address(std::string_view address) {
  if (auto absolute = url::parse(address)) return absolute->href();
  const std::string root = std::string(identity::local_origin) + "/";
  if (address == "index.html") return root;
  const auto base = url::parse(root);
  if (base) {
    if (auto relative = url::parse(address, &*base)) return relative->href();
  }
  return root;
}

// ---------------------------------------------------------------------------------------
// Web view

Status LinuxWebView::navigate(std::string_view address) {
  run_on_main([view = view_, target = resolve_address(address)] {
    webkit_web_view_load_uri(view.get(), target.c_str());
  });
  return Status::success();
}

Status LinuxWebView::evaluate_script(std::string_view script) {
  run_on_main([view = view_, text = std::string(script)] {
    webkit_web_view_evaluate_javascript(view.get(), text.data(), static_cast<gssize>(text.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  });
  return Status::success();
}

// ---------------------------------------------------------------------------------------
// Window

LinuxWindow::LinuxWindow(shell::WindowDescription description, const WindowHost& host)
    : description_(std::move(description)), host_(host) {}

std::shared_ptr<LinuxWindow> LinuxWindow::create(shell::WindowDescription description,
                                                 const WindowHost& host, GdkPixbuf* icon,
                                                 std::string* error) {
  std::shared_ptr<LinuxWindow> window(new LinuxWindow(std::move(description), host));
  if (!window->build(icon, error)) return nullptr;
  return window;
}

bool LinuxWindow::build(GdkPixbuf* icon, std::string* error) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          content, page_channel::handler, page_channel::world)) {
    g_object_unref(content);
    if (error) *error = "the web view's command channel cannot be registered";
    return false;
  }
  g_signal_connect(content, "script-message-with-reply-received::norvo", G_CALLBACK(on_message), this);
  // Order matters: the channel, then the application's script, then the opener's.
  scripts_.push_back({std::string(page_channel::isolated_script), page_channel::world});
  scripts_.push_back({std::string(page_channel::page_script), nullptr});
  if (!description_.init_script.empty()) scripts_.push_back({description_.init_script, nullptr});
  if (host_.opener_script) scripts_.push_back({std::string(web::newtab_script), nullptr});
  install_scripts(content, std::nullopt, scripts_);

  WebKitSettings* settings = webkit_settings_new();
  if (!description_.user_agent.empty()) {
    webkit_settings_set_user_agent(settings, description_.user_agent.c_str());
  }

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(),
                                       "user-content-manager", content, "settings", settings,
                                       nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  if (!view_) {
    if (error) *error = "the web view cannot be created";
    return false;
  }
  webview_ = std::make_shared<LinuxWebView>(view_);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, description_.title.c_str());
  if (icon) gtk_window_set_icon(window_, icon);
  const auto logical = [](double v) { return v > 0 ? static_cast<gint>(v + 0.5) : -1; };
  gtk_window_set_default_size(window_, logical(description_.inner_size.width),
                              logical(description_.inner_size.height));
  if (description_.min_inner_size.width > 0 || description_.min_inner_size.height > 0) {
    GdkGeometry hints{};
    hints.min_width = std::max(0, logical(description_.min_inner_size.width));
    hints.min_height = std::max(0, logical(description_.min_inner_size.height));
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);

  if (host_.window_state) host_.window_state->restore(description_.label, *this);

  webkit_web_view_load_uri(view_, resolve_address(description_.address).c_str());
  if (description_.visible) gtk_window_present(window_);
  return true;
}

LinuxWindow::~LinuxWindow() {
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

void LinuxWindow::on_window_event(std::function<void(shell::WindowEvent&)> handler) {
  std::lock_guard lock(handlers_mutex_);
  handlers_.push_back(std::move(handler));
}

void LinuxWindow::emit(shell::WindowEvent& event) {
  std::vector<std::function<void(shell::WindowEvent&)>> handlers;
  {
    std::lock_guard lock(handlers_mutex_);
    handlers = handlers_;
  }
  for (auto& handler : handlers) handler(event);
}

Status LinuxWindow::unminimize() {
  run_on_main([self = shared_from_this()] {
    if (self->window_) gtk_window_deiconify(self->window_);
  });
  return Status::success();
}

Status LinuxWindow::show() {
  run_on_main([self = shared_from_this()] {
    if (self->window_) gtk_widget_show(GTK_WIDGET(self->window_));
  });
  return Status::success();
}

Status LinuxWindow::hide() {
  run_on_main([self = shared_from_this()] {
    if (self->window_) gtk_widget_hide(GTK_WIDGET(self->window_));
  });
  return Status::success();
}

Status LinuxWindow::set_focus() {
  run_on_main([self = shared_from_this()] {
    if (self->window_) gtk_window_present(self->window_);
  });
  return Status::success();
}

// --- Geometry for the window-state store ----------------------------------------------

std::optional<state::Size> LinuxWindow::inner_size() const {
  if (!window_) return std::nullopt;
  gint width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  const int s = scale();
  return state::Size{static_cast<std::uint32_t>(std::max(0, width * s)),
                     static_cast<std::uint32_t>(std::max(0, height * s))};
}

std::optional<state::Position> LinuxWindow::outer_position() const {
  if (!window_) return std::nullopt;
  gint x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  const int s = scale();
  return state::Position{x * s, y * s};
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

std::vector<state::MonitorRect> LinuxWindow::monitors() const {
  std::vector<state::MonitorRect> result;
  GdkDisplay* display = window_ ? gtk_widget_get_display(GTK_WIDGET(window_)) : gdk_display_get_default();
  if (!display) return result;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const int s = std::max(1, gdk_monitor_get_scale_factor(monitor));
    result.push_back({area.x * s, area.y * s, static_cast<std::uint32_t>(std::max(0, area.width * s)),
                      static_cast<std::uint32_t>(std::max(0, area.height * s))});
  }
  return result;
}

bool LinuxWindow::set_decorations(bool decorated) {
  if (!window_) return false;
  gtk_window_set_decorated(window_, decorated);
  return true;
}

bool LinuxWindow::set_position(state::Position position) {
  if (!window_) return false;
  const int s = scale();
  gtk_window_move(window_, position.x / s, position.y / s);
  return true;
}

bool LinuxWindow::set_inner_size(state::Size size) {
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
  auto* self = static_cast<LinuxWindow*>(data);
  if (self->host_.window_state) self->host_.window_state->on_close_requested(self->label(), *self);
  shell::WindowEvent event;
  event.kind = shell::WindowEvent::Kind::close_requested;
  self->emit(event);
  return event.close_prevented ? TRUE : FALSE;
}

void LinuxWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<LinuxWindow*>(data);
  g_signal_handlers_disconnect_by_data(self->view_, self);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(self->view_), self);
  self->window_ = nullptr;
  shell::WindowEvent event;
  self->emit(event);
}

gboolean LinuxWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<LinuxWindow*>(data);
  if (self->host_.window_state) {
    const int s = self->scale();
    const state::Size size{static_cast<std::uint32_t>(std::max(0, event->width * s)),
                           static_cast<std::uint32_t>(std::max(0, event->height * s))};
    const auto position = self->outer_position();
    if (position && position != self->last_position_) {
      self->last_position_ = position;
      self->host_.window_state->on_moved(self->label(), *self, *position);
    }
    if (size != self->last_size_) {
      self->last_size_ = size;
      self->host_.window_state->on_resized(self->label(), *self, size);
    }
  }
  shell::WindowEvent other;
  self->emit(other);
  return FALSE;
}

gboolean LinuxWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<LinuxWindow*>(data)->window_state_ = event->new_window_state;
  return FALSE;
}

gboolean LinuxWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<LinuxWindow*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (self->view_ && webkit_response_policy_decision_is_main_frame_main_resource(response)) {
      const guint status = webkit_uri_response_get_status_code(webkit_response_policy_decision_get_response(response));
      install_scripts(webkit_web_view_get_user_content_manager(self->view_), status, self->scripts_);
    }
    return FALSE;  // the engine's default: show it or download it
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto target = url::parse(uri ? uri : "");
  bool allow = true;
  if (target && self->description_.on_navigation) allow = self->description_.on_navigation(*target);
  if (allow) webkit_policy_decision_use(decision);
  else webkit_policy_decision_ignore(decision);
  return TRUE;
}

void LinuxWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent load, gpointer data) {
  auto* self = static_cast<LinuxWindow*>(data);
  if (load != WEBKIT_LOAD_COMMITTED && load != WEBKIT_LOAD_FINISHED) return;
  if (!self->description_.on_page_load) return;
  const char* uri = webkit_web_view_get_uri(view);
  const auto page = url::parse(uri ? uri : "");
  if (!page) return;
  self->description_.on_page_load(self->webview_, *page,
                                  load == WEBKIT_LOAD_COMMITTED ? shell::PageLoad::started
                                                                : shell::PageLoad::finished);
}

// A pop-up the policy let through (an in-app or sign-in window.open): a related web view in
// a small window of its own, so the page keeps its opener. It gets no command channel.
GtkWidget* LinuxWindow::on_create(WebKitWebView* view, WebKitNavigationAction*, gpointer data) {
  auto* self = static_cast<LinuxWindow*>(data);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto* popup = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view,
                                             "settings", webkit_web_view_get_settings(view),
                                             "user-content-manager", content, nullptr));
  g_object_unref(content);
  GtkWidget* frame = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (self->window_) gtk_window_set_transient_for(GTK_WINDOW(frame), self->window_);
  gtk_window_set_default_size(GTK_WINDOW(frame), 520, 640);
  gtk_container_add(GTK_CONTAINER(frame), GTK_WIDGET(popup));
  g_signal_connect_swapped(popup, "ready-to-show", G_CALLBACK(gtk_widget_show_all), frame);
  g_signal_connect_swapped(popup, "close", G_CALLBACK(gtk_widget_destroy), frame);
  if (self->description_.on_navigation) {
    // The pop-up's own navigations pass the same policy; the handler outlives it (the
    // main window lives for the whole run).
    g_signal_connect(popup, "decide-policy", G_CALLBACK(on_decide_policy), self);
  }
  return GTK_WIDGET(popup);
}

gboolean LinuxWindow::on_message(WebKitUserContentManager*, JSCValue* value,
                                 WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<LinuxWindow*>(data);
  auto fail = [&](const char* message) {
    webkit_script_message_reply_return_error_message(reply, message);
    return TRUE;
  };
  if (!self->view_ || !self->host_.invoke) return fail("no command handler");

  GCharPtr json(jsc_value_to_json(value, 0));
  const auto message = nlohmann::json::parse(json ? json.get() : "", nullptr, false);
  if (!message.is_object()) return fail("malformed call");
  const auto field = [&](const char* key) -> const std::string* {
    auto it = message.find(key);
    return it != message.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  const std::string* command = field("command");
  const std::string* args = field("args");
  const std::string* document = field("url");
  if (!command || !args || !document) return fail("malformed call");

  // The caller is the document the engine shows in this view. The isolated world's own
  // reading of its address only detects a call from a document that is being replaced: if
  // the two disagree, the call is refused rather than credited to the next page.
  const char* shown = webkit_web_view_get_uri(self->view_);
  const auto shown_url = url::parse(shown ? shown : "");
  const auto document_url = url::parse(*document);
  if (!shown_url || !document_url || !same_origin(*shown_url, *document_url)) {
    return fail("the calling page is no longer shown");
  }

  shell::Invocation invocation{self->label(), shown, *command, *args};
  const shell::Reply answer = self->host_.invoke(invocation);
  if (!answer.ok) return fail(answer.json.c_str());
  JSCContext* context = jsc_value_get_context(value);
  JSCValue* result = jsc_value_new_from_json(context, answer.json.c_str());
  if (!result) result = jsc_value_new_null(context);
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
  return TRUE;
}

}  // namespace norvo::gtk
