# The manual pages tornavel(1) and tornavel-cli(1), in man/ of the build tree, installed into
# the manual's section 1 (and packed, compressed, into the Debian package).
#
# tornavel-cli's page is made by help2man from the program's own --help, so that its commands
# and options are always the ones the program has; packaging/man/tornavel-cli.h2m adds what
# the help does not say (exit codes, files, examples). The window reads no arguments: its page
# is written by hand. The program is Tornavel, with a capital T, so that name is a link to the
# page tornavel(1).
find_program(TORNAVEL_HELP2MAN help2man REQUIRED)

set(man_source ${CMAKE_CURRENT_LIST_DIR}/man)
set(man_build ${CMAKE_BINARY_DIR}/man)
configure_file(${man_source}/tornavel.1.in ${man_build}/tornavel.1 @ONLY)
# help2man runs this wrapper, named as the program, for the help: packaging/man/cli-help.sh
# adds each subcommand's usage and options to the program's --help.
file(GENERATE OUTPUT ${man_build}/help/tornavel-cli
  CONTENT "#!/bin/sh\nexec '${man_source}/cli-help.sh' '$<TARGET_FILE:tornavel-cli>' \"$@\"\n"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
add_custom_command(OUTPUT ${man_build}/tornavel-cli.1
  COMMAND ${TORNAVEL_HELP2MAN} --no-info --section=1
    --source=Tornavel --version-string=${PROJECT_VERSION}
    --include=${man_source}/tornavel-cli.h2m
    --output=${man_build}/tornavel-cli.1 ${man_build}/help/tornavel-cli
  DEPENDS tornavel-cli ${man_source}/tornavel-cli.h2m ${man_source}/cli-help.sh
  COMMENT "Manual page tornavel-cli(1) from tornavel-cli --help"
  VERBATIM)
add_custom_target(tornavel-man ALL DEPENDS ${man_build}/tornavel-cli.1)

set(man1 ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${man_build}/tornavel.1 ${man_build}/tornavel-cli.1 DESTINATION ${man1})
install(CODE "file(CREATE_LINK tornavel.1
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${man1}/Tornavel.1\" SYMBOLIC)")

# The licence, with the program wherever it is installed.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
