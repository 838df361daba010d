// kestrovecfg apply: what kestrove does with no delay, without a window.

#include "Commands.h"

#include "AccountSteps.h"
#include "Console.h"
#include "../eventlog/EventLog.h"
#include "../registry/LogonValues.h"
#include "../registry/Texts.h"

// Writes the settings' values into the logon key and the secret, once
// Windows has taken the account and password.
static int ApplySettings(CReport& report, const Settings& settings)
{
    // Switching automatic logon off needs no working account, and an empty
    // password is one that Windows takes only at the console itself.
    if (settings.IsEnabled() && !settings.strPassword.IsEmpty()
        && !CredentialsTaken(report, settings, szNothingWritten, TRUE))
        return report.ExitCode();

    CProblems problems = DescribeApply(WriteLogonValues(settings));
    ReportApplied(settings, problems);
    report.FailedAll(problems);
    if (problems.IsEmpty()) {
        WriteOut(szStatusFinished);
        WriteOut("\r\n");
    }
    return report.ExitCode();
}

int RunApply()
{
    CReport report;
    Settings settings;
    SettingsRead read = ReadSettingsKey(KEY_READ, settings);
    if (!Settled(report, settings, read))
        return report.ExitCode();
    CProblems readProblems = DescribeRead(read, TRUE);
    if (!readProblems.IsEmpty()) {
        ReportNotSetUp(readProblems.First());
        report.Failed(readProblems.First());
        return report.ExitCode();
    }
    return ApplySettings(report, settings);
}
