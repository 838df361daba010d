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

// Windows names a Microsoft account's domain MicrosoftAccount, and its user
// name is an e-mail address; an Entra ID account's domain is AzureAD.
static AccountKind KindOf(const Settings& settings)
{
    if (InDomain(settings, "AzureAD"))
        return ACCOUNT_ENTRA;
    if (InDomain(settings, "MicrosoftAccount")
        || (settings.strDomain.IsEmpty() && IsUserPrincipalName(settings.strUserName)))
        return ACCOUNT_MICROSOFT;
    return ACCOUNT_OTHER;
}

static void CheckPasswordLess(CCheckResult& result, const StateValue& value, AccountKind nKind)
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

static void CheckEasPolicies(CCheckResult& result, const LogonPolicies& policies)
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

enum LapsMatch
{
    LAPS_OTHER_ACCOUNT,
    LAPS_THE_ACCOUNT,
    LAPS_ACCOUNT_NOT_KNOWN,
};

// The stored account as LAPS would name it, its SID asked for only when a
// policy needs it.
struct LapsCandidate
{
    const Settings& settings;
    BOOL bLocal;                // LAPS manages local accounts only
    BOOL bSidAsked;
    LONG lSidResult;
    BYTE sid[SECURITY_MAX_SID_SIZE];
};

static BOOL IsBuiltInAdministrator(PSID pSid)
{
    UCHAR nCount = *GetSidSubAuthorityCount(pSid);
    return nCount > 0 && *GetSidSubAuthority(pSid, nCount - 1) == DOMAIN_USER_RID_ADMIN;
}

// A policy names its account by name or, as an administrator may write it,
// by SID; a policy that names none manages the built-in Administrator (RID
// 500), which only the account's SID tells.
static LapsMatch MatchLaps(const LapsPolicy& laps, LapsCandidate& account)
{
    if (!account.bLocal)
        return LAPS_OTHER_ACCOUNT;
    PSID pNamed = NULL;
    BOOL bNamed = !laps.strAccountName.IsEmpty();
    BOOL bBySid = bNamed && _strnicmp(laps.strAccountName, "S-", 2) == 0
        && ConvertStringSidToSidA(laps.strAccountName, &pNamed);
    if (bNamed && !bBySid)
        return lstrcmpiA(laps.strAccountName, account.settings.strUserName) == 0 ? LAPS_THE_ACCOUNT
                                                                                 : LAPS_OTHER_ACCOUNT;
    if (!account.bSidAsked)
        account.lSidResult = ReadAccountSid(account.settings, account.sid);
    account.bSidAsked = TRUE;
    LapsMatch nMatch = LAPS_OTHER_ACCOUNT;
    if (account.lSidResult != ERROR_SUCCESS && account.lSidResult != NERR_UserNotFound)
        nMatch = LAPS_ACCOUNT_NOT_KNOWN;
    else if (account.lSidResult == ERROR_SUCCESS
             && (bBySid ? EqualSid(pNamed, account.sid) : IsBuiltInAdministrator(account.sid)))
        nMatch = LAPS_THE_ACCOUNT;
    LocalFree(pNamed);
    return nMatch;
}

// One line for all LAPS policies: the worst of what each says.
static void CheckLaps(CCheckResult& result, const LogonPolicies& policies, const Settings& settings,
                      AccountKind nKind)
{
    LapsCandidate account = { settings, nKind == ACCOUNT_OTHER && IsLocalAccount(settings), FALSE, 0, {} };
    Finding nWorst = LAPS_NONE;
    char szWorst[300] = "";
    for (int i = 0; i < LAPS_SOURCE_COUNT; i++) {
        const LapsPolicy& laps = policies.laps[i];
        // A policy that is off and names no account manages nothing.
        if (laps.lResult == ERROR_FILE_NOT_FOUND
            || (laps.lResult == ERROR_SUCCESS && !laps.bSwitchedOn && laps.strAccountName.IsEmpty()))
            continue;
        Finding nFinding = LAPS_NONE;
        char szDetail[300];
        int cch = Format(szDetail, sizeof(szDetail), "HKLM\\%s", laps.pszKey);
        if (laps.lResult != ERROR_SUCCESS) {
            nFinding = POLICY_UNREADABLE;
            Format(szDetail + cch, sizeof(szDetail) - cch, ": %s",
                   static_cast<LPCSTR>(SystemErrorText(laps.lResult)));
        } else {
            LapsMatch nMatch = MatchLaps(laps, account);
            if (nMatch == LAPS_ACCOUNT_NOT_KNOWN && laps.bSwitchedOn)
                nFinding = LAPS_NOT_KNOWN;
            else if (nMatch == LAPS_THE_ACCOUNT)
                nFinding = !laps.bSwitchedOn ? LAPS_SWITCHED_OFF
                    : settings.bManaged      ? LAPS_MANAGED_ACCOUNT
                                             : LAPS_STORED_ACCOUNT;
        }
        if (FindingOf(nFinding)->nSeverity > FindingOf(nWorst)->nSeverity) {
            nWorst = nFinding;
            lstrcpyA(szWorst, szDetail);
        }
    }
    result.Say("laps", "LAPS", nWorst, szWorst);
}

void CheckWindows(CCheckResult& result, const Settings& settings, const LogonState& state)
{
    LogonPolicies policies;
    ReadLogonPolicies(policies);
    AccountKind nKind = KindOf(settings);
    CheckPasswordLess(result, policies.passwordLess, nKind);
    CheckEasPolicies(result, policies);
    result.Say("entra-account", "Entra ID", nKind == ACCOUNT_ENTRA ? ENTRA_ACCOUNT : ENTRA_ACCOUNT_NOT,
               settings.Account());
    CheckLaps(result, policies, settings, nKind);
    const StateValue& shift = state.values[STATE_IGNORE_SHIFT_OVERRIDE];
    result.Say("shift-override", shift.pszName, shift.IsOne() ? SHIFT_IGNORED : SHIFT_SKIPS_LOGON);
}
