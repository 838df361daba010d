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
    RoadStart start(szRoadApply);
    if (!Started(report, start, ROAD_SETTLES | ROAD_APPLIES))
        return report.ExitCode();
    return ApplySettings(report, start.current.settings);
}
