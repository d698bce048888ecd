# Run by CPack on the staged tree of the Debian package, before it is packed: what Debian asks
# of every package besides the install rules' files.
#   /usr/share/doc/tornavel/copyright     machine-readable, the licence of Tornavel and of
#                                         the code the programs carry or link
#   /usr/share/doc/tornavel/changelog.gz  a native package's changelog
#   /usr/share/man/man1/*.1.gz            the manual pages, compressed, the link to them too
#   /usr/share/lintian/overrides/tornavel the deliberate mode of the settings file, explained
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

# Every file readable by all, whatever the umask of the building machine; the settings file
# readable by root only, whatever its group there: postinst opens it to the group firebird.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${root}/usr/share/*")
foreach(file ${files})
  if(NOT IS_SYMLINK "${file}")
    file(CHMOD "${file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()
file(CHMOD "${root}${CPACK_TORNAVEL_SETTINGS}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
