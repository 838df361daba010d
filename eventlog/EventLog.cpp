#include "EventLog.h"

#include "../framework/base/ErrorText.h"
#include "../registry/RegistryApi.h"
#include "../registry/Texts.h"
#include "messages.h"

#include <stdio.h>

static const WCHAR s_wszSource[] = L"Kestrove";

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

static void SetFormatted(Insert& insert, LPCWSTR pwszFormat, LPCSTR pszName)
{
    Insert name;
    SetInsert(name, pszName);
    _snwprintf(insert.wsz, INSERT_CHARS - 1, pwszFormat, name.wsz);
    insert.wsz[INSERT_CHARS - 1] = 0;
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

// Each problem in the events' words; its %ls is the value's name, or the
// key's path. The first row that fits is taken.
static const struct
{
    ProblemKind nKind;
    LPCSTR pszKey;      // NULL: the logon secret
    LPCSTR pszName;     // NULL: any
    LPCWSTR pwszText;
} s_problemTexts[] = {
    { PROBLEM_KEY_MISSING, szSettingsKey, NULL, L"there is no settings key HKLM\\%ls" },
    { PROBLEM_KEY_NOT_OPENED, szLogonKey, NULL, L"the logon key HKLM\\%ls cannot be opened" },
    { PROBLEM_KEY_NOT_OPENED, szSettingsKey, NULL, L"the settings key HKLM\\%ls cannot be opened" },
    { PROBLEM_KEY_NOT_OPENED, szSettingsParentKey, NULL, L"HKLM\\%ls cannot be opened to delete the settings key" },
    { PROBLEM_KEY_NOT_DELETED, szSettingsKey, NULL, L"the settings key HKLM\\%ls cannot be deleted" },
    { PROBLEM_VALUE_UNREADABLE, szSettingsKey, szValueUserName, L"the settings key holds no readable user name (%ls)" },
    { PROBLEM_VALUE_UNREADABLE, szSettingsKey, szValuePassword,
      L"the password in the settings key (%ls) cannot be read on this machine" },
    { PROBLEM_VALUE_NOT_WRITTEN, szLogonKey, NULL, L"the value %ls cannot be written into the logon key" },
    { PROBLEM_VALUE_NOT_DELETED, szLogonKey, NULL, L"the value %ls cannot be deleted from the logon key" },
    { PROBLEM_VALUE_NOT_DELETED, szSettingsKey, NULL, L"the value %ls cannot be deleted from the settings key" },
    { PROBLEM_PLAIN_TEXT_NOT_DELETED, szLogonKey, NULL,
      L"the plain-text value %ls cannot be deleted from the logon key" },
    { PROBLEM_SECRET_NOT_STORED, NULL, NULL, L"the password cannot be stored as the logon secret %ls" },
    { PROBLEM_SECRET_NOT_CLEARED, NULL, NULL, L"the logon secret %ls cannot be cleared" },
    { PROBLEM_ACCOUNT_NOT_CONVERTED, szSettingsKey, NULL,
      L"Windows cannot be asked about the account: the user name, domain or password has no Unicode form" },
    { PROBLEM_VALUE_NOT_WRITTEN, szSettingsKey, NULL, L"the value %ls cannot be written into the settings key" },
    { PROBLEM_PASSWORD_NOT_MADE, NULL, NULL, L"the system's random generator cannot make a new password" },
    { PROBLEM_SECRET_NOT_READ, NULL, NULL,
      L"the logon secret %ls cannot be read, and a change that failed could not be put back" },
    { PROBLEM_ACCOUNT_NOT_FOUND, NULL, NULL, L"the account %ls cannot be looked up" },
    { PROBLEM_ACCOUNT_NOT_CREATED, NULL, NULL, L"the account %ls cannot be created" },
    { PROBLEM_ACCOUNT_NOT_ADDED, NULL, NULL, L"the account %ls cannot be added to the local Users group" },
    { PROBLEM_ACCOUNT_NOT_CHANGED, NULL, NULL, L"the password of the account %ls cannot be set" },
    { PROBLEM_ACCOUNT_NOT_DELETED, NULL, NULL, L"the account %ls cannot be deleted" },
    { PROBLEM_SECRET_NOT_RESTORED, NULL, NULL,
      L"the logon secret %ls cannot be given back the password it held, so the settings key keeps both until the "
      L"next apply" },
    { PROBLEM_CHANGE_NOT_SETTLED, NULL, NULL,
      L"Windows cannot tell whether the account %ls has the new password, as it refuses its logon for another "
      L"reason" },
    { PROBLEM_CHANGE_UNREADABLE, szSettingsKey, NULL,
      L"the change under way (%ls in the settings key) cannot be read on this machine" },
};

// What went wrong, then the system's words for it.
static void SetProblem(Insert& what, Insert& why, const Problem& problem, LPCWSTR pwszAfter = L"")
{
    what.wsz[0] = 0;
    for (size_t i = 0; i < ARRAYSIZE(s_problemTexts); i++) {
        if (problem.Is(s_problemTexts[i].nKind, s_problemTexts[i].pszKey, s_problemTexts[i].pszName)) {
            SetFormatted(what, s_problemTexts[i].pwszText, problem.Subject());
            break;
        }
    }
    size_t cch = wcslen(what.wsz);
    _snwprintf(what.wsz + cch, INSERT_CHARS - 1 - cch, L"%ls", pwszAfter);
    what.wsz[INSERT_CHARS - 1] = 0;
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

void ReportRemoved(const CProblems& problems)
{
    if (problems.IsEmpty()) {
        Report(EVENTLOG_INFORMATION_TYPE, MSG_LOGON_REMOVED, NULL, 0);
        return;
    }
    Insert inserts[2];
    const Problem& first = problems.First();
    SetProblem(inserts[0], inserts[1], first,
               first.Is(PROBLEM_KEY_NOT_OPENED, szLogonKey) ? L", so nothing was removed" : L"");
    Report(EVENTLOG_WARNING_TYPE, MSG_REMOVE_INCOMPLETE, inserts, 2);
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
    case CHANGE_PUT_BACK:
        if (bSettled) {
            Report(EVENTLOG_WARNING_TYPE, MSG_PASSWORD_CHANGE_PUT_BACK, inserts, 1);
            return;
        }
        break;
    case CHANGE_PENDING:
        break;
    }
    SetProblem(inserts[1], inserts[2], result.problems.First());
    SetInsert(inserts[3], result.nOutcome == CHANGE_PUT_BACK ? szChangePutBack : szChangeLeftPending);
    Report(EVENTLOG_ERROR_TYPE, MSG_PASSWORD_CHANGE_FAILED, inserts, 4);
}

void ReportNotSetUp(const Problem& problem)
{
    Insert inserts[2];
    SetProblem(inserts[0], inserts[1], problem);
    Report(EVENTLOG_ERROR_TYPE, MSG_NOT_SET_UP, inserts, 2);
}
