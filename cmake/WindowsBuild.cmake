# Settings of the Windows builds (MinGW-w64), included by the top-level CMakeLists.txt.

# ibase.h is the same header on every platform (it declares the entry points __stdcall when
# _WIN32 is defined), but the host's include folder that holds it must not enter a Windows
# compile: its C headers would hide MinGW's. The header alone is copied into the build tree,
# and that folder is the Firebird include folder of the Windows builds.
find_file(TORNAVEL_HOST_IBASE_H ibase.h
  PATHS /usr/include /usr/local/include
  PATH_SUFFIXES firebird
  NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(TORNAVEL_FIREBIRD_INCLUDE_COPY ${CMAKE_BINARY_DIR}/firebird-include)
configure_file(${TORNAVEL_HOST_IBASE_H} ${TORNAVEL_FIREBIRD_INCLUDE_COPY}/ibase.h COPYONLY)
set(FIREBIRD_INCLUDE_DIR ${TORNAVEL_FIREBIRD_INCLUDE_COPY} CACHE PATH
  "Folder of ibase.h for the Windows builds" FORCE)

# The programs and DLLs carry their own C++ runtime (libstdc++, libgcc, winpthread), so they
# import nothing but Windows' own DLLs.
target_link_options(tornavel_runtime INTERFACE -static)

# A Windows build is proven mostly by compiling, so a warning fails it.
target_compile_options(tornavel_warnings INTERFACE -Werror)

# GoogleTest is built from its sources with the same compiler. Its test lists are read when
# the tests run, through the emulator, since the programs cannot run at build time.
set(TORNAVEL_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
