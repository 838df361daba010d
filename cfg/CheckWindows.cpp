#include "CheckWindows.h"

#include "Console.h"
#include "../account/AccountSid.h"
#include "../account/AccountState.h"
#include "../framework/base/ErrorText.h"
#include "../framework/base/RegKey.h"
#include "../registry/LogonPolicies.h"
#include "../registry/LogonValues.h"

#include <lm.h>
#include <sddl.h>
#include <stdio.h>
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
// a device joined to Entra ID and to no domain (joined to both, hybrid, it
// is the domain's), and no Microsoft account by itself.
static AccountKind KindOf(const Settings& settings, const LogonPolicies& policies)
{
    if (InDomain(settings, "AzureAD")
        || (IsBarePrincipalName(settings) && policies.bEntraJoined && policies.lDomainJoinResult == NERR_Success
            && !policies.bDomainJoined))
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
    else if (!policies.bEntraJoined)
        result.Say(szId, szName, ENTRA_ACCOUNT_NOT_JOINED, strAccount);
    else if (policies.lDomainJoinResult != NERR_Success)
        result.Say(szId, szName, POLICY_UNREADABLE, SystemErrorText(policies.lDomainJoinResult));
    else
        result.Say(szId, szName, ENTRA_ACCOUNT_HYBRID, strAccount);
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

// A randomized name: the prefix, cut to its first characters, and random
// digits, 20 characters at most. Microsoft's texts differ on how many: the
// Group Policy template's explains twelve and eight digits, others fourteen
// and six; either is taken.
static BOOL IsRandomizedName(const CString& strUser, const CString& strPrefix)
{
    for (int cchKept = 12; cchKept <= 14; cchKept += 2) {
        int cchPrefix = strPrefix.GetLength() < cchKept ? strPrefix.GetLength() : cchKept;
        int i = cchPrefix;
        while (i < strUser.GetLength() && strUser[i] >= '0' && strUser[i] <= '9')
            i++;
        if (i == strUser.GetLength() && i == cchPrefix + 20 - cchKept && _strnicmp(strUser, strPrefix, cchPrefix) == 0)
            return TRUE;
    }
    return FALSE;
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
        return IsRandomizedName(strUser, strNamed) ? LAPS_THE_ACCOUNT : LAPS_OTHER_ACCOUNT;
    PSID pNamed = NULL;
    BOOL bBySid = cchNamed > 0 && _strnicmp(strNamed, "S-", 2) == 0 && ConvertStringSidToSidA(strNamed, &pNamed);
    if (cchNamed > 0 && !bBySid)
        return lstrcmpiA(strNamed, strUser) == 0 ? LAPS_THE_ACCOUNT : LAPS_OTHER_ACCOUNT;
    BYTE sid[SECURITY_MAX_SID_SIZE];
    LONG lSidResult = ReadAccountSid(settings.strUserName, sid);
    LapsMatch nMatch = LAPS_OTHER_ACCOUNT;
    if (lSidResult != ERROR_SUCCESS && lSidResult != ERROR_NONE_MAPPED)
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
    result.SayBoth("laps", "LAPS", nFinding, laps.pszKey != NULL ? KeyNamed(laps.pszKey, laps.lResult) : CString(),
                   laps.pszAccountSetting);
}

const char szAssignedAccessName[] = "Assigned Access";

// The account the logon key logs on automatically: its user name, where
// AutoAdminLogon is 1 (the text or the number) and its domain this
// computer's.
static BOOL LogonKeyAccount(const LogonState& state, CString& rName)
{
    // A value that is no text reads as the empty text.
    const StateValue& on = state.values[STATE_AUTO_ADMIN_LOGON];
    rName = state.values[STATE_USER_NAME].strText;
    return (on.IsOne() || (on.Exists() && on.dwType == REG_DWORD && on.dwNumber == 1)) && !rName.IsEmpty()
        && IsLocalAccount(rName, state.values[STATE_DOMAIN_NAME].strText);
}

// Opens Assigned Access's configuration for the account of that SID (its
// key named by the SID as ConvertSidToStringSid writes it; an account's
// identifier authority is NT's, 5, its last byte): ERROR_SUCCESS when there
// is one, ERROR_FILE_NOT_FOUND when there is none.
static LONG OpenKioskConfig(PSID pSid)
{
    const SID* p = static_cast<const SID*>(pSid);
    char szKey[300];
    int cch = _snprintf(szKey, sizeof(szKey), "%s\\Configs\\S-1-%u", szAssignedAccessKey,
                        p->IdentifierAuthority.Value[5]);
    for (BYTE i = 0; i < p->SubAuthorityCount; i++)
        cch += _snprintf(szKey + cch, sizeof(szKey) - cch, "-%lu", p->SubAuthority[i]);
    CRegKey key;
    return key.Open(HKEY_LOCAL_MACHINE, szKey, KEY_READ | KEY_WOW64_64KEY);
}

// Assigned Access logs an account on automatically that it made itself
// (AutoLogonAccount), whatever its name, and writes the logon key for it as
// Kestrove does: so its own is an account it has a configuration for, which
// the logon key logs on.
void ReadKioskLogon(KioskLogon& kiosk, const LogonPolicies& policies, const Settings& settings,
                    const LogonState& state)
{
    kiosk.lResult = policies.lAssignedAccessResult;
    if (kiosk.lResult != ERROR_SUCCESS && kiosk.lResult != ERROR_FILE_NOT_FOUND) {
        kiosk.nFinding = POLICY_UNREADABLE;
        return;
    }
    BOOL bLogon = LogonKeyAccount(state, kiosk.strAccount);
    // Logged on automatically, but not as Kestrove would: another account,
    // or Kestrove's own switched off.
    BOOL bNotKestroves = bLogon
        && !(settings.IsEnabled() && IsLocalAccount(settings) && lstrcmpiA(kiosk.strAccount, settings.strUserName) == 0);
    // Its configurations are named by their accounts' SIDs; the logon key's
    // is a local account's, looked up by its name.
    BYTE sid[SECURITY_MAX_SID_SIZE];
    LONG lSid = bLogon && policies.bAssignedAccess ? ReadAccountSid(kiosk.strAccount, sid) : ERROR_NONE_MAPPED;
    if (lSid == ERROR_SUCCESS)
        lSid = OpenKioskConfig(sid);
    BOOL bFor = lSid == ERROR_SUCCESS;
    kiosk.lResult = lSid == ERROR_NONE_MAPPED || lSid == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : lSid;
    kiosk.nFinding = bFor                          ? (bNotKestroves ? ASSIGNED_ACCESS_COMPETES : ASSIGNED_ACCESS_AGREES)
        : kiosk.lResult != ERROR_SUCCESS           ? ASSIGNED_ACCESS_NOT_KNOWN
        : bNotKestroves || policies.bAssignedAccess ? ASSIGNED_ACCESS_NOT_FOR_LOGON
                                                    : ASSIGNED_ACCESS_NONE;
}

void JudgeWindows(CCheckResult& result, const Settings& settings, const LogonState& state,
                  const LogonPolicies& policies, const KioskLogon& kiosk)
{
    AccountKind nKind = KindOf(settings, policies);
    JudgePasswordLess(result, policies.passwordLess, nKind);
    JudgeEasPolicies(result, policies);
    JudgeEntra(result, settings, policies, nKind);
    JudgeLaps(result, policies.laps, settings, nKind);
    result.Say("assigned-access", szAssignedAccessName, kiosk.nFinding,
               kiosk.nFinding == POLICY_UNREADABLE   ? KeyNamed(szAssignedAccessKey, kiosk.lResult)
                   : kiosk.nFinding == ASSIGNED_ACCESS_NOT_KNOWN ? SystemErrorText(kiosk.lResult)
                                                                 : kiosk.strAccount);
    const StateValue& shift = state.values[STATE_IGNORE_SHIFT_OVERRIDE];
    result.Say("shift-override", shift.pszName, shift.IsOne() ? SHIFT_IGNORED : SHIFT_SKIPS_LOGON);
}
