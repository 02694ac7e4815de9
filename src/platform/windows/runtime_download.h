// Where a user gets the WebView2 Runtime. The program's start-up box and the installer
// (installer/CMakeLists.txt reads it from here) both send the user to this page.
#pragma once

namespace norvo::win {

inline constexpr char runtime_download_address[] = "https://developer.microsoft.com/microsoft-edge/webview2/";

}  // namespace norvo::win
