# Run by CPack on the staged tree of the Debian package, before it is packed. The program's
# own tree stays under the package prefix; the desktop entry and the icon move to /usr/share,
# where desktops look for them, and /usr/bin gets links to the two programs (the programs find
# their settings from their real location, so a link does not change which file they read).
set(root "${CPACK_TEMPORARY_DIRECTORY}")
set(prefix "${CPACK_PACKAGING_INSTALL_PREFIX}")

foreach(file share/applications/tornavel.desktop share/pixmaps/tornavel.xpm)
  get_filename_component(folder "${root}/usr/${file}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(RENAME "${root}${prefix}/${file}" "${root}/usr/${file}")
endforeach()
foreach(folder share/applications share/pixmaps share)
  file(GLOB left "${root}${prefix}/${folder}/*")
  if(NOT left)
    file(REMOVE_RECURSE "${root}${prefix}/${folder}")
  endif()
endforeach()

file(MAKE_DIRECTORY "${root}/usr/bin")
foreach(program Tornavel tornavel-cli)
  file(CREATE_LINK "${prefix}/bin/${program}" "${root}/usr/bin/${program}" SYMBOLIC)
endforeach()

# The package carries the settings file readable by root only, whatever the group on the
# building machine; postinst opens it to the group firebird.
file(CHMOD "${root}${prefix}/etc/tornavel/tornavel.conf"
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
