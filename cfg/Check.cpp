// "kestrovecfg check": will this machine log on by itself at its next start,
// and if not, why? Reads the settings, the logon key, the policy key and the
// logon secret, asks Windows about the account, and changes nothing.

#include "Commands.h"

#include "Console.h"
#include "../framework/base/ErrorText.h"
#include "../registry/LogonState.h"
#include "../registry/LogonValues.h"
#include "../registry/Settings.h"

#include <aclapi.h>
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
    { SETTINGS_KEY_CLOSED, SEVERITY_OK, "only SYSTEM and Administrators have access to it." },
    { SETTINGS_KEY_OPEN_TO_OTHERS, SEVERITY_WARN,
      "grants access to others than SYSTEM and Administrators, who may read the password: run \"kestrovecfg "
      "set\" again, which restricts it." },
    { SETTINGS_KEY_DACL_UNREADABLE, SEVERITY_WARN, "its permissions cannot be read: %s" },
};

static const char* const s_severityWords[] = { "ok", "warn", "fail" };

struct CheckCount
{
    int nWarnings;
    int nFailures;
};

// One line: "fail AutoAdminLogon: is not the text 1: ...".
static void Say(CheckCount& count, LPCSTR pszName, Finding nFinding, LPCSTR pszDetail = "")
{
    for (size_t i = 0; i < ARRAYSIZE(s_findings); i++) {
        if (s_findings[i].nFinding != nFinding)
            continue;
        char szText[1024];
        Format(szText, sizeof(szText), s_findings[i].pszText, pszDetail);
        WriteOut(s_severityWords[s_findings[i].nSeverity]);
        WriteOut(" ");
        WriteOut(pszName);
        WriteOut(": ");
        WriteOut(OneLine(szText));
        WriteOut("\r\n");
        if (s_findings[i].nSeverity == SEVERITY_WARN)
            count.nWarnings++;
        else if (s_findings[i].nSeverity == SEVERITY_FAIL)
            count.nFailures++;
        return;
    }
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

static void CheckPassword(CheckCount& count, const SettingsRead& read, const Settings& settings,
                          const LogonState& state)
{
    BOOL bUnprotected = read.nPasswordForm != PASSWORD_UNREADABLE;
    if (bUnprotected && settings.strPassword.IsEmpty()) {
        Say(count, szValuePassword, PASSWORD_EMPTY_STORED);
    } else if (state.nSecret == LOGON_SECRET_SET) {
        Say(count, szValuePassword,
            !bUnprotected ? SECRET_NOT_COMPARED : state.bSecretIsPassword ? SECRET_SAME : SECRET_OTHER);
    } else if (state.nSecret == LOGON_SECRET_UNREADABLE) {
        Say(count, szValuePassword, SECRET_UNREADABLE);
    } else if (!state.values[STATE_PLAIN_PASSWORD].Exists()) {
        Say(count, szValuePassword, PASSWORD_NOWHERE);
    }
    if (state.values[STATE_PLAIN_PASSWORD].Exists())
        Say(count, szValuePassword, PASSWORD_IN_PLAIN_TEXT);
}

static void CheckAutoLogonCount(CheckCount& count, const StateValue& value)
{
    if (!value.Exists()) {
        Say(count, value.pszName, AUTO_LOGON_COUNT_NONE);
    } else if (value.dwType != REG_DWORD) {
        Say(count, value.pszName, AUTO_LOGON_COUNT_OTHER_TYPE);
    } else if (value.dwNumber == 0) {
        Say(count, value.pszName, AUTO_LOGON_COUNT_ZERO, szLogonKey);
    } else {
        char szCount[16];
        Format(szCount, sizeof(szCount), "%lu", value.dwNumber);
        Say(count, value.pszName, AUTO_LOGON_COUNT_LEFT, szCount);
    }
}

static void CheckCredentialsOf(CheckCount& count, const SettingsRead& read, const Settings& settings)
{
    const char szName[] = "credentials";
    if (read.nPasswordForm == PASSWORD_UNREADABLE) {
        Say(count, szName, CREDENTIALS_PASSWORD_UNREADABLE);
        return;
    }
    if (settings.strPassword.IsEmpty()) {
        Say(count, szName, CREDENTIALS_NOT_CHECKED);
        return;
    }
    BOOL bAsked = FALSE;
    LONG lResult = CheckCredentials(settings, &bAsked);
    if (lResult == ERROR_SUCCESS)
        Say(count, szName, CREDENTIALS_TAKEN, settings.Account());
    else if (!bAsked)
        Say(count, szName, CREDENTIALS_NOT_CONVERTED, SystemErrorText(lResult));
    else
        Say(count, szName, CREDENTIALS_REFUSED, SystemErrorText(lResult));
}

int RunCheck()
{
    CReport report;
    Settings settings;
    SettingsRead read;
    if (!ReadSettingsForUse(report, settings, read))
        return report.ExitCode();
    LogonState state;
    ReadLogonState(state, &settings.strPassword);
    if (state.lOpenResult != ERROR_SUCCESS) {
        report.Failed("cannot open the logon key", state.lOpenResult);
        return report.ExitCode();
    }
    if (state.lPolicyOpenResult != ERROR_SUCCESS && state.lPolicyOpenResult != ERROR_FILE_NOT_FOUND) {
        char szWhat[128];
        Format(szWhat, sizeof(szWhat), "cannot open the policy key HKLM\\%s", szSystemPolicyKey);
        report.Failed(szWhat, state.lPolicyOpenResult);
        return report.ExitCode();
    }

    CheckCount count = { 0, 0 };
    const StateValue& autoLogon = state.values[STATE_AUTO_ADMIN_LOGON];
    if (autoLogon.IsText() && autoLogon.dwType == REG_SZ && autoLogon.strText == "1")
        Say(count, autoLogon.pszName, AUTO_ADMIN_LOGON_ON);
    else
        Say(count, autoLogon.pszName, settings.IsEnabled() ? AUTO_ADMIN_LOGON_NOT_APPLIED : AUTO_ADMIN_LOGON_SWITCHED_OFF);

    const StateValue& userName = state.values[STATE_USER_NAME];
    Say(count, userName.pszName, SameText(userName, settings.strUserName) ? USER_NAME_SAME : USER_NAME_OTHER,
        settings.strUserName);

    const StateValue& domainName = state.values[STATE_DOMAIN_NAME];
    CString strDomainName;
    LONG lDomainName = LogonDomainName(settings, strDomainName);
    if (lDomainName != ERROR_SUCCESS)
        Say(count, domainName.pszName, DOMAIN_NAME_UNKNOWN, SystemErrorText(lDomainName));
    else
        Say(count, domainName.pszName, SameText(domainName, strDomainName) ? DOMAIN_NAME_SAME : DOMAIN_NAME_OTHER,
            strDomainName);

    CheckPassword(count, read, settings, state);
    CheckAutoLogonCount(count, state.values[STATE_AUTO_LOGON_COUNT]);
    static const LogonStateValue s_legalNotices[] = {
        STATE_LEGAL_NOTICE_CAPTION, STATE_LEGAL_NOTICE_TEXT, STATE_POLICY_LEGAL_NOTICE_CAPTION,
        STATE_POLICY_LEGAL_NOTICE_TEXT,
    };
    for (size_t i = 0; i < ARRAYSIZE(s_legalNotices); i++) {
        const StateValue& notice = state.values[s_legalNotices[i]];
        Say(count, notice.pszName, notice.IsText() && !notice.strText.IsEmpty() ? LEGAL_NOTICE_SET : LEGAL_NOTICE_EMPTY);
    }
    CheckCredentialsOf(count, read, settings);

    BOOL bOpen = FALSE;
    LONG lDacl = SettingsKeyOpenToOthers(&bOpen);
    const char szSettingsName[] = "settings key";
    if (lDacl != ERROR_SUCCESS)
        Say(count, szSettingsName, SETTINGS_KEY_DACL_UNREADABLE, SystemErrorText(lDacl));
    else
        Say(count, szSettingsName, bOpen ? SETTINGS_KEY_OPEN_TO_OTHERS : SETTINGS_KEY_CLOSED);

    char szSummary[200];
    if (count.nFailures > 0)
        Format(szSummary, sizeof(szSummary), "%d failed, %d warnings: this machine will not log on by itself.\r\n",
               count.nFailures, count.nWarnings);
    else
        Format(szSummary, sizeof(szSummary), "0 failed, %d warnings: this machine logs on by itself at its next "
               "start.\r\n", count.nWarnings);
    WriteOut(szSummary);
    return count.nFailures > 0 ? EXIT_CHECK_FAILED : EXIT_DONE;
}
