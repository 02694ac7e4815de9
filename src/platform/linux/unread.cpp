#include "unread.h"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <algorithm>
#include <cmath>

#include "core/unread/unread.h"

namespace norvo::gtk {

std::string badged_icon_png(GdkPixbuf* icon, int count) {
  const std::string text = unread::badge_text(count);
  if (!icon || text.empty()) return {};
  const int width = gdk_pixbuf_get_width(icon);
  const int height = gdk_pixbuf_get_height(icon);
  if (width <= 0 || height <= 0) return {};
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  gdk_cairo_set_source_pixbuf(cr, icon, 0, 0);
  cairo_paint(cr);

  // The disc takes a good half of the icon, so the number still reads when a panel shows
  // the icon at 16 to 24 pixels; wider texts stretch it into a pill.
  const double size = std::min(width, height);
  const double radius = size * 0.3;
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, radius * (text.size() == 1 ? 1.45 : text.size() == 2 ? 1.25 : 1.0));
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  const double half_span = std::max(0.0, extents.width / 2 - radius * 0.55);
  const double cx = width - radius - half_span;
  const double cy = radius;
  cairo_new_path(cr);
  cairo_arc(cr, cx - half_span, cy, radius, M_PI / 2, 3 * M_PI / 2);
  cairo_arc(cr, cx + half_span, cy, radius, -M_PI / 2, M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0.86, 0.15, 0.15);
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, size * 0.03);
  cairo_stroke(cr);
  cairo_move_to(cr, cx - extents.x_bearing - extents.width / 2, cy - extents.y_bearing - extents.height / 2);
  cairo_show_text(cr, text.c_str());
  cairo_destroy(cr);

  std::string png;
  cairo_surface_flush(surface);
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_write_to_png_stream(
        surface,
        [](void* out, const unsigned char* data, unsigned int length) {
          static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
          return CAIRO_STATUS_SUCCESS;
        },
        &png);
  }
  cairo_surface_destroy(surface);
  return png;
}

void announce_launcher_count(std::string_view identifier, int count) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;  // no session bus: no launcher to tell
  const std::string app_uri = "application://" + std::string(identifier) + ".desktop";
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(std::max(count, 0)));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count > 0));
  // An object path of our own: the identifier's labels as its elements.
  std::string path = "/" + std::string(identifier) + "/unread";
  for (char& c : path) {
    if (c == '.') c = '/';
    else if (!g_ascii_isalnum(c) && c != '/') c = '_';
  }
  g_dbus_connection_emit_signal(bus, nullptr, path.c_str(),
                                "com.canonical.Unity.LauncherEntry", "Update",
                                g_variant_new("(sa{sv})", app_uri.c_str(), &properties), nullptr);
  g_object_unref(bus);
}

}  // namespace norvo::gtk
