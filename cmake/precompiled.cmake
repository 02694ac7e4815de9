# Precompiled headers. Every Windows unit includes <windows.h> and much of the standard library,
# every test unit GoogleTest and often nlohmann-json: each kind of target below parses these once
# into a header that its targets share (the compile flags of a kind match), instead of once per
# unit. NORVO_PCH=OFF builds without them (each unit then has to name what it includes, which the
# Linux build and the sanitizer build check anyway).
option(NORVO_PCH "Precompile the heavy headers (Windows code, tests)" ON)

set(_norvo_pch_std <algorithm> <atomic> <chrono> <cstdint> <cstring> <functional> <map> <memory>
    <optional> <string> <string_view> <utility> <vector>)
set(_norvo_pch_windows ${_norvo_pch_std} <windows.h> <objbase.h> <shellapi.h>)
set(_norvo_pch_windows_tests ${_norvo_pch_windows} <gtest/gtest.h> <nlohmann/json.hpp>)
set(_norvo_pch_tests ${_norvo_pch_std} <gtest/gtest.h> <nlohmann/json.hpp>)

# norvo_precompile(KIND TARGET...): the targets (those that exist) take KIND's precompiled header.
#   windows        Win32 code
#   windows_tests  Win32 code and GoogleTest
#   tests          portable GoogleTest programs
function(norvo_precompile kind)
  set(_targets "")
  foreach(t IN LISTS ARGN)
    if(TARGET ${t})
      list(APPEND _targets ${t})
    endif()
  endforeach()
  if(NOT NORVO_PCH OR NOT _targets)
    return()
  endif()
  # The header's owner: an object library of one empty unit with the flags of the kind, built
  # only for the targets that reuse its header.
  set(_owner norvo_pch_${kind})
  set(_unit "${CMAKE_BINARY_DIR}/pch/${kind}.cpp")
  file(CONFIGURE OUTPUT "${_unit}" CONTENT "// precompiled header: ${kind}\n")
  add_library(${_owner} OBJECT EXCLUDE_FROM_ALL "${_unit}")
  target_link_libraries(${_owner} PRIVATE norvo_warnings)
  if(kind MATCHES "tests")
    target_link_libraries(${_owner} PRIVATE norvo_json GTest::gtest)
  endif()
  target_precompile_headers(${_owner} PRIVATE ${_norvo_pch_${kind}})
  foreach(t IN LISTS _targets)
    target_precompile_headers(${t} REUSE_FROM ${_owner})
    # GCC loses the system-header mark of what comes from a precompiled header, and so reports
    # its known false alarms inside the standard library's inlined string copies (none of them
    # without the header; the Linux build keeps these warnings on for the code itself).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${t} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
    endif()
  endforeach()
endfunction()
