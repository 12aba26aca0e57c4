; The Windows installer, built on Linux by scripts/package-windows with makensis:
;   makensis -DVERSION=x.y.z -DSTAGE=folder -DOUTFILE=setup.exe -DICON=file.ico
;            -DUNINSTALL_LIST=files.nsh lumetra-printer.nsi
; For one user, without administrator rights: the program goes into
; %LOCALAPPDATA%\Programs\lumetra-printer, with a Start-menu entry and an entry in
; Apps & features (version, publisher, uninstaller). /S installs and uninstalls
; silently. The uninstaller removes exactly the files it installed, its entries
; and the folder if that is then empty; the settings and the history live in
; %LOCALAPPDATA%\lumetra-printer and stay.
; A 64-bit installer, as the program is (and a 64-bit Wine runs no other).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!define TITLE "Korvale Lumetra Thermal Printer"
!define PUBLISHER "The lumetra-printer developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\lumetra-printer"

Name "${TITLE}"
Caption "${TITLE} ${VERSION} Setup"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\lumetra-printer"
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

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
  SetShellVarContext current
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

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\${TITLE}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  !include "${UNINSTALL_LIST}"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: anything else in it is not ours to take.
  RMDir "$INSTDIR"
SectionEnd
