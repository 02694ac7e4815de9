// The unread count at a glance: the red disc with the number that goes on the taskbar button
// and onto the tray icon, and the words for the tooltip and screen readers.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "shell/shell.h"

namespace norvo::win {

// The number as the disc shows it: "1" to "99", "99+" above; "" for none.
std::wstring badge_text(int count);
// "3 непрочитанных"; "" for none.
std::wstring unread_description(int count);
// "Norvo — 3 непрочитанных", or the base alone for none.
std::wstring unread_tooltip(std::wstring_view base, int count);

// A side×side image that is the disc with the number (the taskbar's overlay).
shell::Image badge_image(int count, int side);
// `base` scaled to side×side with a smaller disc in its lower right corner (the tray icon). A
// disc too small for two digits (the 16 px icon) shows a count over 9 as the disc alone.
shell::Image badged_image(const shell::Image& base, int count, int side);

}  // namespace norvo::win
