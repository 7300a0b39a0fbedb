; The KOB demos' installer for Windows: per user, without administrator
; rights. scripts/build-windows makes it with
;   makensis -DVERSION=2.1 -DSTAGE=<folder of the zip's files> -DOUTFILE=<installer> kob.nsi
; The zip's files go into %LOCALAPPDATA%\Programs\KOB, Start-menu entries
; for both demos into the user's own Start menu, and, only when its box is
; ticked, kob.scr becomes the user's screen saver. The uninstaller removes
; every file and registry value the installer made.
; A 64-bit installer, as the programs are (and as a 64-bit-only Wine runs).
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KOB demos"

Name "KOB demos ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\KOB"
InstallDirRegKey HKCU "Software\KOB" "Install folder"
!define MUI_ICON "${STAGE}\..\kob.ico"
!define MUI_UNICON "${STAGE}\..\kob.ico"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "KOB and KOB2" main
  SectionIn RO
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${STAGE}\kob.exe"
  File "${STAGE}\kob2.exe"
  File "${STAGE}\kob.scr"
  File "${STAGE}\default8x16.psf"
  File "${STAGE}\default8x16.psf.LICENSE.txt"
  File "${STAGE}\README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateDirectory "$SMPROGRAMS\KOB"
  CreateShortcut "$SMPROGRAMS\KOB\KOB.lnk" "$INSTDIR\kob.exe"
  CreateShortcut "$SMPROGRAMS\KOB\KOB2.lnk" "$INSTDIR\kob2.exe"
  CreateShortcut "$SMPROGRAMS\KOB\Uninstall KOB.lnk" "$INSTDIR\uninstall.exe"
  WriteRegStr HKCU "Software\KOB" "Install folder" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "KOB demos"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kob.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Unticked unless the user ticks it (or a silent install passes /SAVER).
Section /o "Use KOB as my screen saver" saver
  SetShellVarContext current
  ReadRegStr $0 HKCU "Control Panel\Desktop" "SCRNSAVE.EXE"
  WriteRegStr HKCU "Software\KOB" "Screen saver before" "$0"
  ReadRegStr $0 HKCU "Control Panel\Desktop" "ScreenSaveActive"
  WriteRegStr HKCU "Software\KOB" "Screen saver active before" "$0"
  WriteRegStr HKCU "Control Panel\Desktop" "SCRNSAVE.EXE" "$INSTDIR\kob.scr"
  WriteRegStr HKCU "Control Panel\Desktop" "ScreenSaveActive" "1"
SectionEnd

Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/SAVER" $1
  IfErrors +2
  SectionSetFlags ${saver} ${SF_SELECTED}
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  ; The screen saver goes back to what it was, if it is still ours.
  ReadRegStr $0 HKCU "Control Panel\Desktop" "SCRNSAVE.EXE"
  StrCmp $0 "$INSTDIR\kob.scr" 0 saver_done
    ReadRegStr $1 HKCU "Software\KOB" "Screen saver before"
    StrCmp $1 "" 0 +3
      DeleteRegValue HKCU "Control Panel\Desktop" "SCRNSAVE.EXE"
      Goto saver_active
    WriteRegStr HKCU "Control Panel\Desktop" "SCRNSAVE.EXE" "$1"
  saver_active:
    ReadRegStr $1 HKCU "Software\KOB" "Screen saver active before"
    StrCmp $1 "" 0 +3
      DeleteRegValue HKCU "Control Panel\Desktop" "ScreenSaveActive"
      Goto saver_done
    WriteRegStr HKCU "Control Panel\Desktop" "ScreenSaveActive" "$1"
  saver_done:
  Delete "$INSTDIR\kob.exe"
  Delete "$INSTDIR\kob2.exe"
  Delete "$INSTDIR\kob.scr"
  Delete "$INSTDIR\default8x16.psf"
  Delete "$INSTDIR\default8x16.psf.LICENSE.txt"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\KOB\KOB.lnk"
  Delete "$SMPROGRAMS\KOB\KOB2.lnk"
  Delete "$SMPROGRAMS\KOB\Uninstall KOB.lnk"
  RMDir "$SMPROGRAMS\KOB"
  ; The screen saver's own settings (kob.scr /c) and the installer's keys.
  DeleteRegKey HKCU "Software\KOB"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
