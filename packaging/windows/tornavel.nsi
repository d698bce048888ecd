; The Windows installer, Tornavel-<version>-setup.exe, made by makensis (scripts/package):
;
;   makensis -DVERSION=1.0.0.0 -DX86=<folder> -DX64=<folder> -DICON=<tornavel.ico> \
;            -DOUTFILE=<setup.exe> tornavel.nsi
;
; VERSION is the project's version (CMakeLists.txt), which scripts/package passes on. X86 and
; X64 hold the stripped programs of the two Windows builds, tornavel.conf, LICENSE.txt,
; THIRD-PARTY.txt, README-Windows.txt and the Turkish guide BENIOKU.txt; ICON is the program's
; icon, made by the Windows build. The
; 32-bit Tornavel.exe is the program (the gds32.dll that client installs put beside 32-bit
; applications is 32-bit); the 64-bit build goes beside it into x64\, under the same file name
; so that its window's title stays "Tornavel". Everything goes under Program Files\Tornavel,
; with the licence texts, the guides, a Start-menu entry for the program and one for the guide
; in the installer's language, an uninstaller and its entry in the list of installed programs.
;
; The pages are Modern UI's: the language, welcome, licence (MIT), folder, then the page "Check
; every night" (nightly-check.nsh: a Task Scheduler task that checks a folder's company databases
; each night, not ticked by default), progress and finish (run Tornavel now). The language offered first is the system's UI language when it is Turkish,
; English otherwise; the choice is kept in the uninstall entry, and the uninstaller speaks it.
; /S installs and uninstalls silently, in the system's UI language; /NIGHTLY=1 /TIME=HH:MM
; /FOLDER=... give the nightly check's page's values on the command line.
;
; The installer itself is a 64-bit program: it runs on every 64-bit Windows (and under 64-bit
; Wine, where the installer is tested), and it writes to the 64-bit Program Files folder and
; registry view, where the 32-bit program runs as well as the 64-bit one.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define PRODUCT "Tornavel"
!define PUBLISHER "Tornavel developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define UNINSTALLER "uninstall.exe"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; Installing again proposes the folder of the installation there is.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (c) 2026 the Tornavel developers (MIT licence)"

!include "MUI2.nsh"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

; The language chosen is remembered beside the installation: offered first when installing
; again, and the uninstaller's own.
!define MUI_LANGDLL_REGISTRY_ROOT HKLM
!define MUI_LANGDLL_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MUI_LANGDLL_REGISTRY_VALUENAME "Installer Language"
!define MUI_LANGDLL_ALWAYSSHOW
!define MUI_LANGDLL_WINDOWTITLE "Kurulum Dili / Installer Language"
!define MUI_LANGDLL_INFO "Lütfen bir dil seçin.$\r$\nPlease select a language."

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${X86}/LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
Page custom NightlyPage NightlyPageLeave
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\Tornavel.exe"
!define MUI_FINISHPAGE_RUN_TEXT "$(RunNow)"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\$(GuideFile)"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "$(ShowGuide)"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first is the one for every system whose UI language is neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Turkish"
!insertmacro MUI_RESERVEFILE_LANGDLL

; makensis works in the script's folder.
!include "nightly-check.nsh"

LangString RunNow ${LANG_ENGLISH} "&Run Tornavel now"
LangString RunNow ${LANG_TURKISH} "Tornavel'i şimdi çalıştır"
LangString ShowGuide ${LANG_ENGLISH} "&Show the Read Me"
LangString ShowGuide ${LANG_TURKISH} "Kullanım kılavuzunu göster"
; The guide in the installer's language and its Start-menu entry; the names stay ASCII.
LangString GuideFile ${LANG_ENGLISH} "README-Windows.txt"
LangString GuideFile ${LANG_TURKISH} "BENIOKU.txt"
LangString GuideLink ${LANG_ENGLISH} "Tornavel - Read Me"
LangString GuideLink ${LANG_TURKISH} "Tornavel - Beni Oku"
LangString ProgramComment ${LANG_ENGLISH} \
  "Sets the generators of a company database to the largest ID of their tables"
LangString ProgramComment ${LANG_TURKISH} \
  "Firma veritabanındaki sayaçları (generator) tablolarındaki en büyük ID değerine getirir"

; The all-users Start menu and the 64-bit registry view, for the installer and the uninstaller.
Function .onInit
  SetShellVarContext all
  SetRegView 64
  !insertmacro MUI_LANGDLL_DISPLAY
  Call NightlyInit
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
  !insertmacro MUI_UNGETLANGUAGE
FunctionEnd

Section "Tornavel"
  SetOutPath "$INSTDIR"
  File "${X86}/Tornavel.exe"
  File "${X86}/tornavel-cli.exe"
  ; Tornavel's licence and those of the code the programs carry, for both builds.
  File "${X86}/LICENSE.txt"
  File "${X86}/THIRD-PARTY.txt"
  File "${X86}/README-Windows.txt"
  File "${X86}/BENIOKU.txt"
  ; The settings hold the server's password, which an administrator may have changed: a
  ; reinstall keeps the file in place.
  SetOverwrite off
  File "${X86}/tornavel.conf"
  SetOverwrite on

  ; The 64-bit programs read the settings beside themselves too.
  SetOutPath "$INSTDIR\x64"
  File "${X64}/Tornavel.exe"
  File "${X64}/tornavel-cli.exe"
  SetOverwrite off
  File "${X64}/tornavel.conf"
  SetOverwrite on

  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\Tornavel.exe" "" "" 0 SW_SHOWNORMAL \
    "" "$(ProgramComment)"
  CreateShortcut "$SMPROGRAMS\$(GuideLink).lnk" "$INSTDIR\$(GuideFile)"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Tornavel.exe,0"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegStr HKLM "${UNINSTALL_KEY}" "${MUI_LANGDLL_REGISTRY_VALUENAME}" $LANGUAGE

  Call NightlyInstall
SectionEnd

; Removes exactly what the installer put there; a folder that still holds files of the user's
; stays.
Section "Uninstall"
  Call un.NightlyRemove
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  ; Either language's guide entry: the one of the language installed in is there.
  Delete "$SMPROGRAMS\Tornavel - Read Me.lnk"
  Delete "$SMPROGRAMS\Tornavel - Beni Oku.lnk"
  Delete "$INSTDIR\x64\Tornavel.exe"
  Delete "$INSTDIR\x64\tornavel-cli.exe"
  Delete "$INSTDIR\x64\tornavel.conf"
  RMDir "$INSTDIR\x64"
  Delete "$INSTDIR\Tornavel.exe"
  Delete "$INSTDIR\tornavel-cli.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\THIRD-PARTY.txt"
  Delete "$INSTDIR\README-Windows.txt"
  Delete "$INSTDIR\BENIOKU.txt"
  Delete "$INSTDIR\tornavel.conf"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
