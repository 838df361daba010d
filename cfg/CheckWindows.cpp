#include "CheckWindows.h"

#include "Console.h"
#include "../account/AccountSid.h"
#include "../account/AccountState.h"
#include "../framework/base/ErrorText.h"
#include "../registry/LogonPolicies.h"
#include "../registry/LogonValues.h"

#include <lm.h>
#include <sddl.h>
#include <string.h>

enum AccountKind
{
    ACCOUNT_OTHER,          // local or of a domain
    ACCOUNT_MICROSOFT,
    ACCOUNT_ENTRA,
};

// Stored with that domain, or with the user name DOMAIN\name.
static BOOL InDomain(const Settings& settings, LPCSTR pszDomain)
{
    LPCSTR pszUser = settings.strUserName;
    size_t cch = strlen(pszDomain);
    return lstrcmpiA(settings.strDomain, pszDomain) == 0
        || (_strnicmp(pszUser, pszDomain, cch) == 0 && pszUser[cch] == '\\');
}

// A user principal name with no domain stored beside it.
static BOOL IsBarePrincipalName(const Settings& settings)
{
    return settings.strDomain.IsEmpty() && IsUserPrincipalName(settings.strUserName);
}

// Windows names a Microsoft account's domain MicrosoftAccount, an Entra ID
// account's AzureAD; a bare user principal name is an Entra ID account on
// a device joined to Entra ID, and no Microsoft account by itself.
static AccountKind KindOf(const Settings& settings, const LogonPolicies& policies)
{
    if (InDomain(settings, "AzureAD") || (IsBarePrincipalName(settings) && policies.bEntraJoined))
        return ACCOUNT_ENTRA;
    return InDomain(settings, "MicrosoftAccount") ? ACCOUNT_MICROSOFT : ACCOUNT_OTHER;
}

// "HKLM\key", with the system's words for a failure to read it.
static CString KeyNamed(LPCSTR pszKey, LONG lResult = ERROR_SUCCESS)
{
    char szText[400];
    int cch = Format(szText, sizeof(szText), "HKLM\\%s", pszKey);
    if (lResult != ERROR_SUCCESS)
        Format(szText + cch, sizeof(szText) - cch, ": %s", static_cast<LPCSTR>(SystemErrorText(lResult)));
    return CString(szText);
}

static void JudgePasswordLess(CCheckResult& result, const StateValue& value, AccountKind nKind)
{
    static const char szId[] = "passwordless";
    if (!value.Exists() && value.lResult != ERROR_FILE_NOT_FOUND)
        result.Say(szId, value.pszName, POLICY_UNREADABLE, SystemErrorText(value.lResult));
    else if (!value.Exists() || value.dwType != REG_DWORD || value.dwNumber != 2)
        result.Say(szId, value.pszName, PASSWORDLESS_OFF);
    else
        result.Say(szId, value.pszName,
                   nKind == ACCOUNT_MICROSOFT ? PASSWORDLESS_MICROSOFT_ACCOUNT : PASSWORDLESS_OTHER_ACCOUNT);
}

static void JudgeEasPolicies(CCheckResult& result, const LogonPolicies& policies)
{
    static const char szId[] = "eas-policies";
    static const char szName[] = "EAS\\Policies";
    if (policies.lEasResult == ERROR_FILE_NOT_FOUND
        || (policies.lEasResult == ERROR_SUCCESS && policies.strEasValues.IsEmpty()))
        result.Say(szId, szName, EAS_POLICIES_NONE);
    else if (policies.lEasResult != ERROR_SUCCESS)
        result.Say(szId, szName, POLICY_UNREADABLE, SystemErrorText(policies.lEasResult));
    else
        result.Say(szId, szName, EAS_POLICIES_SET, policies.strEasValues);
}

static void JudgeEntra(CCheckResult& result, const Settings& settings, const LogonPolicies& policies,
                       AccountKind nKind)
{
    static const char szId[] = "entra-account";
    static const char szName[] = "Entra ID";
    CString strAccount = LogonAccount(settings);
    BOOL bBare = IsBarePrincipalName(settings);
    if (nKind == ACCOUNT_ENTRA)
        result.Say(szId, szName, bBare ? ENTRA_ACCOUNT_JOINED : ENTRA_ACCOUNT, strAccount);
    else if (!bBare)
        result.Say(szId, szName, ENTRA_ACCOUNT_NOT, strAccount);
    else if (policies.lJoinResult != ERROR_SUCCESS && policies.lJoinResult != ERROR_FILE_NOT_FOUND)
        result.Say(szId, szName, POLICY_UNREADABLE, KeyNamed(szJoinInfoKey, policies.lJoinResult));
    else
        result.Say(szId, szName, ENTRA_ACCOUNT_NOT_JOINED, strAccount);
}

enum LapsMatch
{
    LAPS_OTHER_ACCOUNT,
    LAPS_THE_ACCOUNT,
    LAPS_ACCOUNT_NOT_KNOWN,
};

static BOOL IsBuiltInAdministrator(PSID pSid)
{
    UCHAR nCount = *GetSidSubAuthorityCount(pSid);
    return nCount > 0 && *GetSidSubAuthority(pSid, nCount - 1) == DOMAIN_USER_RID_ADMIN;
}

// The policy names its account by name, by a prefix (automatic account
// management with a random name) or, as an administrator may write it, by
// SID; one that names none manages the built-in Administrator (RID 500),
// which only the account's SID tells.
static LapsMatch MatchLaps(const LapsPolicy& laps, const Settings& settings)
{
    CString strNamed = !laps.bAutomatic ? laps.strAccountName
        : laps.bAutomaticBuiltIn        ? CString()
                                        : laps.strNameOrPrefix;
    int cchNamed = strNamed.GetLength();
    const CString& strUser = settings.strUserName;
    if (laps.bAutomatic && laps.bRandomized && cchNamed > 0)
        return strUser.GetLength() >= cchNamed && lstrcmpiA(CString(strUser, cchNamed), strNamed) == 0
            ? LAPS_THE_ACCOUNT
            : LAPS_OTHER_ACCOUNT;
    PSID pNamed = NULL;
    BOOL bBySid = cchNamed > 0 && _strnicmp(strNamed, "S-", 2) == 0 && ConvertStringSidToSidA(strNamed, &pNamed);
    if (cchNamed > 0 && !bBySid)
        return lstrcmpiA(strNamed, strUser) == 0 ? LAPS_THE_ACCOUNT : LAPS_OTHER_ACCOUNT;
    BYTE sid[SECURITY_MAX_SID_SIZE];
    LONG lSidResult = ReadAccountSid(settings, sid);
    LapsMatch nMatch = LAPS_OTHER_ACCOUNT;
    if (lSidResult != ERROR_SUCCESS && lSidResult != NERR_UserNotFound)
        nMatch = LAPS_ACCOUNT_NOT_KNOWN;
    else if (lSidResult == ERROR_SUCCESS && (bBySid ? EqualSid(pNamed, sid) : IsBuiltInAdministrator(sid)))
        nMatch = LAPS_THE_ACCOUNT;
    LocalFree(pNamed);
    return nMatch;
}

// Only the policy in force counts, and it is named; LAPS manages local
// accounts only.
static void JudgeLaps(CCheckResult& result, const LapsPolicy& laps, const Settings& settings, AccountKind nKind)
{
    Finding nFinding = LAPS_OTHER;
    if (laps.pszKey == NULL) {
        nFinding = LAPS_NONE;
    } else if (laps.lResult != ERROR_SUCCESS) {
        nFinding = POLICY_UNREADABLE;
    } else {
        LapsMatch nMatch =
            nKind == ACCOUNT_OTHER && IsLocalAccount(settings) ? MatchLaps(laps, settings) : LAPS_OTHER_ACCOUNT;
        if (nMatch == LAPS_THE_ACCOUNT)
            nFinding = !laps.bSwitchedOn ? LAPS_SWITCHED_OFF
                : settings.bManaged      ? LAPS_MANAGED_ACCOUNT
                                         : LAPS_STORED_ACCOUNT;
        else if (nMatch == LAPS_ACCOUNT_NOT_KNOWN && laps.bSwitchedOn)
            nFinding = LAPS_NOT_KNOWN;
    }
    result.Say("laps", "LAPS", nFinding, laps.pszKey != NULL ? KeyNamed(laps.pszKey, laps.lResult) : CString());
}

// Assigned Access with an automatic logon makes its own account and writes
// the logon key itself, as Kestrove does: its account is on this computer,
// or the logon key names it.
static void JudgeAssignedAccess(CCheckResult& result, const LogonPolicies& policies, const Settings& settings,
                                const LogonState& state)
{
    static const char szId[] = "assigned-access";
    static const char szName[] = "Assigned Access";
    static const char szKioskAccount[] = "kioskUser0";
    if (policies.lAssignedAccessResult != ERROR_SUCCESS && policies.lAssignedAccessResult != ERROR_FILE_NOT_FOUND) {
        result.Say(szId, szName, POLICY_UNREADABLE,
                   KeyNamed(szAssignedAccessKey, policies.lAssignedAccessResult));
        return;
    }
    if (!policies.bAssignedAccess) {
        result.Say(szId, szName, ASSIGNED_ACCESS_NONE);
        return;
    }
    const StateValue& userName = state.values[STATE_USER_NAME];
    BOOL bLogsOn = userName.IsText() && lstrcmpiA(userName.strText, szKioskAccount) == 0;
    Settings kiosk;
    kiosk.strUserName = szKioskAccount;
    LONG lAccount = bLogsOn ? ERROR_SUCCESS : ReadAccountState(kiosk).lResult;
    bLogsOn = bLogsOn || lAccount == NERR_Success;
    if (!bLogsOn && lAccount != NERR_UserNotFound)
        result.Say(szId, szName, ASSIGNED_ACCESS_NOT_KNOWN, SystemErrorText(lAccount));
    else if (!bLogsOn)
        result.Say(szId, szName, ASSIGNED_ACCESS_NO_LOGON);
    else if (IsLocalAccount(settings) && lstrcmpiA(settings.strUserName, szKioskAccount) == 0 && settings.IsEnabled())
        result.Say(szId, szName, ASSIGNED_ACCESS_OWNS_LOGON);
    else
        result.Say(szId, szName, ASSIGNED_ACCESS_COMPETES);
}

void JudgeWindows(CCheckResult& result, const Settings& settings, const LogonState& state)
{
    LogonPolicies policies;
    ReadLogonPolicies(policies);
    AccountKind nKind = KindOf(settings, policies);
    JudgePasswordLess(result, policies.passwordLess, nKind);
    JudgeEasPolicies(result, policies);
    JudgeEntra(result, settings, policies, nKind);
    JudgeLaps(result, policies.laps, settings, nKind);
    JudgeAssignedAccess(result, policies, settings, state);
    const StateValue& shift = state.values[STATE_IGNORE_SHIFT_OVERRIDE];
    result.Say("shift-override", shift.pszName, shift.IsOne() ? SHIFT_IGNORED : SHIFT_SKIPS_LOGON);
}
