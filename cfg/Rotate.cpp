// kestrovecfg rotate: a new password for the managed account, whole or
// nothing.

#include "Commands.h"

#include "AccountSteps.h"
#include "Arguments.h"
#include "Console.h"
#include "../eventlog/EventLog.h"
#include "../registry/LogonValues.h"
#include "../registry/RegistryApi.h"
#include "../registry/Settings.h"
#include "../registry/Texts.h"

#include <lm.h>

// Windows' automatic logon reads the secret at the start: a rotation waits
// until Windows has been running this long, so that it never changes the
// password while the logon may be using it (a night caught up right after
// the machine was switched on).
const ULONGLONG QUIET_AFTER_START_MS = 10ULL * 60 * 1000;

static void WaitForTheStartToPass()
{
    ULONGLONG nUp = g_registryApi.pfnGetTickCount64();
    if (nUp >= QUIET_AFTER_START_MS)
        return;
    WriteOut(szWaitingForStart);
    WriteOut("\r\n");
    g_registryApi.pfnSleep(static_cast<DWORD>(QUIET_AFTER_START_MS - nUp));
}

int RunRotate(int argc, char** argv)
{
    int nDays = -1;
    for (int i = 0; i < argc; i++) {
        LPCSTR pszValue = NULL;
        if (IsOption(argv[i], "olderthan", &pszValue)) {
            if (!ParseDelay(pszValue, &nDays) || nDays < 0) {
                CReport report;
                report.Ended(EXIT_USAGE, szOlderThanNotDays);
                return report.ExitCode();
            }
        } else {
            return UnknownOption(argv[i]);
        }
    }
    // The wait comes first: everything is read, and the account looked up,
    // after it, under the lock.
    WaitForTheStartToPass();
    CReport report;
    RoadStart start(szRoadRotate);
    if (!Started(report, start, ROAD_SETTLES | ROAD_NEEDS_SETTINGS))
        return report.ExitCode();
    const Settings& settings = start.current.settings;
    if (!settings.bManaged) {
        report.Ended(EXIT_USAGE, szNotManaged);
        return report.ExitCode();
    }
    // The account the settings name now, asked again: never one that a
    // person changed them to.
    ManagedAccount account = LookUpManagedAccount(start.current, settings);
    if (account.nRefusal != MANAGED_ACCEPTED)
        return Refused(report, settings, account.nRefusal);
    if (account.lResult != NERR_Success) {
        CProblems problems;
        problems.AddFailed(PROBLEM_ACCOUNT_NOT_FOUND, NULL, settings.strUserName, account.lResult);
        report.FailedAll(problems);
        return report.ExitCode();
    }
    if (nDays >= 0 && settings.nPasswordSet != 0) {
        const ULONGLONG nDay = 24ULL * 60 * 60 * 10000000;
        ULONGLONG nAge = PasswordSetNow() - settings.nPasswordSet;
        BOOL bAsked = FALSE;
        // Only a password that Windows refuses as wrong (someone changed it
        // by hand) is mended whatever its age: a disabled, locked-out or
        // expired account keeps its young one.
        if (nAge < static_cast<ULONGLONG>(nDays) * nDay && TryLogon(settings, &bAsked) != ERROR_LOGON_FAILURE) {
            char szText[200];
            Format(szText, sizeof(szText), szNotRotated, static_cast<int>(nAge / nDay), nDays);
            WriteOut(szText);
            WriteOut("\r\n");
            return report.ExitCode();
        }
    }
    Settings target = settings;
    if (!ChangedWholeOrNothing(report, start.current, account, target, FALSE))
        return report.ExitCode();
    WriteOut(szRotated);
    WriteOut("\r\n");
    return report.ExitCode();
}
