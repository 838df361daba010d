// "kestrovecfg check": will this machine log on by itself at its next start,
// and if not, why? Reads the settings, the logon key, the policy key, the
// logon secret, the account's own state and what else of Windows stops an
// automatic logon, asks Windows about the account, and changes nothing. It
// answers in lines, or as one JSON object; then, apart, whether the last
// start logged on.

#include "Commands.h"

#include "CheckAccount.h"
#include "CheckLastStart.h"
#include "CheckWindows.h"
#include "Console.h"
#include "Report.h"
#include "../account/AccountState.h"
#include "../framework/base/ErrorText.h"
#include "../framework/base/RegKey.h"
#include "../registry/LogonPolicies.h"
#include "../registry/LogonState.h"
#include "../registry/LogonValues.h"
#include "../registry/Settings.h"
#include "../registry/Texts.h"
#include "../registry/WriterLock.h"
#include "version.h"

#include <aclapi.h>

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

static void JudgePassword(CCheckResult& result, const SettingsRead& read, const Settings& settings,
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

static void JudgeAutoLogonCount(CCheckResult& result, const StateValue& value)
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

// What check reads of Windows, once.
struct Machine
{
    LogonState state;
    LogonPolicies policies;
    KioskLogon kiosk;
};

static void ReadMachine(Machine& machine, const Settings& settings)
{
    ReadLogonState(machine.state, &settings.strPassword);
    ReadLogonPolicies(machine.policies);
    ReadKioskLogon(machine.kiosk, machine.policies, settings, machine.state);
}

// FALSE, said in the report, where the logon key or the policy key cannot
// be read: check cannot look.
static BOOL CanLook(CReport& report, const LogonState& state)
{
    if (state.lOpenResult != ERROR_SUCCESS) {
        report.Failed(szCannotOpenLogonKey, state.lOpenResult);
        return FALSE;
    }
    if (state.lPolicyOpenResult != ERROR_SUCCESS && state.lPolicyOpenResult != ERROR_FILE_NOT_FOUND) {
        char szWhat[128];
        Format(szWhat, sizeof(szWhat), szCannotOpenPolicyKey, szSystemPolicyKey);
        report.Failed(szWhat, state.lPolicyOpenResult);
        return FALSE;
    }
    return TRUE;
}

// Every finding, or FALSE when check cannot look (said in the report).
static BOOL Judge(CReport& report, CCheckResult& result, const SettingsRead& read, const Settings& settings,
                  const Machine& machine)
{
    const LogonState& state = machine.state;
    const KioskLogon& kiosk = machine.kiosk;
    if (!CanLook(report, state))
        return FALSE;

    // An apply stops on a stored password it cannot read: that is stored
    // again first; a managed account's is made anew. Where Windows' own
    // kiosk wrote the logon key, none of Kestrove's steps keeps it.
    if (settings.bManaged)
        result.SetManaged(settings.strUserName);
    if (kiosk.nFinding == ASSIGNED_ACCESS_COMPETES)
        result.SetAdvice(ADVICE_KIOSK, kiosk.strAccount);
    else if (read.nPasswordForm == PASSWORD_UNREADABLE)
        result.SetAdvice(settings.bManaged ? ADVICE_MANAGED_AFRESH : ADVICE_STORE_AGAIN, settings.strUserName);

    // Never waited for: a writer at work is said, and what is read may be
    // half of its change. Only a change under way is looked at, so that no
    // other check pays for the look.
    BOOL bUnderWay = settings.bChangePending || settings.bPasswordPending || settings.bEntryPending;
    if (bUnderWay && WriterAtWork())
        result.Say("writer", "settings", WRITER_AT_WORK);
    else if (settings.bEntryPending)
        result.Say("writer", "settings", WRITER_ENTRY_CUT_OFF);
    const StateValue& autoLogon = state.values[STATE_AUTO_ADMIN_LOGON];
    if (autoLogon.IsOne())
        result.Say("auto-admin-logon", autoLogon.pszName, AUTO_ADMIN_LOGON_ON);
    else if (autoLogon.Exists() && autoLogon.dwType == REG_DWORD && autoLogon.dwNumber == 1)
        result.Say("auto-admin-logon", autoLogon.pszName, AUTO_ADMIN_LOGON_NUMBER);
    else
        result.Say("auto-admin-logon", autoLogon.pszName,
                   settings.IsEnabled() ? AUTO_ADMIN_LOGON_NOT_APPLIED : AUTO_ADMIN_LOGON_SWITCHED_OFF);

    const StateValue& userName = state.values[STATE_USER_NAME];
    BOOL bSame = SameText(userName, settings.strUserName);
    result.Say("user-name", userName.pszName, bSame ? USER_NAME_SAME : USER_NAME_OTHER, settings.strUserName);

    const StateValue& domainName = state.values[STATE_DOMAIN_NAME];
    CString strDomainName;
    LONG lDomainName = LogonDomainName(settings, strDomainName);
    bSame = SameText(domainName, strDomainName);
    if (lDomainName != ERROR_SUCCESS)
        result.Say("domain-name", domainName.pszName, DOMAIN_NAME_UNKNOWN, SystemErrorText(lDomainName));
    else if (!bSame && IsLocalAccount(settings) && SameText(domainName, "."))
        result.Say("domain-name", domainName.pszName, DOMAIN_NAME_LOCAL);
    else
        result.Say("domain-name", domainName.pszName, bSame ? DOMAIN_NAME_SAME : DOMAIN_NAME_OTHER, strDomainName);

    JudgePassword(result, read, settings, state);
    JudgeAutoLogonCount(result, state.values[STATE_AUTO_LOGON_COUNT]);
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
    JudgeWindows(result, settings, state, machine.policies, kiosk);
    LONG lRefusal = JudgeCredentials(result, read, settings);
    JudgeManaged(result, read, settings, lRefusal);
    JudgeAccount(result, settings, state);

    BOOL bOpen = FALSE;
    LONG lDacl = SettingsKeyOpenToOthers(&bOpen);
    static const char szSettingsName[] = "settings key";
    if (lDacl != ERROR_SUCCESS)
        result.Say("settings-key", szSettingsName, SETTINGS_KEY_DACL_UNREADABLE, SystemErrorText(lDacl));
    else
        result.Say("settings-key", szSettingsName, bOpen ? SETTINGS_KEY_OPEN_TO_OTHERS : SETTINGS_KEY_CLOSED);
    return TRUE;
}

// No settings key, where Windows' own kiosk logs its account on: the kiosk
// owns the logon, which is the one finding; settings then name its account.
// FALSE, saying nothing, when it does not.
static BOOL JudgeKioskAlone(CCheckResult& result, Settings& settings, const Machine& machine)
{
    if (machine.state.lOpenResult != ERROR_SUCCESS || machine.kiosk.nFinding != ASSIGNED_ACCESS_COMPETES)
        return FALSE;
    result.Say("assigned-access", szAssignedAccessName, ASSIGNED_ACCESS_KESTROVE_GONE, machine.kiosk.strAccount);
    settings.strUserName = machine.kiosk.strAccount;
    settings.strDomain = ".";
    return TRUE;
}

// The account as Windows' logon names it: the domain it logs on to, a
// backslash, the user name ("." is this computer, as no domain is); a user
// principal name alone.
static CString JsonAccount(const Settings& settings)
{
    Settings account;
    account.strUserName = settings.strUserName;
    Settings local = settings;
    if (local.strDomain == ".")
        local.strDomain.Empty();
    if (LogonDomainName(local, account.strDomain) != ERROR_SUCCESS)
        account.strDomain = settings.strDomain;
    return LogonAccount(account);
}

int RunCheck(BOOL bJson)
{
    CReport report(bJson);
    CCheckResult result;
    Settings settings;
    SettingsRead read = ReadSettingsKey(KEY_READ, settings);
    CProblems problems = DescribeRead(read, FALSE);
    // Without settings only Windows' own kiosk is looked for.
    BOOL bMissing = !problems.IsEmpty() && problems.First().nKind == PROBLEM_KEY_MISSING;
    Machine machine;
    if (problems.IsEmpty() || bMissing)
        ReadMachine(machine, settings);
    BOOL bJudged = problems.IsEmpty() ? Judge(report, result, read, settings, machine)
                                      : bMissing && JudgeKioskAlone(result, settings, machine);
    BOOL bSetUp = problems.IsEmpty() || bJudged;
    if (!bSetUp)
        report.Failed(problems.First());
    LastStartFinding lastStart;
    if (bJudged)
        JudgeLastStart(lastStart, read, settings);
    int nExitCode = report.ExitCode();
    if (nExitCode == EXIT_DONE && result.Failures() > 0)
        nExitCode = EXIT_CHECK_FAILED;

    if (!bJson) {
        if (bJudged) {
            result.WriteLines();
            WriteLastStartLine(lastStart);
        }
        return nExitCode;
    }
    WCHAR wszComputer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD cchComputer = ARRAYSIZE(wszComputer);
    CJson json;
    json.BeginObject();
    json.Boolean("willLogOn", nExitCode == EXIT_DONE);
    json.WideString("computer", GetComputerNameW(wszComputer, &cchComputer) ? wszComputer : NULL);
    json.String("account", bSetUp ? static_cast<LPCSTR>(JsonAccount(settings)) : NULL);
    json.String("version", KESTROVE_VERSION_TEXT);
    result.WriteJson(json);
    WriteLastStartJson(json, bJudged ? &lastStart : NULL);
    json.String("error", report.FirstSentence().IsEmpty() ? NULL : static_cast<LPCSTR>(report.FirstSentence()));
    json.EndObject();
    WriteOutUtf8(json.Text());
    WriteOutUtf8("\r\n");
    return nExitCode;
}
