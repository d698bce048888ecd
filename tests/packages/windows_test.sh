#!/usr/bin/env bash
# The Windows packages under 64-bit Wine: the two zips hold the stripped programs of their
# architecture, the settings, the README's Windows section, the Turkish guide (UTF-8 with a
# byte-order mark and Windows line ends) and the licence texts (LICENSE.txt, THIRD-PARTY.txt);
# the installer's pages, read from the running installer, speak Turkish on a Turkish system and
# English on another, and its uninstaller the language installed in; the installer installs
# silently, with its files, Start-menu entries and entry in the list of installed programs; the
# installed 64-bit programs start and find their settings, the installed 32-bit window starts
# from Program Files and ends (under 32-bit Wine, when scripts/wintest could set it up); the
# silent uninstall leaves nothing; the page "Check every night" and the Task Scheduler task it
# makes (nightly_check_test.sh), through a stand-in for schtasks.exe and icacls.exe.
#
#   tests/packages/windows_test.sh DIST VERSION WINEPREFIX
#
# WINEPREFIX is a folder of the test's own (made on first use, about 10 s); no display is
# needed except the virtual one the window is started on.
set -euo pipefail

dist=$(realpath "${1:?usage: $0 DIST VERSION WINEPREFIX}")
version=${2:?usage: $0 DIST VERSION WINEPREFIX}
export WINEPREFIX=${3:?usage: $0 DIST VERSION WINEPREFIX}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/packages/check.sh
source "$here/check.sh"
# shellcheck source=scripts/wine-x86.sh
source "$here/../../scripts/wine-x86.sh"

# No Start-menu entries or file types of the host's desktop from Wine (winemenubuilder), and no
# offer to install Mono or Gecko while the prefix is made.
# The 64-bit loader itself: with 32-bit Wine installed, plain `wine` starts the 32-bit one.
export WINELOADER=/usr/lib/wine/wine64
export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
setup=$dist/Tornavel-$version-setup.exe
drive_c=$WINEPREFIX/drive_c
installed=$drive_c/Program\ Files/Tornavel
shortcut=$drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Tornavel.lnk
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tornavel'
unpacked=$(mktemp -d)

# Every Wine call is bounded, so that a hung program fails the test instead of holding it.
wine_run() { timeout 120 "$WINELOADER" "$@"; }
stop_wine() { wineserver -k 2>/dev/null || true; }
# Wine's own schtasks.exe and icacls.exe, put back in place of the stand-in when the test ends
# (a program Wine did not have is removed again).
system32=$drive_c/windows/system32
restore_stand_ins() {
    for program in schtasks icacls; do
        if [[ -f $unpacked/$program.exe ]]; then
            cp "$unpacked/$program.exe" "$system32/$program.exe"
        elif [[ -f $unpacked/stand-in.exe ]]; then
            rm -f "$system32/$program.exe"
        fi
    done
}
trap 'stop_wine; restore_stand_ins; rm -rf "$unpacked"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

step "zips"
conf_lines=$(grep -c '' "$here/../../app/tornavel.conf")
for suffix in win32 win64; do
    zip=$dist/Tornavel-$version-$suffix.zip
    folder=Tornavel-$version-$suffix
    unzip -q "$zip" -d "$unpacked"
    expected="$folder/
$folder/BENIOKU.txt
$folder/LICENSE.txt
$folder/README-Windows.txt
$folder/THIRD-PARTY.txt
$folder/Tornavel.exe
$folder/tornavel-cli.exe
$folder/tornavel.conf"
    expect "$suffix: contents" "$expected" "$(unzip -Z1 "$zip" | LC_ALL=C sort)"
    for program in Tornavel.exe tornavel-cli.exe; do
        file=$unpacked/$folder/$program
        format=$(x86_64-w64-mingw32-objdump -f "$file" | sed -n 's/.*file format //p')
        [[ $suffix == win32 ]] && want=pei-i386 || want=pei-x86-64
        expect "$suffix: $program is $want" "$want" "$format"
        expect "$suffix: $program is stripped" "" "$(x86_64-w64-mingw32-objdump -h "$file" | grep -o '\.debug_[a-z]*' | head -1)"
    done
    expect "$suffix: tornavel.conf with Windows line ends" "$conf_lines" \
        "$(grep -c $'\r$' "$unpacked/$folder/tornavel.conf")"
    expect "$suffix: README-Windows.txt" "## Windows" "$(head -1 "$unpacked/$folder/README-Windows.txt" | tr -d '\r')"
    for text in LICENSE THIRD-PARTY; do
        expect "$suffix: $text.txt is $text with Windows line ends" "" \
            "$(sed 's/$/\r/' "$here/../../$text" | cmp - "$unpacked/$folder/$text.txt" 2>&1)"
    done
    guide=$unpacked/$folder/BENIOKU.txt
    expect "$suffix: BENIOKU.txt starts with the UTF-8 byte-order mark" "efbbbf" "$(head -c 3 "$guide" | xxd -p)"
    iconv -f UTF-8 -t UTF-8 "$guide" >/dev/null 2>&1 && valid=yes || valid=no
    expect "$suffix: BENIOKU.txt is valid UTF-8" yes "$valid"
    expect "$suffix: BENIOKU.txt has Windows line ends only" "$(grep -c '' "$guide")" "$(grep -c $'\r$' "$guide")"
    expect "$suffix: BENIOKU.txt is the guide" "" \
        "$(tail -c +4 "$guide" | tr -d '\r' | cmp - "$here/../../packaging/windows/BENIOKU.txt" 2>&1)"
done

# The 32-bit programs run in this 64-bit prefix when 32-bit Wine was installed before the prefix
# was made: it then holds the 32-bit system too (syswow64).
x86_skip=
if ! x86_programs_run; then
    x86_skip="this kernel runs no 32-bit programs and no emulator is registered for them"
elif ! "$x86_wine" --version >/dev/null 2>&1; then
    x86_skip="32-bit Wine ($x86_wine) is not installed"
fi
x86_system=$drive_c/windows/syswow64/kernel32.dll

step "Wine prefix"
# A prefix left with an installation or the stand-in for schtasks.exe or icacls.exe (an earlier
# run that failed) is made afresh, so that what the uninstaller leaves behind is measured from
# nothing.
stand_in_left=false
for program in schtasks icacls; do
    if [[ -f $system32/$program.exe ]] && ! grep -q "Wine builtin DLL" "$system32/$program.exe"; then
        stand_in_left=true
    fi
done
if [[ -e $installed || -e $shortcut ]] || [[ -z $x86_skip && -f $WINEPREFIX/system.reg && ! -f $x86_system ]] ||
    $stand_in_left; then
    stop_wine
    rm -rf "$WINEPREFIX"
fi
if [[ ! -f $WINEPREFIX/system.reg ]]; then
    mkdir -p "$WINEPREFIX"
    "$WINELOADER" wineboot -i >/dev/null 2>&1
    wineserver -w
fi
wine_run reg delete "$uninstall_key" /f >/dev/null 2>&1 || true

# Wine's schtasks.exe creates no daily task, and Wine keeps no ACLs: the installer's calls of
# both go to a stand-in that records them (schtasks_stand_in.cpp), loaded in place of Wine's own
# by the override.
x86_64-w64-mingw32-g++ -std=c++20 -O1 -municode -static -o "$unpacked/stand-in.exe" \
    "$here/schtasks_stand_in.cpp"
for program in schtasks icacls; do
    if [[ -f $system32/$program.exe ]]; then cp "$system32/$program.exe" "$unpacked/$program.exe"; fi
    cp "$unpacked/stand-in.exe" "$system32/$program.exe"
done
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;schtasks.exe=n;icacls.exe=n" \
    STAND_IN_CALLS='C:\schtasks-calls.txt'

# The installer's pages as another Windows program beside it reads them, on a virtual display.
step "the installer's pages in Turkish and in English"
stop_wine
if xvfb-run -a -s "-screen 0 1280x1024x24" "$here/installer_pages.sh" "$setup" "$unpacked"; then
    expect "installer's pages" ok ok
else
    expect "installer's pages" ok failed
fi

step "silent install"
# On a Turkish system: silent, it takes the system's language.
stop_wine
LC_ALL=tr_TR.UTF-8 wine_run "$setup" /S
wineserver -w
stop_wine
guide_entry=$(dirname "$shortcut")/Tornavel\ -\ Beni\ Oku.lnk
for file in Tornavel.exe tornavel-cli.exe tornavel.conf uninstall.exe LICENSE.txt THIRD-PARTY.txt \
    README-Windows.txt BENIOKU.txt x64/Tornavel.exe x64/tornavel-cli.exe x64/tornavel.conf; do
    expect "installed $file" file "$([[ -f $installed/$file ]] && echo file || echo absent)"
done
# The 32-bit programs are the main ones, the 64-bit ones are in x64\: the same bytes as in the
# zips of their architecture.
for program in Tornavel.exe tornavel-cli.exe; do
    cmp -s "$installed/$program" "$unpacked/Tornavel-$version-win32/$program" &&
        same=yes || same=no
    expect "$program is the 32-bit program" yes "$same"
    cmp -s "$installed/x64/$program" "$unpacked/Tornavel-$version-win64/$program" &&
        same=yes || same=no
    expect "x64/$program is the 64-bit program" yes "$same"
done
expect "settings" "$(tr -d '\r' <"$unpacked/Tornavel-$version-win32/tornavel.conf")" \
    "$(tr -d '\r' <"$installed/tornavel.conf")"
for text in LICENSE.txt THIRD-PARTY.txt README-Windows.txt BENIOKU.txt; do
    cmp -s "$installed/$text" "$unpacked/Tornavel-$version-win32/$text" && same=yes || same=no
    expect "installed $text as in the zips" yes "$same"
done
expect "Start-menu entry" file "$([[ -f $shortcut ]] && echo file || echo absent)"
expect "Start-menu entry of the Turkish guide" file "$([[ -f $guide_entry ]] && echo file || echo absent)"

# "    NAME    REG_SZ    VALUE" lines of the entry in the list of installed programs.
registry=$(wine_run reg query "$uninstall_key" | tr -d '\r')
value() { awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub(/^ +/, ""); print }' <<<"$registry"; }
expect "DisplayName" "Tornavel" "$(value DisplayName)"
expect "DisplayVersion" "$version" "$(value DisplayVersion)"
expect "Publisher" "Tornavel developers" "$(value Publisher)"
expect "UninstallString" '"C:\Program Files\Tornavel\uninstall.exe"' "$(value UninstallString)"
expect "QuietUninstallString" '"C:\Program Files\Tornavel\uninstall.exe" /S' "$(value QuietUninstallString)"
expect "Installer Language" 1055 "$(awk '$1 == "Installer" && $2 == "Language" { print $NF }' <<<"$registry")"

step "the installed 64-bit programs"
cli='C:\Program Files\Tornavel\x64\tornavel-cli.exe'
expect "x64 tornavel-cli.exe --version" "tornavel-cli $version" "$(wine_run "$cli" --version | tr -d '\r')"
# Past its settings (beside it in x64\) the connect goes on to load the client library, which
# this prefix does not have.
set +e
message=$(wine_run "$cli" check 'C:\verkon\data\firma.fdb' 2>&1 | tr -d '\r')
code=$?
set -e
expect "x64 tornavel-cli.exe check: settings found, no client library" "Can't load library gds32.dll " \
    "$(grep -o "Can't load library.*\|Cannot read the settings.*" <<<"$message")"
expect "x64 tornavel-cli.exe check: exit code" 2 "$code"
if xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$here/window_check.sh" Tornavel timeout 60 "$WINELOADER" 'C:\Program Files\Tornavel\x64\Tornavel.exe'; then
    expect "installed 64-bit window" ok ok
else
    expect "installed 64-bit window" ok failed
fi

step "the installed 32-bit window"
if [[ -n $x86_skip ]]; then
    echo "skipped: $x86_skip"
else
    # Started through QEMU's emulator where the kernel runs no 32-bit programs: the first start
    # of a 32-bit program in the prefix takes longer than a 64-bit one.
    if WINDOW_CHECK_SECONDS=180 WINDOW_CHECK_END_SECONDS=60 xvfb-run -a -s "-screen 0 1280x1024x24" \
        "$here/window_check.sh" Tornavel timeout 300 "$x86_wine" 'C:\Program Files\Tornavel\Tornavel.exe'; then
        expect "installed 32-bit window from Program Files" ok ok
    else
        expect "installed 32-bit window from Program Files" ok failed
    fi
fi

step "silent uninstall"
# The uninstaller copies itself away to delete its own file, so the prefix's processes are
# waited for.
wine_run "$installed/uninstall.exe" /S
wineserver -w
expect "program folder removed" absent "$([[ -e $installed ]] && echo present || echo absent)"
expect "Start-menu entry removed" absent "$([[ -e $shortcut ]] && echo present || echo absent)"
expect "Start-menu entry of the guide removed" absent "$([[ -e $guide_entry ]] && echo present || echo absent)"
if wine_run reg query "$uninstall_key" >/dev/null 2>&1; then
    expect "entry in the list of installed programs removed" absent present
else
    expect "entry in the list of installed programs removed" absent absent
fi

step "the nightly check task"
if "$here/nightly_check_test.sh" "$setup"; then
    expect "nightly check task" ok ok
else
    expect "nightly check task" ok failed
fi

finish windows_test
