// The page scripts and the built-in files, embedded at build time.
#pragma once

#include <string_view>

namespace norvo::web {

extern const std::string_view bridge_script;  // run at the start of every main-frame document
extern const std::string_view newtab_script;  // the opener's new-tab click handler
extern const std::string_view start_page;     // the built-in start page, served as "/index.html"

}  // namespace norvo::web
