// The default window icon, embedded at build time (empty when the build had none).
#pragma once

#include <string_view>

namespace norvo::web {
extern const std::string_view window_icon_png;
}  // namespace norvo::web
