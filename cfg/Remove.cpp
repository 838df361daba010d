// kestrovecfg remove: what kestrove remove does, saying what could not be
// removed; a managed account stays, unless /deleteaccount and Kestrove made
// it. /keeplogon takes only Kestrove off the machine, its settings and its
// tasks, and keeps the automatic logon that another wrote: Windows' own
// kiosk's.

#include "Commands.h"

#include "AccountSteps.h"
#include "Arguments.h"
#include "Console.h"
#include "Report.h"
#include "../account/ManagedAccount.h"
#include "../eventlog/EventLog.h"
#include "../registry/LogonValues.h"
#include "../registry/RegistryApi.h"
#include "../registry/Texts.h"

#include <lm.h>

int RunRemove(int argc, char** argv)
{
    BOOL bDeleteAccount = FALSE;
    BOOL bKeepLogon = FALSE;
    for (int i = 0; i < argc; i++) {
        if (IsOption(argv[i], "deleteaccount", NULL))
            bDeleteAccount = TRUE;
        else if (IsOption(argv[i], "keeplogon", NULL))
            bKeepLogon = TRUE;
        else
            return UnknownOption(argv[i]);
    }
    CReport report;
    RoadStart start(szRoadRemove);
    if (!Started(report, start, 0))
        return report.ExitCode();
    const Settings& settings = start.current.settings;
    BOOL bManaged = start.current.read.lOpenResult == ERROR_SUCCESS && settings.bManaged;
    // Only an account that Kestrove made is ever deleted: else nothing is.
    // One already gone needs no deleting.
    BOOL bGone = FALSE;
    if (bDeleteAccount && bManaged) {
        ManagedAccount account = LookUpManagedAccount(start.current, settings);
        bGone = account.lResult == NERR_UserNotFound;
        if (!bGone && !account.bMadeByKestrove) {
            char szText[700];
            Format(szText, sizeof(szText), szNotDeleted, static_cast<LPCSTR>(settings.strUserName));
            report.Ended(EXIT_USAGE, szText);
            return report.ExitCode();
        }
    } else if (bDeleteAccount) {
        report.Ended(EXIT_USAGE, szNoManagedAccount);
        return report.ExitCode();
    }
    LogonRemoval removal;
    RemoveLogonValues(&removal, bKeepLogon);
    CProblems problems = DescribeRemoval(removal);
    // Its start-up road goes with it, or the next start writes the logon key
    // again, or finds no settings.
    for (LPCSTR psz = g_szKestroveTasks; bKeepLogon && removal.lLogonOpenResult == ERROR_SUCCESS && *psz != 0;
         psz += strlen(psz) + 1)
        problems.AddUnlessGone(PROBLEM_TASK_NOT_DELETED, NULL, psz,
                               g_registryApi.pfnDeleteScheduledTask(psz));
    ReportRemoved(problems, bKeepLogon);
    if (!problems.IsEmpty() && problems.First().Is(PROBLEM_KEY_NOT_OPENED, szLogonKey))
        report.Failed(problems.First(), szNothingRemoved);
    else
        report.FailedAll(problems);
    if (problems.IsEmpty() && bDeleteAccount && !bGone) {
        CProblems deleted;
        deleted.AddFailed(PROBLEM_ACCOUNT_NOT_DELETED, NULL, settings.strUserName,
                          DeleteManagedAccount(start.current, settings));
        report.FailedAll(deleted);
    }
    if (report.ExitCode() == EXIT_DONE) {
        WriteOut(bKeepLogon ? szKestroveTakenOff : szLogonRemoved);
        WriteOut("\r\n");
        char szText[700];
        if (bManaged) {
            Format(szText, sizeof(szText), !bDeleteAccount ? szAccountStays : bGone ? szAccountAlreadyGone : szAccountDeleted,
                   static_cast<LPCSTR>(settings.strUserName));
            WriteOut(szText);
            WriteOut("\r\n");
        }
    }
    return report.ExitCode();
}
