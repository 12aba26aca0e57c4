; The Windows installer, built on Linux by scripts/package-windows with makensis:
;   makensis -DVERSION=x.y.z -DSTAGE=folder -DOUTFILE=setup.exe -DICON=file.ico
;            -DWIZARD=panel.bmp -DLICENSE=file.txt -DFILES=files.nsh -DSIZE_KB=n
;            lumetra-printer.nsi
; For one user, without administrator rights, with the Modern UI's pages: welcome,
; licence, the folder (%LOCALAPPDATA%\Programs\lumetra-printer unless the user
; picks another, any name in any script), progress, and the finish page that can
; start the program. A Start-menu entry and an entry in Apps & features (version,
; publisher, uninstaller, InstallLocation: the folder, which tells the program it
; is installed there and keeps its settings and history in
; %LOCALAPPDATA%\lumetra-printer). /S installs and uninstalls silently, /D=folder
; (last) picks the folder.
;
; A running copy (every copy of the window holds the mutex lumetra-printer.running)
; or a file of ours in use (lumetra-feed, lumetra-render) stops everything before
; a file is touched: the user is asked to let it close (silently, it is closed),
; every copy is asked to close through the event lumetra-printer.close as a close
; of the window would (the settings and history written), and if anything of ours
; is still in use after CLOSE_WAIT_MS, nothing changes: the user may retry, and a
; silent run ends with exit status 2 (1: the user cancelled). So there is never a
; mix of old and new files, nor files without their uninstaller.
;
; An upgrade first runs the installed version's own uninstaller in its folder
; (it knows its files: none of an older version is left behind), also when the
; new one goes into another folder. The uninstaller removes exactly the files it
; installed (FILES), then its entries, then the folder if that is empty; the
; settings and the history stay, so a new version finds them again.
;
; A 64-bit installer, as the program is (and a 64-bit Wine runs no other).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true
; A file that cannot be written is never skipped: Retry, or Cancel (silent: cancel).
AllowSkipFiles off

!include MUI2.nsh
!include LogicLib.nsh

!define TITLE "Korvale Lumetra Thermal Printer"
!define PUBLISHER "The lumetra-printer developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\lumetra-printer"
; The names app/CloseSignals.h gives them.
!define RUNNING_MUTEX "lumetra-printer.running"
!define CLOSE_REQUEST "lumetra-printer.close"
!define CLOSE_WAIT_MS 15000

Name "${TITLE}"
Caption "${TITLE} ${VERSION} Setup"
UninstallCaption "${TITLE} ${VERSION} Uninstall"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\lumetra-printer"
; An upgrade goes where the installed version is, unless the user picks another place.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show
BrandingText "lumetra-printer ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "lumetra-printer"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${TITLE} Setup"
VIAddVersionKey "LegalCopyright" "MIT licence, see LICENSE.txt"

; The look: the program's icon, the system's own colours (COLOR_WINDOW and
; COLOR_WINDOWTEXT, dark or high-contrast themes included) for the header and
; the welcome and finish pages, and the system's colours for the progress list.
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_BGCOLOR "SYSCLR:5"
!define MUI_TEXTCOLOR "SYSCLR:8"
!define MUI_INSTFILESPAGE_COLORS "/windows"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${WIZARD}"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${WIZARD}"
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING
; The progress page stays when done, with what was done, until the user goes on.
!define MUI_FINISHPAGE_NOAUTOCLOSE
!define MUI_UNFINISHPAGE_NOAUTOCLOSE

!define MUI_WELCOMEPAGE_TEXT "Setup will install ${TITLE} ${VERSION} for you alone, without administrator rights.$\r$\n$\r$\nIt shows what the calculator prints on a serial port as a strip of thermal paper, keeps the history and prints it on any printer.$\r$\n$\r$\nIf the program is open, Setup asks to close it; your settings and history are kept.$\r$\n$\r$\n$_CLICK"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\lumetra-printer.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${TITLE}"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; ---- What is in use: a running copy, or a file of ours that cannot be written.

; ${LUMETRA_FILE} and ${LUMETRA_FOLDER} name each file and folder of the program,
; relative to its folder, in FILES; each use below says what they do.
!macro CheckInUse NAME
  ${If} $R0 == 0
  ${AndIf} ${FileExists} "$R8\${NAME}"
    ClearErrors
    FileOpen $R6 "$R8\${NAME}" a
    ${If} ${Errors}
      StrCpy $R0 1
      StrCpy $R5 "${NAME}"
    ${Else}
      FileClose $R6
    ${EndIf}
  ${EndIf}
!macroend
!macro NothingToDo NAME
!macroend

; Sets $R0 to 1 when a copy of the window runs or a file of ours in folder $R8
; cannot be opened for writing (its name in $R5), else 0.
!macro InUseFunction UN
Function ${UN}InUse
  StrCpy $R0 0
  StrCpy $R5 ""
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p .r9'
  ${If} $9 P<> 0
    System::Call 'kernel32::CloseHandle(p r9)'
    StrCpy $R0 1
    Return
  ${EndIf}
  !define LUMETRA_FILE "!insertmacro CheckInUse"
  !define LUMETRA_FOLDER "!insertmacro NothingToDo"
  !include "${FILES}"
  !undef LUMETRA_FILE
  !undef LUMETRA_FOLDER
FunctionEnd

; Closes whatever of ours runs from folder $R8 before anything there changes:
; asks the user first (not when silent), asks every copy to close, waits, and
; when something stays, lets the user retry or ends (silent: exit status 2).
Function ${UN}CloseRunning
  Call ${UN}InUse
  ${If} $R0 == 0
    Return
  ${EndIf}
  ${IfNot} ${Silent}
    MessageBox MB_OKCANCEL|MB_ICONINFORMATION "${TITLE} is running.$\r$\n$\r$\nClick OK to close it and go on (its settings and history are kept), or Cancel to stop: nothing is changed then." IDOK close
    DetailPrint "${TITLE} is running: nothing was changed."
    SetErrorLevel 1
    Abort
  ${EndIf}
close:
  DetailPrint "Closing ${TITLE}..."
  System::Call 'kernel32::OpenEventW(i 0x0002, i 0, w "${CLOSE_REQUEST}") p .r8'
  ${If} $8 P<> 0
    System::Call 'kernel32::SetEvent(p r8)'
  ${EndIf}
  StrCpy $7 0
  ${Do}
    Call ${UN}InUse
    ${If} $R0 == 0
    ${OrIf} $7 >= ${CLOSE_WAIT_MS}
      ${Break}
    ${EndIf}
    Sleep 250
    IntOp $7 $7 + 250
  ${Loop}
  ; A copy started from now on runs as usual.
  ${If} $8 P<> 0
    System::Call 'kernel32::ResetEvent(p r8)'
    System::Call 'kernel32::CloseHandle(p r8)'
  ${EndIf}
  ${If} $R0 == 0
    Return
  ${EndIf}
  ${If} $R5 == ""
    StrCpy $R5 "the window (or a message or dialog of it waiting for an answer)"
  ${EndIf}
  ${IfNot} ${Silent}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${TITLE} is still in use: $R5.$\r$\n$\r$\nClose it (and lumetra-feed or lumetra-render, if one of them is running), then click Retry. Cancel stops; nothing was changed." IDRETRY close
  ${EndIf}
  DetailPrint "${TITLE} is still in use ($R5): nothing was changed."
  SetErrorLevel 2
  Abort
FunctionEnd
!macroend
!insertmacro InUseFunction ""
!insertmacro InUseFunction "un."

; ---- Installing.

; The folder without a separator at its end (the folder page may add one), as
; the entry notes it.
Function TrimInstDir
  StrLen $0 $INSTDIR
  ${If} $0 > 3
    StrCpy $1 $INSTDIR 1 -1
    ${If} $1 == "\"
      StrCpy $INSTDIR $INSTDIR -1
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Install"
  SetShellVarContext current
  Call TrimInstDir
  ReadRegStr $R1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  StrCpy $R8 "$INSTDIR"
  Call CloseRunning
  ${If} $R1 != ""
  ${AndIf} $R1 != $INSTDIR
    StrCpy $R8 $R1
    Call CloseRunning
  ${EndIf}

  ; The installed version goes first, by its own uninstaller, run in its folder
  ; (_?=); the user's settings and history are none of its files.
  ${If} $R1 != ""
  ${AndIf} ${FileExists} "$R1\uninstall.exe"
    DetailPrint "Removing the installed version from $R1"
    ExecWait '"$R1\uninstall.exe" /S _?=$R1' $R2
    ${If} $R2 != 0
      DetailPrint "The installed version could not be removed (exit status $R2): nothing was changed."
      SetErrorLevel 2
      Abort
    ${EndIf}
    Delete "$R1\uninstall.exe"
    ; A version that kept its settings and history beside itself (there, the
    ; program did not know it was installed) hands them on to the user's folder,
    ; unless that already has its own.
    ${IfNot} ${FileExists} "$LOCALAPPDATA\lumetra-printer\lumetra-printer.journal\*.*"
    ${AndIfNot} ${FileExists} "$LOCALAPPDATA\lumetra-printer\lumetra-printer.ini"
      ${If} ${FileExists} "$R1\lumetra-printer.journal\*.*"
      ${OrIf} ${FileExists} "$R1\lumetra-printer.ini"
        CreateDirectory "$LOCALAPPDATA\lumetra-printer"
        Rename "$R1\lumetra-printer.journal" "$LOCALAPPDATA\lumetra-printer\lumetra-printer.journal"
        Rename "$R1\lumetra-printer.ini" "$LOCALAPPDATA\lumetra-printer\lumetra-printer.ini"
      ${EndIf}
    ${EndIf}
    RMDir "$R1"
  ${EndIf}

  SetOutPath "$INSTDIR"
  File /r "${STAGE}/*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${TITLE}.lnk" "$INSTDIR\lumetra-printer.exe" "" \
    "$INSTDIR\lumetra-printer.exe" 0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${TITLE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\lumetra-printer.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

; ---- Uninstalling.

!macro RemoveFile NAME
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    Delete "$INSTDIR\${NAME}"
    ${If} ${FileExists} "$INSTDIR\${NAME}"
      StrCpy $R5 "${NAME}"
    ${EndIf}
  ${EndIf}
!macroend
!macro RemoveFolder NAME
  RMDir "$INSTDIR\${NAME}"
!macroend

Section "Uninstall"
  SetShellVarContext current
  StrCpy $R8 "$INSTDIR"
  Call un.CloseRunning
  ; The files first: the entries stay while a file does, so that the uninstaller
  ; can be run again from Apps & features.
  StrCpy $R5 ""
  !define LUMETRA_FILE "!insertmacro RemoveFile"
  !define LUMETRA_FOLDER "!insertmacro RemoveFolder"
  !include "${FILES}"
  !undef LUMETRA_FILE
  !undef LUMETRA_FOLDER
  ${If} $R5 != ""
    DetailPrint "$R5 could not be removed; the program stays listed in Apps & features."
    SetErrorLevel 2
    Abort
  ${EndIf}
  Delete "$SMPROGRAMS\${TITLE}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: anything else in it is not ours to take.
  RMDir "$INSTDIR"
SectionEnd
