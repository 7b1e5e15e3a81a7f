; The Windows installer, made on Debian by windows/package.sh from the same
; files as the zip:
;   makensis -INPUTCHARSET UTF8 -DDEFS=… -DFILES=… -DUNFILES=… -DSIDE=… -DOUTFILE=… installer.nsi
; DEFS holds the product's name, version, maker and icon (written by CMake),
; FILES and UNFILES the File and Delete lines of exactly the zip's files, SIDE
; the welcome and finish pages' picture.
;
; For the current user, without administrator rights, by default; for all
; users when run as administrator. /CurrentUser or /AllUsers choose; /S is
; silent, /D=folder (last, unquoted) sets the folder, /NoDesktop leaves out the
; desktop shortcut. An earlier installation in the folder is removed first by
; its own uninstaller, so an upgrade leaves no file of the older version.
; The uninstaller removes the files it installed, its shortcuts and its entry
; in the programs list; anything else in the folder (a user's maps, Osmosis
; under tools\osmosis) stays, and so does the folder then.
Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include "${DEFS}"
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define PROGRAM "tavro-shp-tool.exe"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEFINISHPAGE_BITMAP "${SIDE}"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Korean"
; The window's face (the program's own asks for it too) instead of the
; Korean language file's older Gulim.
SetFont "Malgun Gothic" 9

VIProductVersion "${VERSION_4}"
VIAddVersionKey /LANG=${LANG_KOREAN} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_KOREAN} "FileDescription" "${PRODUCT} 설치 프로그램"
VIAddVersionKey /LANG=${LANG_KOREAN} "FileVersion" "${VERSION_4}"
VIAddVersionKey /LANG=${LANG_KOREAN} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_KOREAN} "CompanyName" "${MAKER}"
VIAddVersionKey /LANG=${LANG_KOREAN} "LegalCopyright" "${COPYRIGHT}"

Section "${PRODUCT}" SecProgram
  SectionIn RO
  ; Only our own earlier installation, the one our entry names: an
  ; uninstall.exe of another program in the chosen folder is never run.
  ReadRegStr $0 SHCTX "${UNINST_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
  ${AndIf} ${FileExists} "$INSTDIR\uninstall.exe"
    DetailPrint "이전에 설치한 파일을 제거합니다: $INSTDIR"
    ExecWait '"$INSTDIR\uninstall.exe" /S _?=$INSTDIR'
  ${EndIf}
  !include "${FILES}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}"

  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINST_KEY}" "Publisher" "${MAKER}"
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
  WriteRegStr SHCTX "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINST_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINST_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINST_KEY}" "EstimatedSize" $0
SectionEnd

Section "바탕 화면 바로 가기" SecDesktop
  SetOutPath "$INSTDIR"
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}"
SectionEnd

; "Admin" when the installer runs with an administrator's rights (an
; elevated process), else "User".
!macro ACCOUNT_TYPE out
  UserInfo::GetAccountType
  Pop ${out}
!macroend

Function .onInit
  ${GetParameters} $R0
  !insertmacro ACCOUNT_TYPE $R1
  StrCpy $R2 "current"
  ${If} $R1 == "Admin"
    StrCpy $R2 "all"
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/CurrentUser" $R3
  ${IfNot} ${Errors}
    StrCpy $R2 "current"
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/AllUsers" $R3
  ${IfNot} ${Errors}
    ${If} $R1 != "Admin"
      MessageBox MB_ICONSTOP "모든 사용자용으로 설치하려면 설치 프로그램을 관리자 권한으로 실행하세요." /SD IDOK
      SetErrorLevel 740
      Quit
    ${EndIf}
    StrCpy $R2 "all"
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/NoDesktop" $R3
  ${IfNot} ${Errors}
    SectionSetFlags ${SecDesktop} 0
  ${EndIf}

  ${If} $R2 == "all"
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
  ; No /D=: the folder of the earlier installation, else the usual one.
  ${If} $INSTDIR == ""
    ReadRegStr $INSTDIR SHCTX "${UNINST_KEY}" "InstallLocation"
  ${EndIf}
  ${If} $INSTDIR == ""
    ${If} $R2 == "all"
      StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
    ${Else}
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
    ${EndIf}
  ${EndIf}
FunctionEnd

; An installation for all users is the one the machine's programs list
; names with this folder; removing it needs an administrator's rights.
Function un.onInit
  ReadRegStr $R0 HKLM "${UNINST_KEY}" "InstallLocation"
  ${If} $R0 != ""
  ${AndIf} $R0 == $INSTDIR
    !insertmacro ACCOUNT_TYPE $R1
    ${If} $R1 != "Admin"
      MessageBox MB_ICONSTOP "모든 사용자용 설치는 관리자 권한으로 제거하세요." /SD IDOK
      SetErrorLevel 740
      Quit
    ${EndIf}
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

Section "Uninstall"
  !include "${UNFILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  DeleteRegKey SHCTX "${UNINST_KEY}"
SectionEnd
