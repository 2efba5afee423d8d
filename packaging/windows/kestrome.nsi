; Windows installer for Kestrome, compiled with makensis (Debian package nsis).
;
;   makensis -DVERSION=1.0 -DEXE=<path of kestrome.exe> -DOUTFILE=<installer path>
;            [-DICON=<.ico file>] kestrome.nsi
;
; tools/build-windows-installer.sh passes these. The installer puts kestrome.exe
; and the uninstaller into "Program Files\Kestrome", adds a Start menu entry,
; makes .kst files open with the program ("kestrome.exe" --load "<file>") and
; registers the uninstaller with Windows. Silent install: setup.exe /S
; [/D=<folder>, last and unquoted]. The uninstaller removes only what the
; installer put there: the program's own "Kestrome Data" folder (a copy of the
; game files the user made) and the data folder in LOCALAPPDATA stay.

!ifndef VERSION
  !error "pass -DVERSION=<version>"
!endif
!ifndef EXE
  !error "pass -DEXE=<path of kestrome.exe>"
!endif
!ifndef OUTFILE
  !define OUTFILE "kestrome-${VERSION}-setup.exe"
!endif

; A 64-bit installer for the 64-bit program (it runs where a 64-bit-only
; Wine runs, and reads and writes the 64-bit registry view by itself).
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"
!include "LogicLib.nsh"

!define APP_NAME "Kestrome"
!define PUBLISHER "Brackenfold"
!define PROG_ID "Kestrome.MapEdit"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrome"
!define APP_KEY "Software\Brackenfold\Kestrome"

Name "${APP_NAME}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Kestrome"
InstallDirRegKey HKLM "${APP_KEY}" "InstallDir"
RequestExecutionLevel admin
BrandingText "${APP_NAME} ${VERSION}"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "${APP_NAME}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${APP_NAME} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\kestrome.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Kestrome"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "Kestrome" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "/oname=kestrome.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\Kestrome.lnk" "$INSTDIR\kestrome.exe" "" "$INSTDIR\kestrome.exe" 0 \
    SW_SHOWNORMAL "" "View, edit and export the maps of CrossFire"

  ; .kst files open with the program. The file goes after --load: a bare path
  ; on the command line would be skipped as an unknown argument.
  WriteRegStr HKLM "Software\Classes\.kst" "" "${PROG_ID}"
  WriteRegStr HKLM "Software\Classes\.kst" "Content Type" "application/x-kestrome-map-edit"
  WriteRegStr HKLM "Software\Classes\.kst\OpenWithProgids" "${PROG_ID}" ""
  WriteRegStr HKLM "Software\Classes\${PROG_ID}" "" "Kestrome map edit"
  WriteRegStr HKLM "Software\Classes\${PROG_ID}\DefaultIcon" "" "$INSTDIR\kestrome.exe,0"
  WriteRegStr HKLM "Software\Classes\${PROG_ID}\shell\open\command" "" '"$INSTDIR\kestrome.exe" --load "%1"'
  ; SHCNE_ASSOCCHANGED, so Explorer shows the new association at once.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  WriteRegStr HKLM "${APP_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kestrome.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\kestrome.exe"
  Delete "$INSTDIR\uninstall.exe"
  ; Not recursive: a "Kestrome Data" folder beside the program is the user's.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Kestrome.lnk"

  ; .kst is left alone when another program has taken it over since.
  ReadRegStr $0 HKLM "Software\Classes\.kst" ""
  ${If} $0 == "${PROG_ID}"
    DeleteRegValue HKLM "Software\Classes\.kst" ""
    DeleteRegValue HKLM "Software\Classes\.kst" "Content Type"
  ${EndIf}
  DeleteRegValue HKLM "Software\Classes\.kst\OpenWithProgids" "${PROG_ID}"
  DeleteRegKey /ifempty HKLM "Software\Classes\.kst\OpenWithProgids"
  DeleteRegKey /ifempty HKLM "Software\Classes\.kst"
  DeleteRegKey HKLM "Software\Classes\${PROG_ID}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "${APP_KEY}"
  DeleteRegKey /ifempty HKLM "Software\Brackenfold"
SectionEnd
