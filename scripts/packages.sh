# shellcheck shell=bash
# Debian packages for building, running, testing, fuzzing, benchmarking and packaging
# Tornavel: every list the scripts install from, sourced by them.

# What the program needs to build and run: compiler, CMake, Qt 6 Widgets, the Firebird 3
# client, engine and server, the tools that create a database, and the Tahoma face the
# window uses (Debian's fonts-wine ships one), and help2man for tornavel-cli's manual page.
# GoogleTest is here too because the default build preset builds the tests.
run_packages=(
    build-essential cmake g++ qt6-base-dev libgl-dev
    # The X server's events the window reads while a box is open (app/close_under_box.*)
    pkgconf libxcb1-dev libxcb-xinput-dev
    googletest libgtest-dev libgmock-dev
    firebird3.0-server firebird3.0-utils libfbclient2 firebird-dev
    libcli11-dev libfmt-dev nlohmann-json3-dev
    fonts-wine help2man
)

# What the tests need besides: a virtual display, the tools that drive it, and locale sources.
# shellcheck disable=SC2034  # used by scripts/test
test_packages=(
    "${run_packages[@]}"
    xvfb xauth xdotool x11-utils
    # Xlib for the click tests, which read the pixels of the window's buttons
    libx11-dev
    # The sources of the Turkish locales the tests start programs under (cmake/TestLocales.cmake)
    locales
    # The Debian 13 root of the Firebird 4 tests (scripts/debian13, scripts/fb4server)
    debootstrap
    # Every build compiled through it, so that a later run on the machine rebuilds only what
    # changed (scripts/test-env.sh)
    ccache
    # promtool, which checks tornavel-cli's --metrics-file as Prometheus reads it
    prometheus
)

# What the Windows builds need (scripts/wintest): MinGW-w64 with the posix thread model for
# both architectures, GoogleTest's sources, ibase.h, and Wine to run the 64-bit tests; the
# 32-bit Wine is the list below.
# shellcheck disable=SC2034  # used by scripts/wintest
windows_packages=(
    cmake make
    g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
    googletest firebird-dev
    wine wine64
    python3 xvfb xauth xdotool
    locales
    # The forwarding gds32.dll of the tests on the real engine (winegcc), and that engine: the
    # Linux client it forwards to, the test server and isql-fb.
    wine64-tools
    firebird3.0-server firebird3.0-utils libfbclient2
)

# What the 32-bit Windows programs need to run (scripts/wintest, through scripts/wine-x86.sh):
# 32-bit Wine, its preloader (it reserves Wine's address ranges at once; without it each
# program spends about a minute of the emulator's time finding them) and the i386 X libraries
# that Wine's X driver opens (with XRandR it sees the real screen size). Installed without
# their recommendations. On a kernel that cannot run 32-bit programs, qemu-user-static comes
# first.
# shellcheck disable=SC2034  # used by scripts/wine-x86.sh
windows_x86_packages=(
    wine32:i386 wine32-preloader:i386
    libxrandr2:i386 libxrender1:i386 libxi6:i386 libxcursor1:i386 libxinerama1:i386
    libxcomposite1:i386 libxfixes3:i386
)

# What scripts/fuzz needs besides: clang and its libFuzzer and sanitizer runtimes.
# shellcheck disable=SC2034  # used by scripts/fuzz
fuzz_packages=(
    "${run_packages[@]}"
    clang libclang-rt-14-dev
)

# What scripts/bench needs besides: a virtual display, and Xlib for the window probe; and for
# --instructions, valgrind.
# shellcheck disable=SC2034  # used by scripts/bench
bench_packages=(
    "${run_packages[@]}"
    xvfb libx11-dev
)
# shellcheck disable=SC2034  # used by scripts/bench
bench_instruction_packages=(valgrind)

# What scripts/package needs: both builds, the package tools (dpkg-shlibdeps for CPack's
# Depends, NSIS, zip; Python for the Windows icon), and for --test lintian, the virtual
# display, the tools that drive it and the desktop-entry checker.
# shellcheck disable=SC2034  # used by scripts/package
package_packages=(
    "${run_packages[@]}" "${windows_packages[@]}"
    dpkg-dev nsis zip unzip python3
    xvfb xauth xdotool desktop-file-utils lintian
    # systemd-analyze, which verifies the nightly check's units (a container may lack it)
    systemd
)

# Installs those of the given packages that are missing, noninteractively; as root directly,
# otherwise through sudo. Does nothing when all are installed.
install_missing() {
    local missing=() pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    ((${#missing[@]} == 0)) && return 0

    local as_root=()
    if ((EUID != 0)); then
        if ! command -v sudo >/dev/null; then
            echo "Missing Debian packages: ${missing[*]}" >&2
            echo "Install them as root: apt-get install ${missing[*]}" >&2
            return 1
        fi
        as_root=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    # Several installs may run at once on one machine: wait for the dpkg lock, never fail on it.
    local wait_for_lock=(-o DPkg::Lock::Timeout=600)
    "${as_root[@]}" apt-get "${wait_for_lock[@]}" update
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "${wait_for_lock[@]}" install -y "${missing[@]}" </dev/null
}
