# Intune Remediations, remediation: writes the automatic logon again from
# Kestrove's settings and exits with kestrovecfg apply's code: 0 done, 2 not
# set up, 3 access denied, 4 another failure, 5 Windows refused the account
# (standard error says which); 4 also when kestrovecfg.exe is not there.
$ExitOtherFailure = 4
$cfg = Join-Path $env:ProgramFiles 'Kestrove\kestrovecfg.exe'
if (-not (Test-Path -LiteralPath $cfg)) {
    Write-Output "No $cfg (is Kestrove installed, and is this 64-bit PowerShell?)"
    exit $ExitOtherFailure
}
& $cfg apply
exit $LASTEXITCODE
