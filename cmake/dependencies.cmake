# Warnings live in one interface target (presets may add -Werror).
add_library(norvo_warnings INTERFACE)
target_compile_options(norvo_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -Wmissing-declarations)

# nlohmann-json is header-only; the cross build sees only its own folder, not /usr/include.
add_library(norvo_json INTERFACE)
if(CMAKE_CROSSCOMPILING)
  set(_json_dir "${CMAKE_BINARY_DIR}/deps/include")
  if(NOT EXISTS "${_json_dir}/nlohmann/json.hpp")
    if(NOT EXISTS /usr/include/nlohmann/json.hpp)
      message(FATAL_ERROR "nlohmann-json3-dev is not installed")
    endif()
    file(MAKE_DIRECTORY "${_json_dir}")
    file(CREATE_LINK /usr/include/nlohmann "${_json_dir}/nlohmann" SYMBOLIC)
  endif()
  target_include_directories(norvo_json SYSTEM INTERFACE "${_json_dir}")
else()
  find_package(nlohmann_json 3.10 REQUIRED)
  target_link_libraries(norvo_json INTERFACE nlohmann_json::nlohmann_json)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
endif()

if(WIN32)
  # One self-contained executable: static runtime, no MinGW DLLs beside it.
  add_link_options(-static -static-libgcc -static-libstdc++)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
endif()

if(NORVO_TESTS)
  if(CMAKE_CROSSCOMPILING)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  else()
    find_package(GTest REQUIRED)
  endif()
endif()
