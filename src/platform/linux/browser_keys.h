// The keys a browser gives its page, for one web view: zoom (Ctrl+plus / minus / 0 and
// Ctrl+wheel, kept in a file across starts), a find bar (Ctrl+F), reload (F5, Ctrl+R) and
// back / forward (Alt+Left / Right). The page sees each key first; only what it leaves alone
// is acted on.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>

namespace norvo::gtk {

class BrowserKeys {
 public:
  // Builds the find bar (hidden) and applies the zoom kept in `zoom_file` ("" keeps none).
  // `window` and `view` must outlive this object or be destroyed first.
  BrowserKeys(GtkWindow* window, WebKitWebView* view, std::filesystem::path zoom_file);
  ~BrowserKeys();
  BrowserKeys(const BrowserKeys&) = delete;
  BrowserKeys& operator=(const BrowserKeys&) = delete;

  // The find bar, to be placed above the view.
  GtkWidget* find_bar() const { return bar_; }

 private:
  bool on_key(const GdkEventKey& event);
  void zoom_by(int steps);  // 0 resets
  void open_find();
  void find(bool backwards);
  void close_find();

  static gboolean on_window_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer self);
  static gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static void on_search_changed(GtkSearchEntry*, gpointer self);
  static void on_found(WebKitFindController*, guint, gpointer self);
  static void on_not_found(WebKitFindController*, gpointer self);
  static void on_search_mode(GObject*, GParamSpec*, gpointer self);
  static void on_gone(GtkWidget*, gpointer self);

  GtkWindow* window_;
  WebKitWebView* view_;
  std::filesystem::path zoom_file_;
  GtkWidget* bar_ = nullptr;
  GtkWidget* entry_ = nullptr;
  GtkWidget* status_ = nullptr;
};

// The next zoom level from `level`, `steps` (±1) along the usual browser ladder; 1.0 for 0.
double next_zoom_level(double level, int steps);

}  // namespace norvo::gtk
