; The installer's page "Her gece kontrol et" / "Check every night", included by tornavel.nsi:
; when its box is ticked (it is not by default), the installer creates the Task Scheduler task
; "Tornavel\Nightly check", which checks every company database of a folder each day at a time,
; as SYSTEM (so also when nobody is logged on), with its report in a log of %ProgramData%:
;
;   "C:\Windows\system32\cmd.exe" /d /s /c "cd /d "C:\ProgramData\Tornavel" && (move /y
;       nightly-check.log nightly-check.old.log >nul 2>&1 & "<INSTDIR>\tornavel-cli.exe" check
;       --timeout 600 "<FOLDER>" > nightly-check.log 2>&1)"
;
; --timeout 600 gives each database at most ten minutes: a server that stops answering is
; reported as timed out (exit code 4) instead of holding the task until the next night's.
;
; cmd.exe is there for the redirection: with /s it drops the first and the last quote of what
; follows /c and runs the rest as it stands, so each path keeps its own quotes. The last
; night's log is moved aside first (a move renames a link itself, never what it points to), so
; that the report goes into a fresh file that cmd.exe creates; the exit code of the group is
; tornavel-cli's, and a log folder that cannot be entered runs nothing.
;
; What SYSTEM runs and writes, no ordinary user can change: the task is made only for an
; installation under Program Files (whose ACL lets only administrators change it), and the log
; folder is made, or taken over when it is there (any user may create it first), with icacls:
; Administrators its owner, its ACL reset and then only SYSTEM and Administrators writers and
; the users readers, nothing inherited; then its ACL is read back (icacls /save) and compared.
; Neither it nor the two logs in it may be a link or a junction (a reparse point), and logs
; left there are deleted. Any of that failing refuses the task with the reason. The folder is a
; full local path (X:\...) without a trailing backslash (a quote after one would read as an
; escaped quote) and without % (cmd.exe would expand it) or ". Task Scheduler keeps at most 261
; characters of a task's command. The task's last run result is tornavel-cli's exit code.
;
; The folder, the time and whether there is a task are kept in the uninstall entry: installing
; again shows them, a silent install keeps them, unticking the box removes the task, and the
; uninstaller removes it. From the command line (a silent install included):
;
;   /NIGHTLY=1 /TIME=02:30 /FOLDER=C:\verkon\data    create the task (or replace it)
;   /NIGHTLY=0                                       no task; removes the one there is
;
; A value that cannot make a task ends the installer before it installs anything, with exit
; code 2 and the page's message.

!include "nsDialogs.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define NIGHTLY_TASK "Tornavel\Nightly check"
!define NIGHTLY_LOG "nightly-check.log"
!define NIGHTLY_OLD_LOG "nightly-check.old.log"
; The log folder's ACL as icacls /save writes it, after the folder is taken over: protected,
; full control for SYSTEM and Administrators, read and execute for the users, in any order;
; its owner is Administrators.
!define NIGHTLY_ACE_SYSTEM "(A;OICI;FA;;;SY)"
!define NIGHTLY_ACE_ADMINISTRATORS "(A;OICI;FA;;;BA)"
!define NIGHTLY_ACE_USERS "(A;OICI;0x1200a9;;;BU)"
!define NIGHTLY_LOG_ACL "${NIGHTLY_ACE_SYSTEM}${NIGHTLY_ACE_ADMINISTRATORS}${NIGHTLY_ACE_USERS}"
; The accounting application's data folder, where the window's file dialog starts too.
!define NIGHTLY_DEFAULT_FOLDER "C:\verkon\data"
!define NIGHTLY_DEFAULT_TIME "02:30"
; The most seconds one database may take (tornavel-cli --timeout).
!define NIGHTLY_TIMEOUT 600
!define NIGHTLY_TASK_MAX 261

Var NightlyCheck ; 1 when a task is to be there
Var NightlyHad ; 1 when the installation there is made one
Var NightlyFolder
Var NightlyTime
Var NightlyTask ; the task's command
Var NightlyError ; why the values cannot make a task, or empty
Var NightlyBox
Var NightlyFolderField
Var NightlyFolderButton
Var NightlyTimeField

LangString NightlyTitle ${LANG_ENGLISH} "Check every night"
LangString NightlyTitle ${LANG_TURKISH} "Her gece kontrol et"
LangString NightlySubtitle ${LANG_ENGLISH} \
  "A task of the Task Scheduler that checks the company databases every night."
LangString NightlySubtitle ${LANG_TURKISH} \
  "Firma veritabanlarını her gece denetleyen bir Görev Zamanlayıcı görevi."
LangString NightlyExplanation ${LANG_ENGLISH} \
  'When ticked, the installer creates the task "${NIGHTLY_TASK}": every day at the time below, also when nobody is logged on, it checks each company database (*.fdb, *.gdb) in the folder with "tornavel-cli check". It changes nothing.'
LangString NightlyExplanation ${LANG_TURKISH} \
  'İşaretlenirse kurulum "${NIGHTLY_TASK}" görevini oluşturur: her gün aşağıdaki saatte, kimse oturum açmamışken de, klasördeki her firma veritabanını (*.fdb, *.gdb) "tornavel-cli check" ile denetler. Hiçbir şeyi değiştirmez.'
LangString NightlyFolderLabel ${LANG_ENGLISH} "Folder:"
LangString NightlyFolderLabel ${LANG_TURKISH} "Klasör:"
LangString NightlyBrowse ${LANG_ENGLISH} "Browse..."
LangString NightlyBrowse ${LANG_TURKISH} "Gözat..."
LangString NightlyTimeLabel ${LANG_ENGLISH} "Time (HH:MM):"
LangString NightlyTimeLabel ${LANG_TURKISH} "Saat (SS:DD):"
LangString NightlyLogNote ${LANG_ENGLISH} \
  "The report of the last night is in $APPDATA\Tornavel\${NIGHTLY_LOG}; the task's last run result is tornavel-cli's exit code (0: nothing behind, nothing failed)."
LangString NightlyLogNote ${LANG_TURKISH} \
  "Son gecenin raporu $APPDATA\Tornavel\${NIGHTLY_LOG} dosyasındadır; görevin son çalışma sonucu tornavel-cli'nin çıkış kodudur (0: geride kalan yok, hata yok)."
LangString NightlyBadTime ${LANG_ENGLISH} \
  "The time must be HH:MM, from 00:00 to 23:59 (for example 02:30): $NightlyTime"
LangString NightlyBadTime ${LANG_TURKISH} \
  "Saat SS:DD biçiminde, 00:00 ile 23:59 arasında olmalı (örneğin 02:30): $NightlyTime"
LangString NightlyBadFolder ${LANG_ENGLISH} \
  "Enter the full path of a folder on this computer (for example ${NIGHTLY_DEFAULT_FOLDER}). The task runs as SYSTEM, which sees no network share and no mapped drive: $NightlyFolder"
LangString NightlyBadFolder ${LANG_TURKISH} \
  "Bu bilgisayardaki bir klasörün tam yolunu girin (örneğin ${NIGHTLY_DEFAULT_FOLDER}). Görev SYSTEM hesabıyla çalışır; ağ paylaşımlarını ve eşlenmiş sürücüleri göremez: $NightlyFolder"
LangString NightlyBadCharacter ${LANG_ENGLISH} \
  'The task cannot run a command that holds % or " in a name: $NightlyTask'
LangString NightlyBadCharacter ${LANG_TURKISH} \
  'Görev, bir adında % ya da " bulunan bir komutu çalıştıramaz: $NightlyTask'
LangString NightlyTooLong ${LANG_ENGLISH} \
  "The task's command is longer than ${NIGHTLY_TASK_MAX} characters; choose a folder with a shorter path: $NightlyTask"
LangString NightlyTooLong ${LANG_TURKISH} \
  "Görevin komutu ${NIGHTLY_TASK_MAX} karakterden uzun; yolu daha kısa bir klasör seçin: $NightlyTask"
LangString NightlyOutsideProgramFiles ${LANG_ENGLISH} \
  "The nightly task runs as SYSTEM, so it runs Tornavel only from a folder that ordinary users cannot change: install into $PROGRAMFILES64 for the task. Other users may change the files of $INSTDIR."
LangString NightlyOutsideProgramFiles ${LANG_TURKISH} \
  "Gece görevi SYSTEM hesabıyla çalışır; bu yüzden Tornavel'i yalnızca sıradan kullanıcıların değiştiremediği bir klasörden çalıştırır: görev için $PROGRAMFILES64 içine kurun. $INSTDIR içindeki dosyaları başka kullanıcılar değiştirebilir."
LangString NightlyLogFolderFailed ${LANG_ENGLISH} \
  'The task "${NIGHTLY_TASK}" was not created: its log folder $APPDATA\Tornavel could not be made writable by SYSTEM and Administrators alone ($0). Tornavel is installed; remove or repair that folder and install again.'
LangString NightlyLogFolderFailed ${LANG_TURKISH} \
  '"${NIGHTLY_TASK}" görevi oluşturulmadı: günlük klasörü $APPDATA\Tornavel yalnızca SYSTEM ve Administrators yazabilecek hale getirilemedi ($0). Tornavel kuruldu; o klasörü silin ya da onarın ve yeniden kurun.'
LangString NightlyNoFolder ${LANG_ENGLISH} "There is no such folder: $NightlyFolder"
LangString NightlyNoFolder ${LANG_TURKISH} "Böyle bir klasör yok: $NightlyFolder"
LangString NightlyBadOption ${LANG_ENGLISH} "/NIGHTLY= takes 1 (a task) or 0 (none)."
LangString NightlyBadOption ${LANG_TURKISH} "/NIGHTLY= 1 (görev) ya da 0 (görev yok) alır."
LangString NightlyTaskFailed ${LANG_ENGLISH} \
  'The task "${NIGHTLY_TASK}" could not be created (schtasks: $0). Tornavel is installed; README-Windows.txt shows how to create the task by hand.'
LangString NightlyTaskFailed ${LANG_TURKISH} \
  '"${NIGHTLY_TASK}" görevi oluşturulamadı (schtasks: $0). Tornavel kuruldu; görevi elle oluşturmak için BENIOKU.txt dosyasına bakın.'

; 1 in $0 when $1 is made of decimal digits only (and is not empty), else 0.
Function NightlyDigits
  Push $2
  Push $3
  StrCpy $0 0
  StrCpy $2 0
  ${Do}
    StrCpy $3 $1 1 $2
    ${If} $3 == ""
      ${ExitDo}
    ${EndIf}
    ${If} $3 S< "0"
    ${OrIf} $3 S> "9"
      StrCpy $0 0
      ${ExitDo}
    ${EndIf}
    StrCpy $0 1
    IntOp $2 $2 + 1
  ${Loop}
  Pop $3
  Pop $2
FunctionEnd

; 1 in $0 when $1 holds the text $2, else 0.
Function NightlyHolds
  Push $3
  Push $4
  Push $5
  StrCpy $0 0
  StrCpy $3 0
  StrLen $5 $2
  ${Do}
    StrCpy $4 $1 $5 $3
    ${If} $4 == ""
      ${ExitDo}
    ${ElseIf} $4 == $2
      StrCpy $0 1
      ${ExitDo}
    ${EndIf}
    IntOp $3 $3 + 1
  ${Loop}
  Pop $5
  Pop $4
  Pop $3
FunctionEnd

; 1 in $0 when $1 starts with $2 (in any case), else 0.
Function NightlyStartsWith
  Push $3
  StrLen $0 $2
  StrCpy $3 $1 $0
  ${If} $3 == $2
    StrCpy $0 1
  ${Else}
    StrCpy $0 0
  ${EndIf}
  Pop $3
FunctionEnd

; The folder made plain (blanks around it and trailing backslashes dropped; a drive's root
; as X:\.), the task's command in $NightlyTask, and in $NightlyError why these cannot make a
; task (empty when they can).
Function NightlyValidate
  Push $0
  Push $1
  Push $2
  StrCpy $NightlyError ""

  ; The time: HH:MM, 00:00 to 23:59, as schtasks /ST takes it.
  StrCpy $1 $NightlyTime 2
  Call NightlyDigits
  StrCpy $2 $0
  StrCpy $1 $NightlyTime 2 3
  Call NightlyDigits
  StrLen $1 $NightlyTime
  ${If} $1 != 5
  ${OrIf} $2 != 1
  ${OrIf} $0 != 1
    StrCpy $NightlyError "$(NightlyBadTime)"
  ${Else}
    StrCpy $1 $NightlyTime 1 2
    StrCpy $0 $NightlyTime 2
    StrCpy $2 $NightlyTime 2 3
    ${If} $1 != ":"
    ${OrIf} $0 > 23
    ${OrIf} $2 > 59
      StrCpy $NightlyError "$(NightlyBadTime)"
    ${EndIf}
  ${EndIf}

  ; The folder.
  ${Do}
    StrCpy $1 $NightlyFolder 1
    ${If} $1 == " "
      StrCpy $NightlyFolder $NightlyFolder "" 1
    ${Else}
      ${ExitDo}
    ${EndIf}
  ${Loop}
  ${Do}
    StrCpy $1 $NightlyFolder 1 -1
    ${If} $1 == " "
    ${OrIf} $1 == "\"
      StrCpy $NightlyFolder $NightlyFolder -1
    ${Else}
      ${ExitDo}
    ${EndIf}
  ${Loop}
  StrLen $0 $NightlyFolder
  StrCpy $1 $NightlyFolder 1
  StrCpy $2 $NightlyFolder 1 1
  ${If} $0 == 2
    StrCpy $NightlyFolder "$NightlyFolder\."
    StrCpy $0 3
    StrCpy $1 "\"
  ${Else}
    StrCpy $1 $NightlyFolder 1 2
  ${EndIf}
  StrCpy $0 $NightlyFolder 1
  ; A letter (either case), a colon, a backslash.
  ${If} $NightlyError == ""
    ${If} $0 S< "A"
    ${OrIf} $0 S> "z"
    ${OrIf} $2 != ":"
    ${OrIf} $1 != "\"
      StrCpy $NightlyError "$(NightlyBadFolder)"
    ${ElseIf} $0 S> "Z"
    ${AndIf} $0 S< "a"
      StrCpy $NightlyError "$(NightlyBadFolder)"
    ${EndIf}
  ${EndIf}

  StrCpy $NightlyTask '"$SYSDIR\cmd.exe" /d /s /c "cd /d "$APPDATA\Tornavel" && (move /y ${NIGHTLY_LOG} ${NIGHTLY_OLD_LOG} >nul 2>&1 & "$INSTDIR\tornavel-cli.exe" check --timeout ${NIGHTLY_TIMEOUT} "$NightlyFolder" > ${NIGHTLY_LOG} 2>&1)"'

  ; The programs SYSTEM runs: only under Program Files may no ordinary user change them (a
  ; folder elsewhere inherits the right of every user to change it, C:\ gives it to all).
  ${If} $NightlyError == ""
    StrCpy $1 $INSTDIR
    StrCpy $2 ".."
    Call NightlyHolds
    ${If} $0 == 0
      StrCpy $2 "$PROGRAMFILES64\"
      Call NightlyStartsWith
      ${If} $0 == 0
        StrCpy $2 "$PROGRAMFILES32\"
        Call NightlyStartsWith
      ${EndIf}
      IntOp $0 1 - $0
    ${EndIf}
    ${If} $0 == 1
      StrCpy $NightlyError "$(NightlyOutsideProgramFiles)"
    ${EndIf}
  ${EndIf}
  ${If} $NightlyError == ""
    StrCpy $1 "$SYSDIR$INSTDIR$NightlyFolder$APPDATA"
    StrCpy $2 "%"
    Call NightlyHolds
    ${If} $0 == 0
      StrCpy $2 '"'
      Call NightlyHolds
    ${EndIf}
    StrLen $1 $NightlyTask
    ${If} $0 == 1
      StrCpy $NightlyError "$(NightlyBadCharacter)"
    ${ElseIf} $1 > ${NIGHTLY_TASK_MAX}
      StrCpy $NightlyError "$(NightlyTooLong)"
    ${EndIf}
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; The values to start from: those of the installation there is, else the defaults (no task),
; then those of the command line. Called by .onInit once the language is known.
Function NightlyInit
  Push $0
  Push $1
  StrCpy $NightlyCheck 0
  StrCpy $NightlyHad 0
  StrCpy $NightlyFolder "${NIGHTLY_DEFAULT_FOLDER}"
  StrCpy $NightlyTime "${NIGHTLY_DEFAULT_TIME}"
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "NightlyCheckFolder"
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "NightlyCheckTime"
  ${If} $0 != ""
  ${AndIf} $1 != ""
    StrCpy $NightlyCheck 1
    StrCpy $NightlyHad 1
    StrCpy $NightlyFolder $0
    StrCpy $NightlyTime $1
  ${EndIf}

  ${GetParameters} $1
  ClearErrors
  ${GetOptions} $1 "/NIGHTLY=" $0
  ${IfNot} ${Errors}
    ${If} $0 == 1
    ${OrIf} $0 == 0
      StrCpy $NightlyCheck $0
    ${Else}
      MessageBox MB_ICONSTOP "$(NightlyBadOption)" /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
  ClearErrors
  ${GetOptions} $1 "/FOLDER=" $0
  ${IfNot} ${Errors}
    StrCpy $NightlyFolder $0
  ${EndIf}
  ClearErrors
  ${GetOptions} $1 "/TIME=" $0
  ${IfNot} ${Errors}
    StrCpy $NightlyTime $0
  ${EndIf}

  ${If} $NightlyCheck == 1
    Call NightlyValidate
    ${If} $NightlyError != ""
      MessageBox MB_ICONSTOP "$NightlyError" /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd

Function NightlyEnableFields
  ${NSD_GetState} $NightlyBox $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $0 1
  ${Else}
    StrCpy $0 0
  ${EndIf}
  EnableWindow $NightlyFolderField $0
  EnableWindow $NightlyFolderButton $0
  EnableWindow $NightlyTimeField $0
FunctionEnd

Function NightlyBoxClicked
  Pop $0
  Call NightlyEnableFields
FunctionEnd

Function NightlyBrowse
  Pop $0
  ${NSD_GetText} $NightlyFolderField $0
  nsDialogs::SelectFolderDialog "$(NightlyFolderLabel)" $0
  Pop $0
  ${If} $0 != error
    ${NSD_SetText} $NightlyFolderField $0
  ${EndIf}
FunctionEnd

Function NightlyPage
  !insertmacro MUI_HEADER_TEXT "$(NightlyTitle)" "$(NightlySubtitle)"
  nsDialogs::Create 1018
  Pop $0
  ${If} $0 == error
    Abort
  ${EndIf}
  ${NSD_CreateLabel} 0 0 100% 40u "$(NightlyExplanation)"
  Pop $0
  ${NSD_CreateCheckbox} 0 44u 100% 12u "$(NightlyTitle)"
  Pop $NightlyBox
  ${NSD_CreateLabel} 12u 64u 60u 12u "$(NightlyFolderLabel)"
  Pop $0
  ${NSD_CreateText} 74u 62u 170u 13u $NightlyFolder
  Pop $NightlyFolderField
  ${NSD_CreateBrowseButton} 248u 61u 52u 15u "$(NightlyBrowse)"
  Pop $NightlyFolderButton
  ${NSD_CreateLabel} 12u 84u 60u 12u "$(NightlyTimeLabel)"
  Pop $0
  ${NSD_CreateText} 74u 82u 40u 13u $NightlyTime
  Pop $NightlyTimeField
  ${NSD_CreateLabel} 0 104u 100% 30u "$(NightlyLogNote)"
  Pop $0
  ${If} $NightlyCheck == 1
    ${NSD_Check} $NightlyBox
  ${EndIf}
  ${NSD_OnClick} $NightlyBox NightlyBoxClicked
  ${NSD_OnClick} $NightlyFolderButton NightlyBrowse
  Call NightlyEnableFields
  nsDialogs::Show
FunctionEnd

; The page's values, checked before the next page: a wrong one keeps the page, with its message.
Function NightlyPageLeave
  ${NSD_GetState} $NightlyBox $0
  ${NSD_GetText} $NightlyFolderField $NightlyFolder
  ${NSD_GetText} $NightlyTimeField $NightlyTime
  ${If} $0 == ${BST_CHECKED}
    StrCpy $NightlyCheck 1
    Call NightlyValidate
    ${If} $NightlyError != ""
      MessageBox MB_ICONEXCLAMATION "$NightlyError"
      Abort
    ${EndIf}
    ${IfNot} ${FileExists} "$NightlyFolder\*.*"
      MessageBox MB_ICONEXCLAMATION "$(NightlyNoFolder)"
      Abort
    ${EndIf}
  ${Else}
    StrCpy $NightlyCheck 0
  ${EndIf}
FunctionEnd

; 1 in $0 when the file or folder $1 is a reparse point (a link, a junction), else 0.
Function NightlyIsReparsePoint
  System::Call 'kernel32::GetFileAttributesW(w r1) i .r0'
  ${If} $0 = -1
    StrCpy $0 0
  ${Else}
    IntOp $0 $0 & 0x400
    ${If} $0 <> 0
      StrCpy $0 1
    ${EndIf}
  ${EndIf}
FunctionEnd

; icacls with the arguments $1, its exit code read: in $0 empty when it succeeded, else what
; failed.
Function NightlyIcacls
  nsExec::ExecToLog '"$SYSDIR\icacls.exe" $1'
  Pop $0
  ${If} $0 == 0
    StrCpy $0 ""
  ${Else}
    StrCpy $0 "icacls $1: $0"
  ${EndIf}
FunctionEnd

; The log $1 deleted when it is there; in $0 empty when it is gone, else why not (a link or a
; junction is never followed).
Function NightlyNoLogLeft
  Call NightlyIsReparsePoint
  ${If} $0 == 1
    StrCpy $0 "$1: a link or a junction"
  ${Else}
    Delete $1
    StrCpy $0 ""
    ${If} ${FileExists} $1
      StrCpy $0 "$1: cannot be deleted"
    ${EndIf}
  ${EndIf}
FunctionEnd

; 1 in $0 when $2, a DACL in SDDL as icacls /save writes it, is protected and holds the log
; folder's three entries and nothing else, in whatever order Windows keeps them; else 0.
Function NightlyAclIsOurs
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $3 ""
  StrCpy $1 $2 5
  ${If} $1 S== "D:PAI"
    StrCpy $3 $2 "" 5
  ${Else}
    StrCpy $1 $2 4
    ${If} $1 S== "D:P("
      StrCpy $3 $2 "" 3
    ${EndIf}
  ${EndIf}
  ; As long as the three together, and each of them there: no room for another entry.
  StrCpy $0 0
  StrLen $1 $3
  StrLen $4 "${NIGHTLY_LOG_ACL}"
  ${If} $1 == $4
    StrCpy $1 $3
    StrCpy $2 "${NIGHTLY_ACE_SYSTEM}"
    Call NightlyHolds
    ${If} $0 == 1
      StrCpy $2 "${NIGHTLY_ACE_ADMINISTRATORS}"
      Call NightlyHolds
      ${If} $0 == 1
        StrCpy $2 "${NIGHTLY_ACE_USERS}"
        Call NightlyHolds
      ${EndIf}
    ${EndIf}
  ${EndIf}
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

; The log folder made, or taken over when it is there, so that only SYSTEM and Administrators
; may write where SYSTEM writes; in $0 empty when it is so, else why not.
Function NightlyLogFolder
  Push $1
  Push $2
  Push $3
  StrCpy $3 "$APPDATA\Tornavel"
  CreateDirectory $3
  StrCpy $1 $3
  Call NightlyIsReparsePoint
  ${If} $0 == 1
    StrCpy $0 "$3: a link or a junction"
    Goto done
  ${EndIf}
  ; The owner first: while a user owns the folder, that user may change its ACL again. /L: a
  ; link itself, never what it points to.
  StrCpy $1 '"$3" /setowner *S-1-5-32-544 /L /Q'
  Call NightlyIcacls
  StrCmp $0 "" 0 done
  ; Every entry there is dropped (the ACL of the folder above, inherited), then that too.
  StrCpy $1 '"$3" /reset /L /Q'
  Call NightlyIcacls
  StrCmp $0 "" 0 done
  StrCpy $1 '"$3" /inheritance:r /grant:r *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F *S-1-5-32-545:(OI)(CI)RX /L /Q'
  Call NightlyIcacls
  StrCmp $0 "" 0 done
  ; Read back: its name, then the ACL in SDDL, in UTF-16.
  InitPluginsDir
  Delete "$PLUGINSDIR\log-folder.acl"
  StrCpy $1 '"$3" /save "$PLUGINSDIR\log-folder.acl" /L /Q'
  Call NightlyIcacls
  StrCmp $0 "" 0 done
  StrCpy $2 ""
  ClearErrors
  FileOpen $1 "$PLUGINSDIR\log-folder.acl" r
  ${IfNot} ${Errors}
    FileReadUTF16LE $1 $2
    FileReadUTF16LE $1 $2
    FileClose $1
  ${EndIf}
  ${Do}
    StrCpy $1 $2 1 -1
    ${If} $1 == "$\r"
    ${OrIf} $1 == "$\n"
      StrCpy $2 $2 -1
    ${Else}
      ${ExitDo}
    ${EndIf}
  ${Loop}
  Call NightlyAclIsOurs
  ${If} $0 != 1
    StrCpy $0 "icacls /save: $2"
    Goto done
  ${EndIf}
  ; The logs a user may have put there before: no reparse point, and none kept.
  StrCpy $1 "$3\${NIGHTLY_LOG}"
  Call NightlyNoLogLeft
  StrCmp $0 "" 0 done
  StrCpy $1 "$3\${NIGHTLY_OLD_LOG}"
  Call NightlyNoLogLeft
  StrCmp $0 "" 0 done
  StrCpy $0 ""
done:
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

; Called by the install section: the task created (or replaced) when ticked, removed when
; unticked and made by the installation there was; the choice kept in the uninstall entry.
Function NightlyInstall
  ${If} $NightlyCheck == 1
    ; The values were checked on the page and in .onInit already; the log folder is taken
    ; over here, with the files installed.
    Call NightlyValidate
    ${If} $NightlyError == ""
      Call NightlyLogFolder
      ${If} $0 != ""
        StrCpy $NightlyError "$(NightlyLogFolderFailed)"
      ${EndIf}
    ${EndIf}
  ${EndIf}
  ${If} $NightlyCheck == 1
  ${AndIf} $NightlyError != ""
    ; No task is made of values that fail, and the task of before, which would write through
    ; the same folder, goes.
    DetailPrint "$NightlyError"
    MessageBox MB_ICONEXCLAMATION "$NightlyError" /SD IDOK
    SetErrorLevel 2
    ${If} $NightlyHad == 1
      nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /Delete /TN "${NIGHTLY_TASK}" /F'
      Pop $0
      DeleteRegValue HKLM "${UNINSTALL_KEY}" "NightlyCheckFolder"
      DeleteRegValue HKLM "${UNINSTALL_KEY}" "NightlyCheckTime"
    ${EndIf}
  ${ElseIf} $NightlyCheck == 1
    ; The command's quotes escaped for schtasks's own command line: \".
    StrCpy $1 ""
    StrCpy $2 0
    ${Do}
      StrCpy $3 $NightlyTask 1 $2
      ${If} $3 == ""
        ${ExitDo}
      ${ElseIf} $3 == '"'
        StrCpy $1 '$1\"'
      ${Else}
        StrCpy $1 "$1$3"
      ${EndIf}
      IntOp $2 $2 + 1
    ${Loop}
    DetailPrint "${NIGHTLY_TASK}: $NightlyTask"
    nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /Create /F /TN "${NIGHTLY_TASK}" /SC DAILY /ST $NightlyTime /RU SYSTEM /TR "$1"'
    Pop $0
    ${If} $0 == 0
      WriteRegStr HKLM "${UNINSTALL_KEY}" "NightlyCheckFolder" $NightlyFolder
      WriteRegStr HKLM "${UNINSTALL_KEY}" "NightlyCheckTime" $NightlyTime
    ${Else}
      MessageBox MB_ICONEXCLAMATION "$(NightlyTaskFailed)" /SD IDOK
      SetErrorLevel 2
    ${EndIf}
  ${ElseIf} $NightlyHad == 1
    nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /Delete /TN "${NIGHTLY_TASK}" /F'
    Pop $0
    DeleteRegValue HKLM "${UNINSTALL_KEY}" "NightlyCheckFolder"
    DeleteRegValue HKLM "${UNINSTALL_KEY}" "NightlyCheckTime"
  ${EndIf}
FunctionEnd

; Called by the uninstall section before the uninstall entry goes: the task, its log and the
; log's folder (when nothing else is in it).
Function un.NightlyRemove
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "NightlyCheckTime"
  ${If} $0 != ""
    nsExec::ExecToLog '"$SYSDIR\schtasks.exe" /Delete /TN "${NIGHTLY_TASK}" /F'
    Pop $0
  ${EndIf}
  Delete "$APPDATA\Tornavel\${NIGHTLY_LOG}"
  Delete "$APPDATA\Tornavel\${NIGHTLY_OLD_LOG}"
  RMDir "$APPDATA\Tornavel"
FunctionEnd
