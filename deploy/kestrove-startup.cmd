@echo off
rem Kestrove as a Group Policy start-up script: Computer Configuration >
rem Policies > Windows Settings > Scripts (Startup/Shutdown) > Startup.
rem It runs as SYSTEM at every start: installs the package once (unless a
rem Software installation policy already did), stores the settings once (the
rem password from a file that only the machines' own accounts may read), then
rem writes the automatic logon.
setlocal
set SOURCE=\\fileserver\deploy$\Kestrove
rem The release's kestrove-VERSION-x64.msi, copied to the share under this name.
set PACKAGE=%SOURCE%\kestrove-x64.msi
set TARGET=%ProgramFiles%\Kestrove

if not exist "%TARGET%\kestrovecfg.exe" (
    start "" /wait msiexec /i "%PACKAGE%" /qn /norestart
    if not exist "%TARGET%\kestrovecfg.exe" exit /b 4
)

rem Exit code 2: not set up yet.
"%TARGET%\kestrovecfg.exe" show >nul 2>&1
if %errorlevel% equ 2 (
    "%TARGET%\kestrovecfg.exe" set /user:kiosk /domain:EXAMPLE /delay:0 < "%SOURCE%\password.txt"
    if errorlevel 1 exit /b
)

"%TARGET%\kestrovecfg.exe" apply
