#include "AccountSteps.h"

#include "Console.h"
#include "../eventlog/EventLog.h"
#include "../framework/base/ErrorText.h"
#include "../registry/LogonValues.h"
#include "../registry/Texts.h"

BOOL CredentialsTaken(CReport& report, const Settings& settings, LPCSTR pszWhatNotDone, BOOL bApply)
{
    BOOL bAsked = FALSE;
    LONG lResult = TryLogon(settings, &bAsked);
    if (lResult == ERROR_SUCCESS)
        return TRUE;
    if (!bAsked) {
        CProblems problems;
        problems.AddFailed(PROBLEM_ACCOUNT_NOT_CONVERTED, szSettingsKey, NULL, lResult);
        if (bApply)
            ReportApplied(settings, problems);
        report.FailedAll(problems);
        return FALSE;
    }
    ReportLogonRefused(settings, lResult);
    CString strAccount = settings.Account();
    char szText[800];
    Format(szText, sizeof(szText), szLogonRefused, static_cast<LPCSTR>(strAccount), pszWhatNotDone,
           static_cast<LPCSTR>(SystemErrorText(lResult)));
    report.Ended(EXIT_CHECK_FAILED, szText);
    return FALSE;
}

// Why Kestrove may not manage the account, with the usage's exit code.
static void SayRefused(CReport& report, ManagedRefusal nRefusal, const CString& strUserName)
{
    char szText[700];
    Format(szText, sizeof(szText), ManagedRefusalText(nRefusal), static_cast<LPCSTR>(strUserName));
    report.Ended(EXIT_USAGE, szText);
}

int Refused(CReport& report, const Settings& settings, ManagedRefusal nRefusal)
{
    ChangeResult refused;
    refused.nOutcome = CHANGE_REFUSED;
    refused.nRefusal = nRefusal;
    refused.account.strUserName = settings.strUserName;
    refused.account.strDomain = settings.strDomain;
    ReportPasswordChange(refused, FALSE);
    SayRefused(report, nRefusal, settings.strUserName);
    return report.ExitCode();
}

// What went wrong, then whether the change was put back or is left for the
// next run.
static void SayChangeFailed(CReport& report, const ChangeResult& change)
{
    report.FailedAll(change.problems);
    // A note that no run can settle names its own way out.
    if (change.nOutcome == CHANGE_PENDING && change.problems.First().NeedsFreshStart())
        return;
    report.Ended(EXIT_FAILED, ChangeEndText(change));
}

BOOL ChangedWholeOrNothing(CReport& report, const WriterRead& current, const ManagedAccount& account,
                           Settings& target, BOOL bApply)
{
    CProblems problems;
    problems.AddFailed(PROBLEM_PASSWORD_NOT_MADE, NULL, szValuePassword,
                       MakePassword(target.strPassword, ManagedPasswordLength()));
    if (!problems.IsEmpty()) {
        report.FailedAll(problems);
        return FALSE;
    }
    ChangeResult change;
    ChangeManagedPassword(current, account, target, bApply, change);
    ReportPasswordChange(change, FALSE);
    if (change.nOutcome == CHANGE_DONE)
        return TRUE;
    if (change.nOutcome == CHANGE_REFUSED)
        SayRefused(report, change.nRefusal, change.account.strUserName);
    else
        SayChangeFailed(report, change);
    return FALSE;
}

BOOL SaySettled(CReport& report, const ChangeResult& settled)
{
    LPCSTR pszText = NULL;
    switch (settled.nOutcome) {
    case CHANGE_NONE:
        return TRUE;
    case CHANGE_DONE:
        pszText = szSettledDone;
        break;
    case CHANGE_PUT_BACK:
        pszText = settled.bAccountGone ? szSettledPutBackNoAccount : szSettledPutBack;
        break;
    case CHANGE_DROPPED:
        pszText = szSettledDropped;
        break;
    case CHANGE_REFUSED:
        SayRefused(report, settled.nRefusal, settled.account.strUserName);
        return FALSE;
    case CHANGE_PENDING:
    default:
        SayChangeFailed(report, settled);
        return FALSE;
    }
    char szText[700];
    Format(szText, sizeof(szText), pszText, static_cast<LPCSTR>(settled.account.strUserName));
    WriteOut(szText);
    WriteOut("\r\n");
    return TRUE;
}

BOOL Started(CReport& report, RoadStart& start, UINT nFlags)
{
    BOOL bGoesOn = StartRoad(start, WRITER_WAIT_MS, nFlags);
    if (!SaySettled(report, start.settled))
        return FALSE;
    if (!start.problems.IsEmpty())
        report.Failed(start.problems.First());
    return bGoesOn;
}
