# 32-bit Windows programs from Debian's MinGW-w64 (posix thread model, for std::thread and
# std::mutex). Built programs run here under 32-bit Wine (wine32:i386; through QEMU's
# user-mode emulator where the kernel cannot run 32-bit programs: scripts/wintest sets that
# up), so tests run through it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TORNAVEL_MINGW_TRIPLET i686-w64-mingw32)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# The 32-bit loader itself, not the `wine` wrapper, which picks a loader by what is installed.
# Named by its place: 32-bit Wine may be installed only after the build is configured.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine)
