# The 32-bit build's tests under 32-bit Wine (the windows-x86 test preset). Every process
# start costs seconds there (the emulator translates Wine's code anew in each process), so
# each test program runs as one test, all its cases in one process: the core's unit tests and
# the client library's calls and calling conventions through the 32-bit fake gds32.dll. The
# window is tested by window_test.py, which scripts/wintest runs against this build too.
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  return()
endif()

# Under QEMU's emulator a Wine process now and then stops for good, waiting for the server
# (seen here with the tests that start child processes: a child and its console host, or the
# test itself), or loses its connection to it ("wine client error: ... Bad file descriptor"):
# the bound ends such a run, and the test preset runs a failed test again, up to five runs.
foreach(program db_tests resync_tests client_beside_tests client_search_tests)
  add_test(NAME x86.${program} COMMAND ${program})
  set_tests_properties(x86.${program} PROPERTIES LABELS x86 TIMEOUT 45)
endforeach()

# The real tornavel-cli.exe as child processes, one test program start per case, so that a
# stop costs one case's run again and not all of them: the check with the direct attempt
# and the retry (DPB, TPB, dialect), the fix of 110 generators in list order each committed,
# the failure at entry 50, both attempts failing, a gds32.dll in the current folder, a
# Turkish path. (A case added to cli_exe_test.cpp is added here too.)
set(cli_cases
  CliExeWithClient.CheckRetriesThroughTheServerAndReportsEachGenerator
  CliExeWithClient.FixSetsEveryGeneratorInListOrderAndCommitsEach
  CliExeWithClient.FixStopsAtAFailingTableWithEveryEarlierOneCommitted
  CliExeWithClient.BothAttemptsFailingEndsWithTheRetrysError
  CliExe.AClientLibraryInTheCurrentFolderIsNotLoaded
  CliExeWithClient.ATurkishPathReachesTheClientInCodePage1254)
foreach(case IN LISTS cli_cases)
  string(REGEX REPLACE "^.*\\." "" name "${case}")
  add_test(NAME x86.cli_exe.${name} COMMAND cli_exe_tests --gtest_filter=${case})
  set_tests_properties(x86.cli_exe.${name} PROPERTIES LABELS x86 TIMEOUT 45)
  if(EXISTS ${TORNAVEL_TEST_LOCALES}/tr_TR.UTF-8/LC_CTYPE)
    set_tests_properties(x86.cli_exe.${name} PROPERTIES
      ENVIRONMENT "LOCPATH=${TORNAVEL_TEST_LOCALES}")
  endif()
endforeach()
