# Fails the build when a file reaches above its layer: the os layer includes nothing of the
# core, the shell, the application or a platform; the core nothing of the shell, the
# application or a platform (nor a platform's headers, nor the C runtime's descriptor calls,
# which are the os layer's); the shared shell layer nothing of the application or a platform;
# the application nothing of a platform. Each platform includes nothing of the other. No
# program file includes the C++ streams or locales (their library is 0.6 MB of norvo.exe):
# files go through the os layer, text through std::string.
# Run as: cmake -DSOURCE_DIR=<top> -DSTAMP=<file> -P check_layers.cmake
set(_windows_headers "<(windows|winrt|winstring|roapi|objbase|unknwn|shellapi|shlobj|shlwapi|commctrl|io\\.h)[^>]*>")
set(_linux_headers "<(gtk|gdk|glib|gio|webkit2|libsoup|libnotify|libayatana-appindicator|X11|unicode/)[^>]*>")
set(_rules
  "src/os|\"(core|shell|app|platform)/"
  "src/core|\"(shell|app|platform)/|<(windows|winrt|gtk|gdk|glib|gio|webkit2|libsoup|libnotify|unistd|fcntl|sys/)[^>]*>"
  "src/shell|\"(app|platform)/|<(windows|gtk|gdk|glib|gio|webkit2)[^>]*>"
  "src/app|\"platform/|<(windows|gtk|gdk|glib|gio|webkit2)[^>]*>"
  "src/platform/linux|\"(\\.\\./)*(platform/)?(windows|webview2|toast)/|${_windows_headers}"
  "src/platform/windows|\"(\\.\\./)*(platform/)?linux/|${_linux_headers}"
  "src|<(fstream|sstream|iostream|istream|ostream|iomanip|regex|locale|codecvt)>")
set(_faults "")
foreach(_rule IN LISTS _rules)
  string(REPLACE "|" ";" _parts "${_rule}")
  list(GET _parts 0 _folder)
  list(SUBLIST _parts 1 -1 _patterns)
  list(JOIN _patterns "|" _forbidden)
  file(GLOB_RECURSE _files "${SOURCE_DIR}/${_folder}/*.h" "${SOURCE_DIR}/${_folder}/*.cpp")
  foreach(_file IN LISTS _files)
    file(STRINGS "${_file}" _includes REGEX "^[ \t]*#[ \t]*include")
    foreach(_line IN LISTS _includes)
      if(_line MATCHES "#[ \t]*include[ \t]*(${_forbidden})")
        file(RELATIVE_PATH _rel "${SOURCE_DIR}" "${_file}")
        string(APPEND _faults "\n  ${_rel}: ${_line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(_faults)
  message(FATAL_ERROR "A file includes a header above its layer (os < core < shell < app < platform), of the other platform, or of the C++ streams and locales:${_faults}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
