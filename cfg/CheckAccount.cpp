#include "CheckAccount.h"

#include "Console.h"
#include "../account/AccountState.h"
#include "../account/ManagedChange.h"
#include "../framework/base/ErrorText.h"
#include "../framework/base/Unicode.h"
#include "../framework/base/WholeNumber.h"
#include "../registry/LogonValues.h"
#include "../registry/RegistryApi.h"

#include <lm.h>
#include <string.h>

// A password is warned of this many days before it expires.
const LONGLONG EXPIRY_WARNING_DAYS = 14;

LONG JudgeCredentials(CCheckResult& result, const SettingsRead& read, const Settings& settings)
{
    static const char szId[] = "credentials";
    if (read.nPasswordForm == PASSWORD_UNREADABLE) {
        // Each form in its own words: nothing was protected that is not text.
        Finding nFinding = read.dwPasswordType == REG_BINARY ? CREDENTIALS_PASSWORD_UNREADABLE
            : read.dwPasswordType != REG_SZ                  ? CREDENTIALS_PASSWORD_NOT_TEXT
            : read.lPasswordResult == ERROR_MORE_DATA        ? CREDENTIALS_PASSWORD_TOO_LONG
                                                             : CREDENTIALS_PASSWORD_CUT_OFF;
        char szType[16];
        Format(szType, sizeof(szType), "%lu", read.dwPasswordType);
        result.Say(szId, szId, nFinding, szType);
        return ERROR_SUCCESS;
    }
    if (settings.strPassword.IsEmpty()) {
        result.Say(szId, szId, CREDENTIALS_NOT_CHECKED);
        return ERROR_SUCCESS;
    }
    BOOL bAsked = FALSE;
    LONG lResult = TryLogon(settings, &bAsked);
    if (lResult == ERROR_SUCCESS)
        result.Say(szId, szId, CREDENTIALS_TAKEN, LogonAccount(settings));
    else if (!bAsked)
        result.Say(szId, szId, CREDENTIALS_NOT_CONVERTED, SystemErrorText(lResult));
    else
        result.Say(szId, szId, CREDENTIALS_REFUSED, RefusalText(lResult, settings.bManaged));
    return bAsked ? lResult : ERROR_SUCCESS;
}

// The days of the task's "rotate /olderthan:DAYS"; 0 when it changes the
// password every night; -1 when that cannot be told.
static int RotationDays(const ScheduledTask& task)
{
    if (!task.bArguments)
        return -1;
    CString strArguments;
    if (!AnsiFromWide(task.wszArguments, lstrlenW(task.wszArguments), strArguments))
        return -1;
    for (LPCSTR psz = strArguments; *psz != 0; psz++) {
        if ((*psz == '/' || *psz == '-') && _strnicmp(psz + 1, "olderthan:", 10) == 0) {
            int nDays = 0;
            LPCSTR pszEnd = psz + 11;
            BOOL bNumber = ParseWholeNumber(psz + 11, &nDays, &pszEnd) == WHOLE_NUMBER
                && (*pszEnd == 0 || *pszEnd == ' ');
            return bNumber && nDays >= 0 ? nDays : -1;
        }
    }
    return 0;
}

// Whether the task runs kestrovecfg (in any folder, in any letter case,
// quoted or not) with the command rotate.
static BOOL RunsRotate(const ScheduledTask& task)
{
    LPCWSTR pwszName = task.wszPath;
    for (LPCWSTR pwsz = task.wszPath; *pwsz != 0; pwsz++) {
        if (*pwsz == L'\\' || *pwsz == L'/')
            pwszName = pwsz + 1;
    }
    WCHAR wszName[MAX_PATH];
    lstrcpynW(wszName, pwszName, ARRAYSIZE(wszName));
    int cch = lstrlenW(wszName);
    if (cch > 0 && wszName[cch - 1] == L'"')
        wszName[--cch] = 0;
    if (lstrcmpiW(wszName, L"kestrovecfg.exe") != 0 && lstrcmpiW(wszName, L"kestrovecfg") != 0)
        return FALSE;
    LPCWSTR pwszArguments = task.wszArguments;
    while (*pwszArguments == L' ' || *pwszArguments == L'\t')
        pwszArguments++;
    return CompareStringOrdinal(pwszArguments, 6, L"rotate", 6, TRUE) == CSTR_EQUAL
        && (pwszArguments[6] == 0 || pwszArguments[6] == L' ' || pwszArguments[6] == L'\t');
}

// What the task runs, as its definition gives it, quoted in a line.
static CString TaskCommand(const ScheduledTask& task)
{
    WCHAR wszCommand[1 + MAX_PATH + 1 + ARRAYSIZE(task.wszArguments) + 1];
    wszCommand[0] = L'"';
    lstrcpynW(wszCommand + 1, task.wszPath, MAX_PATH);
    if (task.wszArguments[0] != 0) {
        lstrcatW(wszCommand, L" ");
        lstrcatW(wszCommand, task.wszArguments);
    }
    lstrcatW(wszCommand, L"\"");
    CString strCommand;
    if (!AnsiFromWide(wszCommand, lstrlenW(wszCommand), strCommand))
        strCommand = szTaskCommandNotInCodePage;
    return OneLine(strCommand);
}

// Only a password refused as wrong is one someone changed by hand; a
// disabled, locked-out or expired account has its own finding. The nightly
// task must be there to change it, and must have done so in time: a day
// after the age it waits for.
void JudgeManaged(CCheckResult& result, const SettingsRead& read, const Settings& settings, LONG lRefusal)
{
    static const char szId[] = "managed";
    BOOL bPending = settings.bChangePending || settings.bPasswordPending;
    if (!settings.bManaged && !bPending)
        return;
    ScheduledTask task;
    ZeroMemory(&task, sizeof(task));
    if (settings.bManaged)
        g_registryApi.pfnReadScheduledTask(wszRotationTask, &task);
    BOOL bTaskRuns = task.lResult == ERROR_SUCCESS && task.bEnabled;
    BOOL bRunsRotate = task.bArguments && RunsRotate(task);
    int nDays = bTaskRuns && bRunsRotate ? RotationDays(task) : -1;
    const ULONGLONG nDay = 24ULL * 60 * 60 * 10000000;
    ULONGLONG nDue = settings.nPasswordSet + (static_cast<ULONGLONG>(nDays) + 1) * nDay;
    if (bPending && ReadPendingChange(settings, read) != ERROR_SUCCESS)
        result.Say(szId, szId, MANAGED_NOTE_UNREADABLE, settings.strUserName);
    else if (bPending)
        result.Say(szId, szId, MANAGED_PENDING);
    else if (lRefusal == ERROR_LOGON_FAILURE)
        result.Say(szId, szId, MANAGED_REFUSED);
    else if (nDays >= 0 && settings.nPasswordSet != 0 && PasswordSetNow() > nDue)
        result.Say(szId, szId, MANAGED_OVERDUE, DayOf(nDue));
    else
        result.Say(szId, szId, MANAGED_IN_STEP, DayOf(settings.nPasswordSet));
    if (!settings.bManaged)
        return;

    static const char szTaskId[] = "rotation-task";
    const LPCSTR szTaskName = szRotationTask;
    char szDays[16];
    Format(szDays, sizeof(szDays), "%d", nDays);
    if (task.lResult == ERROR_FILE_NOT_FOUND)
        result.Say(szTaskId, szTaskName, ROTATION_TASK_MISSING);
    else if (task.lResult != ERROR_SUCCESS)
        result.Say(szTaskId, szTaskName, ROTATION_TASK_UNREADABLE, SystemErrorText(task.lResult));
    else if (!task.bEnabled)
        result.Say(szTaskId, szTaskName, ROTATION_TASK_DISABLED);
    else if (!task.bArguments)
        result.Say(szTaskId, szTaskName, ROTATION_TASK_COMMAND_UNREADABLE);
    else if (!bRunsRotate)
        result.Say(szTaskId, szTaskName, ROTATION_TASK_OTHER_COMMAND, TaskCommand(task));
    else if (nDays < 0)
        result.Say(szTaskId, szTaskName, ROTATION_TASK_COMMAND_UNREADABLE);
    else
        result.Say(szTaskId, szTaskName, nDays == 0 ? ROTATION_TASK_EVERY_NIGHT : ROTATION_TASK_READY, szDays);
}

// The day, in this computer's time, that lies nSeconds from now (before it,
// when negative).
static CString DayFromNow(LONGLONG nSeconds)
{
    FILETIME ftNow;
    GetSystemTimeAsFileTime(&ftNow);
    ULONGLONG nNow = (static_cast<ULONGLONG>(ftNow.dwHighDateTime) << 32) | ftNow.dwLowDateTime;
    return DayOf(nNow + static_cast<ULONGLONG>(nSeconds * 10000000LL));
}

static void JudgePasswordAge(CCheckResult& result, const AccountState& account)
{
    static const char szId[] = "account-expires";
    static const char szValue[] = "account password";
    if ((account.dwFlags & UF_DONT_EXPIRE_PASSWD) != 0) {
        result.Say(szId, szValue, ACCOUNT_PASSWORD_NEVER_EXPIRES);
        result.m_strPasswordExpires = "never";
        return;
    }
    if (account.lModalsResult != NERR_Success) {
        result.Say(szId, szValue, ACCOUNT_MAXIMUM_AGE_UNREADABLE, SystemErrorText(account.lModalsResult));
        return;
    }
    if (account.dwMaxPasswordAge == TIMEQ_FOREVER) {
        result.Say(szId, szValue, ACCOUNT_PASSWORD_NO_MAXIMUM_AGE);
        result.m_strPasswordExpires = "never";
        return;
    }
    LONGLONG nLeft = static_cast<LONGLONG>(account.dwMaxPasswordAge) - account.dwPasswordAge;
    result.m_strPasswordExpires = DayFromNow(nLeft);
    if (nLeft <= 0) {
        result.Say(szId, szValue, ACCOUNT_PASSWORD_EXPIRED, result.m_strPasswordExpires);
    } else if (nLeft < EXPIRY_WARNING_DAYS * 24 * 60 * 60) {
        char szWhen[64];
        Format(szWhen, sizeof(szWhen), szExpiresInDays, static_cast<LPCSTR>(result.m_strPasswordExpires),
               static_cast<int>(nLeft / (24 * 60 * 60)));
        result.Say(szId, szValue, ACCOUNT_PASSWORD_EXPIRES_SOON, szWhen);
    } else {
        result.Say(szId, szValue, ACCOUNT_PASSWORD_EXPIRES_LATER, result.m_strPasswordExpires);
    }
}

void JudgeAccount(CCheckResult& result, const Settings& settings, const LogonState& state)
{
    if (!IsLocalAccount(settings)) {
        const StateValue& cached = state.values[STATE_CACHED_LOGONS_COUNT];
        result.Say("cached-logons", cached.pszName,
                   cached.IsText() && cached.strText == "0" ? CACHED_LOGONS_NONE : CACHED_LOGONS_KEPT);
        return;
    }
    static const char szId[] = "account";
    AccountState account = ReadAccountState(settings);
    if (account.lResult == NERR_UserNotFound) {
        result.Say(szId, szId, ACCOUNT_MISSING, settings.strUserName);
        return;
    }
    if (account.lResult != NERR_Success) {
        result.Say(szId, szId, ACCOUNT_UNREADABLE, SystemErrorText(account.lResult));
        return;
    }
    if ((account.dwFlags & UF_ACCOUNTDISABLE) != 0)
        result.Say(szId, szId, ACCOUNT_DISABLED, settings.strUserName);
    else if ((account.dwFlags & UF_LOCKOUT) != 0)
        result.Say(szId, szId, ACCOUNT_LOCKED_OUT, settings.strUserName);
    else
        result.Say(szId, szId, ACCOUNT_USABLE, settings.strUserName);
    JudgePasswordAge(result, account);
}
