#include "EventLog.h"

#include "../framework/base/ErrorText.h"
#include "../registry/RegistryApi.h"
#include "../registry/Texts.h"
#include "messages.h"

#include <stdio.h>

static const WCHAR s_wszSource[] = L"Kestrove";

const RunEvent g_runEvents[] = {
    { LOWORD(MSG_LOGON_APPLIED), RUN_APPLIED },
    { LOWORD(MSG_LOGON_APPLIED_OFF), RUN_APPLIED_OFF },
    { LOWORD(MSG_APPLY_FAILED), RUN_FAILED },
    { LOWORD(MSG_LOGON_REFUSED), RUN_FAILED },
    { LOWORD(MSG_NOT_SET_UP), RUN_FAILED },
    { LOWORD(MSG_SETTINGS_NOT_READ), RUN_FAILED },
    { LOWORD(MSG_NOTHING_DONE), RUN_FAILED },
    { LOWORD(MSG_ENTRY_CUT_OFF), RUN_FAILED },
    // A change cut off, settled first.
    { LOWORD(MSG_PASSWORD_CHANGED), RUN_SETTLED },
    { LOWORD(MSG_PASSWORD_CHANGE_PUT_BACK), RUN_SETTLED },
    { LOWORD(MSG_PASSWORD_CHANGE_PUT_BACK_NO_ACCOUNT), RUN_SETTLED },
    { LOWORD(MSG_CHANGE_NOTE_DROPPED), RUN_SETTLED },
    // One that could not be settled ends the run.
    { LOWORD(MSG_PASSWORD_CHANGE_FAILED), RUN_FAILED },
    { LOWORD(MSG_PASSWORD_CHANGE_REFUSED), RUN_FAILED },
};
const size_t g_cRunEvents = ARRAYSIZE(g_runEvents);

// An insertion string: long enough for the longest account (a domain and a
// user name of 499 characters each) and the system's texts.
enum { INSERT_CHARS = 1024 };

struct Insert
{
    WCHAR wsz[INSERT_CHARS];
};

static void SetInsert(Insert& insert, LPCSTR psz)
{
    if (MultiByteToWideChar(CP_ACP, 0, psz, -1, insert.wsz, INSERT_CHARS) == 0)
        insert.wsz[0] = 0;
    insert.wsz[INSERT_CHARS - 1] = 0;
}

static void SetAccount(Insert& insert, const Settings& settings)
{
    SetInsert(insert, settings.Account());
}

// Why Kestrove refuses to manage the account, in the words kestrovecfg
// says it.
static void SetRefusal(Insert& insert, const ChangeResult& result)
{
    char szText[INSERT_CHARS];
    _snprintf(szText, sizeof(szText) - 1, ManagedRefusalText(result.nRefusal),
              static_cast<LPCSTR>(result.account.strUserName));
    szText[sizeof(szText) - 1] = 0;
    SetInsert(insert, szText);
}

static void SetSystemText(Insert& insert, LONG lError)
{
    SystemErrorTextW(lError, insert.wsz, INSERT_CHARS);
}

static void Report(WORD wType, DWORD dwEventID, Insert* pInserts, WORD cInserts)
{
    HANDLE hSource = RegisterEventSourceW(NULL, s_wszSource);
    if (hSource == NULL)
        return;
    LPCWSTR strings[4];
    for (WORD i = 0; i < cInserts && i < ARRAYSIZE(strings); i++)
        strings[i] = pInserts[i].wsz;
    // Its result changes nothing: there is no one else to tell.
    g_registryApi.pfnReportEventW(hSource, wType, 0, dwEventID, NULL, cInserts, 0,
                                  cInserts > 0 ? strings : NULL, NULL);
    DeregisterEventSource(hSource);
}

// What went wrong, then the system's words for it.
static void SetProblem(Insert& what, Insert& why, const Problem& problem, LPCSTR pszAfter = "")
{
    char szWhat[INSERT_CHARS];
    int cch = _snprintf(szWhat, sizeof(szWhat) - 1, EventProblemWords(problem), problem.Subject());
    if (cch < 0)
        cch = sizeof(szWhat) - 1;
    _snprintf(szWhat + cch, sizeof(szWhat) - 1 - cch, "%s", pszAfter);
    szWhat[sizeof(szWhat) - 1] = 0;
    SetInsert(what, szWhat);
    // Plain words where kestrovecfg has them, from the same text.
    LPCSTR pszPlain = PlainErrorWords(problem);
    if (pszPlain != NULL)
        SetInsert(why, pszPlain);
    else
        SetSystemText(why, problem.lError);
}

void ReportApplied(const Settings& settings, const CProblems& problems)
{
    Insert inserts[3];
    SetAccount(inserts[0], settings);
    if (problems.IsEmpty() && settings.IsEnabled()) {
        Report(EVENTLOG_INFORMATION_TYPE, MSG_LOGON_APPLIED, inserts, 1);
        return;
    }
    // Applied, but Windows will log on no one: not the words of 1000.
    if (problems.IsEmpty()) {
        SetInsert(inserts[1], settings.strAutoAdminLogon);
        Report(EVENTLOG_INFORMATION_TYPE, MSG_LOGON_APPLIED_OFF, inserts, 2);
        return;
    }
    SetProblem(inserts[1], inserts[2], problems.First());
    Report(EVENTLOG_ERROR_TYPE, MSG_APPLY_FAILED, inserts, 3);
}

void ReportRemoved(const CProblems& problems, BOOL bKeptLogon)
{
    if (problems.IsEmpty()) {
        Report(EVENTLOG_INFORMATION_TYPE, bKeptLogon ? MSG_KESTROVE_TAKEN_OFF : MSG_LOGON_REMOVED, NULL, 0);
        return;
    }
    Insert inserts[2];
    const Problem& first = problems.First();
    SetProblem(inserts[0], inserts[1], first,
               first.Is(PROBLEM_KEY_NOT_OPENED, szLogonKey) ? szNothingRemoved : "");
    Report(EVENTLOG_WARNING_TYPE, bKeptLogon ? MSG_TAKE_OFF_INCOMPLETE : MSG_REMOVE_INCOMPLETE, inserts, 2);
}

void ReportSettingsStored(const Settings& settings)
{
    Insert inserts[2];
    SetAccount(inserts[0], settings);
    SetInsert(inserts[1], settings.IsEnabled() ? "on" : "off");
    Report(EVENTLOG_INFORMATION_TYPE, MSG_SETTINGS_STORED, inserts, 2);
}

void ReportLogonRefused(const Settings& settings, LONG lError)
{
    Insert inserts[2];
    SetAccount(inserts[0], settings);
    SetSystemText(inserts[1], lError);
    Report(EVENTLOG_ERROR_TYPE, MSG_LOGON_REFUSED, inserts, 2);
}

LPCSTR ChangeEndText(const ChangeResult& result)
{
    if (result.nOutcome != CHANGE_PUT_BACK)
        return szChangeLeftPending;
    return result.bAccountGone ? szChangePutBackNoAccount : szChangePutBack;
}

void ReportPasswordChange(const ChangeResult& result, BOOL bSettled)
{
    Insert inserts[4];
    SetAccount(inserts[0], result.account);
    switch (result.nOutcome) {
    case CHANGE_NONE:
        return;
    case CHANGE_DONE:
        Report(EVENTLOG_INFORMATION_TYPE, MSG_PASSWORD_CHANGED, inserts, 1);
        return;
    case CHANGE_REFUSED:
        SetRefusal(inserts[1], result);
        Report(EVENTLOG_ERROR_TYPE, MSG_PASSWORD_CHANGE_REFUSED, inserts, 2);
        return;
    case CHANGE_DROPPED:
        Report(EVENTLOG_WARNING_TYPE, MSG_CHANGE_NOTE_DROPPED, inserts, 1);
        return;
    case CHANGE_PUT_BACK:
        if (bSettled) {
            Report(EVENTLOG_WARNING_TYPE,
                   result.bAccountGone ? MSG_PASSWORD_CHANGE_PUT_BACK_NO_ACCOUNT : MSG_PASSWORD_CHANGE_PUT_BACK,
                   inserts, 1);
            return;
        }
        break;
    case CHANGE_PENDING:
        break;
    }
    SetProblem(inserts[1], inserts[2], result.problems.First());
    SetInsert(inserts[3], ChangeEndText(result));
    Report(EVENTLOG_ERROR_TYPE, MSG_PASSWORD_CHANGE_FAILED, inserts, 4);
}

void ReportSettingsNotRead(const Problem& problem)
{
    Insert inserts[2];
    SetProblem(inserts[0], inserts[1], problem);
    DWORD dwEventID = problem.nKind == PROBLEM_ENTRY_CUT_OFF ? MSG_ENTRY_CUT_OFF
        : problem.NeedsSetUp()                              ? MSG_NOT_SET_UP
                                                            : MSG_SETTINGS_NOT_READ;
    Report(EVENTLOG_ERROR_TYPE, dwEventID, inserts, 2);
}

void ReportNothingDone(const Problem& problem)
{
    Insert inserts[2];
    SetProblem(inserts[0], inserts[1], problem);
    Report(EVENTLOG_ERROR_TYPE, MSG_NOTHING_DONE, inserts, 2);
}
