# 32-bit Windows programs from Debian's MinGW-w64 (posix thread model, for std::thread and
# std::mutex). This machine cannot execute 32-bit programs, not even under Wine, so there is
# no emulator: the build is checked by compiling and by its imports, never run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TORNAVEL_MINGW_TRIPLET i686-w64-mingw32)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
