# shellcheck shell=bash
# 32-bit Windows programs under 32-bit Wine; sourced by scripts/wintest and the package test.
#
# Where the kernel cannot execute 32-bit Linux programs itself, they run through QEMU's
# user-mode emulator, registered with binfmt_misc for i386 programs. 32-bit Wine (wine32:i386)
# is then an ordinary Debian package. Both are system-wide: the registration is only made when
# no i386 one exists, and 64-bit programs keep being started with the 64-bit loader
# (/usr/lib/wine/wine64), which neither the registration nor wine32 changes.

# The loader of 32-bit programs, and the one server of both architectures: the 64-bit
# server serves 32-bit programs too and stays out of the emulator.
# shellcheck disable=SC2034  # used by the scripts that source this one
x86_wine=/usr/lib/wine/wine
# shellcheck disable=SC2034
x86_wineserver=/usr/lib/wine/wineserver64
# Under the emulator Wine needs the whole 32-bit address space reserved up front, or it cannot
# map the page it shares with the server ("failed to map the shared user data: c0000018").
# Natively the variable means nothing.
export QEMU_RESERVED_VA=0xffff0000

binfmt=/proc/sys/fs/binfmt_misc
# The i386 registration as qemu-user-static's own binfmt file has it, with the F flag: the
# emulator is opened at registration, so it runs in any mount namespace and chroot.
x86_registration=':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F'

# Whether a 32-bit Linux program runs here: the smallest i386 program, which only exits.
x86_programs_run() {
    local probe status
    probe=$(mktemp)
    # ELF header, one loadable segment at 0x08048000, then xor ebx,ebx; mov eax,1; int 0x80.
    printf '%b' '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00' \
        '\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00' \
        '\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00' \
        '\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08' \
        '\x5d\x00\x00\x00\x5d\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00' \
        '\x31\xdb\xb8\x01\x00\x00\x00\xcd\x80' >"$probe"
    chmod +x "$probe"
    "$probe" 2>/dev/null
    status=$?
    rm -f "$probe"
    return "$status"
}

# Whether some binfmt_misc entry already takes i386 programs.
x86_registered() {
    local entry
    for entry in "$binfmt"/*; do
        [[ -f $entry && $entry != */register && $entry != */status ]] || continue
        grep -q '^interpreter .*qemu-i386' "$entry" 2>/dev/null && return 0
    done
    return 1
}

# Makes 32-bit programs run: the emulator and its registration where the kernel cannot run
# them. Returns non-zero with the reason in x86_unavailable when that cannot be done.
x86_enable_programs() {
    x86_unavailable=
    x86_programs_run && return 0
    if ((EUID != 0)); then
        x86_unavailable="this kernel does not run 32-bit programs, and registering QEMU's emulator for them needs root"
        return 1
    fi
    if ! { apt-get -o DPkg::Lock::Timeout=600 -qq update >/dev/null &&
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
            --no-install-recommends qemu-user-static </dev/null >/dev/null; }; then
        x86_unavailable="qemu-user-static could not be installed"
        return 1
    fi
    if [[ ! -e $binfmt/register ]] && ! mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null; then
        x86_unavailable="binfmt_misc cannot be mounted at $binfmt (a container without that right?)"
        return 1
    fi
    if ! x86_registered; then
        if ! printf '%s' "$x86_registration" 2>/dev/null >"$binfmt/register"; then
            x86_unavailable="the kernel refused the registration of QEMU's i386 emulator in $binfmt"
            return 1
        fi
    fi
    if ! x86_programs_run; then
        x86_unavailable="32-bit programs do not run even with QEMU's emulator registered ($(cat "$binfmt/status" 2>/dev/null) binfmt_misc)"
        return 1
    fi
}

# Installs 32-bit Wine (wine32:i386, its preloader and the X libraries its X driver opens) when
# missing (the list windows_x86_packages of scripts/packages.sh); 32-bit programs must run
# already.
x86_install_wine() {
    local missing=() pkg
    # shellcheck disable=SC2154  # from scripts/packages.sh
    for pkg in "${windows_x86_packages[@]}"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$pkg")
    done
    ((${#missing[@]} == 0)) && return 0
    if ((EUID != 0)); then
        x86_unavailable="32-bit Wine is missing (${missing[*]}); install it as root"
        return 1
    fi
    echo "Installing 32-bit Wine: ${missing[*]}"
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
    if ! { apt-get -o DPkg::Lock::Timeout=600 -qq update >/dev/null &&
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
            --no-install-recommends "${missing[@]}" </dev/null >/dev/null; }; then
        x86_unavailable="32-bit Wine (${missing[*]}) could not be installed"
        return 1
    fi
}

# Everything the 32-bit programs need; says why not when they cannot run here.
x86_prepare() {
    x86_enable_programs || return 1
    x86_install_wine || return 1
    if ! "$x86_wine" --version >/dev/null 2>&1; then
        x86_unavailable="the 32-bit Wine loader $x86_wine does not start"
        return 1
    fi
}
