#include "browser_keys.h"

#include <gdk/gdkkeysyms.h>

#include <array>
#include <cmath>
#include <string>

#include "core/files/atomic_file.h"
#include "gobject_ptr.h"
#include "shell/diagnostics.h"

namespace norvo::gtk {
namespace {

constexpr std::array<double, 13> kZoomLevels = {0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                                1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
constexpr WebKitFindOptions kFindOptions =
    WebKitFindOptions(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);
constexpr guint kMaxMatches = 1000;

// A kept level is used only when it is one a user can reach.
double read_zoom(const std::filesystem::path& file) {
  gchar* text = nullptr;
  gsize length = 0;
  if (file.empty() || !g_file_get_contents(file.c_str(), &text, &length, nullptr)) return 1.0;
  GCharPtr owned(text);
  gchar* end = nullptr;
  const double level = g_ascii_strtod(text, &end);
  if (end == text || !std::isfinite(level) || level < kZoomLevels.front() || level > kZoomLevels.back()) {
    return 1.0;
  }
  return level;
}

void write_zoom(const std::filesystem::path& file, double level) {
  if (file.empty()) return;
  char text[G_ASCII_DTOSTR_BUF_SIZE];
  g_ascii_formatd(text, sizeof(text), "%.2f", level);
  shell::check(files::write_file_atomically(file, std::string(text) + "\n", {.create_parents = true, .sync = {}}),
               "the zoom level was not kept");
}

}  // namespace

double next_zoom_level(double level, int steps) {
  if (steps == 0) return 1.0;
  if (steps > 0) {
    for (const double candidate : kZoomLevels) {
      if (candidate > level + 0.001) return candidate;
    }
    return kZoomLevels.back();
  }
  for (auto it = kZoomLevels.rbegin(); it != kZoomLevels.rend(); ++it) {
    if (*it < level - 0.001) return *it;
  }
  return kZoomLevels.front();
}

BrowserKeys::BrowserKeys(GtkWindow* window, WebKitWebView* view, std::filesystem::path zoom_file)
    : window_(window), view_(view), zoom_file_(std::move(zoom_file)) {
  webkit_web_view_set_zoom_level(view_, read_zoom(zoom_file_));

  bar_ = gtk_search_bar_new();
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  entry_ = gtk_search_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), "Найти на странице");
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 28);
  status_ = gtk_label_new("");
  gtk_box_pack_start(GTK_BOX(row), entry_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), status_, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(bar_), row);
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(bar_), GTK_ENTRY(entry_));
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(bar_), TRUE);
  gtk_widget_show_all(row);
  gtk_widget_show(bar_);

  WebKitFindController* finder = webkit_web_view_get_find_controller(view_);
  // After the window's own handling, which gives the page the key first: a key the page
  // handled does not come back here.
  g_signal_connect_after(window_, "key-press-event", G_CALLBACK(on_window_key), this);
  g_signal_connect(view_, "scroll-event", G_CALLBACK(on_scroll), this);
  g_signal_connect(entry_, "key-press-event", G_CALLBACK(on_entry_key), this);
  g_signal_connect(entry_, "search-changed", G_CALLBACK(on_search_changed), this);
  g_signal_connect(finder, "found-text", G_CALLBACK(on_found), this);
  g_signal_connect(finder, "failed-to-find-text", G_CALLBACK(on_not_found), this);
  g_signal_connect(bar_, "notify::search-mode-enabled", G_CALLBACK(on_search_mode), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_gone), this);
}

BrowserKeys::~BrowserKeys() {
  if (!window_) return;
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_find_controller(view_), this);
  g_signal_handlers_disconnect_by_data(entry_, this);
  g_signal_handlers_disconnect_by_data(bar_, this);
}

void BrowserKeys::on_gone(GtkWidget*, gpointer self) {
  auto* keys = static_cast<BrowserKeys*>(self);
  g_signal_handlers_disconnect_by_data(keys->view_, keys);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_find_controller(keys->view_), keys);
  keys->window_ = nullptr;
}

bool BrowserKeys::on_key(const GdkEventKey& event) {
  const guint mods = event.state & gtk_accelerator_get_default_mod_mask();
  const guint key = gdk_keyval_to_lower(event.keyval);
  if (mods == GDK_CONTROL_MASK || mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) {
    switch (key) {
      case GDK_KEY_plus: case GDK_KEY_equal: case GDK_KEY_KP_Add:
        zoom_by(1);
        return true;
      case GDK_KEY_minus: case GDK_KEY_underscore: case GDK_KEY_KP_Subtract:
        zoom_by(-1);
        return true;
      case GDK_KEY_0: case GDK_KEY_KP_0: case GDK_KEY_KP_Insert:
        zoom_by(0);
        return true;
      case GDK_KEY_f:
        open_find();
        return true;
      case GDK_KEY_r:
        if (mods & GDK_SHIFT_MASK) webkit_web_view_reload_bypass_cache(view_);
        else webkit_web_view_reload(view_);
        return true;
      default:
        return false;
    }
  }
  if (mods == 0 && key == GDK_KEY_F5) {
    webkit_web_view_reload(view_);
    return true;
  }
  if (mods == 0 && key == GDK_KEY_Escape && gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(bar_))) {
    close_find();
    return true;
  }
  if (mods == GDK_MOD1_MASK && (key == GDK_KEY_Left || key == GDK_KEY_KP_Left)) {
    if (webkit_web_view_can_go_back(view_)) webkit_web_view_go_back(view_);
    return true;
  }
  if (mods == GDK_MOD1_MASK && (key == GDK_KEY_Right || key == GDK_KEY_KP_Right)) {
    if (webkit_web_view_can_go_forward(view_)) webkit_web_view_go_forward(view_);
    return true;
  }
  return false;
}

void BrowserKeys::zoom_by(int steps) {
  const double level = next_zoom_level(webkit_web_view_get_zoom_level(view_), steps);
  webkit_web_view_set_zoom_level(view_, level);
  write_zoom(zoom_file_, level);
}

void BrowserKeys::open_find() {
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), TRUE);
  gtk_widget_grab_focus(entry_);
  gtk_editable_select_region(GTK_EDITABLE(entry_), 0, -1);
}

void BrowserKeys::find(bool backwards) {
  WebKitFindController* finder = webkit_web_view_get_find_controller(view_);
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  if (!text || !*text) return;
  if (g_strcmp0(webkit_find_controller_get_search_text(finder), text) != 0) {
    webkit_find_controller_search(finder, text, kFindOptions, kMaxMatches);
  } else if (backwards) {
    webkit_find_controller_search_previous(finder);
  } else {
    webkit_find_controller_search_next(finder);
  }
}

void BrowserKeys::close_find() {
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar_), FALSE);
}

gboolean BrowserKeys::on_window_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  return static_cast<BrowserKeys*>(self)->on_key(*event) ? TRUE : FALSE;
}

gboolean BrowserKeys::on_scroll(GtkWidget*, GdkEventScroll* event, gpointer self) {
  if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK) return FALSE;
  auto* keys = static_cast<BrowserKeys*>(self);
  int steps = 0;
  if (event->direction == GDK_SCROLL_UP) steps = 1;
  else if (event->direction == GDK_SCROLL_DOWN) steps = -1;
  else if (event->direction == GDK_SCROLL_SMOOTH && event->delta_y != 0) steps = event->delta_y < 0 ? 1 : -1;
  if (steps != 0) keys->zoom_by(steps);
  return TRUE;
}

gboolean BrowserKeys::on_entry_key(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* keys = static_cast<BrowserKeys*>(self);
  if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter || event->keyval == GDK_KEY_ISO_Enter) {
    keys->find((event->state & GDK_SHIFT_MASK) != 0);
    return TRUE;
  }
  if (event->keyval == GDK_KEY_Escape) {
    keys->close_find();
    return TRUE;
  }
  return FALSE;
}

void BrowserKeys::on_search_changed(GtkSearchEntry*, gpointer self) {
  auto* keys = static_cast<BrowserKeys*>(self);
  const char* text = gtk_entry_get_text(GTK_ENTRY(keys->entry_));
  WebKitFindController* finder = webkit_web_view_get_find_controller(keys->view_);
  if (!text || !*text) {
    webkit_find_controller_search_finish(finder);
    gtk_label_set_text(GTK_LABEL(keys->status_), "");
    return;
  }
  webkit_find_controller_search(finder, text, kFindOptions, kMaxMatches);
}

void BrowserKeys::on_found(WebKitFindController*, guint, gpointer self) {
  gtk_label_set_text(GTK_LABEL(static_cast<BrowserKeys*>(self)->status_), "");
}

void BrowserKeys::on_not_found(WebKitFindController*, gpointer self) {
  gtk_label_set_text(GTK_LABEL(static_cast<BrowserKeys*>(self)->status_), "Не найдено");
}

void BrowserKeys::on_search_mode(GObject*, GParamSpec*, gpointer self) {
  auto* keys = static_cast<BrowserKeys*>(self);
  if (gtk_search_bar_get_search_mode(GTK_SEARCH_BAR(keys->bar_))) return;
  webkit_find_controller_search_finish(webkit_web_view_get_find_controller(keys->view_));
  gtk_label_set_text(GTK_LABEL(keys->status_), "");
  gtk_widget_grab_focus(GTK_WIDGET(keys->view_));
}

}  // namespace norvo::gtk
