// Names for files the user downloads: what a site suggests, made safe to use in one folder.
#pragma once

#include <string>
#include <string_view>

namespace norvo::files {

// The last path element of `suggested` with control characters, "/" and "\" removed, leading
// dots and surrounding spaces dropped, invalid UTF-8 repaired and the length held to 200
// bytes (the extension kept); "download" when nothing is left.
std::string download_name(std::string_view suggested);

// The n-th alternative of a name: "report.txt" -> "report (2).txt"; n = 1 is the name itself.
std::string numbered_name(std::string_view name, unsigned n);

}  // namespace norvo::files
