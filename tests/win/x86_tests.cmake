# The 32-bit build's tests under 32-bit Wine (the windows-x86 test preset). Every process
# start costs seconds there (the emulator translates Wine's code anew in each process), so
# each test program runs as one test, all its cases in one process: the core's unit tests,
# the client library's calls and calling conventions through the 32-bit fake gds32.dll, and
# the real tornavel-cli.exe as child processes with the fake beside it. The window is
# tested by window_test.py, which scripts/wintest runs against this build too.
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  return()
endif()

# Under QEMU's emulator a Wine process now and then stops for good, waiting for the server
# like its partner (seen here once in about twenty starts: a child and its console host):
# the bound ends such a run, and the test preset runs a failed test once more.
foreach(program db_tests resync_tests client_beside_tests client_search_tests cli_exe_tests)
  add_test(NAME x86.${program} COMMAND ${program})
  set_tests_properties(x86.${program} PROPERTIES LABELS x86 TIMEOUT 300)
endforeach()
if(EXISTS ${TORNAVEL_TEST_LOCALES}/tr_TR.UTF-8/LC_CTYPE)
  set_tests_properties(x86.cli_exe_tests PROPERTIES ENVIRONMENT "LOCPATH=${TORNAVEL_TEST_LOCALES}")
endif()
