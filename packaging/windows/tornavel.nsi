; The Windows installer, Tornavel-<version>-setup.exe, made by makensis (scripts/package):
;
;   makensis -DVERSION=1.0.0.0 -DX86=<folder> -DX64=<folder> -DICON=<tornavel.ico> \
;            -DOUTFILE=<setup.exe> tornavel.nsi
;
; VERSION is the project's version (CMakeLists.txt), which scripts/package passes on. X86 and
; X64 hold the stripped programs of the two Windows builds, tornavel.conf, LICENSE.txt and
; THIRD-PARTY.txt; ICON is the program's icon, made by the Windows build. The
; 32-bit Tornavel.exe is the program (the gds32.dll that client installs put beside 32-bit
; applications is 32-bit); the 64-bit build goes beside it into x64\, under the same file name
; so that its window's title stays "Tornavel". Everything goes under Program Files\Tornavel,
; with the licence texts, a Start-menu entry, an uninstaller and its entry in the list of
; installed programs.
; /S installs and uninstalls silently.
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
Icon "${ICON}"
UninstallIcon "${ICON}"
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

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The all-users Start menu and the 64-bit registry view, for the installer and the uninstaller.
Function .onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Function un.onInit
  SetShellVarContext all
  SetRegView 64
FunctionEnd

Section "Tornavel"
  SetOutPath "$INSTDIR"
  File "${X86}/Tornavel.exe"
  File "${X86}/tornavel-cli.exe"
  ; Tornavel's licence and those of the code the programs carry, for both builds.
  File "${X86}/LICENSE.txt"
  File "${X86}/THIRD-PARTY.txt"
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
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\Tornavel.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Tornavel.exe,0"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Removes exactly what the installer put there; a folder that still holds files of the user's
; stays.
Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\x64\Tornavel.exe"
  Delete "$INSTDIR\x64\tornavel-cli.exe"
  Delete "$INSTDIR\x64\tornavel.conf"
  RMDir "$INSTDIR\x64"
  Delete "$INSTDIR\Tornavel.exe"
  Delete "$INSTDIR\tornavel-cli.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\THIRD-PARTY.txt"
  Delete "$INSTDIR\tornavel.conf"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
