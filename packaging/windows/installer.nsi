; The per-user installer of the Windows program: no administrator rights, the program under the
; user's local programs folder, a Start-menu shortcut carrying the application identifier (the
; notifications are attributed to it), the "tandemo" link scheme and an uninstaller.
;
; makensis -DVERSION=x.y.z -DPROGRAM_EXE=path -DLOADER_DLL=path -DOUTFILE=path [-DICON=file.ico]
;
; Command line of the built installer (the program's updater starts it with "/P /UPDATE /R /ARGS"
; followed by its own arguments):
;   /S           quiet: no window at all
;   /P           passive: only the progress window, which closes by itself
;   /UPDATE      over an existing installation: its folder is kept and so are the user's settings
;   /R           start the program when done
;   /ARGS ...    everything after it is the program's command line for /R
; /D=folder (the NSIS standard, last on the line) chooses another installation folder.

!ifndef VERSION | PROGRAM_EXE | LOADER_DLL | OUTFILE
  !error "VERSION, PROGRAM_EXE, LOADER_DLL and OUTFILE must be defined"
!endif

!define PRODUCT "Tandemo"
!define IDENTIFIER "app.tandemo.helper"
!define EXE "tandemo-helper.exe"
!define SCHEME "tandemo"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
!ifdef ICON
  Icon "${ICON}"
  UninstallIcon "${ICON}"
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif

BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} installer"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PRODUCT}"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

Var Passive
Var Update
Var Relaunch
Var RelaunchArgs

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipUnlessInteractive
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipUnlessInteractive
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; Sets $1 to what follows the first "/ARGS" word of the command line in $0, $2 to 1 when there is
; one and $3 to where that word starts. Forwarded arguments may hold anything, option-like words
; included, so nothing after that word is read as an option of the installer.
Function FindForwardedArguments
  StrCpy $1 ""
  StrCpy $2 0
  StrLen $3 $0
  StrCpy $4 0
  ${DoWhile} $4 < $3
    StrCpy $5 $0 5 $4
    StrCpy $7 " "
    ${If} $4 > 0
      IntOp $6 $4 - 1
      StrCpy $7 $0 1 $6
    ${EndIf}
    IntOp $6 $4 + 5
    StrCpy $8 $0 1 $6
    ${If} $5 == "/ARGS"
    ${AndIf} $7 == " "
      ${If} $8 == " "
      ${OrIf} $8 == ""
        StrCpy $2 1
        IntOp $6 $6 + 1
        StrCpy $1 $0 "" $6
        StrCpy $3 $4
        ${Break}
      ${EndIf}
    ${EndIf}
    IntOp $4 $4 + 1
  ${Loop}
FunctionEnd

; Whether an option stands as its own word in the installer's part of the command line ($0).
!macro HasOption PART OPTION RESULT
  ${GetOptions} "${PART}" "${OPTION}" $9
  ${If} ${Errors}
    StrCpy ${RESULT} 0
  ${Else}
    StrCpy ${RESULT} 1
  ${EndIf}
  ClearErrors
!macroend

Function .onInit
  SetShellVarContext current
  ${GetParameters} $0
  Call FindForwardedArguments
  StrCpy $RelaunchArgs $1
  ; Only the words before /ARGS are the installer's own.
  ${If} $2 == 1
    StrCpy $0 $0 $3
  ${EndIf}
  !insertmacro HasOption "$0" "/P" $Passive
  !insertmacro HasOption "$0" "/UPDATE" $Update
  !insertmacro HasOption "$0" "/R" $Relaunch
  ${If} $Passive == 1
    SetAutoClose true
  ${EndIf}
FunctionEnd

Function SkipUnlessInteractive
  ${If} $Passive == 1
  ${OrIf} $Update == 1
    Abort
  ${EndIf}
FunctionEnd

; Gives the shortcut in $0 the application identifier as its AppUserModelID (PKEY_AppUserModel_ID,
; {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3} 5): Windows attributes a notification to the program
; through the Start-menu shortcut that carries its identifier.
Function SetShortcutAppId
  System::Call "ole32::CoCreateInstance(g '{00021401-0000-0000-C000-000000000046}', p 0, i 1, \
      g '{000214F9-0000-0000-C000-000000000046}', *p .r1) i .r9"
  ${If} $9 != 0
    Return
  ${EndIf}
  System::Call "$1->0(g '{0000010b-0000-0000-C000-000000000046}', *p .r2) i .r9"
  ${If} $9 == 0
    ; STGM_READWRITE
    System::Call "$2->5(w r0, i 2) i .r9"
    ${If} $9 == 0
      System::Call "$1->0(g '{886d8eeb-8cf2-4446-8d02-cdba1dbdcf99}', *p .r3) i .r9"
      ${If} $9 == 0
        System::Call "*(&g16 '{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}', i 5) p .r4"
        System::Call "*(&w64 '${IDENTIFIER}') p .r5"
        ; A PROPVARIANT of type VT_LPWSTR (31): the type, three reserved words, the pointer.
        System::Call "*(&i2 31, &i2 0, &i2 0, &i2 0, p r5, p 0) p .r6"
        System::Call "$3->6(p r4, p r6) i .r9"
        ${If} $9 == 0
          System::Call "$3->7() i .r9"
        ${EndIf}
        System::Call "$3->2()"
        System::Free $6
        System::Free $5
        System::Free $4
      ${EndIf}
      ${If} $9 == 0
        System::Call "$2->6(p 0, i 1) i .r9"
      ${EndIf}
    ${EndIf}
    System::Call "$2->2()"
  ${EndIf}
  System::Call "$1->2()"
FunctionEnd

; The updater starts the installer and then ends the program: wait, for a few seconds at most,
; until the program file can be written again before replacing it.
Function WaitForProgramToEnd
  ${IfNot} ${FileExists} "$INSTDIR\${EXE}"
    Return
  ${EndIf}
  StrCpy $1 0
  ${Do}
    ClearErrors
    FileOpen $0 "$INSTDIR\${EXE}" a
    ${IfNot} ${Errors}
      FileClose $0
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 >= 40
      ${Break}
    ${EndIf}
    Sleep 250
  ${Loop}
FunctionEnd

Section "Install"
  Call WaitForProgramToEnd
  SetOutPath "$INSTDIR"
  File "/oname=${EXE}" "${PROGRAM_EXE}"
  File "/oname=WebView2Loader.dll" "${LOADER_DLL}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "${SHORTCUT}" "$INSTDIR\${EXE}"
  StrCpy $0 "${SHORTCUT}"
  Call SetShortcutAppId

  ; The link scheme, written as the program itself writes it at every start, so that links work
  ; before its first start.
  WriteRegStr HKCU "Software\Classes\${SCHEME}" "" "URL:${IDENTIFIER} protocol"
  WriteRegStr HKCU "Software\Classes\${SCHEME}" "URL Protocol" ""
  WriteRegStr HKCU "Software\Classes\${SCHEME}\DefaultIcon" "" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "Software\Classes\${SCHEME}\shell\open\command" "" '"$INSTDIR\${EXE}" "%1"'

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function .onInstSuccess
  ${If} $Relaunch == 1
    Exec '"$INSTDIR\${EXE}" $RelaunchArgs'
  ${EndIf}
FunctionEnd

Var KeepSettings

Function un.onInit
  SetShellVarContext current
  ${GetParameters} $0
  !insertmacro HasOption "$0" "/UPDATE" $KeepSettings
FunctionEnd

; Removes exactly what the installer and the program made; a folder the user chose is only removed
; when nothing of theirs is left in it.
Section "Uninstall"
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  ; WebView2's data beside the executable, when a run left it there.
  RMDir /r "$INSTDIR\${EXE}.WebView2"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"

  DeleteRegKey HKCU "Software\Classes\${SCHEME}"

  ; The program's own per-user folders: the settings (roaming) and the update log and web data
  ; (local), both named after the identifier.
  ${If} $KeepSettings != 1
    RMDir /r "$APPDATA\${IDENTIFIER}"
    RMDir /r "$LOCALAPPDATA\${IDENTIFIER}"
  ${EndIf}

  ; Last, so that the entry stays listed while anything of the program is left.
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
