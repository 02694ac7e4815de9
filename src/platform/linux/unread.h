// The unread count on the Linux desktop: the launcher's count and the tray icon's badge.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>
#include <string_view>

namespace norvo::gtk {

// The icon with the count drawn in: a red disc at the top right with the number in white
// ("99+" above 99), at the icon's own size. PNG bytes; "" when it could not be drawn.
std::string badged_icon_png(GdkPixbuf* icon, int count);

// Announces the count to docks and launchers (com.canonical.Unity.LauncherEntry's Update
// signal on the session bus) for the desktop entry `<identifier>.desktop`; 0 hides it.
void announce_launcher_count(std::string_view identifier, int count);

}  // namespace norvo::gtk
