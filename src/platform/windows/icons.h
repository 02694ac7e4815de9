// Icons between the executable's resources, Win32 icon handles and the shell's RGBA images.
#pragma once

#include <windows.h>

#include <optional>

#include "shell/shell.h"
#include "win_handle.h"

namespace norvo::win {

// The id Windows gives the default application icon; the executable's icon group has it.
inline constexpr WORD app_icon_id = 32512;

// The executable's icon group at the given size (the nearest image, scaled); null if missing.
UniqueIcon load_app_icon(int width, int height);
// The system's large-icon size (SM_CXICON, SM_CYICON), 32 where a value is not positive.
SIZE large_icon_size();
SIZE small_icon_size();
// The small icon's side (SM_CXSMICON) at `dpi`: what the taskbar and the notification area
// show at that scale.
int small_icon_side(UINT dpi);

// The icon's colour image as straight RGBA, rows top to bottom.
std::optional<shell::Image> image_from_icon(HICON icon);
// An icon of the image; null when the image is empty or its pixels do not match its size.
UniqueIcon icon_from_image(const shell::Image& image);

}  // namespace norvo::win
