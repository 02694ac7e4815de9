# Resolves the permission manifest (capabilities/permissions/*.json) and the capabilities
# (capabilities/*.json) into the table of allowed and denied commands that the program
# carries: ${NORVO_GENERATED_DIR}/norvo/capabilities.h. Nothing is read at run time.
#
# Included by the project at configure time (NORVO_CFG_* of config.cmake in scope), or run in
# script mode: cmake -DCAPABILITIES_DIR=<dir> -DSITE_HOST=<host> -DDEV_ORIGIN=<origin>
#                    -DOUT=<header> -P cmake/capabilities.cmake

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()
set(_norvo_capabilities_script "${CMAKE_CURRENT_LIST_FILE}")
if(NOT COMMAND norvo_json_string)
  include("${CMAKE_CURRENT_LIST_DIR}/config.cmake")
endif()

# Reads an optional JSON value; sets <out> to <default> when the member is absent.
function(_norvo_cap_get out json default)
  string(JSON value ERROR_VARIABLE err GET "${json}" ${ARGN})
  if(err)
    set(value "${default}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Reads a JSON array of strings into a CMake list; an absent member gives an empty list.
function(_norvo_cap_strings out file json)
  set(items "")
  string(JSON type ERROR_VARIABLE err TYPE "${json}" ${ARGN})
  if(NOT err)
    if(NOT type STREQUAL "ARRAY")
      string(JOIN "." where ${ARGN})
      message(FATAL_ERROR "${file}: \"${where}\" must be an array of strings")
    endif()
    string(JSON n LENGTH "${json}" ${ARGN})
    if(n GREATER 0)
      math(EXPR last "${n} - 1")
      foreach(i RANGE ${last})
        string(JSON item_type TYPE "${json}" ${ARGN} ${i})
        string(JSON item GET "${json}" ${ARGN} ${i})
        if(NOT item_type STREQUAL "STRING" OR item STREQUAL "" OR item MATCHES "[;\\\\\"]")
          string(JOIN "." where ${ARGN})
          message(FATAL_ERROR "${file}: \"${where}\" item ${i} is not a usable string")
        endif()
        list(APPEND items "${item}")
      endforeach()
    endif()
  endif()
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

function(_norvo_cap_read file out_json)
  file(READ "${file}" json)
  string(JSON type ERROR_VARIABLE err TYPE "${json}")
  if(err OR NOT type STREQUAL "OBJECT")
    message(FATAL_ERROR "${file}: not a JSON object ${err}")
  endif()
  set(${out_json} "${json}" PARENT_SCOPE)
endfunction()

# norvo_resolve_capabilities(<capabilities dir> <site host[:port]> <dev origin> <header out>)
# Sets NORVO_CAPABILITY_FILES in the caller's scope to the files it read.
function(norvo_resolve_capabilities dir site_host dev_origin out)
  file(GLOB permission_files LIST_DIRECTORIES false "${dir}/permissions/*.json")
  file(GLOB capability_files LIST_DIRECTORIES false "${dir}/*.json")
  list(SORT permission_files)
  list(SORT capability_files)
  if(NOT capability_files)
    message(FATAL_ERROR "${dir}: no capability file")
  endif()

  # The permission manifest: identifier -> allowed and denied commands.
  set(known "")
  foreach(file IN LISTS permission_files)
    _norvo_cap_read("${file}" json)
    string(JSON n ERROR_VARIABLE err LENGTH "${json}" permissions)
    if(err)
      message(FATAL_ERROR "${file}: \"permissions\" must be an array")
    endif()
    if(n EQUAL 0)
      continue()
    endif()
    math(EXPR last "${n} - 1")
    foreach(i RANGE ${last})
      string(JSON id ERROR_VARIABLE err GET "${json}" permissions ${i} identifier)
      if(err OR NOT id MATCHES "^[a-z0-9]+(-[a-z0-9]+)*$")
        message(FATAL_ERROR "${file}: permission ${i} has no valid \"identifier\"")
      endif()
      if(id IN_LIST known)
        message(FATAL_ERROR "${file}: permission \"${id}\" is defined twice")
      endif()
      list(APPEND known "${id}")
      _norvo_cap_strings(allow "${file}" "${json}" permissions ${i} commands allow)
      _norvo_cap_strings(deny "${file}" "${json}" permissions ${i} commands deny)
      foreach(command IN LISTS allow deny)
        if(NOT command MATCHES "^[a-z][a-z0-9_]*$")
          message(FATAL_ERROR "${file}: permission \"${id}\" names an invalid command \"${command}\"")
        endif()
      endforeach()
      set(perm_allow_${id} "${allow}")
      set(perm_deny_${id} "${deny}")
    endforeach()
  endforeach()

  # Capabilities: each allowed or denied command gets one grant per execution context.
  set(window_arrays "")
  set(capability_index 0)
  set(allowed_commands "")
  set(denied_commands "")
  foreach(file IN LISTS capability_files)
    _norvo_cap_read("${file}" json)
    _norvo_cap_get(cap_id "${json}" "" identifier)
    if(cap_id STREQUAL "")
      message(FATAL_ERROR "${file}: the capability has no \"identifier\"")
    endif()
    _norvo_cap_strings(windows "${file}" "${json}" windows)
    if(NOT windows)
      message(FATAL_ERROR "${file}: capability \"${cap_id}\" names no window")
    endif()
    _norvo_cap_get(local "${json}" OFF local)
    _norvo_cap_strings(urls "${file}" "${json}" remote urls)
    _norvo_cap_strings(permissions "${file}" "${json}" permissions)

    set(windows_name "windows_${capability_index}")
    set(items "")
    foreach(w IN LISTS windows)
      norvo_json_string(lit "${w}")
      list(APPEND items "${lit}")
    endforeach()
    string(JOIN ", " items ${items})
    string(APPEND window_arrays
           "inline constexpr std::string_view ${windows_name}[] = {${items}};  // ${cap_id}\n")
    math(EXPR capability_index "${capability_index} + 1")

    set(grants "")
    if(local)
      string(APPEND grants "    {Context::local, {}, ${windows_name}},\n")
    endif()
    foreach(url IN LISTS urls)
      string(REPLACE "{siteHost}" "${site_host}" url "${url}")
      string(REPLACE "{devOrigin}" "${dev_origin}" url "${url}")
      norvo_json_string(lit "${url}")
      string(APPEND grants "    {Context::remote, ${lit}, ${windows_name}},\n")
    endforeach()
    if(grants STREQUAL "")
      message(FATAL_ERROR "${file}: capability \"${cap_id}\" allows neither local pages nor remote URLs")
    endif()

    foreach(id IN LISTS permissions)
      if(NOT id IN_LIST known)
        message(FATAL_ERROR
                "${file}: capability \"${cap_id}\" names an unknown permission \"${id}\" "
                "(known: ${known})")
      endif()
      foreach(command IN LISTS perm_allow_${id})
        string(APPEND allow_grants_${command} "${grants}")
        list(APPEND allowed_commands "${command}")
      endforeach()
      foreach(command IN LISTS perm_deny_${id})
        string(APPEND deny_grants_${command} "${grants}")
        list(APPEND denied_commands "${command}")
      endforeach()
    endforeach()
  endforeach()

  # Entries keyed by command name in byte order.
  set(grant_arrays "")
  foreach(kind allowed denied)
    if(kind STREQUAL "allowed")
      set(prefix allow)
    else()
      set(prefix deny)
    endif()
    list(REMOVE_DUPLICATES ${kind}_commands)
    list(SORT ${kind}_commands COMPARE STRING CASE SENSITIVE)
    list(LENGTH ${kind}_commands count_${kind})
    set(entries_${kind} "")
    foreach(command IN LISTS ${kind}_commands)
      string(APPEND grant_arrays
             "inline constexpr Grant ${prefix}_${command}[] = {\n${${prefix}_grants_${command}}};\n")
      string(APPEND entries_${kind} "    Entry{\"${command}\", detail::${prefix}_${command}},\n")
    endforeach()
  endforeach()

  set(text "// Generated from capabilities/ and app.json by cmake/capabilities.cmake; do not edit.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace norvo::capabilities {

enum class Context : unsigned char { local, remote };

struct Grant {
  Context context;
  std::string_view url;                        // URL pattern constructor string (remote only)
  std::span<const std::string_view> windows;   // glob patterns of window labels
};

struct Entry {
  std::string_view command;
  std::span<const Grant> grants;
};

namespace detail {
${window_arrays}${grant_arrays}}  // namespace detail

// Commands a page may call, in byte order of their names.
inline constexpr std::array<Entry, ${count_allowed}> allowed = {
${entries_allowed}};

// Commands refused even where a grant above allows them.
inline constexpr std::array<Entry, ${count_denied}> denied = {
${entries_denied}};

}  // namespace norvo::capabilities
")
  file(WRITE "${out}.tmp" "${text}")
  file(COPY_FILE "${out}.tmp" "${out}" ONLY_IF_DIFFERENT)
  file(REMOVE "${out}.tmp")
  set(NORVO_CAPABILITY_FILES ${permission_files} ${capability_files} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  norvo_resolve_capabilities("${CAPABILITIES_DIR}" "${SITE_HOST}" "${DEV_ORIGIN}" "${OUT}")
  return()
endif()

# Re-run the configure step when a capability or permission file is added or changed.
file(GLOB _norvo_cap_watch CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/capabilities/*.json"
     "${CMAKE_SOURCE_DIR}/capabilities/permissions/*.json")
norvo_resolve_capabilities("${CMAKE_SOURCE_DIR}/capabilities" "${NORVO_CFG_BASE_HOST}"
                           "${NORVO_CFG_DEV_ORIGIN}" "${NORVO_GENERATED_DIR}/norvo/capabilities.h")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${NORVO_CAPABILITY_FILES} "${_norvo_capabilities_script}")

# A capability naming a permission nobody defined must stop the build.
if(NORVO_TESTS)
  set(_fixture "${CMAKE_BINARY_DIR}/capabilities-fixture")
  file(WRITE "${_fixture}/permissions/page_ready.json" [=[
{ "permissions": [ { "identifier": "allow-page-ready", "commands": { "allow": ["page_ready"] } } ] }
]=])
  file(WRITE "${_fixture}/default.json" [=[
{ "identifier": "main", "windows": ["main"], "local": true,
  "permissions": ["allow-page-ready", "allow-page-redy"] }
]=])
  add_test(NAME capabilities_unknown_permission
           COMMAND "${CMAKE_COMMAND}" "-DCAPABILITIES_DIR=${_fixture}" -DSITE_HOST=example.org
                   -DDEV_ORIGIN=http://localhost:1 "-DOUT=${_fixture}/capabilities.h"
                   -P "${_norvo_capabilities_script}")
  set_tests_properties(capabilities_unknown_permission PROPERTIES
    PASS_REGULAR_EXPRESSION "capability[ \n]+\"main\"[ \n]+names[ \n]+an[ \n]+unknown[ \n]+permission[ \n]+\"allow-page-redy\"")
endif()
