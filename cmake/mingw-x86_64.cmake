# 64-bit Windows programs from Debian's MinGW-w64 (posix thread model, for std::thread and
# std::mutex). Built programs run here under Wine, so tests run through it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TORNAVEL_MINGW_TRIPLET x86_64-w64-mingw32)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# The 64-bit loader itself, not the `wine` wrapper: once 32-bit Wine is installed too, the
# wrapper always starts the 32-bit loader, which cannot run a 64-bit program.
find_program(TORNAVEL_WINE wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TORNAVEL_WINE})
