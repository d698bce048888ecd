# The locales the tests start programs under, made with the system's localedef into a folder of
# the build (found through LOCPATH) instead of the system's locale list: a Turkish one in UTF-8
# (the users' own) and one in ISO-8859-9 (a character set other than UTF-8). Debian's locales
# package holds their sources. Sets TORNAVEL_TEST_LOCALES to the folder, or to "" when a locale
# could not be made.
set(TORNAVEL_TEST_LOCALES_DIR ${CMAKE_BINARY_DIR}/test-locales)
find_program(TORNAVEL_LOCALEDEF localedef)
set(TORNAVEL_TEST_LOCALES ${TORNAVEL_TEST_LOCALES_DIR})
foreach(charset UTF-8 ISO-8859-9)
  set(locale_dir ${TORNAVEL_TEST_LOCALES_DIR}/tr_TR.${charset})
  if(TORNAVEL_LOCALEDEF AND NOT EXISTS ${locale_dir}/LC_CTYPE)
    file(MAKE_DIRECTORY ${TORNAVEL_TEST_LOCALES_DIR})
    execute_process(COMMAND ${TORNAVEL_LOCALEDEF} -i tr_TR -f ${charset} ${locale_dir}
      OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(NOT EXISTS ${locale_dir}/LC_CTYPE)
    message(WARNING "No tr_TR.${charset} locale for the tests (localedef and Debian's locales "
      "package make it): the tests under a Turkish locale fail")
    set(TORNAVEL_TEST_LOCALES "")
  endif()
endforeach()
