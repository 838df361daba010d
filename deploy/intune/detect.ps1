# Intune Remediations, detection: will this machine log on by itself at its
# next start? Exits with 0 when it will, 1 (Intune then runs remediate.ps1)
# when not. Its one line of output, which Intune shows in the device's
# status, names the failing findings' ids first, then what each says, or why
# check could not look, then how the last start went and how Windows
# started then, full or fastStartup (which never decides the exit code);
# Intune keeps 2,048 characters of it. Each run asks Windows about the
# account with a real logon: schedule it daily at most.
$MaxOutput = 2048
$ExitLogsOn = 0
$ExitRemediate = 1
$cfg = Join-Path $env:ProgramFiles 'Kestrove\kestrovecfg.exe'
$check = $null
if (Test-Path -LiteralPath $cfg) {
    # kestrovecfg writes its JSON in UTF-8 (without a console to set, the
    # code page stays, and ASCII reads the same).
    try { [Console]::OutputEncoding = [System.Text.Encoding]::UTF8 } catch { }
    $answer = & $cfg check /json | Out-String
    try { $check = $answer | ConvertFrom-Json -ErrorAction Stop } catch { $check = $null }
}
if ($null -eq $check) {
    $line = "Will not log on: no answer from $cfg check /json (is Kestrove installed, and is this 64-bit PowerShell?)"
} elseif ($check.willLogOn -eq $true) {
    $warnings = @($check.findings | Where-Object { $_.severity -eq 'warn' })
    $line = "Will log on, $($warnings.Count) warnings"
    if ($warnings.Count -gt 0) { $line += ': ' + (($warnings | ForEach-Object { $_.id }) -join ', ') }
} elseif ($check.error) {
    $line = "Will not log on: $($check.error)"
} else {
    $failing = @($check.findings | Where-Object { $_.severity -eq 'fail' })
    $line = 'Will not log on: ' + (($failing | ForEach-Object { $_.id }) -join ', ') + '. ' +
        (($failing | ForEach-Object { "$($_.id): $($_.text)" }) -join ' | ')
}
if ($null -ne $check -and $null -ne $check.lastStart) { $line += " | last start ($(if ($check.lastStart.kind) { $check.lastStart.kind } else { 'not recorded' })): $($check.lastStart.severity): $($check.lastStart.text)" }
if ($line.Length -gt $MaxOutput) { $line = $line.Substring(0, $MaxOutput - 3) + '...' }
Write-Output $line
if ($null -ne $check -and $check.willLogOn -eq $true) { exit $ExitLogsOn }
exit $ExitRemediate
