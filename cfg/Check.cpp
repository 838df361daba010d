// "kestrovecfg check": will this machine log on by itself at its next start,
// and if not, why? Reads the settings, the logon key, the policy key, the
// logon secret and the account's own state, asks Windows about the account,
// and changes nothing. It answers in lines, or as one JSON object.

#include "Commands.h"

#include "Console.h"
#include "Json.h"
#include "../account/AccountState.h"
#include "../account/ManagedAccount.h"
#include "../framework/base/Unicode.h"
#include "../framework/base/WholeNumber.h"
#include "../registry/RegistryApi.h"
#include "../framework/base/ErrorText.h"
#include "../registry/LogonState.h"
#include "../registry/LogonValues.h"
#include "../registry/Settings.h"
#include "version.h"

#include <aclapi.h>
#include <lm.h>
#include <string.h>

enum Severity
{
    SEVERITY_OK,
    SEVERITY_WARN,
    SEVERITY_FAIL,
};

// Every answer check can give; its text may take one %s.
enum Finding
{
    AUTO_ADMIN_LOGON_ON,
    AUTO_ADMIN_LOGON_SWITCHED_OFF,
    AUTO_ADMIN_LOGON_NOT_APPLIED,
    USER_NAME_SAME,
    USER_NAME_OTHER,
    DOMAIN_NAME_SAME,
    DOMAIN_NAME_OTHER,
    DOMAIN_NAME_UNKNOWN,
    SECRET_SAME,
    SECRET_OTHER,
    SECRET_NOT_COMPARED,
    SECRET_UNREADABLE,
    PASSWORD_NOWHERE,
    PASSWORD_IN_PLAIN_TEXT,
    PASSWORD_EMPTY_STORED,
    AUTO_LOGON_COUNT_NONE,
    AUTO_LOGON_COUNT_ZERO,
    AUTO_LOGON_COUNT_LEFT,
    AUTO_LOGON_COUNT_OTHER_TYPE,
    LEGAL_NOTICE_EMPTY,
    LEGAL_NOTICE_SET,
    CREDENTIALS_TAKEN,
    CREDENTIALS_REFUSED,
    CREDENTIALS_PASSWORD_UNREADABLE,
    CREDENTIALS_NOT_CHECKED,
    CREDENTIALS_NOT_CONVERTED,
    ACCOUNT_USABLE,
    ACCOUNT_MISSING,
    ACCOUNT_DISABLED,
    ACCOUNT_LOCKED_OUT,
    ACCOUNT_UNREADABLE,
    ACCOUNT_PASSWORD_NEVER_EXPIRES,
    ACCOUNT_PASSWORD_NO_MAXIMUM_AGE,
    ACCOUNT_PASSWORD_EXPIRED,
    ACCOUNT_PASSWORD_EXPIRES_SOON,
    ACCOUNT_PASSWORD_EXPIRES_LATER,
    ACCOUNT_MAXIMUM_AGE_UNREADABLE,
    CACHED_LOGONS_KEPT,
    CACHED_LOGONS_NONE,
    MANAGED_IN_STEP,
    MANAGED_REFUSED,
    MANAGED_PENDING,
    MANAGED_OVERDUE,
    ROTATION_TASK_READY,
    ROTATION_TASK_EVERY_NIGHT,
    ROTATION_TASK_COMMAND_UNREADABLE,
    ROTATION_TASK_MISSING,
    ROTATION_TASK_DISABLED,
    ROTATION_TASK_UNREADABLE,
    SETTINGS_KEY_CLOSED,
    SETTINGS_KEY_OPEN_TO_OTHERS,
    SETTINGS_KEY_DACL_UNREADABLE,
};

static const struct
{
    Finding nFinding;
    Severity nSeverity;
    LPCSTR pszText;
} s_findings[] = {
    { AUTO_ADMIN_LOGON_ON, SEVERITY_OK, "is 1: automatic logon is on." },
    { AUTO_ADMIN_LOGON_SWITCHED_OFF, SEVERITY_FAIL,
      "is not the text 1: automatic logon is switched off in the settings: run \"kestrovecfg set /enable\", then "
      "\"kestrovecfg apply\"." },
    { AUTO_ADMIN_LOGON_NOT_APPLIED, SEVERITY_FAIL,
      "is not the text 1: the settings are not applied: run \"kestrovecfg apply\"." },
    { USER_NAME_SAME, SEVERITY_OK, "is %s, the stored user name." },
    { USER_NAME_OTHER, SEVERITY_FAIL,
      "is missing or not the stored user name %s: Windows would log on another account: run \"kestrovecfg apply\"." },
    { DOMAIN_NAME_SAME, SEVERITY_OK, "is %s, the domain Windows logs on to." },
    { DOMAIN_NAME_OTHER, SEVERITY_FAIL,
      "is missing or not %s: Windows would look for the account elsewhere: run \"kestrovecfg apply\"." },
    { DOMAIN_NAME_UNKNOWN, SEVERITY_FAIL, "cannot be compared: this computer's name cannot be had: %s" },
    { SECRET_SAME, SEVERITY_OK, "the logon secret holds the stored password." },
    { SECRET_OTHER, SEVERITY_FAIL,
      "the logon secret holds another password than the stored one (a changed password not yet applied): run "
      "\"kestrovecfg apply\"." },
    { SECRET_NOT_COMPARED, SEVERITY_WARN,
      "the logon secret is set, but cannot be compared with the stored password, which cannot be unprotected." },
    { SECRET_UNREADABLE, SEVERITY_WARN,
      "the logon secret cannot be read here, so whether Windows has the password is not known: run check elevated "
      "or as SYSTEM." },
    { PASSWORD_NOWHERE, SEVERITY_FAIL,
      "Windows has no password for the logon, neither the logon secret nor a plain text: run \"kestrovecfg "
      "apply\"." },
    { PASSWORD_IN_PLAIN_TEXT, SEVERITY_WARN,
      "a plain-text password is in the logon key, where every user of this machine can read it: run \"kestrovecfg "
      "apply\", which moves it into the logon secret." },
    { PASSWORD_EMPTY_STORED, SEVERITY_WARN,
      "the stored password is empty: Windows then logs on once and switches automatic logon off." },
    { AUTO_LOGON_COUNT_NONE, SEVERITY_OK, "is not set: automatic logon has no count." },
    { AUTO_LOGON_COUNT_ZERO, SEVERITY_FAIL,
      "is 0: no automatic logons are left: delete the value (reg delete \"HKLM\\%s\" /v AutoLogonCount /f "
      "/reg:64), then run \"kestrovecfg apply\"." },
    { AUTO_LOGON_COUNT_LEFT, SEVERITY_WARN,
      "is %s: that many automatic logons are left, then Windows switches automatic logon off." },
    { AUTO_LOGON_COUNT_OTHER_TYPE, SEVERITY_WARN, "is not a REG_DWORD, so it counts nothing: delete it." },
    { LEGAL_NOTICE_EMPTY, SEVERITY_OK, "is not set or empty: no legal notice holds up the start." },
    { LEGAL_NOTICE_SET, SEVERITY_FAIL,
      "is not empty: the start waits at the legal notice until someone presses OK: empty it, or take the policy "
      "that sets it away." },
    { CREDENTIALS_TAKEN, SEVERITY_OK, "Windows takes %s with the stored password." },
    { CREDENTIALS_REFUSED, SEVERITY_FAIL, "Windows refuses the stored account and password: %s" },
    { CREDENTIALS_PASSWORD_UNREADABLE, SEVERITY_FAIL,
      "the stored password (DefaultPassword in the settings key) cannot be unprotected: store it again with "
      "\"kestrovecfg set\"." },
    { CREDENTIALS_NOT_CHECKED, SEVERITY_WARN,
      "not checked: the stored password is empty, and Windows takes an empty one only at the console itself." },
    { CREDENTIALS_NOT_CONVERTED, SEVERITY_FAIL,
      "Windows cannot be asked: the stored user name, domain or password has no Unicode form: store them again "
      "with \"kestrovecfg set\": %s" },
    { ACCOUNT_USABLE, SEVERITY_OK, "%s is an account of this computer, enabled and not locked out." },
    { ACCOUNT_MISSING, SEVERITY_FAIL,
      "there is no account %s on this computer: create it, or store the right user name with \"kestrovecfg set\"." },
    { ACCOUNT_DISABLED, SEVERITY_FAIL, "%s is disabled, and Windows logs no one on with it: enable the account." },
    { ACCOUNT_LOCKED_OUT, SEVERITY_FAIL,
      "%s is locked out after too many wrong passwords: unlock the account, and make sure the stored password is "
      "its own." },
    { ACCOUNT_UNREADABLE, SEVERITY_WARN, "cannot be looked up on this computer: %s" },
    { ACCOUNT_PASSWORD_NEVER_EXPIRES, SEVERITY_OK, "never expires: the account's password is set not to." },
    { ACCOUNT_PASSWORD_NO_MAXIMUM_AGE, SEVERITY_OK, "never expires: this computer sets no maximum password age." },
    { ACCOUNT_PASSWORD_EXPIRED, SEVERITY_FAIL,
      "expired on %s, and Windows logs the account on only with a new one: give it one, then store it with "
      "\"kestrovecfg set\"." },
    { ACCOUNT_PASSWORD_EXPIRES_SOON, SEVERITY_WARN,
      "expires on %s, and from then on Windows logs the account on only with a new one: give it one before then "
      "and store it with \"kestrovecfg set\", or set the password never to expire." },
    { ACCOUNT_PASSWORD_EXPIRES_LATER, SEVERITY_OK, "expires on %s." },
    { ACCOUNT_MAXIMUM_AGE_UNREADABLE, SEVERITY_WARN,
      "whether it expires is not known: this computer's maximum password age cannot be read: %s" },
    { CACHED_LOGONS_KEPT, SEVERITY_OK,
      "is not 0: once the account has logged on, Windows can log it on at the start without a domain controller." },
    { CACHED_LOGONS_NONE, SEVERITY_WARN,
      "is 0: Windows keeps no domain logon, so the start logs on only when a domain controller answers." },
    { MANAGED_IN_STEP, SEVERITY_OK, "managed by Kestrove, its password set on %s." },
    { MANAGED_REFUSED, SEVERITY_FAIL,
      "the account refuses the stored password (someone changed it by hand): run \"kestrovecfg rotate\", which "
      "gives the account, the settings and the logon secret a new one together." },
    { MANAGED_PENDING, SEVERITY_WARN,
      "a change of its password was cut off: run \"kestrovecfg apply\", which finishes it or puts it back." },
    { MANAGED_OVERDUE, SEVERITY_WARN,
      "managed by Kestrove, but rotation overdue since %s: the task \"Kestrove rotate\" has not given the account "
      "a new password: run \"kestrovecfg rotate\", and see why the task did not." },
    { ROTATION_TASK_READY, SEVERITY_OK,
      "is there and enabled: each night it gives the account a new password once the one it has is %s days old, "
      "or as soon as the machine is on after a night it was off." },
    { ROTATION_TASK_EVERY_NIGHT, SEVERITY_OK,
      "is there and enabled: it gives the account a new password every night, or as soon as the machine is on "
      "after a night it was off." },
    { ROTATION_TASK_COMMAND_UNREADABLE, SEVERITY_WARN,
      "is there and enabled, but its command cannot be read here, so whether the rotation is overdue is not "
      "known." },
    { ROTATION_TASK_MISSING, SEVERITY_WARN,
      "is missing, so nothing gives the managed account a new password: make the nightly task (see the README)." },
    { ROTATION_TASK_DISABLED, SEVERITY_WARN,
      "is disabled, so nothing gives the managed account a new password: enable it." },
    { ROTATION_TASK_UNREADABLE, SEVERITY_WARN,
      "cannot be read here, so whether anything gives the managed account a new password is not known: run check "
      "elevated or as SYSTEM: %s" },
    { SETTINGS_KEY_CLOSED, SEVERITY_OK, "only SYSTEM and Administrators have access to it." },
    { SETTINGS_KEY_OPEN_TO_OTHERS, SEVERITY_WARN,
      "grants access to others than SYSTEM and Administrators, who may read the password: run \"kestrovecfg "
      "set\" again, which restricts it." },
    { SETTINGS_KEY_DACL_UNREADABLE, SEVERITY_WARN, "its permissions cannot be read: %s" },
};

// LogonUserW's refusals in plain words, each with what to do.
static const struct
{
    LONG lError;
    LPCSTR pszText;
} s_refusals[] = {
    { ERROR_LOGON_FAILURE,
      "the user name or the password is wrong, or there is no such account: store the right password with "
      "\"kestrovecfg set\"." },
    { ERROR_PASSWORD_EXPIRED,
      "the account's password has expired: give the account a new one, then store it with \"kestrovecfg set\"." },
    { ERROR_PASSWORD_MUST_CHANGE,
      "the account must change its password at its next logon, which an automatic logon cannot do: give it a new "
      "password without that demand, then store it with \"kestrovecfg set\"." },
    { ERROR_ACCOUNT_DISABLED, "the account is disabled: enable it." },
    { ERROR_ACCOUNT_LOCKED_OUT,
      "the account is locked out after too many wrong passwords: unlock it, and make sure the stored password is "
      "its own." },
    { ERROR_INVALID_LOGON_HOURS,
      "the account may not log on at this time (its logon hours): allow it the hours at which this machine "
      "starts." },
    { ERROR_INVALID_WORKSTATION,
      "the account may not log on at this computer (its logon workstations): add this computer to them." },
    { ERROR_LOGON_TYPE_NOT_GRANTED,
      "the account is not granted logon at this computer (\"Allow log on locally\", or \"Deny log on locally\" "
      "names it): grant it that right." },
    { ERROR_NO_LOGON_SERVERS,
      "no domain controller answers, so Windows cannot check the domain account now: make sure this computer "
      "reaches its domain." },
};

static CString RefusalText(LONG lError)
{
    for (size_t i = 0; i < ARRAYSIZE(s_refusals); i++) {
        if (s_refusals[i].lError == lError)
            return CString(s_refusals[i].pszText);
    }
    return SystemErrorText(lError);
}

static const char* const s_severityWords[] = { "ok", "warn", "fail" };

// A password is warned of this many days before it expires.
const LONGLONG EXPIRY_WARNING_DAYS = 14;

// What check found, in the order it is told.
class CCheckResult
{
public:
    CCheckResult() : m_nCount(0), m_nWarnings(0), m_nFailures(0) {}

    // pszId is the finding's stable name for programs, pszValue the value
    // (or the thing) it is about, as the text line names it.
    void Say(LPCSTR pszId, LPCSTR pszValue, Finding nFinding, LPCSTR pszDetail = "");

    int Failures() const { return m_nFailures; }
    int Warnings() const { return m_nWarnings; }
    void WriteLines() const;
    void WriteJson(CJson& json) const;

    // When the account's password expires: a date (YYYY-MM-DD), "never", or
    // empty when that is not known.
    CString m_strPasswordExpires;

private:
    struct Line
    {
        LPCSTR pszId;
        LPCSTR pszValue;
        Severity nSeverity;
        CString strText;
    };
    enum { MAX_LINES = 32 };
    Line m_lines[MAX_LINES];
    int m_nCount;
    int m_nWarnings;
    int m_nFailures;
};

void CCheckResult::Say(LPCSTR pszId, LPCSTR pszValue, Finding nFinding, LPCSTR pszDetail)
{
    for (size_t i = 0; i < ARRAYSIZE(s_findings) && m_nCount < MAX_LINES; i++) {
        if (s_findings[i].nFinding != nFinding)
            continue;
        char szText[1024];
        Format(szText, sizeof(szText), s_findings[i].pszText, pszDetail);
        Line& line = m_lines[m_nCount++];
        line.pszId = pszId;
        line.pszValue = pszValue;
        line.nSeverity = s_findings[i].nSeverity;
        line.strText = OneLine(szText);
        if (line.nSeverity == SEVERITY_WARN)
            m_nWarnings++;
        else if (line.nSeverity == SEVERITY_FAIL)
            m_nFailures++;
        return;
    }
}

// "fail AutoAdminLogon: is not the text 1: ...", a line each, and the sum.
void CCheckResult::WriteLines() const
{
    for (int i = 0; i < m_nCount; i++) {
        WriteOut(s_severityWords[m_lines[i].nSeverity]);
        WriteOut(" ");
        WriteOut(m_lines[i].pszValue);
        WriteOut(": ");
        WriteOut(m_lines[i].strText);
        WriteOut("\r\n");
    }
    char szSummary[200];
    if (m_nFailures > 0)
        Format(szSummary, sizeof(szSummary), "%d failed, %d warnings: this machine will not log on by itself.\r\n",
               m_nFailures, m_nWarnings);
    else
        Format(szSummary, sizeof(szSummary), "0 failed, %d warnings: this machine logs on by itself at its next "
               "start.\r\n", m_nWarnings);
    WriteOut(szSummary);
}

void CCheckResult::WriteJson(CJson& json) const
{
    json.BeginArray("findings");
    for (int i = 0; i < m_nCount; i++) {
        json.BeginElement();
        json.String("id", m_lines[i].pszId);
        json.String("severity", s_severityWords[m_lines[i].nSeverity]);
        json.String("value", m_lines[i].pszValue);
        json.String("text", m_lines[i].strText);
        json.EndObject();
    }
    json.EndArray();
    json.Number("failed", m_nFailures);
    json.Number("warnings", m_nWarnings);
    json.String("passwordExpires", m_strPasswordExpires.IsEmpty() ? NULL : static_cast<LPCSTR>(m_strPasswordExpires));
}

static BOOL SameText(const StateValue& value, const CString& str)
{
    return value.IsText() && lstrcmpiA(value.strText, str) == 0;
}

static BOOL IsSystemOrAdministrators(PSID pSid)
{
    BYTE system[SECURITY_MAX_SID_SIZE];
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD cbSystem = sizeof(system);
    DWORD cbAdministrators = sizeof(administrators);
    return (CreateWellKnownSid(WinLocalSystemSid, NULL, system, &cbSystem) && EqualSid(pSid, system))
        || (CreateWellKnownSid(WinBuiltinAdministratorsSid, NULL, administrators, &cbAdministrators)
            && EqualSid(pSid, administrators));
}

// ERROR_SUCCESS and *pbOpen: whether the settings key's DACL lets anyone
// else in (no DACL at all lets everyone in).
static LONG SettingsKeyOpenToOthers(BOOL* pbOpen)
{
    *pbOpen = FALSE;
    CRegKey key;
    LONG lResult = key.Open(HKEY_LOCAL_MACHINE, szSettingsKey, READ_CONTROL);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    PACL pDacl = NULL;
    PSECURITY_DESCRIPTOR pSD = NULL;
    lResult = static_cast<LONG>(GetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, NULL, NULL, &pDacl,
                                                NULL, &pSD));
    if (lResult != ERROR_SUCCESS)
        return lResult;
    *pbOpen = pDacl == NULL;
    for (DWORD i = 0; pDacl != NULL && i < pDacl->AceCount && !*pbOpen; i++) {
        ACE_HEADER* pAce = NULL;
        if (!GetAce(pDacl, i, reinterpret_cast<LPVOID*>(&pAce)) || pAce->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        ACCESS_ALLOWED_ACE* pAllowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(pAce);
        if (pAllowed->Mask != 0 && !IsSystemOrAdministrators(&pAllowed->SidStart))
            *pbOpen = TRUE;
    }
    LocalFree(pSD);
    return ERROR_SUCCESS;
}

static void CheckPassword(CCheckResult& result, const SettingsRead& read, const Settings& settings,
                          const LogonState& state)
{
    BOOL bUnprotected = read.nPasswordForm != PASSWORD_UNREADABLE;
    if (bUnprotected && settings.strPassword.IsEmpty()) {
        result.Say("password", szValuePassword, PASSWORD_EMPTY_STORED);
    } else if (state.nSecret == LOGON_SECRET_SET) {
        result.Say("password", szValuePassword,
                   !bUnprotected ? SECRET_NOT_COMPARED : state.bSecretIsPassword ? SECRET_SAME : SECRET_OTHER);
    } else if (state.nSecret == LOGON_SECRET_UNREADABLE) {
        result.Say("password", szValuePassword, SECRET_UNREADABLE);
    } else if (!state.values[STATE_PLAIN_PASSWORD].Exists()) {
        result.Say("password", szValuePassword, PASSWORD_NOWHERE);
    }
    if (state.values[STATE_PLAIN_PASSWORD].Exists())
        result.Say("plain-text-password", szValuePassword, PASSWORD_IN_PLAIN_TEXT);
}

static void CheckAutoLogonCount(CCheckResult& result, const StateValue& value)
{
    static const char szId[] = "auto-logon-count";
    if (!value.Exists()) {
        result.Say(szId, value.pszName, AUTO_LOGON_COUNT_NONE);
    } else if (value.dwType != REG_DWORD) {
        result.Say(szId, value.pszName, AUTO_LOGON_COUNT_OTHER_TYPE);
    } else if (value.dwNumber == 0) {
        result.Say(szId, value.pszName, AUTO_LOGON_COUNT_ZERO, szLogonKey);
    } else {
        char szCount[16];
        Format(szCount, sizeof(szCount), "%lu", value.dwNumber);
        result.Say(szId, value.pszName, AUTO_LOGON_COUNT_LEFT, szCount);
    }
}

// Windows' refusal of the stored account and password; ERROR_SUCCESS when
// it takes them or was not asked.
static LONG CheckCredentialsOf(CCheckResult& result, const SettingsRead& read, const Settings& settings)
{
    static const char szId[] = "credentials";
    if (read.nPasswordForm == PASSWORD_UNREADABLE) {
        result.Say(szId, szId, CREDENTIALS_PASSWORD_UNREADABLE);
        return ERROR_SUCCESS;
    }
    if (settings.strPassword.IsEmpty()) {
        result.Say(szId, szId, CREDENTIALS_NOT_CHECKED);
        return ERROR_SUCCESS;
    }
    BOOL bAsked = FALSE;
    LONG lResult = CheckCredentials(settings, &bAsked);
    if (lResult == ERROR_SUCCESS)
        result.Say(szId, szId, CREDENTIALS_TAKEN, settings.Account());
    else if (!bAsked)
        result.Say(szId, szId, CREDENTIALS_NOT_CONVERTED, SystemErrorText(lResult));
    else
        result.Say(szId, szId, CREDENTIALS_REFUSED, RefusalText(lResult));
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

// Only a password refused as wrong is one someone changed by hand; a
// disabled, locked-out or expired account has its own finding. The nightly
// task must be there to change it, and must have done so in time: a day
// after the age it waits for.
static void CheckManaged(CCheckResult& result, const Settings& settings, LONG lRefusal)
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
    int nDays = bTaskRuns ? RotationDays(task) : -1;
    const ULONGLONG nDay = 24ULL * 60 * 60 * 10000000;
    ULONGLONG nDue = settings.nPasswordSet + (static_cast<ULONGLONG>(nDays) + 1) * nDay;
    if (bPending)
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

static void CheckPasswordAge(CCheckResult& result, const AccountState& account)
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
        Format(szWhen, sizeof(szWhen), "%s, in %d days", static_cast<LPCSTR>(result.m_strPasswordExpires),
               static_cast<int>(nLeft / (24 * 60 * 60)));
        result.Say(szId, szValue, ACCOUNT_PASSWORD_EXPIRES_SOON, szWhen);
    } else {
        result.Say(szId, szValue, ACCOUNT_PASSWORD_EXPIRES_LATER, result.m_strPasswordExpires);
    }
}

// A local account as this computer keeps it; of a domain account only what
// the start needs when no domain controller answers.
static void CheckAccount(CCheckResult& result, const Settings& settings, const LogonState& state)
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
    CheckPasswordAge(result, account);
}

// Every finding, or FALSE when check cannot look (said in the report).
static BOOL Judge(CReport& report, CCheckResult& result, const SettingsRead& read, const Settings& settings)
{
    LogonState state;
    ReadLogonState(state, &settings.strPassword);
    if (state.lOpenResult != ERROR_SUCCESS) {
        report.Failed("cannot open the logon key", state.lOpenResult);
        return FALSE;
    }
    if (state.lPolicyOpenResult != ERROR_SUCCESS && state.lPolicyOpenResult != ERROR_FILE_NOT_FOUND) {
        char szWhat[128];
        Format(szWhat, sizeof(szWhat), "cannot open the policy key HKLM\\%s", szSystemPolicyKey);
        report.Failed(szWhat, state.lPolicyOpenResult);
        return FALSE;
    }

    const StateValue& autoLogon = state.values[STATE_AUTO_ADMIN_LOGON];
    if (autoLogon.IsText() && autoLogon.dwType == REG_SZ && autoLogon.strText == "1")
        result.Say("auto-admin-logon", autoLogon.pszName, AUTO_ADMIN_LOGON_ON);
    else
        result.Say("auto-admin-logon", autoLogon.pszName,
                   settings.IsEnabled() ? AUTO_ADMIN_LOGON_NOT_APPLIED : AUTO_ADMIN_LOGON_SWITCHED_OFF);

    const StateValue& userName = state.values[STATE_USER_NAME];
    result.Say("user-name", userName.pszName,
               SameText(userName, settings.strUserName) ? USER_NAME_SAME : USER_NAME_OTHER, settings.strUserName);

    const StateValue& domainName = state.values[STATE_DOMAIN_NAME];
    CString strDomainName;
    LONG lDomainName = LogonDomainName(settings, strDomainName);
    if (lDomainName != ERROR_SUCCESS)
        result.Say("domain-name", domainName.pszName, DOMAIN_NAME_UNKNOWN, SystemErrorText(lDomainName));
    else
        result.Say("domain-name", domainName.pszName,
                   SameText(domainName, strDomainName) ? DOMAIN_NAME_SAME : DOMAIN_NAME_OTHER, strDomainName);

    CheckPassword(result, read, settings, state);
    CheckAutoLogonCount(result, state.values[STATE_AUTO_LOGON_COUNT]);
    static const struct
    {
        LogonStateValue nValue;
        LPCSTR pszId;
    } s_legalNotices[] = {
        { STATE_LEGAL_NOTICE_CAPTION, "legal-notice-caption" },
        { STATE_LEGAL_NOTICE_TEXT, "legal-notice-text" },
        { STATE_POLICY_LEGAL_NOTICE_CAPTION, "policy-legal-notice-caption" },
        { STATE_POLICY_LEGAL_NOTICE_TEXT, "policy-legal-notice-text" },
    };
    for (size_t i = 0; i < ARRAYSIZE(s_legalNotices); i++) {
        const StateValue& notice = state.values[s_legalNotices[i].nValue];
        result.Say(s_legalNotices[i].pszId, notice.pszName,
                   notice.IsText() && !notice.strText.IsEmpty() ? LEGAL_NOTICE_SET : LEGAL_NOTICE_EMPTY);
    }
    LONG lRefusal = CheckCredentialsOf(result, read, settings);
    CheckManaged(result, settings, lRefusal);
    CheckAccount(result, settings, state);

    BOOL bOpen = FALSE;
    LONG lDacl = SettingsKeyOpenToOthers(&bOpen);
    static const char szSettingsName[] = "settings key";
    if (lDacl != ERROR_SUCCESS)
        result.Say("settings-key", szSettingsName, SETTINGS_KEY_DACL_UNREADABLE, SystemErrorText(lDacl));
    else
        result.Say("settings-key", szSettingsName, bOpen ? SETTINGS_KEY_OPEN_TO_OTHERS : SETTINGS_KEY_CLOSED);
    return TRUE;
}

// The account as Windows' logon names it: the domain it logs on to, a
// backslash, the user name; "." is this computer, as no domain is.
static CString LogonAccount(const Settings& settings)
{
    Settings account;
    account.strUserName = settings.strUserName;
    Settings local = settings;
    if (local.strDomain == ".")
        local.strDomain.Empty();
    if (LogonDomainName(local, account.strDomain) != ERROR_SUCCESS)
        account.strDomain = settings.strDomain;
    return account.Account();
}

int RunCheck(BOOL bJson)
{
    CReport report(bJson);
    CCheckResult result;
    Settings settings;
    SettingsRead read;
    BOOL bSetUp = ReadSettingsForUse(report, settings, read);
    BOOL bJudged = bSetUp && Judge(report, result, read, settings);
    int nExitCode = report.ExitCode();
    if (nExitCode == EXIT_DONE && result.Failures() > 0)
        nExitCode = EXIT_CHECK_FAILED;

    if (!bJson) {
        if (bJudged)
            result.WriteLines();
        return nExitCode;
    }
    WCHAR wszComputer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD cchComputer = ARRAYSIZE(wszComputer);
    CJson json;
    json.BeginObject();
    json.Boolean("willLogOn", nExitCode == EXIT_DONE);
    json.WideString("computer", GetComputerNameW(wszComputer, &cchComputer) ? wszComputer : NULL);
    json.String("account", bSetUp ? static_cast<LPCSTR>(LogonAccount(settings)) : NULL);
    json.String("version", KESTROVE_VERSION_TEXT);
    result.WriteJson(json);
    json.String("error", report.FirstSentence().IsEmpty() ? NULL : static_cast<LPCSTR>(report.FirstSentence()));
    json.EndObject();
    WriteOutUtf8(json.Text());
    WriteOutUtf8("\r\n");
    return nExitCode;
}
