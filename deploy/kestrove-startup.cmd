@echo off
rem Kestrove as a Group Policy start-up script: Computer Configuration >
rem Policies > Windows Settings > Scripts (Startup/Shutdown) > Startup.
rem It runs as SYSTEM at every start: installs the package once (unless a
rem Software installation policy already did), only when its SHA-256 is the
rem one below; stores the settings when the machine has none it can use (the
rem password from a file that only the machines' own accounts may read, or,
rem with MANAGED=1, a local account whose password Kestrove makes itself);
rem then writes the automatic logon.
rem
rem Take this script from the release (dist\kestrove-startup.cmd), where
rem tools/release.sh has written the x64 package's SHA-256 into
rem PACKAGE_SHA256; with the placeholder it installs nothing.
rem
rem Exit codes: 0 applied; 1 to 5 kestrovecfg's (set, apply); 6 no package
rem hash in this script; 7 the package on the share is not the one the hash
rem names, or could not be copied and read, or the staging folder is not
rem safe or cannot be deleted (see :stage): nothing installed; msiexec's own
rem code when installing failed (its 3010 and 1641, installed with a restart
rem needed or under way, are not failures); 4 installed, but no
rem kestrovecfg.exe; 8 applied, but the task "Kestrove rotate" could not be
rem made.
setlocal
rem MANAGED=0: the account USER of DOMAIN, its password from password.txt on
rem the share. MANAGED=1: USER is a local account that Kestrove makes, whose
rem password it makes and changes itself; no password file, no DOMAIN.
set MANAGED=0
set USER=kiosk
set DOMAIN=EXAMPLE
set SOURCE=\\fileserver\deploy$\Kestrove
rem The release's kestrove-VERSION-x64.msi, copied to the share under this name.
set PACKAGE=%SOURCE%\kestrove-x64.msi
set PACKAGE_SHA256=@PACKAGE_SHA256@
rem The machine's own 64-bit Program Files, on whatever drive Windows is: a
rem 32-bit cmd's ProgramFiles is Program Files (x86), and its ProgramW6432
rem the 64-bit one, which a 32-bit Windows has not.
set "PROGRAM_FILES=%ProgramFiles%"
if defined ProgramW6432 set "PROGRAM_FILES=%ProgramW6432%"
set TARGET=%PROGRAM_FILES%\Kestrove
rem The package is checked and installed from a copy here, where only SYSTEM
rem and Administrators may change anything: the share's could change in
rem between. Made new under Program Files, where no one but SYSTEM,
rem Administrators and TrustedInstaller may add anything: no other user can
rem have made it, put anything in it or hold it open to change it later, as
rem any user may in %ProgramData%.
set STAGE=%PROGRAM_FILES%\Kestrove Packages
set STAGED=%STAGE%\kestrove-x64.msi
set STAGE_MADE=0

rem 64 hex digits, in pairs with blanks or not.
if not defined PACKAGE_SHA256 goto unfilled
set "PACKAGE_SHA256=%PACKAGE_SHA256: =%"
if not defined PACKAGE_SHA256 goto unfilled
rem Counted on a padded copy: Wine's cmd reads past the end of a shorter one.
set "PADDED=%PACKAGE_SHA256%#################################################################"
if "%PADDED:~63,1%"=="#" goto unfilled
if not "%PADDED:~64,1%"=="#" goto unfilled

if exist "%TARGET%\kestrovecfg.exe" goto configure
call :install
if errorlevel 1 exit /b %errorlevel%
if not exist "%TARGET%\kestrovecfg.exe" exit /b 4

:configure
set ROTATE=0
if not "%MANAGED%"=="1" goto apply
call :rotate_task
if errorlevel 1 set ROTATE=8
:apply
rem apply ends with 2 when the machine has no settings it can use: never set
rem up, or a password that cannot be unprotected here (the image was made on
rem another machine). Then the settings are stored again and applied.
"%TARGET%\kestrovecfg.exe" apply
if not "%errorlevel%"=="2" goto applied
if "%MANAGED%"=="1" goto managed
"%TARGET%\kestrovecfg.exe" set /user:%USER% /domain:%DOMAIN% /delay:0 < "%SOURCE%\password.txt"
if errorlevel 1 exit /b %errorlevel%
"%TARGET%\kestrovecfg.exe" apply
goto applied
:managed
rem Makes the account when it is missing, gives it a new password that no
rem one is told, and applies.
"%TARGET%\kestrovecfg.exe" set /user:%USER% /managed /delay:0
:applied
if not "%errorlevel%"=="0" exit /b %errorlevel%
exit /b %ROTATE%

:rotate_task
rem Made once. Never at start-up, but daily at 03:30 when the password is old
rem enough, and after a night the machine was off as soon as it is on
rem (StartWhenAvailable), no sooner than 10 minutes after Windows started:
rem rotate waits that long before it changes a password, never while the
rem automatic logon may be reading it; hence its time limit of 30 minutes. A
rem task that is there stays.
schtasks /Query /TN "Kestrove rotate" >nul 2>&1
if not errorlevel 1 exit /b 0
rem schtasks has no switch for StartWhenAvailable: a task definition, written
rem where only SYSTEM and Administrators may change it before schtasks reads
rem it. UTF-8, as it declares: echo writes ASCII here. Line by line, as a
rem bracket in %TARGET% would end a block.
call :stage
if errorlevel 1 goto no_rotate_task
set TASK_XML=%STAGE%\kestrove-rotate.xml
>"%TASK_XML%" echo ^<?xml version="1.0" encoding="UTF-8"?^>
>>"%TASK_XML%" echo ^<Task version="1.2" xmlns="http://schemas.microsoft.com/windows/2004/02/mit/task"^>
>>"%TASK_XML%" echo   ^<RegistrationInfo^>
>>"%TASK_XML%" echo     ^<Description^>Gives Kestrove's managed account a new password once the one it has is old enough^</Description^>
>>"%TASK_XML%" echo   ^</RegistrationInfo^>
>>"%TASK_XML%" echo   ^<Triggers^>
>>"%TASK_XML%" echo     ^<CalendarTrigger^>
>>"%TASK_XML%" echo       ^<StartBoundary^>2024-01-01T03:30:00^</StartBoundary^>
>>"%TASK_XML%" echo       ^<ScheduleByDay^>^<DaysInterval^>1^</DaysInterval^>^</ScheduleByDay^>
>>"%TASK_XML%" echo     ^</CalendarTrigger^>
>>"%TASK_XML%" echo   ^</Triggers^>
>>"%TASK_XML%" echo   ^<Principals^>
>>"%TASK_XML%" echo     ^<Principal id="Author"^>
>>"%TASK_XML%" echo       ^<UserId^>S-1-5-18^</UserId^>
>>"%TASK_XML%" echo       ^<RunLevel^>HighestAvailable^</RunLevel^>
>>"%TASK_XML%" echo     ^</Principal^>
>>"%TASK_XML%" echo   ^</Principals^>
>>"%TASK_XML%" echo   ^<Settings^>
rem Stopped halfway, the account and the secret would hold two passwords.
>>"%TASK_XML%" echo     ^<DisallowStartIfOnBatteries^>false^</DisallowStartIfOnBatteries^>
>>"%TASK_XML%" echo     ^<StopIfGoingOnBatteries^>false^</StopIfGoingOnBatteries^>
>>"%TASK_XML%" echo     ^<StartWhenAvailable^>true^</StartWhenAvailable^>
>>"%TASK_XML%" echo     ^<ExecutionTimeLimit^>PT30M^</ExecutionTimeLimit^>
>>"%TASK_XML%" echo   ^</Settings^>
>>"%TASK_XML%" echo   ^<Actions Context="Author"^>
>>"%TASK_XML%" echo     ^<Exec^>
>>"%TASK_XML%" echo       ^<Command^>"%TARGET%\kestrovecfg.exe"^</Command^>
>>"%TASK_XML%" echo       ^<Arguments^>rotate /olderthan:30^</Arguments^>
>>"%TASK_XML%" echo     ^</Exec^>
>>"%TASK_XML%" echo   ^</Actions^>
>>"%TASK_XML%" echo ^</Task^>
schtasks /Create /XML "%TASK_XML%" /TN "Kestrove rotate" /F >nul
set CREATED=%errorlevel%
del /f /q "%TASK_XML%"
if "%CREATED%"=="0" exit /b 0
:no_rotate_task
echo kestrove-startup: the task "Kestrove rotate" could not be made. 1>&2
exit /b 8

:unfilled
echo kestrove-startup: no package SHA-256 in this script; take dist\kestrove-startup.cmd of the release. Nothing installed. 1>&2
exit /b 6

:install
call :stage
if errorlevel 1 goto unstaged
copy /b /y "%PACKAGE%" "%STAGED%" >nul
if errorlevel 1 goto unstaged
rem certutil's second line is the hash: in pairs with blanks before
rem Windows 10, in any letter case.
certutil -hashfile "%STAGED%" SHA256 >"%STAGED%.sha256"
if errorlevel 1 goto mismatch
set ACTUAL=
for /f "usebackq skip=1 delims=" %%h in ("%STAGED%.sha256") do if not defined ACTUAL set "ACTUAL=%%h"
if defined ACTUAL set "ACTUAL=%ACTUAL: =%"
if /i not "%ACTUAL%"=="%PACKAGE_SHA256%" goto mismatch
start "" /wait msiexec /i "%STAGED%" /qn /norestart /l*v "%STAGE%\kestrove-install.log"
rem 3010: installed, a restart outstanding. 1641: installed, and the
rem installer has begun that restart; what the script does until Windows
rem ends it, the next start does again.
if "%errorlevel%"=="3010" exit /b 0
if "%errorlevel%"=="1641" exit /b 0
exit /b %errorlevel%

:stage
rem Makes %STAGE% new, once a run, with its final rights in one step:
rem Administrators its owner, SYSTEM and them alone its entries, nothing
rem inherited from Program Files (among it every user's right to read, with
rem which a user could hold it open). Its owner and entries are then read
rem back, by SID, which every language of Windows knows.
if "%STAGE_MADE%"=="1" exit /b 0
rem Only Administrators can have made a link there or a folder in it (a run
rem leaves only files): nothing is deleted through one.
call :unlinked "%STAGE%"
if errorlevel 1 goto unsafe
set FOLDERS=
if exist "%STAGE%\" for /f "delims=" %%d in ('dir /b /a:d "%STAGE%" 2^>nul') do set FOLDERS=1
if defined FOLDERS goto unsafe
if exist "%STAGE%\" rd /s /q "%STAGE%"
if exist "%STAGE%" goto undeletable
call :make_and_read_back
if errorlevel 1 goto unsafe
set STAGE_MADE=1
exit /b 0

:make_and_read_back
rem Windows PowerShell makes the folder, only where none is (CreateDirectory
rem gives an existing one back without these rights), and reads it back:
rem Administrators (or SYSTEM) its owner, its entries protected from what
rem Program Files hands down, entries of SYSTEM and of Administrators that
rem allow, and nothing else. An entry of anyone else's, or no answer at all,
rem fails.
set OWNED=
set PROTECTED=
set SYSTEM_ENTRY=
set ADMINISTRATORS_ENTRY=
set OTHER_ENTRY=
for /f "tokens=1,2" %%a in ('%SystemRoot%\System32\WindowsPowerShell\v1.0\powershell.exe -NoProfile -NonInteractive -Command "if (Test-Path -LiteralPath $env:STAGE) { exit 1 }; $sid = [Security.Principal.SecurityIdentifier]; $d = New-Object -TypeName Security.AccessControl.DirectorySecurity; $d.SetAccessRuleProtection($true, $false); $d.SetOwner((New-Object -TypeName Security.Principal.SecurityIdentifier -ArgumentList 'S-1-5-32-544')); foreach ($who in 'S-1-5-18', 'S-1-5-32-544') { $d.AddAccessRule((New-Object -TypeName Security.AccessControl.FileSystemAccessRule -ArgumentList @((New-Object -TypeName Security.Principal.SecurityIdentifier -ArgumentList $who), 'FullControl', 'ContainerInherit, ObjectInherit', 'None', 'Allow'))) }; [IO.Directory]::CreateDirectory($env:STAGE, $d) | Out-Null; $acl = Get-Acl -LiteralPath $env:STAGE; 'Owner ' + $acl.GetOwner($sid).Value; if ($acl.AreAccessRulesProtected) { 'Protected' }; $acl.GetAccessRules($true, $true, $sid) | ForEach-Object { [string]$_.AccessControlType + ' ' + $_.IdentityReference.Value }" 2^>nul') do call :entry %%a %%b
if not defined OWNED exit /b 1
if not defined PROTECTED exit /b 1
if not defined SYSTEM_ENTRY exit /b 1
if not defined ADMINISTRATORS_ENTRY exit /b 1
if defined OTHER_ENTRY exit /b 1
exit /b 0

:entry
if "%~1 %~2"=="Owner S-1-5-32-544" set OWNED=1& exit /b 0
if "%~1 %~2"=="Owner S-1-5-18" set OWNED=1& exit /b 0
if "%~1"=="Protected" if "%~2"=="" set PROTECTED=1& exit /b 0
if "%~1 %~2"=="Allow S-1-5-18" set SYSTEM_ENTRY=1& exit /b 0
if "%~1 %~2"=="Allow S-1-5-32-544" set ADMINISTRATORS_ENTRY=1& exit /b 0
set OTHER_ENTRY=1
exit /b 0

:undeletable
echo kestrove-startup: %STAGE% cannot be deleted: something holds it or a file in it open. Nothing is staged or installed; the next start tries again. 1>&2
exit /b 7

:unsafe
echo kestrove-startup: %STAGE% is a junction or a link, holds a folder, could not be made new, or is not Administrators' with entries of SYSTEM and Administrators alone and none inherited, as read back: nothing is staged there. 1>&2
exit /b 1

:unlinked
rem Fails for a reparse point (a junction or a link, "l" among its
rem attributes) and for anything but a folder; nothing there passes.
set ATTRIBUTES=
for %%f in (%1) do set "ATTRIBUTES=%%~af"
if not defined ATTRIBUTES exit /b 0
if not "%ATTRIBUTES:~0,1%"=="d" exit /b 1
if not "%ATTRIBUTES:l=%"=="%ATTRIBUTES%" exit /b 1
exit /b 0

:mismatch
del /f /q "%STAGED%"
echo kestrove-startup: %PACKAGE% is not the package whose SHA-256 this script holds. Nothing installed. 1>&2
exit /b 7

:unstaged
echo kestrove-startup: %PACKAGE% could not be staged in %STAGE%. Nothing installed. 1>&2
exit /b 7
