# The Debian package, tornavel_<version>_amd64.deb, made by CPack from the Linux build:
#   cmake --build DIR --target tornavel tornavel-cli tornavel-man
#   cpack --config DIR/CPackConfig.cmake
# scripts/package does both and puts the package into dist/.
#
# The package installs under /usr by the install rules: the programs in /usr/bin, the desktop
# entry, the icon and the manual pages under /usr/share, and the settings file into the
# configuration folder of that prefix, /etc/tornavel/tornavel.conf, where the programs look
# for it. packaging/debian/stage.cmake then puts in what Debian asks of every package: the
# copyright file and the changelog in /usr/share/doc/tornavel, the manual pages compressed,
# and lintian's overrides, and the nightly check: tornavel-check.service and its timer, shipped
# disabled, the script the service runs and the list of databases it checks,
# /etc/tornavel/check.conf.
set(TORNAVEL_DEB_SETTINGS /etc/tornavel/tornavel.conf)
set(TORNAVEL_DEB_CHECK_CONF /etc/tornavel/check.conf)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tornavel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tornavel developers")
set(CPACK_PACKAGE_CONTACT "Tornavel developers <tornavel@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "puts the generators of a Firebird company database back in line with its data")
# Each line of the extended description is sent with a blank in front: 79 columns at most.
set(CPACK_PACKAGE_DESCRIPTION [[
Tornavel sets each generator of a fixed list of tables of a Turkish
accounting and trade application's Firebird or InterBase company database
to the largest ID of its table, so that the next key drawn follows the rows
already stored. It has a small window (Tornavel) and a command-line check
and fix (tornavel-cli).]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# One package for Debian 12 and Debian 13. Qt and the C++ runtime from the programs' own
# imports, as built on the older release (Debian 13's libqt6core6t64 provides libqt6core6);
# {fmt} is compiled in, so no release of libfmt is named. The Firebird client is opened at the
# first connect (dlopen), so no import shows it: libfbclient2 is Firebird 3's client on
# Debian 12 and Firebird 4's on Debian 13, and the programs work with either. The direct
# attempt needs the embedded engine and the retry the local server: the server package of
# either release brings both, and the group firebird that may read the settings (Firebird 4
# first, Debian 13's; Debian 12 has only Firebird 3). Tahoma is the window's face.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS libfbclient2)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "firebird4.0-server | firebird3.0-server, fonts-wine")

# The settings file and the list of the nightly check are configuration files: an
# administrator's changes (the server's password, the databases) survive an upgrade, and a
# purge removes them. postinst gives the settings to the group firebird. The maintainer
# scripts keep the timer as the administrator left it (deb-systemd-helper, as debhelper's
# dh_installsystemd --no-enable writes them): never enabled by the package, stopped on
# removal, and an enabled timer's links removed on purge.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/conffiles.in
  ${CMAKE_BINARY_DIR}/packaging/debian/conffiles @ONLY)
foreach(script postinst prerm postrm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/${script}.in
    ${CMAKE_BINARY_DIR}/packaging/debian/${script} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_BINARY_DIR}/packaging/debian/conffiles
  ${CMAKE_BINARY_DIR}/packaging/debian/postinst
  ${CMAKE_BINARY_DIR}/packaging/debian/prerm
  ${CMAKE_BINARY_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# What stage.cmake adds to the staged tree (CPack hands every CPACK_ variable to it).
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in
  ${CMAKE_BINARY_DIR}/packaging/debian/changelog @ONLY)
set(CPACK_TORNAVEL_CHANGELOG ${CMAKE_BINARY_DIR}/packaging/debian/changelog)
set(CPACK_TORNAVEL_COPYRIGHT ${CMAKE_CURRENT_LIST_DIR}/debian/copyright)
set(CPACK_TORNAVEL_LINTIAN_OVERRIDES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides)
set(CPACK_TORNAVEL_SETTINGS ${TORNAVEL_DEB_SETTINGS})
set(CPACK_TORNAVEL_CHECK_CONF ${TORNAVEL_DEB_CHECK_CONF})
set(CPACK_TORNAVEL_DEBIAN_FILES ${CMAKE_CURRENT_LIST_DIR}/debian)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian/stage.cmake)

include(CPack)
