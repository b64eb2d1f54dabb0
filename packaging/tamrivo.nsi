; Installer of Tamrivo: for the current user only, without administrator rights.
; The teacher's settings in C:\Tamrivo belong to the program's use, not to its
; installation: neither the installer nor the uninstaller touches them.
;
;   makensis -DVERSION=5.3.3 -DPROGRAM=tamrivo.exe -DOUTFILE=tamrivo-setup.exe tamrivo.nsi
; A 64-bit installer for the 64-bit program.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tamrivo"

Name "Tamrivo"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tamrivo"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1042 "ProductName" "Tamrivo"
VIAddVersionKey /LANG=1042 "CompanyName" "Tamrivo"
VIAddVersionKey /LANG=1042 "FileDescription" "Tamrivo 설치"
VIAddVersionKey /LANG=1042 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1042 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1042 "LegalCopyright" "(c) Tamrivo"

!define MUI_ICON "${__FILEDIR__}\tamrivo.ico"
!define MUI_UNICON "${__FILEDIR__}\tamrivo.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\tamrivo.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Korean"

Section "Tamrivo"
  SetOutPath "$INSTDIR"
  File "/oname=tamrivo.exe" "${PROGRAM}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The shortcuts start the program in its own folder, where self-updates land.
  CreateShortcut "$SMPROGRAMS\Tamrivo.lnk" "$INSTDIR\tamrivo.exe"
  CreateShortcut "$DESKTOP\Tamrivo.lnk" "$INSTDIR\tamrivo.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Tamrivo"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Tamrivo"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tamrivo.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  ; The program and what its self-updates left in its folder (newer versions under
  ; the server's names, an old version set aside), nothing else.
  Delete "$INSTDIR\tamrivo.exe"
  Delete "$INSTDIR\tamrivo*.exe"
  Delete "$INSTDIR\tamrivo.exe.old-*"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Tamrivo.lnk"
  Delete "$DESKTOP\Tamrivo.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
