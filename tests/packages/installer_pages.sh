#!/usr/bin/env bash
# The installer's pages, read from the running installer under 64-bit Wine by another Windows
# program beside it (installer_probe.cpp, built here with MinGW-w64) and answered as a user
# would: on a Turkish system (LC_ALL=tr_TR.UTF-8, Wine's UI language) the language page offers
# Türkçe and every page speaks Turkish, on an English one English; the licence page shows the
# MIT licence; the finish page offers to run Tornavel now. The language chosen is kept beside
# the installation, the Start menu gets the guide of that language, and the uninstaller speaks
# it on an English system too. Each language's installation is removed again.
#
#   xvfb-run -a tests/packages/installer_pages.sh SETUP SCRATCH-FOLDER
#
# WINEPREFIX, WINELOADER and the Wine variables come from tests/packages/windows_test.sh.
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
# entry, the uninstaller's title and its heading.
pages() {
    local locale=$1 id=$2 offered=$3 title=$4 welcome=$5 licence=$6 folder=$7 finish=$8 run=$9
    local guide=${10} untitle=${11} unheading=${12}
    stop_wine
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
    unset LC_ALL
}

pages tr_TR.UTF-8 1055 Türkçe "Tornavel Kurulumu" "Tornavel Kurulum sihirbazına hoş geldiniz" \
    "Lisans Sözleşmesi" "Hedef dizini seçimi" "Tornavel Kurulum sihirbazı tamamlanıyor." \
    "Tornavel'i şimdi çalıştır" "Tornavel - Beni Oku" "Tornavel Kaldırma" \
    "Tornavel Programını Kaldır"
pages en_US.UTF-8 1033 English "Tornavel Setup" "Welcome to Tornavel Setup" \
    "License Agreement" "Choose Install Location" "Completing Tornavel Setup" \
    "Run Tornavel now" "Tornavel - Read Me" "Tornavel Uninstall" "Uninstall Tornavel"
stop_wine

finish installer_pages
