# Reads the connection lines of the shipped settings file at configure time and writes them as
# C++ string literals into shipped_settings.h: TORNAVEL_SHIPPED_CONNECTION_LINES (the lines in
# file order, comma-separated) and TORNAVEL_SHIPPED_PASSWORD (the value of password=, which the
# test server gives SYSDBA). Targets that need them link tornavel_shipped_settings.

set(tornavel_settings_file ${PROJECT_SOURCE_DIR}/app/tornavel.conf)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tornavel_settings_file})

file(STRINGS ${tornavel_settings_file} tornavel_settings_lines)
set(TORNAVEL_SHIPPED_CONNECTION_LINES "")
set(TORNAVEL_SHIPPED_PASSWORD "")
foreach(line IN LISTS tornavel_settings_lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  string(REPLACE "\\" "\\\\" literal "${line}")
  string(REPLACE "\"" "\\\"" literal "${literal}")
  if(NOT TORNAVEL_SHIPPED_CONNECTION_LINES STREQUAL "")
    string(APPEND TORNAVEL_SHIPPED_CONNECTION_LINES ", ")
  endif()
  string(APPEND TORNAVEL_SHIPPED_CONNECTION_LINES "\"${literal}\"")
  if(literal MATCHES "^password=(.*)$")
    set(TORNAVEL_SHIPPED_PASSWORD "\"${CMAKE_MATCH_1}\"")
  endif()
endforeach()
if(TORNAVEL_SHIPPED_PASSWORD STREQUAL "")
  message(FATAL_ERROR "${tornavel_settings_file} has no password= line")
endif()

configure_file(${CMAKE_CURRENT_LIST_DIR}/shipped_settings.h.in
  ${CMAKE_BINARY_DIR}/generated/shipped_settings.h @ONLY)
add_library(tornavel_shipped_settings INTERFACE)
target_include_directories(tornavel_shipped_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
