# The window test's probe: a Windows program that reads the running window's state from
# outside. The test itself (window_test.py) drives Tornavel.exe under Wine and Xvfb.
add_executable(window_inspector ${CMAKE_CURRENT_LIST_DIR}/window_inspector.cpp)
set_target_properties(window_inspector PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/win/window)
target_compile_definitions(window_inspector PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_options(window_inspector PRIVATE -municode)
target_link_libraries(window_inspector PRIVATE tornavel_runtime tornavel_warnings user32 gdi32)
