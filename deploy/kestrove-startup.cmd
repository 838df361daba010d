@echo off
rem Kestrove as a Group Policy start-up script: Computer Configuration >
rem Policies > Windows Settings > Scripts (Startup/Shutdown) > Startup.
rem It runs as SYSTEM at every start: installs the two programs once, stores
rem the settings once (the password from a file that only the machines' own
rem accounts may read), then writes the automatic logon.
setlocal
set SOURCE=\\fileserver\deploy$\Kestrove
set TARGET=%ProgramFiles%\Kestrove

if not exist "%TARGET%\kestrovecfg.exe" (
    mkdir "%TARGET%" 2>nul
    copy /y "%SOURCE%\kestrove.exe" "%TARGET%\" >nul || exit /b 4
    copy /y "%SOURCE%\kestrovecfg.exe" "%TARGET%\" >nul || exit /b 4
)

rem Exit code 2: not set up yet.
"%TARGET%\kestrovecfg.exe" show >nul 2>&1
if %errorlevel% equ 2 (
    "%TARGET%\kestrovecfg.exe" set /user:kiosk /domain:EXAMPLE /delay:0 < "%SOURCE%\password.txt" || exit /b
)

"%TARGET%\kestrovecfg.exe" apply
