#!/usr/bin/env bash
# The installer's nightly check task under 64-bit Wine, given on the command line of silent
# installs. Wine's schtasks.exe cannot create a daily task and Wine keeps no ACLs, so a stand-in
# takes the place of schtasks.exe and icacls.exe (schtasks_stand_in.cpp, put into system32 by
# windows_test.sh): it records each call's program and arguments as they would read them, fails
# on demand, answers icacls /save with an ACL of the test's choice, and schtasks /Run runs the
# task's command as Task Scheduler would start it, so that the command line is checked twice:
# as written, and by what cmd.exe and tornavel-cli make of it (the folder a check reports, the
# log and the one before it, the exit code). Checked: the task of a folder with blanks, Turkish
# letters and a trailing backslash, given unquoted as Windows passes it; the same folder in
# quotes from a batch file; a reinstall keeping the task, /NIGHTLY=0 removing it; values that
# cannot make a task (an installation outside Program Files among them) refused before anything
# is installed; no task without /NIGHTLY=1; the icacls commands that take the log folder over,
# in their order, before every task, and no task (the one before removed) when one of them
# fails or the ACL read back is not the one asked for; logs left in the folder deleted; the
# uninstaller removing the task and its logs.
#
#   tests/packages/nightly_check_test.sh SETUP
#
# WINEPREFIX, WINELOADER, WINEDLLOVERRIDES (the stand-in's override) and STAND_IN_CALLS come from
# tests/packages/windows_test.sh.
set -euo pipefail

setup=${1:?usage: $0 SETUP}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/packages/check.sh
source "$here/check.sh"

drive_c=$WINEPREFIX/drive_c
installed=$drive_c/Program\ Files/Tornavel
calls=$drive_c/schtasks-calls.txt
log=$drive_c/ProgramData/Tornavel/nightly-check.log
old_log=$drive_c/ProgramData/Tornavel/nightly-check.old.log
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tornavel'
task='Tornavel\Nightly check'
cmd='C:\windows\system32\cmd.exe'
cli='C:\Program Files\Tornavel\tornavel-cli.exe'
log_folder='C:\ProgramData\Tornavel'

# Wine passes Turkish letters between its command lines and ours in the Unix locale's character
# set: a Turkish UTF-8 locale, made here with localedef (Debian's locales package) unless the
# system has one.
if ! LC_ALL=tr_TR.UTF-8 locale charmap 2>/dev/null | grep -qx UTF-8; then
    export LOCPATH
    LOCPATH=$(mktemp -d)
    trap 'rm -rf "$LOCPATH"' EXIT
    localedef -i tr_TR -f UTF-8 "$LOCPATH/tr_TR.UTF-8" 2>/dev/null || true
fi
export LC_ALL=tr_TR.UTF-8

stop_wine() { wineserver -k 2>/dev/null || true; }
# install ARGUMENT...: the installer, silent (on a Turkish system); sets code; the calls it made
# are then in $calls alone.
install() {
    rm -f "$calls"
    stop_wine
    set +e
    timeout 180 "$WINELOADER" "$setup" /S "$@"
    code=$?
    set -e
    wineserver -w
}
# The calls recorded; icacls /save's file, in the installer's own temporary folder, as
# PLUGINSDIR\log-folder.acl.
recorded() {
    if [[ -f $calls ]]; then
        tr -d '\r' <"$calls" | sed 's/^.*\\log-folder\.acl$/PLUGINSDIR\\log-folder.acl/'
    fi
}
# The registry value NAME of the uninstall entry, or "absent". reg writes in the OEM code page
# (857 on a Turkish system).
value() {
    timeout 60 "$WINELOADER" reg query "$uninstall_key" /v "$1" 2>/dev/null |
        iconv -f CP857 -t UTF-8 | tr -d '\r' |
        awk -v name="$1" '$1 == name { $1 = ""; $2 = ""; sub(/^ +/, ""); print; found = 1 }
            END { if (!found) print "absent" }'
}
# take_over [N]: the first N (all four by default) icacls calls that take the log folder over:
# its owner, its ACL reset, the only writers, the ACL read back.
take_over() {
    local steps=(
        "/setowner *S-1-5-32-544"
        "/reset"
        "/inheritance:r /grant:r *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F *S-1-5-32-545:(OI)(CI)RX"
        "/save PLUGINSDIR\log-folder.acl"
    )
    local i words
    for ((i = 0; i < ${1:-4}; i++)); do
        read -ra words <<<"${steps[i]}"
        printf '%s\n' icacls "$log_folder" "${words[@]}" /L /Q --
    done
}
# create FOLDER TIME: the log folder taken over, then the recorded /Create call of a task over
# FOLDER at TIME, as schtasks splits it.
create() {
    take_over
    printf '%s\n' schtasks /Create /F /TN "$task" /SC DAILY /ST "$2" /RU SYSTEM /TR \
        "\"$cmd\" /d /s /c \"cd /d \"$log_folder\" && (move /y nightly-check.log nightly-check.old.log >nul 2>&1 & \"$cli\" check --timeout 600 \"$1\" > nightly-check.log 2>&1)\"" --
}
delete_call=$(printf '%s\n' schtasks /Delete /TN "$task" /F --)

# The folder as an administrator would name it: blanks, Turkish letters, a trailing backslash.
folder='C:\Şirket Verileri\data'
mkdir -p "$drive_c/Şirket Verileri/data"

step "a task over a folder, from the command line"
# Unquoted, the folder reaches the installer's command line as Windows passes it from cmd.exe:
# Wine joins its words with a blank.
# shellcheck disable=SC1003  # a backslash at the end of a word
install /NIGHTLY=1 /TIME=03:15 '/FOLDER=C:\Şirket' 'Verileri\data\'
expect "installed" 0 "$code"
expect "schtasks /Create" "$(create "$folder" 03:15)" "$(recorded)"
# The task run as Task Scheduler runs it. Its program is the 32-bit tornavel-cli.exe, which this
# 64-bit prefix may not run (or only through an emulator, a minute a start): the 64-bit one,
# whose command line is read by the same code, stands in its place for this run.
cp "$installed/x64/tornavel-cli.exe" "$installed/tornavel-cli.exe"
rm -f "$calls"
timeout 180 "$WINELOADER" schtasks.exe /Run /TN "$task"
wineserver -w
# The folder holds no database: tornavel-cli says so and ends with 2, which cmd.exe returns.
run_call=$(printf '%s\n' schtasks /Run /TN "$task" "exit 2" --)
expect "schtasks /Run: tornavel-cli's exit code" "$run_call" "$(recorded)"
shown=$(iconv -f UTF-8 -t UTF-8 "$log" 2>/dev/null || iconv -f CP1254 -t UTF-8 "$log")
expect "the log: tornavel-cli's report on that folder" \
    "No database (*.fdb, *.gdb) in the folder $folder." \
    "$(tr -d '\r' <<<"$shown" | grep -o 'No database .*' | head -1)"
# The next run moves that report aside and writes its own into a fresh file.
printf 'the report of the night before\r\n' >"$log"
rm -f "$calls"
timeout 180 "$WINELOADER" schtasks.exe /Run /TN "$task"
wineserver -w
expect "schtasks /Run again: tornavel-cli's exit code" "$run_call" "$(recorded)"
expect "the night before's log moved aside" "the report of the night before" \
    "$(tr -d '\r' <"$old_log")"
expect "the new log: the report alone" 0 "$(grep -c 'night before' "$log" || true)"
expect "the folder kept for the next install" "$folder" "$(value NightlyCheckFolder)"
expect "the time kept for the next install" 03:15 "$(value NightlyCheckTime)"

step "installing again"
install
expect "silent, without options: the task kept" "0 $(create "$folder" 03:15)" "$code $(recorded)"
install /NIGHTLY=0
expect "/NIGHTLY=0: the task removed" "0 $delete_call" "$code $(recorded)"
expect "/NIGHTLY=0: nothing kept" "absent absent" "$(value NightlyCheckFolder) $(value NightlyCheckTime)"
install
expect "then silent, without options: no task" "0 " "$code $(recorded)"

step "the folder in quotes, from a batch file"
# A batch file passes its line as it stands; cmd.exe reads it in the OEM code page, so its
# folder is plain ASCII.
mkdir -p "$drive_c/Company Data"
windows_setup=$(timeout 60 "$WINELOADER" winepath -w "$setup" | tr -d '\r')
printf '@"%s" /S /NIGHTLY=1 /FOLDER="C:\\Company Data" /TIME=23:59\r\n' "$windows_setup" \
    >"$drive_c/nightly-install.cmd"
rm -f "$calls"
stop_wine
timeout 180 "$WINELOADER" cmd /c 'C:\nightly-install.cmd'
wineserver -w
expect "/FOLDER=\"...\"" "$(create 'C:\Company Data' 23:59)" "$(recorded)"
rm -f "$drive_c/nightly-install.cmd"

step "values that cannot make a task"
# name | arguments: refused with exit code 2 before anything is installed or scheduled.
while IFS='|' read -r name arguments; do
    # shellcheck disable=SC2086  # the arguments are words
    install $arguments
    expect "$name: refused" "2 " "$code $(recorded)"
done <<'EOF'
a time past 23:59|/NIGHTLY=1 /TIME=24:00
a time without minutes|/NIGHTLY=1 /TIME=2
a time of letters|/NIGHTLY=1 /TIME=ab:cd
a network share|/NIGHTLY=1 /FOLDER=\\server\companies
a relative folder|/NIGHTLY=1 /FOLDER=data
a folder with %|/NIGHTLY=1 /FOLDER=C:\100%\data
/NIGHTLY neither 1 nor 0|/NIGHTLY=yes
an installation outside Program Files|/NIGHTLY=1 /D=C:\Tornavel
a way out of Program Files|/NIGHTLY=1 /D=C:\Program Files\..\Tornavel
EOF
expect "the task of before kept" 'C:\Company Data' "$(value NightlyCheckFolder)"

step "the log folder taken over"
# Logs a user left in the folder are deleted before the task is made.
mkdir -p "$(dirname "$log")"
printf 'left by a user\r\n' | tee "$log" >"$old_log"
install
expect "silent, the task kept, its folder taken over" "0 $(create 'C:\Company Data' 23:59)" \
    "$code $(recorded)"
expect "logs left there deleted" "absent absent" \
    "$([[ -e $log ]] && echo present || echo absent) $([[ -e $old_log ]] && echo present || echo absent)"
# name | the icacls argument that fails, or - | the ACL icacls /save reads back, or - | the
# icacls calls made: no task, and the task of before removed.
while IFS='|' read -r name failing acl made; do
    [[ $failing == - ]] && failing=
    [[ $acl == - ]] && acl=
    STAND_IN_FAIL=$failing STAND_IN_ACL=$acl install
    expect "$name: refused, the task removed" "2 $(take_over "$made")"$'\n'"$delete_call" \
        "$code $(recorded)"
    expect "$name: nothing kept" "absent absent" \
        "$(value NightlyCheckFolder) $(value NightlyCheckTime)"
    # The task back, for the next case (the folder unquoted, as from cmd.exe).
    install /NIGHTLY=1 /TIME=23:59 '/FOLDER=C:\Company' Data
done <<'EOF'
its owner not set|/setowner|-|1
its ACL not reset|/reset|-|2
the writers not set|/grant:r|-|3
the ACL not read back|/save|-|4
another writer read back|-|D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)(A;OICI;0x1301bf;;;AU)|4
an inherited ACL read back|-|D:AI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)|4
the users' entry read back as a writer's|-|D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)|4
an entry in place of another|-|D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)|4
EOF
# name | the ACL icacls /save reads back: the task made.
while IFS='|' read -r name acl; do
    STAND_IN_ACL=$acl install
    expect "$name: the task made" "0 $(create 'C:\Company Data' 23:59)" "$code $(recorded)"
done <<'EOF'
the ACL read back without the inherited flag|D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)
its entries read back in another order|D:PAI(A;OICI;0x1200a9;;;BU)(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)
EOF

step "uninstall"
# shellcheck disable=SC1003  # a backslash at the end of a word
install /NIGHTLY=1 '/FOLDER=C:\'
expect "a drive's root, the time kept" "0 $(create 'C:\.' 23:59)" "$code $(recorded)"
rm -f "$calls"
stop_wine
timeout 120 "$WINELOADER" "$installed/uninstall.exe" /S
wineserver -w
expect "the task removed" "$delete_call" "$(recorded)"
expect "its logs and folder removed" absent \
    "$([[ -e $(dirname "$log") ]] && echo present || echo absent)"
# The stand-in's record and the task it kept, the test's folders.
rm -f "$calls" "$calls.task"
rm -rf "$drive_c/Şirket Verileri" "$drive_c/Company Data"

finish nightly_check_test
