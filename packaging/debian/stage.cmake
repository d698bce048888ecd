# Run by CPack on the staged tree of the Debian package, before it is packed: what Debian asks
# of every package besides the install rules' files.
#   /usr/share/doc/tornavel/copyright     machine-readable, the licence of Tornavel and of
#                                         the code the programs carry or link
#   /usr/share/doc/tornavel/changelog.gz  a native package's changelog
#   /usr/share/man/man1/*.1.gz            the manual pages, compressed, the link to them too
#   /usr/share/lintian/overrides/tornavel the deliberate mode of the settings file, explained
#   /usr/lib/systemd/system/tornavel-check.service, tornavel-check.timer
#                                         the nightly check, shipped disabled
#   /usr/libexec/tornavel/tornavel-check  what the service runs: check.conf into one
#                                         tornavel-cli check
#   /etc/tornavel/check.conf              the databases it checks (a configuration file)
set(root "${CPACK_TEMPORARY_DIRECTORY}")
set(doc "${root}/usr/share/doc/tornavel")

# gzip FILE into FILE.gz at the highest compression, without a name or time inside, so that
# the same input makes the same package.
function(compress file)
  execute_process(COMMAND gzip -9 -n -f "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endfunction()

# The licence is in the copyright file; the install rules' own copy of it goes.
file(REMOVE_RECURSE "${root}/usr/share/doc/Tornavel")
file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${CPACK_TORNAVEL_COPYRIGHT}" "${doc}/copyright")
file(COPY_FILE "${CPACK_TORNAVEL_CHANGELOG}" "${doc}/changelog")
compress("${doc}/changelog")

set(man1 "${root}/usr/share/man/man1")
file(REMOVE "${man1}/Tornavel.1")
foreach(page tornavel tornavel-cli)
  compress("${man1}/${page}.1")
endforeach()
file(CREATE_LINK tornavel.1.gz "${man1}/Tornavel.1.gz" SYMBOLIC)

set(overrides "${root}/usr/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(COPY_FILE "${CPACK_TORNAVEL_LINTIAN_OVERRIDES}" "${overrides}/tornavel")

set(units "${root}/usr/lib/systemd/system")
file(MAKE_DIRECTORY "${units}" "${root}/usr/libexec/tornavel")
foreach(unit tornavel-check.service tornavel-check.timer)
  file(COPY_FILE "${CPACK_TORNAVEL_DEBIAN_FILES}/${unit}" "${units}/${unit}")
endforeach()
file(COPY_FILE "${CPACK_TORNAVEL_DEBIAN_FILES}/tornavel-check" "${root}/usr/libexec/tornavel/tornavel-check")
file(CHMOD "${root}/usr/libexec/tornavel/tornavel-check" PERMISSIONS OWNER_READ OWNER_WRITE
  OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(COPY_FILE "${CPACK_TORNAVEL_DEBIAN_FILES}/check.conf" "${root}${CPACK_TORNAVEL_CHECK_CONF}")

# Every file readable by all, whatever the umask of the building machine; the settings file
# readable by root only, whatever its group there: postinst opens it to the group firebird.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${root}/usr/share/*" "${units}/*"
  "${root}${CPACK_TORNAVEL_CHECK_CONF}")
foreach(file ${files})
  if(NOT IS_SYMLINK "${file}")
    file(CHMOD "${file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
file(CHMOD "${root}${CPACK_TORNAVEL_SETTINGS}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
