# Fails the build when a file reaches above its layer: the core includes nothing of the shell,
# the application or a platform (nor a platform's headers); the shared shell layer nothing of
# the application or a platform; the application nothing of a platform.
# Run as: cmake -DSOURCE_DIR=<top> -DSTAMP=<file> -P check_layers.cmake
set(_rules
  "src/core|\"(shell|app|platform)/|<(windows|winrt|gtk|gdk|glib|gio|webkit2|libsoup|libnotify|unistd|fcntl|sys/)[^>]*>"
  "src/shell|\"(app|platform)/|<(windows|gtk|gdk|glib|gio|webkit2)[^>]*>"
  "src/app|\"platform/|<(windows|gtk|gdk|glib|gio|webkit2)[^>]*>")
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
  message(FATAL_ERROR "A file includes a header above its layer (core < shell < app < platform):${_faults}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
