# Code generated from app.json and the build settings: C++ identity constants, the page
# scripts with their configuration values, and the built-in files embedded as bytes.

function(_norvo_cpp_string out value)
  # A C++ string literal in a u8 form; app.json values are UTF-8.
  norvo_json_string(lit "${value}")
  set(${out} "${lit}" PARENT_SCOPE)
endfunction()

foreach(pair PRODUCT_NAME VERSION IDENTIFIER PACKAGE_NAME PACKAGE_DESCRIPTION PACKAGE_AUTHORS
             FRONTEND_DIST BASE_URL DEV_ORIGIN LOCAL_SCHEME LOCAL_HOST LOCAL_ORIGIN USER_AGENT)
  _norvo_cpp_string(ID_${pair} "${NORVO_CFG_${pair}}")
endforeach()
_norvo_cpp_string(ID_START_PAGE "${NORVO_CFG_START_PAGE}")
set(ID_ICONS "")
foreach(icon IN LISTS NORVO_CFG_ICONS)
  _norvo_cpp_string(lit "${icon}")
  string(APPEND ID_ICONS "${lit}, ")
endforeach()
list(LENGTH NORVO_CFG_ICONS ID_ICON_COUNT)
set(ID_AUTH_DOMAINS "")
foreach(domain IN LISTS NORVO_CFG_AUTH_DOMAINS)
  _norvo_cpp_string(lit "${domain}")
  string(APPEND ID_AUTH_DOMAINS "${lit}, ")
endforeach()
list(LENGTH NORVO_CFG_AUTH_DOMAINS ID_AUTH_COUNT)

set(NORVO_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file(cmake/identity.h.in "${NORVO_GENERATED_DIR}/norvo/identity.h" @ONLY)
add_library(norvo_generated INTERFACE)
target_include_directories(norvo_generated INTERFACE "${NORVO_GENERATED_DIR}")

# Page scripts and the start page, with the configuration's values filled in.
set(NORVO_WEB_DIR "${CMAKE_BINARY_DIR}/web")
set(_web_inputs "src/bridge.js=bridge.js" "src/newtab.js=newtab.js" "dist/index.html=index.html")
set(_web_outputs "")
foreach(item IN LISTS _web_inputs)
  string(REPLACE "=" ";" item "${item}")
  list(GET item 0 src)
  list(GET item 1 dst)
  add_custom_command(
    OUTPUT "${NORVO_WEB_DIR}/${dst}"
    COMMAND "${CMAKE_COMMAND}" -DCONFIG=${CMAKE_SOURCE_DIR}/app.json -DIN=${CMAKE_SOURCE_DIR}/${src}
            -DOUT=${NORVO_WEB_DIR}/${dst} -DBASE_URL=${NORVO_BASE_URL} -DPLATFORM=${NORVO_PLATFORM}
            -P ${CMAKE_SOURCE_DIR}/cmake/render_web.cmake
    DEPENDS "${CMAKE_SOURCE_DIR}/${src}" "${CMAKE_SOURCE_DIR}/app.json"
            "${CMAKE_SOURCE_DIR}/cmake/render_web.cmake" "${CMAKE_SOURCE_DIR}/cmake/config.cmake"
    COMMENT "Rendering ${src}" VERBATIM)
  list(APPEND _web_outputs "${NORVO_WEB_DIR}/${dst}")
endforeach()
add_custom_target(norvo_web_files ALL DEPENDS ${_web_outputs})

# Embedded as C++ byte arrays: the two scripts and the built-in files.
add_custom_command(
  OUTPUT "${NORVO_GENERATED_DIR}/web_assets.cpp"
  COMMAND "${CMAKE_COMMAND}" -DOUT=${NORVO_GENERATED_DIR}/web_assets.cpp
          "-DFILES=bridge_script:${NORVO_WEB_DIR}/bridge.js|newtab_script:${NORVO_WEB_DIR}/newtab.js|start_page:${NORVO_WEB_DIR}/index.html"
          -P ${CMAKE_SOURCE_DIR}/cmake/embed.cmake
  DEPENDS ${_web_outputs} "${CMAKE_SOURCE_DIR}/cmake/embed.cmake"
  COMMENT "Embedding the page scripts and built-in files" VERBATIM)
add_library(norvo_web STATIC "${NORVO_GENERATED_DIR}/web_assets.cpp")
target_include_directories(norvo_web PUBLIC src)
