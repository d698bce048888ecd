#!/usr/bin/env bash
# The installer's pages, read from the running installer under 64-bit Wine by another Windows
# program beside it (installer_probe.cpp, built here with MinGW-w64) and answered as a user
# would: on a Turkish system (LC_ALL=tr_TR.UTF-8, Wine's UI language) the language page offers
# Türkçe and every page speaks Turkish, on an English one English; the licence page shows the
# MIT licence; the page "Her gece kontrol et" / "Check every night" comes unticked with the
# application's data folder and 02:30, and ticked (on the Turkish system, with another time) it
# makes the installer create the task (recorded by the stand-in for schtasks.exe that
# windows_test.sh puts in place); the finish page offers to run Tornavel now. The language chosen
# is kept beside the installation, the Start menu gets the guide of that language, and the
# uninstaller speaks it on an English system too. Each language's installation is removed again,
# the task with it.
#
#   xvfb-run -a tests/packages/installer_pages.sh SETUP SCRATCH-FOLDER
#
# WINEPREFIX, WINELOADER, the Wine variables and STAND_IN_CALLS come from
# tests/packages/windows_test.sh.
set -euo pipefail

setup=${1:?usage: $0 SETUP SCRATCH-FOLDER}
scratch=${2:?usage: $0 SETUP SCRATCH-FOLDER}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/packages/check.sh
source "$here/check.sh"

installed=$WINEPREFIX/drive_c/Program\ Files/Tornavel
start_menu=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tornavel'
licence_first_line=$(head -1 "$here/../../LICENSE")
probe=$scratch/installer_probe.exe
x86_64-w64-mingw32-g++ -std=c++20 -O1 -municode -static -o "$probe" "$here/installer_probe.cpp"
language_page="Kurulum Dili / Installer Language"
# The stand-in's record of the calls of schtasks.exe; the folder the page offers must exist for a
# task to be made of it.
calls=$WINEPREFIX/drive_c/schtasks-calls.txt
data_folder='C:\verkon\data'
mkdir -p "$WINEPREFIX/drive_c/verkon/data"
recorded() { if [[ -f $calls ]]; then tr -d '\r' <"$calls"; fi; }
# The arguments of the recorded calls of schtasks.exe alone, each ending in "--" (the record
# holds the calls of icacls.exe that take the log folder over too, each after its program's name).
task_calls() {
    recorded | awk '$0 == "schtasks" { on = 1; next } on { print } $0 == "--" { on = 0 }'
}

stop_wine() { wineserver -k 2>/dev/null || true; }
# The probe, bounded: texts TITLE [TEXT], press TITLE ID, uncheck TITLE TEXT; its arguments as
# the hexadecimal digits of their UTF-8 bytes.
probe() {
    local command=$1 argument
    local -a hex=()
    shift
    for argument in "$@"; do hex+=("$(printf %s "$argument" | xxd -p | tr -d '\n')"); done
    timeout 90 "$WINELOADER" "$probe" "$command" "${hex[@]}" | tr -d '\r'
}

# shows NAME TEXTS LINE...: each LINE is one of the texts shown.
shows() {
    local name=$1 shown=$2 line
    shift 2
    for line in "$@"; do
        if grep -qxF -- "$line" <<<"$shown"; then
            expect "$name: \"$line\"" "$line" "$line"
        else
            expect "$name: \"$line\"" "$line" "$(tr '\n' '|' <<<"$shown")"
        fi
    done
}

# pages LOCALE LANGUAGE-ID then the texts: the language offered, the setup window's title, the
# welcome, licence, folder and finish pages' headings, the run-now box, the guide's Start-menu
# entry, the uninstaller's title and its heading, the nightly check page's heading (its box's
# text too); then the time to tick that box with, or "" to leave it.
pages() {
    local locale=$1 id=$2 offered=$3 title=$4 welcome=$5 licence=$6 folder=$7 finish=$8 run=$9
    local guide=${10} untitle=${11} unheading=${12} nightly=${13} nightly_time=${14}
    stop_wine
    rm -f "$calls"
    export LC_ALL=$locale
    timeout 300 "$WINELOADER" "$setup" &
    local setup_pid=$!
    shows "$locale: language page" "$(probe texts "$language_page")" "$offered" \
        "Lütfen bir dil seçin.  Please select a language."
    probe press "$language_page" "1"
    shows "$locale: welcome page" "$(probe texts "$title" "$welcome")" "$title" "$welcome"
    probe press "$title" 1
    local shown
    shown=$(probe texts "$title" "$licence")
    shows "$locale: licence page" "$shown" "$licence"
    expect "$locale: licence page shows the MIT licence" yes \
        "$(grep -qF -- "$licence_first_line" <<<"$shown" && echo yes || echo no)"
    probe press "$title" 1
    shows "$locale: folder page" "$(probe texts "$title" "$folder")" "$folder" \
        'C:\Program Files\Tornavel'
    probe press "$title" 1
    # Twice: the heading and the box.
    shown=$(probe texts "$title" "$nightly")
    expect "$locale: nightly check page: heading and box" 2 "$(grep -cxF -- "$nightly" <<<"$shown")"
    shows "$locale: nightly check page" "$shown" "$data_folder" 02:30
    expect "$locale: nightly check not ticked" unchecked "$(probe state "$title" "$nightly")"
    if [[ -n $nightly_time ]]; then
        probe check "$title" "$nightly"
        probe settext "$title" 02:30 "$nightly_time"
        expect "$locale: nightly check ticked" checked "$(probe state "$title" "$nightly")"
    fi
    probe press "$title" 1
    shows "$locale: finish page" "$(probe texts "$title" "$finish")" "$finish" "$run"
    probe uncheck "$title" "$run"
    probe press "$title" 1
    wait "$setup_pid" || true
    wineserver -w

    expect "$locale: language kept for the uninstaller" "$id" \
        "$(timeout 60 "$WINELOADER" reg query "$uninstall_key" /v "Installer Language" |
            tr -d '\r' | awk '$1 == "Installer" { print $NF }')"
    expect "$locale: Start-menu entry of the guide" file \
        "$([[ -f $start_menu/$guide.lnk ]] && echo file || echo absent)"
    expect "$locale: the Turkish guide installed" file \
        "$([[ -f $installed/BENIOKU.txt ]] && echo file || echo absent)"
    if [[ -n $nightly_time ]]; then
        expect "$locale: the page's task created" \
            "/Create|/F|/TN|Tornavel\Nightly check|/SC|DAILY|/ST|$nightly_time|/RU|SYSTEM|/TR|" \
            "$(task_calls | head -11 | tr '\n' '|')"
        expect "$locale: the task checks the page's folder" yes \
            "$(task_calls | sed -n 12p | grep -qF " check --timeout 600 \"$data_folder\" > " && echo yes || echo no)"
    else
        expect "$locale: no task" "" "$(recorded)"
    fi
    rm -f "$calls"

    # The uninstaller speaks the language installed in, on an English system too.
    stop_wine
    export LC_ALL=C.UTF-8
    timeout 120 "$WINELOADER" "$installed/uninstall.exe" &
    local uninstall_pid=$!
    shows "$locale: uninstaller" "$(probe texts "$untitle" "$unheading")" "$untitle" "$unheading"
    probe press "$untitle" 2
    wait "$uninstall_pid" || true
    timeout 120 "$WINELOADER" "$installed/uninstall.exe" /S
    wineserver -w
    expect "$locale: uninstalled" absent \
        "$([[ -e $installed || -e $start_menu/$guide.lnk ]] && echo present || echo absent)"
    if [[ -n $nightly_time ]]; then
        expect "$locale: the uninstaller removed the task" \
            "/Delete|/TN|Tornavel\Nightly check|/F|--|" "$(task_calls | tr '\n' '|')"
    fi
    unset LC_ALL
}

pages tr_TR.UTF-8 1055 Türkçe "Tornavel Kurulumu" "Tornavel Kurulum sihirbazına hoş geldiniz" \
    "Lisans Sözleşmesi" "Hedef dizini seçimi" "Tornavel Kurulum sihirbazı tamamlanıyor." \
    "Tornavel'i şimdi çalıştır" "Tornavel - Beni Oku" "Tornavel Kaldırma" \
    "Tornavel Programını Kaldır" "Her gece kontrol et" 04:45
pages en_US.UTF-8 1033 English "Tornavel Setup" "Welcome to Tornavel Setup" \
    "License Agreement" "Choose Install Location" "Completing Tornavel Setup" \
    "Run Tornavel now" "Tornavel - Read Me" "Tornavel Uninstall" "Uninstall Tornavel" \
    "Check every night" ""
stop_wine

finish installer_pages
