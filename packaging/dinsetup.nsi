; The Windows installer of dinsetup, made by scripts/build-windows --package:
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.0.0 -DSOURCE=<folder of the programs> -DOUTFILE=<exe> dinsetup.nsi
; It installs for the user alone, under %LOCALAPPDATA%\Programs\dinsetup, so a technician needs no
; administrator rights; nothing is written outside that folder, the Start menu and the user's own
; part of the registry (the uninstaller's entry).

; A 64-bit installer for a 64-bit program: it runs wherever the program does, and never in the
; 32-bit view of the registry and of the folders.
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define NAME "DIN opsætning"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\dinsetup"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\dinsetup"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

LoadLanguageFile "${NSISDIR}\Contrib\Language files\Danish.nlf"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "dinsetup"
    ; The shortcuts go to the user's own Start menu.
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    File /r "${SOURCE}\*.*"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortCut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\dinsetup-window.exe" "" "$INSTDIR\dinsetup.ico" 0
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\dinsetup.ico"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetShellVarContext current
    Delete "$SMPROGRAMS\${NAME}.lnk"
    ; Only what the installer put there: the journal and the port mapping are the user's, in
    ; AppData and the registry, and stay.
    RMDir /r "$INSTDIR\platforms"
    RMDir /r "$INSTDIR\styles"
    RMDir /r "$INSTDIR\translations"
    Delete "$INSTDIR\*.exe"
    Delete "$INSTDIR\*.dll"
    Delete "$INSTDIR\qt.conf"
    Delete "$INSTDIR\dinsetup.ico"
    Delete "$INSTDIR\copyright.txt"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
