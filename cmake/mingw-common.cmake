# What both MinGW-w64 toolchains share; TORNAVEL_MINGW_TRIPLET names the target.
set(CMAKE_C_COMPILER ${TORNAVEL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TORNAVEL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TORNAVEL_MINGW_TRIPLET}-windres)

# Libraries and packages come from the target's own root only; programs (wine, the
# compilers' tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TORNAVEL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Headers from the target's root first, then the host's: ibase.h exists only there and is
# the same for every platform. cmake/WindowsBuild.cmake keeps the host's include folder
# itself out of the compile.
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
